/*
 * Starts the application with its alerts and links sent to the console, and holds the steps the
 * commands share around it. The prompts and the link opener count what reaches them, and the
 * commands poll those counts to learn that an action had an effect. A movie path becomes a recent
 * capture, whose path is then the key: printing looks up the workflow's latest copy instead of
 * relying on the caller's. Call settle between an action and the print, or the fields may still be
 * the old ones.
 */
#include "PostCaptureDemo.h"
#include "RecordAreaScript.h"

#include "app/capture/CaptureManager.h"
#include "app/core/WorkerPool.h"
#include "app/shell/PostCaptureWorkflow.h"

#include "tools/gallery-support/SettleEvents.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTimer>
#include <QUrlQuery>

#include <chrono>
#include <filesystem>
#include <QScreen>

#include <iostream>

namespace brimlark::demo {

// The count rises before either mode begins, so a waiting command notices the alert in both.
// Without a picture path the answer is 0, the index of the first button; otherwise the real alert
// runs and its own result is returned.
int PrintingPrompts::runAlert(const AlertRequest& request) {
    ++shown;
    std::cout << "alert: " << request.message.toStdString();
    if (!request.informativeText.isEmpty()) std::cout << " — " << request.informativeText.toStdString();
    std::cout << " [" << request.buttons.join(", ").toStdString() << "]" << std::endl;
    if (alertPicture.isEmpty()) return 0;
    // The alert is modal: a timer pictures it once it shows, then closes it.
    auto* poll = new QTimer;
    // Ticks arrive through the alert's own event loop. One that finds no visible message box does
    // nothing and leaves the try to the next, 50 ms later.
    QObject::connect(poll, &QTimer::timeout, [this, poll] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        // Stopped before the picture is taken, so that no further tick can enter this callback
        // while it is still at work.
        poll->stop();
        poll->deleteLater();
        settleEvents(300);
        std::cout << (box->grab().save(alertPicture) ? "alert pictured: " : "alert not pictured: ")
                  << alertPicture.toStdString() << " (closed without an answer)" << std::endl;
        if (!alertScreenPicture.isEmpty()) {
            QScreen* screen = box->screen();
            std::cout << (screen && screen->grabWindow(0).save(alertScreenPicture) ? "screen pictured: "
                                                                                  : "screen not pictured: ")
                      << alertScreenPicture.toStdString() << std::endl;
        }
        box->reject();
    });
    // Has to start before the next line, which does not return until the alert has been closed.
    poll->start(50);
    return QtPrompts(nullptr).runAlert(request);
}

// Attempts are counted even when the answer is that no browser opened them, so a wait on `opened`
// ends in both cases.
bool PrintingLinkOpener::open(const QUrl& url) {
    ++opened;
    QUrl shown = url;
    // The fragment is read as a query string, and only the printed copy changes:
    // "tab=1&session=abc" becomes "tab=1&session=(token hidden)".
    QUrlQuery fragment(url.fragment());
    if (fragment.hasQueryItem("session")) {
        fragment.removeAllQueryItems("session");
        fragment.addQueryItem("session", "(token hidden)");
        shown.setFragment(fragment.toString(QUrl::FullyDecoded));
    }
    std::cout << (browser ? "link opened: " : "link not opened (no browser): ") << shown.toString().toStdString()
              << std::endl;
    return browser;
}

// The application is given pointers to the two members declared before `app`; that order builds
// them first and destroys them last. Keep it when adding members.
DemoApplication::DemoApplication() {
    app = std::make_unique<BrimlarkApp>(BrimlarkApp::Options{.linkOpener = &opener, .alerts = &prompts});
    app->launch({"shell-demo"});
}

Capture recentCaptureOfMovie(CaptureManager& captures, const std::string& moviePath) {
    // Recents are matched by path text, so the path is made absolute and its dots are folded:
    // "clips/../take.mp4" run from /home/u becomes /home/u/take.mp4. Symbolic links are not
    // resolved.
    const std::filesystem::path path = std::filesystem::absolute(moviePath).lexically_normal();
    if (!std::filesystem::is_regular_file(path)) throw std::runtime_error("no movie at " + path.string());
    for (const Capture& recent : captures.recentCaptures()) {
        // A known movie comes back with its stored upload fields, and no second entry is added.
        if (recent.path == path.string()) return recent;
    }
    Capture capture;
    capture.kind = CaptureKind::recording;
    capture.path = path.string();
    capture.fileName = path.filename().string();
    capture.folder = path.parent_path().string();
    capture.contentType = path.extension() == ".mov" ? "video/quicktime" : "video/mp4";
    capture.createdAt = std::chrono::system_clock::now();
    capture.completedAt = capture.createdAt;
    capture.size = static_cast<std::int64_t>(std::filesystem::file_size(path));
    capture.source = "area";
    capture.uploadStatus = "idle";
    // Added before the notification, so that whoever reacts to it finds the new entry in the list.
    captures.addRecent(capture);
    captures.notifyStateChanged();
    return capture;
}

void printCapture(const DemoApplication& demo, const std::string& path) {
    // Kept across calls. It starts out equal to an empty clipboard, which therefore prints
    // nothing, while text copied before the program started appears at the first call.
    static QString lastClipboard;
    if (const auto latest = demo.workflow().latestCopy(path)) {
        std::cout << "capture " << latest->fileName << ": status=" << latest->uploadStatus
                  << " shareUrl=" << latest->shareUrl << " shareId=" << latest->shareId.value_or("")
                  << " visibility=" << latest->shareVisibility << " teamId=" << latest->teamId
                  << " error=" << latest->uploadError << std::endl;
    }
    const QString text = QGuiApplication::clipboard()->text();
    if (text != lastClipboard) {
        lastClipboard = text;
        std::cout << "clipboard: " << text.toStdString() << std::endl;
    }
}

void settle() {
    // Events can start worker tasks and finished tasks can post events, so a single pass could
    // miss the follow-up: a task started by an event in round 1 is waited for in round 2. The
    // number of rounds is fixed, which is why longer work such as an upload gets its own waitUntil
    // first.
    for (int round = 0; round < 5; ++round) {
        WorkerPool::shared().waitForDone();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
}

} // namespace brimlark::demo
