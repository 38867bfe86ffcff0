// review-demo window: a recording of the capture index in its review window, every callback logged
// as one line on standard output.

#include "WindowDemo.h"

#include "ReviewCallbackLog.h"

#include "app/controls/Theme.h"
#include "app/core/CaptureIndexStore.h"
#include "app/core/SettingsStore.h"
#include "app/review/ReviewWindowController.h"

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

int runWindowDemo(const WindowDemoOptions& options) {
    const SettingsStore settings;
    const CaptureIndexStore index(settings.userDataFolder());
    const std::vector<Capture> captures = index.load();
    std::optional<Capture> chosen;
    if (options.capturePath) {
        const auto found = std::find_if(captures.begin(), captures.end(),
                                        [&](const Capture& c) { return c.path == *options.capturePath; });
        if (found == captures.end())
            return fail("the capture index (" + index.url().string() + ") does not know " + *options.capturePath);
        chosen = *found;
    } else {
        for (const Capture& capture : captures)
            if (capture.kind == CaptureKind::recording && (!chosen || capture.createdAt > chosen->createdAt))
                chosen = capture;
        if (!chosen)
            return fail("the capture index (" + index.url().string() +
                        ") holds no recording; make one with: brimlark-dev record --seconds 5");
    }
    if (options.visibility) chosen->shareVisibility = *options.visibility;

    say("review " + chosen->path);
    ReviewWindowController& controller = ReviewWindowController::present(
        *chosen, {}, loggingReviewCallbacks([](const std::string& line) { say("callback " + line); }));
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
