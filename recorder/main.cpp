// brimlark-recorder: the recorder helper. One run does one thing, chosen by the
// first argument (see Dispatch.cpp).
#include "Dispatch.h"
#include "RecordRun.h"

int main(int argc, char** argv) {
    brimlark::recorder::rememberOriginalParent();
    brimlark::Arguments args(argv + 1, argv + argc);
    return brimlark::recorder::runRecorder(args);
}
