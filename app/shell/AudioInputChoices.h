#pragma once
// The microphones the recording HUD offers: the recorder helper's list without
// phones, tablets and continuity devices; when that leaves nothing, the sound
// server's own list through the same filter.

#include "app/core/MainThread.h"
#include "RecordingCore/RecorderQueries.h"

#include <functional>
#include <vector>

namespace brimlark {

class RecorderHelper;

// Drops devices whose name and id, folded without case and accents, contain
// "iphone", "ipad", "ipod" or "continuity". The order stays.
std::vector<AudioDevice> visibleAudioDevices(const std::vector<AudioDevice>& devices);

// Asks the helper, then the sound server when needed (off the main thread);
// `completion` runs on the main thread while `guard` lives.
void currentAudioInputDevices(const RecorderHelper& helper, Guard guard,
                              std::function<void(std::vector<AudioDevice>)> completion);

} // namespace brimlark
