// brimlark-dev rename PATH NAME
//                              renames a recent capture with the files named after it and prints what it
//                              became, each file that moved ("with") and each that kept its old name because
//                              its new one is taken ("left behind", status 1)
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
    RenamedFiles files;
    const auto renamed = manager.renameCapture(path, argv[3], &files);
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
    const auto folder = std::filesystem::path(renamed->path).parent_path();
    for (const RenameMove& move : files.moved) std::cout << "  with " << (folder / move.to).string() << "\n";
    for (const RenamedFiles::LeftBehind& left : files.leftBehind)
        std::cout << "  left behind: " << (folder / left.move.from).string() << " ("
                  << (left.error == std::errc::file_exists ? (folder / left.move.to).string() + " is already there"
                                                           : left.error.message())
                  << ")\n";
    std::cout << "Index: " << manager.captureIndex().url().string() << "\n";
    return files.leftBehind.empty() ? 0 : 1;
}

const dev::CommandRegistrar renameRegistrar({"rename", {"rename PATH NAME"}, renameRecentCapture});
} // namespace
