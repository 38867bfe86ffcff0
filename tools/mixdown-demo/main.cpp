// mixdown-demo MOVIE — mixes the audio tracks of MOVIE into one, in place, the
// way the recorder finishes a recording: heartbeat lines on standard output, a
// failure line on standard error and status 1 when it fails.
#include "recorder/AudioMixdown.h"
#include "recorder/Output.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mixdown-demo MOVIE\n");
        return 2;
    }
    try {
        brimlark::recorder::mixDownRecordingAudioTracksIfNeeded(argv[1]);
    } catch (const std::exception& error) {
        brimlark::recorder::fail(error);
    }
    return 0;
}
