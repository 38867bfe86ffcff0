// brimlark-dev rename PATH NAME
//                              renames a recent capture with a recording's own side files, all of them
//                              or none, and prints what it became and each file that moved ("with"); a
//                              refused rename ("Refused: …", status 1) names what is in the way and moves
//                              nothing
#include "tools/brimlark-dev/CommandGroups.h"

#include "app/core/SettingsStore.h"
#include "app/recorder-client/RecorderHelper.h"

#include <filesystem>
#include <iostream>

using namespace brimlark;

namespace {
int renameRecentCapture(int argc, char** argv) {
    if (argc != 4) return dev::usage();
    const std::string path = argv[2];
    SettingsStore settings;
    RecorderHelper helper;
    CaptureManager manager(settings, helper);
    RenamedFiles files;
    const auto renamed = manager.renameCapture(path, argv[3], &files);
    if (!renamed) {
        std::cout << "Refused: " << files.refusal << "\n";
        return 1;
    }
    if (renamed->path == path) {
        std::cout << "Unchanged: " << path << "\n";
        return 0;
    }
    std::cout << path << " -> " << renamed->path << "\n";
    const auto folder = std::filesystem::path(renamed->path).parent_path();
    for (const RenameMove& move : files.moved) std::cout << "  with " << (folder / move.to).string() << "\n";
    if (!files.refusal.empty()) std::cout << "Incomplete: " << files.refusal << "\n";
    std::cout << "Index: " << manager.captureIndex().url().string() << "\n";
    return files.refusal.empty() ? 0 : 1;
}

const dev::CommandRegistrar renameRegistrar({"rename", {"rename PATH NAME"}, renameRecentCapture});
} // namespace
