#pragma once
// The `record` command from start to exit: the engine, the stop triggers
// (SIGINT, SIGTERM, the parent's exit), the raw copy, "processing" and the
// audio mix-down.

#include "RecordingCore/RecordingRequest.h"

namespace brimlark::recorder {

// Call first thing in main(): the parent as it was when the helper started, so
// a parent that is already gone when the recording starts is noticed.
void rememberOriginalParent();

// Call as the first thing in main(), before any thread exists: blocks SIGINT
// and SIGTERM (every thread created later inherits the mask), then undoes an
// "ignore" inherited from the parent (a shell's background job). A stop sent
// at any moment stays pending until the record run's watcher reads it.
void holdStopSignals();

// For every command but `record`: unblocks SIGINT and SIGTERM, so a pending or
// later one ends the process by default as it would any other program.
void releaseStopSignals();

// Opens /dev/null on any of descriptors 0, 1 and 2 that is closed, so no
// descriptor opened later (the signal watcher's, the health file) lands there.
void occupyStandardStreams();

// Records until a stop trigger or an internal stop, then post-processes the movie.
// Throws the error that ended the run (the dispatcher prints it and exits 1).
void record(const RecordingRequest& request);

} // namespace brimlark::recorder
