// brimlark-dev index           rebuilds the capture index from itself and the capture folders, as at start-up
#include "tools/brimlark-dev/CommandGroups.h"

#include "app/core/CaptureIndexStore.h"
#include "app/core/CaptureModel.h"
#include "app/core/SettingsStore.h"

#include <iostream>

using namespace brimlark;

namespace {
// What the capture manager does at start-up: load, scan the newest 60 files, merge, save. The save
// is of this command's changes, as the application's: another writer may have saved since the load.
int rebuildCaptureIndex(int argc, char**) {
    if (argc != 2) return dev::usage();
    const SettingsStore settings;
    const CaptureIndexStore index(settings.userDataFolder());
    const auto scanned = scanRecentCapturesFromDisk(settings.settings(), UserFolders::current().home, 60);
    const auto loaded = index.load();
    const auto inFile = index.saveChanges(loaded, CaptureIndexStore::merge(loaded, scanned));
    if (!inFile) {
        std::cerr << "Not written: " << index.url().string() << "\n";
        return 1;
    }
    const std::vector<Capture>& merged = *inFile;
    for (const auto& capture : merged)
        std::cout << formatISO8601(capture.createdAt) << "  " << json::enumToString(capture.kind) << "  "
                  << capture.source << "  " << capture.path << "\n";
    std::cout << "Wrote " << index.url().string() << " (" << merged.size() << " captures)\n";
    return 0;
}

const dev::CommandRegistrar indexRegistrar({"index", {"index"}, rebuildCaptureIndex});
} // namespace
