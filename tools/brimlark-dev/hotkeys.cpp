// brimlark-dev hotkeys         registers the settings' shortcuts and prints each one's name as it fires, until interrupted
#include "tools/brimlark-dev/CommandGroups.h"

#include "app/capture/HotKeyManager.h"
#include "app/core/SettingsStore.h"

#include <iostream>

using namespace brimlark;

namespace {
int watchHotKeys(int argc, char**) {
    if (argc != 2) return dev::usage();
    const SettingsStore store;
    const AppSettings& settings = store.settings();
    HotKeyManager manager;
    const std::pair<const char*, std::string> shortcuts[] = {{"screenshot", settings.shortcut},
                                                             {"fullScreen", settings.fullScreenShortcut},
                                                             {"recording", settings.recordingShortcut},
                                                             {"stopRecording", settings.recordingStopShortcut}};
    for (const auto& [name, accelerator] : shortcuts) {
        const bool registered = manager.registerHotKey(name, accelerator, [name = std::string(name)] {
            std::cout << name << std::endl;
        });
        const auto parsed = parseAccelerator(accelerator);
        // What it listens for goes to standard output with the fired names, so a user sees it at once.
        std::cout << "listening: " << name << " = " << accelerator
                  << (parsed ? " (" + parsed->displayLabel + ")" : std::string())
                  << (registered ? "" : " — not registered") << "\n";
    }
    std::cout << "Press a shortcut; Ctrl+C ends." << std::endl;
    return QCoreApplication::exec();
}

const dev::CommandRegistrar hotkeysRegistrar({"hotkeys", {"hotkeys"}, watchHotKeys});
} // namespace
