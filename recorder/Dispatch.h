#pragma once
#include "RecordingCore/RecorderArguments.h"

namespace brimlark::recorder {

// Runs the command named by args[0] (the arguments without the program path) and
// returns the exit status. Failures print their line on standard error and exit
// the process with status 1 themselves.
int runRecorder(const Arguments& args);

} // namespace brimlark::recorder
