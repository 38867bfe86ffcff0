#pragma once
// The `record` command from start to exit: the engine, the stop triggers
// (SIGINT, SIGTERM, the parent's exit), the raw copy, "processing" and the
// audio mix-down.

#include "RecordingCore/RecordingRequest.h"

namespace brimlark::recorder {

// Call first thing in main(): the parent as it was when the helper started, so
// a parent that is already gone when the recording starts is noticed.
void rememberOriginalParent();

// Blocks SIGINT and SIGTERM in the calling thread (and every thread it creates
// afterwards), so they are only seen by the record run's signal watcher. Call
// before any thread exists.
void blockStopSignals();

// Records until a stop trigger or an internal stop, then post-processes the movie.
// Throws the error that ended the run (the dispatcher prints it and exits 1).
void record(const RecordingRequest& request);

} // namespace brimlark::recorder
