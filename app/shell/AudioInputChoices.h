#pragma once
// The microphones the recording HUD offers: the recorder helper's list without
// phones, tablets and continuity devices; when that leaves nothing, the sound
// server's own list through the same filter.

#include "app/core/MainThread.h"
#include "app/recorder-client/RecordingInputDevices.h"
#include "RecordingCore/RecorderQueries.h"

#include <functional>
#include <vector>

namespace brimlark {

class RecorderHelper;

// Asks the helper, then the sound server when needed (off the main thread);
// `completion` runs on the main thread while `guard` lives.
void currentAudioInputDevices(const RecorderHelper& helper, Guard guard,
                              std::function<void(std::vector<AudioDevice>)> completion);

} // namespace brimlark
