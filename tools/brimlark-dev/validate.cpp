// brimlark-dev validate FILE   whether FILE is a usable recording (its size) and its frame duration
#include "tools/brimlark-dev/CommandGroups.h"

#include "app/capture/RecordingFileValidation.h"

#include <iostream>

using namespace brimlark;

namespace {
int validateRecording(int argc, char** argv) {
    if (argc != 3) return dev::usage();
    const std::string file = argv[2];
    // Empty means that no answer has come yet, which is different from an answer that holds a
    // failure. The callback writes to this local by reference, so the function must not return
    // before the wait below is over.
    std::optional<Outcome<std::int64_t>> result;
    RecordingFileValidation::validate(file, qApp, [&](Outcome<std::int64_t> outcome) { result = std::move(outcome); });
    dev::waitUntil([&] { return result.has_value(); });
    try {
        // get() either gives the size or throws the failure it holds; the handlers turn that into
        // a printed reason and status 1.
        const std::int64_t size = result->get();
        std::cout << "Usable recording: " << size << " bytes\n";
    } catch (const Error& error) {
        std::cout << "Not usable: " << error.describe() << "\n";
        return 1;
    } catch (const std::exception& error) {
        std::cout << "Not usable: " << error.what() << "\n";
        return 1;
    }
    // Probed only once validation has succeeded, as front() needs a video track to be there.
    const auto facts = platform::probeMovie(file);
    const auto frame = recordingFrameDuration(facts.videoTracks.front());
    // The duration is printed as a fraction, so it stays exact: a value of 1001 with a timescale
    // of 30000 shows as 1001/30000 s, about 29.97 frames a second.
    std::cout << "Frame duration: " << frame.value << "/" << frame.timescale << " s\n";
    return 0;
}

const dev::CommandRegistrar validateRegistrar({"validate", {"validate FILE"}, validateRecording});
} // namespace
