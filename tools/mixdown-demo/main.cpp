// mixdown-demo MOVIE — mixes the audio tracks of MOVIE into one, in place, the
// way the recorder finishes a recording: heartbeat lines on standard output while
// it works, then what it did; a failure line on standard error and status 1 when
// it fails.
#include "platform/media/AudioMixdown.h"
#include "recorder/AudioMixdown.h"
#include "recorder/Output.h"
#include "tools/tool-support/ToolMain.h"

#include <cstdio>

static const char* const kUsage = "usage: mixdown-demo MOVIE\n";

static int runTool(int argc, char** argv) {
    if (argc != 2) return brimlark::tools::refuseWithUsage(kUsage);
    try {
        const int before = brimlark::platform::probeMovieTracks(argv[1]).audio;
        brimlark::recorder::mixDownRecordingAudioTracksIfNeeded(argv[1]);
        if (before < 2) {
            std::printf("%s has %d audio track%s: nothing to mix, the file is unchanged\n", argv[1], before,
                        before == 1 ? "" : "s");
        } else {
            std::printf("%s: %d audio tracks mixed into %d, in place\n", argv[1], before,
                        brimlark::platform::probeMovieTracks(argv[1]).audio);
        }
    } catch (const std::exception& error) {
        brimlark::recorder::fail(error);
    }
    return 0;
}

int main(int argc, char** argv) {
    return brimlark::tools::toolMain("mixdown-demo", argc, argv, [] { return std::string(kUsage); }, [&] { return runTool(argc, argv); });
}
