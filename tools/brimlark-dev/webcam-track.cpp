// brimlark-dev webcam-track --seconds S --output DIR/NAME.mp4
//                              records the default camera to NAME.webcam.mov (BRIMLARK_FAKE_CAMERAS for a synthetic one)
#include "tools/brimlark-dev/CommandGroups.h"

#include "app/recorder-client/WebcamTrackRecorder.h"

#include <iostream>

using namespace brimlark;

namespace {
int recordWebcamTrack(int argc, char** argv) {
    const auto run = dev::sideTrackRun(argc, argv);
    if (!run) return dev::usage();
    const auto recorder = WebcamTrackRecorder::create(run->output, std::nullopt, "highest");
    recorder->start();
    // The closure keeps its own copy of the recorder handle, as it runs only when the seconds are
    // over.
    return dev::runFor(run->seconds, [recorder] {
        // finish() delivers its result to a callback, so the printing and the exit happen inside
        // it; leaving the event loop right after the call could end the run before the result
        // arrives.
        recorder->finish(qApp, [](WebcamTrackResult result) {
            if (result.videoPath) std::cout << *result.videoPath << "\n";
            else
                std::cerr << "brimlark-dev: no webcam track was recorded (its [webcam-track] lines show with "
                             "QT_LOGGING_RULES=brimlark.diagnostics.debug=true)\n";
            // The result decides the status the event loop ends with: 0 when there is a movie
            // path, 1 when no track was recorded.
            QCoreApplication::exit(result.videoPath ? 0 : 1);
        });
    });
}

const dev::CommandRegistrar webcamTrackRegistrar({"webcam-track", {"webcam-track --seconds S --output DIR/NAME.mp4"},
                                       recordWebcamTrack});
} // namespace
