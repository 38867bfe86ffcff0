#pragma once
// The `record` command from start to exit: the engine, the stop triggers
// (SIGINT, SIGTERM, the parent's exit), the raw copy, "processing" and the
// audio mix-down.

#include "RecordingCore/RecordingRequest.h"

#include <sys/types.h>

namespace brimlark::recorder {

// The parent as it was when the helper started (the launcher reads it first
// thing), so a parent that is already gone when the recording starts is noticed.
void rememberOriginalParent(pid_t parent);

// The launcher (Launcher.c) blocks SIGINT and SIGTERM before anything else and
// undoes an inherited "ignore", so a stop sent at any moment stays pending until
// the record run's watcher reads it. For every command but `record` this
// unblocks them, so a pending or later one ends the process by default as it
// would any other program.
void releaseStopSignals();

// Records until a stop trigger or an internal stop, then post-processes the movie.
// Throws the error that ended the run (the dispatcher prints it and exits 1).
void record(const RecordingRequest& request);

} // namespace brimlark::recorder
