#pragma once
// The application's handle on the recorder helper executable "brimlark-recorder":
// finds it, runs the short queries it answers with one JSON document (capabilities,
// audio inputs, shareable sources), and builds the command line of a "record" run.
// It starts no recording itself: the recording start takes the location and the
// arguments from here and attaches a RecorderProcessChannel.
//
// Queries run on the worker pool, like every child process of the application, and
// complete on the main thread while `guard` lives. Every call looks the helper up again.

#include "app/controls/CaptureExclusion.h"
#include "app/core/CaptureModel.h"
#include "app/core/WorkerPool.h"
#include "RecordingCore/RecorderArguments.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brimlark {

inline constexpr const char* kRecorderHelperErrorDomain = "Brimlark.RecorderHelper";
inline constexpr const char* kRecorderHelperName = "brimlark-recorder";
// Where the development build places the helper, under the checkout's root (scripts/build-native.sh).
inline constexpr const char* kRecorderHelperDevelopmentPath = "src/bin/brimlark-recorder";

class RecorderHelper {
public:
    struct Configuration {
        // Where the application's own executable lives: looked at first.
        std::filesystem::path resourceFolder = applicationFolder();
        // The development layout's root (kRecorderHelperDevelopmentPath under it);
        // none: the process's current folder at each look-up.
        std::optional<std::filesystem::path> developmentRoot;
        // Seconds each query may run before the helper is terminated.
        double capabilitiesTimeLimit = 8;
        double audioDevicesTimeLimit = 8;
        double listSourcesTimeLimit = 10;
        // The application's windows left out of screen capture, in window-list order.
        std::function<std::vector<std::uint32_t>()> excludedWindowIds = &CaptureExclusion::excludedWindowIds;
    };

    RecorderHelper();
    explicit RecorderHelper(Configuration configuration);

    // The folder of the running executable.
    static std::filesystem::path applicationFolder();

    // Beside the application's executable when a file of that name is there (not
    // tested further); else the development path when it is an executable file.
    // The helper found is a launcher that loads brimlark-recorder.so from beside
    // itself: whatever places the one places the other (scripts/build-native.sh).
    std::optional<std::filesystem::path> helperURL() const;
    // Throws Error(kRecorderHelperErrorDomain, 1, "The native recorder helper is not
    // available. Run scripts/build-native.sh.").
    std::filesystem::path requireHelperURL() const;

    // "--capabilities": all three flags false on any failure (nothing is logged).
    void capabilities(Guard guard, std::function<void(RecorderCapabilities)> completion) const;
    // "--list-devices": the helper's list in its order; empty on any failure.
    void audioDevices(Guard guard, std::function<void(std::vector<AudioDevice>)> completion) const;
    // "list-sources": the helper's standard output unchanged. A non-zero exit is
    // Error(kRecorderHelperErrorDomain, status, its standard error as it came, or
    // "Could not list recording sources." when that is empty); a missing helper,
    // a failed start and a time-out come through as their own errors.
    void listSourcesJSON(Guard guard, std::function<void(Outcome<std::string>)> completion) const;

    // The "record" command line: output, source kind, the region in whole points,
    // audio switches, microphone, quality; the window for a window recording, the
    // excluded windows and the health path when there are any. Throws
    // RecorderError::invalidArgument("region") for a coordinate that is not finite
    // or beyond a 64-bit integer.
    Arguments recordingArguments(const std::string& outputPath, const CaptureRect& region,
                                 const RecordingOptions& options, const std::string& healthPath) const;

private:
    Configuration configuration_;
};

} // namespace brimlark
