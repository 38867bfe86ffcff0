// brimlark-dev settings        the settings as loaded and normalised, secrets masked
// brimlark-dev sysinfo [ID]    the system snapshot, with the X11 window ID as the recorded window
#include "app/core/CaptureModel.h"
#include "app/core/SettingsStore.h"
#include "app/core/SystemInfo.h"

#include <QCoreApplication>

#include <charconv>
#include <iostream>
#include <string>

using namespace brimlark;

namespace {
int usage() {
    std::cerr << "usage: brimlark-dev settings\n"
                 "       brimlark-dev sysinfo [window-id]\n";
    return 2;
}

// Secrets never reach a terminal or a log: only their length shows.
std::string masked(const std::string& secret) {
    return secret.empty() ? "" : "<hidden, " + std::to_string(secret.size()) + " characters>";
}

int printSettings() {
    const SettingsStore store;
    std::cerr << "Settings file: " << store.settingsFile().string()
              << (std::filesystem::exists(store.settingsFile()) ? "" : " (absent: factory settings)") << "\n";
    json::Json document = json::encodeValue(store.settings());
    document["dashboardKey"] = masked(store.settings().dashboardKey);
    for (auto& [team, key] : document["teamWorkspaceKeys"].items()) key = masked(key.get<std::string>());
    std::cout << json::dumpPretty(document) << "\n";
    return 0;
}

int printSystemInfo(int argc, char** argv) {
    RecordingOptions options;
    std::string source = "display";
    if (argc > 2) {
        const std::string text = argv[2];
        std::uint32_t id = 0;
        const bool hex = text.rfind("0x", 0) == 0;
        const char* begin = text.data() + (hex ? 2 : 0);
        const auto [end, error] = std::from_chars(begin, text.data() + text.size(), id, hex ? 16 : 10);
        if (error != std::errc() || end != text.data() + text.size() || begin == end) {
            std::cerr << "brimlark-dev: \"" << text << "\" is not a window id (decimal or 0x hexadecimal)\n";
            return 2;
        }
        options.sourceKind = RecordingSourceKind::window;
        options.windowID = id;
        source = "window";
    }
    const SystemInfo info = SystemInfo::collect(options, source);
    size_t width = 0;
    const auto fields = info.orderedFields();
    for (const auto& [label, value] : fields) width = std::max(width, label.size());
    for (const auto& [label, value] : fields) std::cout << label << std::string(width - label.size() + 2, ' ') << value << "\n";
    if (options.windowID && !info.recordedWindowTitle && !info.recordedApp)
        std::cerr << "brimlark-dev: no window " << *options.windowID << " is on screen\n";
    return 0;
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) return usage();
    const std::string command = argv[1];
    try {
        if (command == "settings" && argc == 2) return printSettings();
        if (command == "sysinfo" && argc <= 3) return printSystemInfo(argc, argv);
    } catch (const Error& e) {
        std::cerr << "brimlark-dev: " << e.describe() << "\n";
        return 1;
    }
    return usage();
}
