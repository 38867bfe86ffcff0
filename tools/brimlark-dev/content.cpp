// brimlark-dev content analyze PATH [--events EVENTS] [--intent INTENT]
//                              describes a recording (length, markers, chapters, assets), stores the
//                              record and prints it with the store's file
// brimlark-dev content show PATH
//                              prints the stored record of a recording (empty when never analysed)
#include "tools/brimlark-dev/CommandGroups.h"

#include "app/core/CaptureContentMetadataStore.h"
#include "app/core/WorkerPool.h"
#include "app/sharing/CaptureContentAnalyzer.h"

#include <filesystem>
#include <iostream>

using namespace brimlark;

namespace {
void printRecord(const std::string& path) {
    auto& store = CaptureContentMetadataStore::shared();
    std::cout << path << "\n" << json::dumpPretty(json::encodeValue(store.metadata(path))) << "\n";
    std::cout << "Store: " << store.url().string() << "\n";
}

// The store's key is the capture's absolute path, as the capture manager gives it.
std::string absolutePath(const char* path) { return std::filesystem::absolute(path).lexically_normal().string(); }

int analyze(int argc, char** argv) {
    if (argc < 4) return dev::usage();
    const auto given = dev::options(argc, argv, 4);
    if (!given) return dev::usage();
    std::optional<std::string> events;
    std::optional<RecordingIntent> intent;
    for (const auto& [name, value] : *given) {
        if (name == "--events") {
            events = absolutePath(value.c_str());
        } else if (name == "--intent") {
            intent = recordingIntentFromRawValue(value);
            if (!intent) {
                std::cerr << "Unknown intent \"" << value << "\"; one of:";
                for (const auto known : allRecordingIntents) std::cerr << " " << rawValue(known);
                std::cerr << "\n";
                return 2;
            }
        } else {
            return dev::usage();
        }
    }
    const std::string path = absolutePath(argv[3]);
    CaptureContentAnalyzer::analyze(path, intent, events);
    // The worker posts the record to the main thread before it finishes; deliver that post.
    WorkerPool::shared().waitForDone();
    QCoreApplication::sendPostedEvents();
    printRecord(path);
    return 0;
}

int content(int argc, char** argv) {
    if (argc < 4) return dev::usage();
    const std::string verb = argv[2];
    if (verb == "analyze") return analyze(argc, argv);
    if (verb == "show" && argc == 4) {
        printRecord(absolutePath(argv[3]));
        return 0;
    }
    return dev::usage();
}

const dev::CommandRegistrar contentRegistrar(
    {"content", {"content analyze PATH [--events EVENTS] [--intent INTENT]", "content show PATH"}, content});
} // namespace
