// Brimlark: the tray application.
#include "app/cloud/CloudClient.h"
#include "app/controls/DarkSurfaceLook.h"
#include "app/core/UserFolders.h"
#include "app/shell/BrimlarkApp.h"
#include "app/shell/SecondStart.h"
#include "app/shell/ShellMenuModel.h"

#include <QApplication>

#include <cstdio>
#include <memory>
#include <optional>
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
    // --help, --version and a mistyped switch need no display: they are answered before Qt starts
    // (Qt's own options are passed over, and taken out by Qt below).
    if (const auto answer = brimlark::answerCommandLine({argv, argv + argc}, version)) return say(*answer);
    QApplication application(argc, argv);
    std::vector<std::string> arguments(argv, argv + argc);
    QApplication::setApplicationName("Brimlark");
    QApplication::setApplicationVersion(QString::fromStdString(brimlark::brimlarkVersion()));
    QApplication::setDesktopFileName("brimlark");
    // Every window is dark, those nobody dressed included (a text field's context menu, a chooser).
    brimlark::installDarkLook();
    // The one place that names the service's own origin for the launch check. The self-tests
    // end at once and are what tests start: they never ask the service.
    const auto chosen = brimlark::chooseLaunchSwitch(arguments);
    const bool selfTest = !brimlark::takesTheInstanceLock(chosen);
    // One running copy per data folder: a later start shows the running one and ends here,
    // before it makes a tray icon or claims a shortcut key.
    std::optional<brimlark::platform::SingleInstance> instance;
    if (!selfTest) {
        auto outcome = brimlark::claimOrHandOver(brimlark::UserFolders::current().applicationDataFolder(), chosen);
        if (!outcome.line.empty()) {
            std::fputs(outcome.line.c_str(), outcome.exitStatus == 0 ? stdout : stderr);
            std::fflush(outcome.exitStatus == 0 ? stdout : stderr);
        }
        if (outcome.exitStatus) return *outcome.exitStatus;
        instance = std::move(outcome.instance);
    }
    brimlark::BrimlarkApp app({.launchCheckOrigin = selfTest ? std::nullopt
                                                             : std::optional<std::string>(brimlark::kBuiltInCloudOrigin),
                               .homeWindowWithoutTray = true});
    std::unique_ptr<brimlark::SecondStartListener> listener;
    if (instance)
        listener = std::make_unique<brimlark::SecondStartListener>(
            std::move(*instance), [&app](const std::string& request) { return app.answerSecondStart(request); });
    app.launch(arguments);
    return QApplication::exec();
}
