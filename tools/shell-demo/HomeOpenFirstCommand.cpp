// shell-demo home --open-first [--png FILE]
// Starts the application, opens its home window and opens the first of its recent captures the
// way a click on that row does (through the window's own callback): a recording in its review
// window, a screenshot in the editor. Prints what opened; --png pictures the window that opened.
#include "HomeCommands.h"
#include "PostCaptureDemo.h"

#include "app/capture/CaptureManager.h"
#include "app/home/HomeWindow.h"
#include "app/review/ReviewWindowController.h"

#include <QApplication>

#include <iostream>

int homeOpenFirstCommand(const QStringList& arguments) {
    using namespace brimlark::demo;
    std::optional<QString> png;
    for (int i = 2; i < arguments.size(); ++i) {
        if (arguments[i] == "--open-first") continue;
        if (arguments[i] == "--png" && i + 1 < arguments.size()) {
            png = arguments[++i];
        } else {
            std::cerr << "usage: shell-demo home --open-first [--png FILE]\n";
            return 2;
        }
    }
    DemoApplication demo;
    demo.app->perform("openHomeDashboard", "");
    brimlark::HomeWindow* home = brimlark::HomeWindow::shared();
    const auto recents = demo.captures().recentCaptures();
    if (!home || !home->callbacks.onOpenCapture || recents.empty()) {
        std::cerr << "shell-demo: no home window or no recent capture to open\n";
        return 1;
    }
    const brimlark::Capture first = recents.front();
    const QWidgetList before = QApplication::topLevelWidgets();
    home->callbacks.onOpenCapture(first);
    settle();
    // The window the click opened: the review window of a recording, else the newest top-level window.
    QWidget* opened = nullptr;
    if (auto* review = brimlark::ReviewWindowController::openWindow(first.path)) opened = review->window();
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (!opened && widget->isVisible() && !before.contains(widget)) opened = widget;
    std::cout << "opened " << (first.kind == brimlark::CaptureKind::recording ? "recording " : "screenshot ")
              << first.fileName << ": " << (opened ? opened->windowTitle().toStdString() : "no window") << std::endl;
    if (!opened) return 1;
    if (!png) return 0;
    // The player's first picture and the layout settle before the picture is taken.
    brimlark::waitUntil([] { return false; }, 2);
    if (!opened->grab().save(*png)) {
        std::cerr << "shell-demo: cannot write " << png->toStdString() << "\n";
        return 1;
    }
    std::cout << "opened window pictured: " << png->toStdString() << std::endl;
    return 0;
}
