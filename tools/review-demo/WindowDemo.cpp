// review-demo window: a recording of the capture index in its review window, every callback logged
// as one line on standard output.

#include "WindowDemo.h"

#include "ReviewCallbackLog.h"

#include "app/controls/Theme.h"
#include "app/core/CaptureIndexStore.h"
#include "app/core/SettingsStore.h"
#include "app/review/ReviewWindowController.h"
#include "app/core/SharedUtilities.h"
#include "app/transcripts/CaptionTrackStore.h"
#include "app/transcripts/OnDeviceTranscriber.h"
#include "app/transcripts/TranscriptStore.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <iostream>

using namespace brimlark;

namespace {
void say(const std::string& line) {
    std::cout << line << std::endl;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "review-demo: %s\n", message.c_str());
    return 1;
}

void settle(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) QApplication::processEvents(QEventLoop::AllEvents, 20);
}
} // namespace

std::optional<Capture> demoCapture(const std::optional<std::string>& path) {
    const SettingsStore settings;
    const CaptureIndexStore index(settings.userDataFolder());
    const std::vector<Capture> captures = index.load();
    std::optional<Capture> chosen;
    if (path) {
        const auto found =
            std::find_if(captures.begin(), captures.end(), [&](const Capture& c) { return c.path == *path; });
        if (found == captures.end()) {
            fail("the capture index (" + index.url().string() + ") does not know " + *path);
            return std::nullopt;
        }
        return *found;
    }
    for (const Capture& capture : captures)
        if (capture.kind == CaptureKind::recording && (!chosen || capture.createdAt > chosen->createdAt))
            chosen = capture;
    if (!chosen)
        fail("the capture index (" + index.url().string() +
             ") holds no recording; make one with: brimlark-dev record --seconds 5");
    return chosen;
}

void transcribeForReviewWindow(const std::string& recordingPath, QObject* guard) {
    const std::string locale = currentLocaleIdentifier();
    OnDeviceTranscriber::transcribeJSON(recordingPath, locale, guard, [recordingPath, locale](Outcome<std::string> result) {
        TranscriptDocument document;
        try {
            document = TranscriptDocument::fromProviderJSON(result.get(), recordingPath, TranscriptSource::onDevice,
                                                            "apple", "apple-speech-on-device", locale);
        } catch (const std::exception& error) {
            document = TranscriptDocument::failureRecord(recordingPath, TranscriptSource::onDevice, locale,
                                                         userFacingError(error));
        }
        try {
            TranscriptStore::shared().save(document, recordingPath);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "review-demo: the transcript was not saved: %s\n", error.what());
        }
        if (ReviewWindowController* window = ReviewWindowController::openWindow(recordingPath))
            window->setTranscript(document);
    });
}

int runWindowDemo(const WindowDemoOptions& options) {
    std::optional<Capture> chosen = demoCapture(options.capturePath);
    if (!chosen) return 1;
    if (options.visibility) chosen->shareVisibility = *options.visibility;

    say("review " + chosen->path);
    ReviewWindowController::Callbacks callbacks =
        loggingReviewCallbacks([](const std::string& line) { say("callback " + line); });
    const auto logAITranscript = callbacks.onAITranscript;
    callbacks.onAITranscript = [logAITranscript, path = chosen->path](QWidget* anchor) {
        logAITranscript(anchor);
        transcribeForReviewWindow(path, QCoreApplication::instance());
    };
    ReviewWindowController& controller = ReviewWindowController::present(*chosen, {}, std::move(callbacks));
    controller.setCaptionTrack(CaptionTrackStore::shared().track(chosen->path));
    if (options.shareUrl) controller.showShareLink(*options.shareUrl);
    if (options.tab) controller.selectTab(*options.tab);
    if (!options.pngPath) return QApplication::exec();

    settle(500);  // the divider is placed on the next turn; the tab buttons' looks ease in
    QWidget* window = controller.window();
    if (!window->grab().save(QString::fromStdString(*options.pngPath), "PNG"))
        return fail("cannot write " + *options.pngPath + "; check that its folder exists and is writable");
    controller.close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the window goes before the application
    return 0;
}
