// shell-demo review MOVIE [--do NAME[:ARGUMENT]]... [--no-browser] [--alert-png FILE [--alert-screen-png FILE]] [--png FILE]
//                   [--screen-png FILE]
// The application opens MOVIE's review window (the movie joins the recents when it is not there),
// then runs each --do action in order through the window's callbacks (ReviewDoActions.h lists
// them), printing alerts, links opened, the clipboard and the capture's upload fields after each.
// --no-browser answers every link opened as a desktop with no browser does: nothing opened it.
// --alert-png shows each alert as the application does, pictures it and closes it unanswered
// (instead of answering its first button), and with --alert-screen-png the whole screen with the
// alert over the window too; --png pictures the window at the end (the sheet open over
// it, when there is one); --screen-png pictures the whole screen, the window with its sheet over it.
#include "PostCaptureCommands.h"
#include "PostCaptureDemo.h"
#include "ReviewDoActions.h"

#include "app/review/ReviewWindowController.h"
#include "app/shell/PostCaptureWorkflow.h"

#include <QScreen>
#include <QWidget>

#include <QDialog>

#include <iostream>

namespace brimlark::demo {

ReviewWindowController* ReviewDoContext::window() const { return ReviewWindowController::openWindow(path); }

std::map<std::string, ReviewDoAction>& reviewDoActions() {
    static std::map<std::string, ReviewDoAction> actions;
    return actions;
}

} // namespace brimlark::demo

namespace {

int reviewCommandUsage() {
    std::cerr << "usage: shell-demo review MOVIE [--do ACTION]... [--no-browser] [--alert-png FILE] [--png FILE] "
                 "[--screen-png FILE] [--alert-screen-png FILE]\nactions:";
    for (const auto& [name, action] : brimlark::demo::reviewDoActions())
        std::cerr << " " << name << (action.argumentHint.empty() ? "" : ":" + action.argumentHint);
    std::cerr << "\n";
    return 2;
}

} // namespace

int reviewCommand(const QStringList& arguments) {
    using namespace brimlark::demo;
    if (arguments.size() < 3) return reviewCommandUsage();
    const std::string movie = arguments[2].toStdString();
    std::vector<std::pair<std::string, std::string>> steps;
    QString png, alertPng, screenPng, alertScreenPng;
    bool noBrowser = false;
    for (int i = 3; i < arguments.size(); ++i) {
        const bool hasValue = i + 1 < arguments.size();
        if (arguments[i] == "--do" && hasValue) {
            const std::string step = arguments[++i].toStdString();
            const auto colon = step.find(':');
            const std::string name = step.substr(0, colon);
            const auto found = reviewDoActions().find(name);
            if (found == reviewDoActions().end() || found->second.argumentHint.empty() != (colon == std::string::npos))
                return reviewCommandUsage();
            steps.push_back({name, colon == std::string::npos ? "" : step.substr(colon + 1)});
        } else if (arguments[i] == "--png" && hasValue) {
            png = arguments[++i];
        } else if (arguments[i] == "--screen-png" && hasValue) {
            screenPng = arguments[++i];
        } else if (arguments[i] == "--no-browser") {
            noBrowser = true;
        } else if (arguments[i] == "--alert-png" && hasValue) {
            alertPng = arguments[++i];
        } else if (arguments[i] == "--alert-screen-png" && hasValue) {
            alertScreenPng = arguments[++i];
        } else {
            return reviewCommandUsage();
        }
    }

    DemoApplication demo;
    demo.opener.browser = !noBrowser;
    demo.prompts.alertPicture = alertPng;
    demo.prompts.alertScreenPicture = alertScreenPng;
    brimlark::Capture capture;
    try {
        capture = recentCaptureOfMovie(demo.captures(), movie);
    } catch (const std::exception& error) {
        std::cerr << "shell-demo: " << error.what() << "\n";
        return 1;
    }
    demo.workflow().openReviewWindow(capture, std::nullopt);
    if (!brimlark::ReviewWindowController::openWindow(capture.path)) {
        std::cerr << "shell-demo: no review window opened\n";
        return 1;
    }
    // The window in front, as after the user's first click in it: the alerts its actions raise stand over it.
    if (QWidget* shown = brimlark::ReviewWindowController::openWindow(capture.path)->window()) {
        shown->activateWindow();
        brimlark::waitUntil([shown] { return shown->isActiveWindow(); }, 2);
    }
    std::cout << "review window: " << capture.path << std::endl;
    printCapture(demo, capture.path);
    ReviewDoContext context{demo, capture.path, {}};
    int status = 0;
    for (const auto& [name, argument] : steps) {
        std::cout << "--do " << name << (argument.empty() ? "" : ":" + argument) << std::endl;
        if (!context.window()) {
            std::cerr << "shell-demo: the review window has closed\n";
            return 1;
        }
        context.argument = argument;
        if (!reviewDoActions().at(name).run(context)) {
            std::cerr << "shell-demo: " << name << " did not end in time\n";
            status = 1;
        }
        settle();
        printCapture(demo, context.path);
    }
    if (png.isEmpty() && screenPng.isEmpty()) return status;
    brimlark::ReviewWindowController* window = context.window();
    if (!window || !window->window()) {
        std::cerr << "shell-demo: no review window to picture\n";
        return 1;
    }
    // The player's first picture and the layout settle before the picture is taken.
    brimlark::waitUntil([] { return false; }, 2);
    if (!screenPng.isEmpty()) {
        QScreen* screen = window->window()->screen();
        if (!screen || !screen->grabWindow(0).save(screenPng)) {
            std::cerr << "shell-demo: cannot write " << screenPng.toStdString() << "\n";
            return 1;
        }
        std::cout << "screen pictured: " << screenPng.toStdString() << std::endl;
        if (png.isEmpty()) return status;
    }
    // A sheet open over the window (share sheet, composer) is what the actions led to: picture it.
    QWidget* pictured = window->window();
    for (QDialog* sheet : window->window()->findChildren<QDialog*>())
        if (sheet->isVisible()) pictured = sheet;
    if (!pictured->grab().save(png)) {
        std::cerr << "shell-demo: cannot write " << png.toStdString() << "\n";
        return 1;
    }
    std::cout << (pictured == window->window() ? "review window" : "sheet") << " pictured: " << png.toStdString()
              << std::endl;
    return status;
}
