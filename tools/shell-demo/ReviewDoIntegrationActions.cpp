// shell-demo review's integration and transcript actions: integration:PROVIDER (the window's
// integration action: a composer, the share sheet or the connect flow), save-as (the export sheet), transcript:on-device,
// transcript:cloud (the saved transcript printed) and mcp-info (the AI tools alert).
#include "ReviewDoActions.h"

#include "app/core/NotificationCenter.h"
#include "app/review/ReviewWindowController.h"
#include "app/shell/PostCaptureWorkflow.h"
#include "app/transcripts/TranscriptStore.h"

#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>

#include <iostream>

namespace brimlark::demo {
namespace {

bool sheetIsOpen(ReviewDoContext& context) {
    QWidget* window = context.window() ? context.window()->window() : nullptr;
    if (!window) return false;
    for (QDialog* dialog : window->findChildren<QDialog*>())
        if (dialog->isVisible()) return true;
    return false;
}

// "Save as…" of the Actions tab: ends when the export sheet is open over the window.
const ReviewDoRegistrar saveAs("save-as", "", [](ReviewDoContext& context) {
    context.window()->callbacks().onDownload();
    return waitUntil([&] { return sheetIsOpen(context); }, kActionTimeLimitSeconds);
});

// Ends when a sheet is open over the window, an alert was shown or a link was opened.
const ReviewDoRegistrar integration("integration", "PROVIDER", [](ReviewDoContext& context) {
    const int alerts = context.demo.prompts.shown, links = context.demo.opener.opened;
    context.window()->callbacks().onRunIntegration(context.argument);
    return waitUntil([&] {
        return sheetIsOpen(context) || context.demo.prompts.shown > alerts || context.demo.opener.opened > links;
    }, kActionTimeLimitSeconds);
});

void printTranscript(const std::string& path) {
    const auto document = TranscriptStore::shared().transcript(path);
    if (!document) {
        std::cout << "transcript: none saved" << std::endl;
        return;
    }
    std::cout << "transcript: source=" << json::encodeValue(document->source).get<std::string>()
              << " provider=" << document->provider << " model=" << document->model << " locale=" << document->locale
              << " segments=" << document->segments.size();
    if (document->errorMessage) std::cout << " error=" << *document->errorMessage;
    std::cout << "\n  text: " << document->text << std::endl;
}

// Ends when the side file was written, or the window shows the transcript failed (its state, whatever its words).
bool runTranscript(ReviewDoContext& context, const std::function<void()>& start) {
    int saved = 0;
    QObject scope;
    NotificationCenter::shared().addObserver(kTranscriptDidUpdateNotification, &scope,
                                             [&](const Notification&) { ++saved; });
    // A failure shown before this run (the window opened on a failed transcript) is not this run's.
    const TranscriptAreaLook before = context.window()->transcriptAreaLook();
    start();
    const bool ended = waitUntil([&] {
        const auto* window = context.window();
        if (saved > 0 || !window) return true;
        const TranscriptAreaLook& shown = window->transcriptAreaLook();
        return !window->isGeneratingTranscript() && shown != before &&
               (shown.state == TranscriptAreaState::failed || shown.state == TranscriptAreaState::errorDocument);
    }, kActionTimeLimitSeconds);
    if (saved == 0 && context.window() && context.window()->transcriptStatusLabel())
        std::cout << "transcript status: " << context.window()->transcriptStatusLabel()->text().toStdString()
                  << std::endl;
    printTranscript(context.path);
    return ended;
}

const ReviewDoRegistrar transcript("transcript", "on-device|cloud", [](ReviewDoContext& context) {
    if (context.argument == "on-device")
        return runTranscript(context, [&] { context.window()->callbacks().onAITranscript(context.window()->window()); });
    if (context.argument == "cloud")
        return runTranscript(context, [&] { context.demo.workflow().generateAITranscript(context.window()->capture()); });
    std::cerr << "shell-demo: transcript takes on-device or cloud\n";
    return false;
});

// The alert answers its first button, "Copy Server URL".
const ReviewDoRegistrar mcpInfo("mcp-info", "", [](ReviewDoContext& context) {
    const int alerts = context.demo.prompts.shown;
    context.window()->callbacks().onShowMcpInfo();
    std::cout << "clipboard: " << QGuiApplication::clipboard()->text().toStdString() << std::endl;
    return context.demo.prompts.shown > alerts;
});

} // namespace
} // namespace brimlark::demo
