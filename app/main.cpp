// Brimlark: the tray application.
#include "app/cloud/CloudClient.h"
#include "app/controls/DarkSurfaceLook.h"
#include "app/shell/BrimlarkApp.h"
#include "app/shell/ShellMenuModel.h"

#include <QApplication>

#include <cstdio>
#include <string>
#include <vector>

namespace {

int say(const brimlark::CommandLineAnswer& answer) {
    std::FILE* stream = answer.toError ? stderr : stdout;
    std::fputs(answer.text.c_str(), stream);
    std::fflush(stream);
    return answer.status;
}

} // namespace

int main(int argc, char** argv) {
    const std::string version = brimlark::appVersionString(brimlark::brimlarkVersion(), brimlark::brimlarkBuild());
    // --help and --version need no display: they are answered before Qt starts. Qt's own options
    // ("-platform", "-display" …) are taken out by Qt, so the rest is judged after.
    const std::vector<std::string> given(argv, argv + argc);
    if (const auto answer = brimlark::answerCommandLine(given, version); answer && answer->status == 0)
        return say(*answer);
    QApplication application(argc, argv);
    std::vector<std::string> arguments(argv, argv + argc);
    if (const auto answer = brimlark::answerCommandLine(arguments, version)) return say(*answer);
    QApplication::setApplicationName("Brimlark");
    QApplication::setApplicationVersion(QString::fromStdString(brimlark::brimlarkVersion()));
    QApplication::setDesktopFileName("brimlark");
    // Every window is dark, those nobody dressed included (a text field's context menu, a chooser).
    brimlark::installDarkLook();
    // The one place that names the service's own origin for the launch check. The self-tests
    // end at once and are what tests start: they never ask the service.
    const auto start = brimlark::chooseLaunchSwitch(arguments).kind;
    const bool selfTest = start == brimlark::LaunchSwitch::Kind::selfTest ||
                          start == brimlark::LaunchSwitch::Kind::reviewSmokeTest;
    brimlark::BrimlarkApp app({.launchCheckOrigin = selfTest ? std::nullopt
                                                             : std::optional<std::string>(brimlark::kBuiltInCloudOrigin),
                               .homeWindowWithoutTray = true});
    app.launch(arguments);
    return QApplication::exec();
}
