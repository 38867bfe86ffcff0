// brimlark-dev rename PATH NAME
//                              renames a recent capture with its side files and prints what it became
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
    if (const auto refusal = CaptureManager::renameRefusal(path, argv[3])) {
        std::cout << "Refused: " << *refusal << "\n";
        return 1;
    }
    const auto renamed = manager.renameCapture(path, argv[3]);
    if (!renamed) {
        std::cout << "Refused: not a recent capture, its folder cannot be read, the name is taken, or the file could "
                     "not be moved\n";
        return 1;
    }
    if (renamed->path == path) {
        std::cout << "Unchanged: " << path << "\n";
        return 0;
    }
    std::cout << path << " -> " << renamed->path << "\n";
    const auto stem = std::filesystem::path(renamed->path).stem().string() + ".";
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(renamed->path).parent_path()))
        if (entry.path().filename().string().starts_with(stem) && entry.path() != renamed->path)
            std::cout << "  with " << entry.path().string() << "\n";
    std::cout << "Index: " << manager.captureIndex().url().string() << "\n";
    return 0;
}

const dev::CommandRegistrar renameRegistrar({"rename", {"rename PATH NAME"}, renameRecentCapture});
} // namespace
