// brimlark-dev cursor --seconds S --output DIR/NAME.mp4
//                              records the pointer and clicks over the primary display to NAME.cursor.json
#include "tools/brimlark-dev/CommandGroups.h"

#include "app/recorder-client/CursorDataRecorder.h"

#include <iostream>

using namespace brimlark;

namespace {
int recordCursor(int argc, char** argv) {
    const auto run = dev::sideTrackRun(argc, argv);
    if (!run) return dev::usage();
    CaptureRect region;
    // Without a primary screen the region keeps its default value; otherwise it starts at 0, 0 and
    // spans the screen's pixel size.
    if (const auto screen = platform::primaryScreenPixels()) region = {0, 0, double(screen->width), double(screen->height)};
    CursorDataRecorder recorder(run->output, region, 60, std::chrono::system_clock::now());
    recorder.start();
    // Capturing the recorder by reference works because runFor stays in the event loop until this
    // callback calls exit, so the recorder outlives it.
    return dev::runFor(run->seconds, [&recorder] {
        const auto path = recorder.finishAndWrite();
        if (path) std::cout << *path << "\n";
        else std::cerr << "brimlark-dev: the cursor side file was not written\n";
        // This becomes runFor's result and so the command's status: 0 with a written path, 1
        // without.
        QCoreApplication::exit(path ? 0 : 1);
    });
}

const dev::CommandRegistrar cursorRegistrar({"cursor", {"cursor --seconds S --output DIR/NAME.mp4"}, recordCursor});
} // namespace
