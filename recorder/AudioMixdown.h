#pragma once
// After a recording: when the movie holds two or more audio tracks (system audio
// and microphone are written separately), replace it in place by a movie whose
// audio tracks are mixed into one, sending heartbeats while the work goes on.

#include "RecorderEvents.h"

#include <chrono>
#include <string>

namespace brimlark::recorder {

// Fewer than two audio tracks: the file is left untouched and nothing is sent.
// Otherwise the mixed movie is written to a hidden file beside the recording
// (FileReplacement) and renamed over it, which holds either the old or the new
// movie at every moment. Throws brimlark::Error; the recording is then as it was
// and the temporary file is gone.
void mixDownRecordingAudioTracksIfNeeded(const std::string& path, RecorderEvents& events = RecorderEvents::shared(),
                                         std::chrono::milliseconds heartbeatInterval = std::chrono::milliseconds(2000));

} // namespace brimlark::recorder
