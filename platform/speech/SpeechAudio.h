#pragma once
// The audio of a media file as the speech engine wants it: 16 kHz, mono,
// signed 16-bit. Files are opened as plain files only.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brimlark::platform {

inline constexpr const char* kSpeechErrorDomain = "Brimlark.Speech";
inline constexpr int kSpeechSampleRate = 16000;

enum SpeechErrorCode {
    speechFileUnreadable = 1,
    speechNoAudio = 2,
    speechModelUnusable = 3,
    speechCancelled = 4,
    // A task of the same model that was let go still runs (SpeechRecognitionTask::letGo).
    speechModelBusy = 5,
};

struct MediaAudioInfo {
    bool hasAudio = false;
    std::optional<double> durationSeconds;  // none when the container does not say, or says nonsense
};

// Throws brimlark::Error (kSpeechErrorDomain, speechFileUnreadable) when the path is
// not a regular file that FFmpeg can open as media, or is in a container Brimlark
// does not read ("<name> is not a sound or movie file Brimlark can open."): sound
// files (WAV, MP3, FLAC, Ogg, M4A) are read as well as movies.
MediaAudioInfo probeMediaAudio(const std::string& path);

// The first audio stream, mixed to mono and resampled. Throws brimlark::Error:
// speechFileUnreadable, speechNoAudio, or speechCancelled once `cancelled` is set.
std::vector<std::int16_t> decodeSpeechAudio(const std::string& path, const std::atomic<bool>* cancelled = nullptr);

} // namespace brimlark::platform
