// brimlark-recorder: the recorder helper. One run does one thing, chosen by the
// first argument (see Dispatch.cpp).
#include "Dispatch.h"
#include "RecordRun.h"

int main(int argc, char** argv) {
    // Before anything else: a stop that arrives while we start up is kept for
    // the record run (or acted on by default for the other commands), and the
    // first descriptors we open never take the place of a closed standard stream.
    brimlark::recorder::holdStopSignals();
    brimlark::recorder::occupyStandardStreams();
    brimlark::recorder::rememberOriginalParent();
    brimlark::Arguments args(argv + 1, argv + argc);
    return brimlark::recorder::runRecorder(args);
}
