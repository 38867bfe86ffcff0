#pragma once
// Loudness of an audio buffer, and a silent copy of one: shared by the helper's
// "levels" messages and the application's microphone meter, so both agree.

#include "AudioBuffer.h"

#include <optional>

namespace brimlark::RecorderAudioSamples {

// 0…1: the RMS of the loudest channel times 3.5, capped at 1. Never fails: a
// buffer without format, frames or channels, or too short for its frame count,
// gives 0.
float level(const AudioBuffer& buffer);

// Same format, length and timing, all bytes zero; nothing for non-PCM or empty buffers.
std::optional<AudioBuffer> silence(const AudioBuffer& buffer);

} // namespace brimlark::RecorderAudioSamples
