// mixdown-demo [--finish] MOVIE — mixes the audio tracks of MOVIE into one, in
// place, the way the recorder finishes a recording: heartbeat lines on standard
// output while it works, then what it did; a failure line on standard error and
// status 1 when it fails. With --finish, MOVIE is a recording as the engine left
// it while recording (a fragmented movie) and is first made fast-start as the
// engine's finish does, keeping its live mix alone when it holds one.
#include "platform/media/AudioMixdown.h"
#include "platform/media/MovieWriter.h"
#include "recorder/AudioMixdown.h"
#include "recorder/Output.h"
#include "tools/tool-support/ToolMain.h"

#include <cstdio>
#include <cstring>

static const char* const kUsage = "usage: mixdown-demo [--finish] MOVIE\n";

static int runTool(int argc, char** argv) {
    bool finish = false;
    const char* movie = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--finish") == 0) finish = true;
        else if (!movie) movie = argv[i];
        else return brimlark::tools::refuseWithUsage(kUsage);
    }
    if (!movie) return brimlark::tools::refuseWithUsage(kUsage);
    try {
        if (finish) {
            namespace media = brimlark::platform;
            media::remuxToFastStart(movie, media::MovieContainer::mp4,
                                    media::holdsLiveMix(movie) ? media::KeptTracks::mixed : media::KeptTracks::all);
        }
        const int before = brimlark::platform::probeMovieTracks(movie).audio;
        brimlark::recorder::mixDownRecordingAudioTracksIfNeeded(movie);
        if (before < 2) {
            std::printf("%s has %d audio track%s: nothing to mix, the file is unchanged\n", movie, before,
                        before == 1 ? "" : "s");
        } else {
            std::printf("%s: %d audio tracks mixed into %d, in place\n", movie, before,
                        brimlark::platform::probeMovieTracks(movie).audio);
        }
    } catch (const std::exception& error) {
        brimlark::recorder::fail(error);
    }
    return 0;
}

int main(int argc, char** argv) {
    return brimlark::tools::toolMain("mixdown-demo", argc, argv, [] { return std::string(kUsage); }, [&] { return runTool(argc, argv); });
}
