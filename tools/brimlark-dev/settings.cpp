// brimlark-dev settings        the settings as loaded and normalised, secrets masked
#include "tools/brimlark-dev/CommandGroups.h"

#include "app/core/SettingsStore.h"

#include <filesystem>
#include <iostream>

using namespace brimlark;

namespace {
// Secrets never reach a terminal or a log: only their length shows.
std::string masked(const std::string& secret) {
    return secret.empty() ? "" : "<hidden, " + std::to_string(secret.size()) + " characters>";
}

int printSettings(int argc, char**) {
    if (argc != 2) return dev::usage();
    const SettingsStore store;
    std::cerr << "Settings file: " << store.settingsFile().string()
              << (std::filesystem::exists(store.settingsFile()) ? "" : " (absent: factory settings)") << "\n";
    json::Json document = json::encodeValue(store.settings());
    document["dashboardKey"] = masked(store.settings().dashboardKey);
    for (auto& [team, key] : document["teamWorkspaceKeys"].items()) key = masked(key.get<std::string>());
    std::cout << json::dumpPretty(document) << "\n";
    return 0;
}

const dev::CommandRegistrar settingsRegistrar({"settings", {"settings"}, printSettings});
} // namespace
