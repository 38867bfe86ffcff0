#pragma once
// Owns a recording's caption side file, "<stem>.captions.json" beside it: reads
// it strictly and writes it whole and atomically. It announces nothing: whoever
// saves a track shows it itself. Used on the main thread; no cache.

#include "CaptionTrack.h"

#include <filesystem>
#include <optional>
#include <string>

namespace brimlark {

class CaptionTrackStore {
public:
    static CaptionTrackStore& shared();

    // The side files' paths: the recording's folder, its name without the last
    // extension (a name without one is used whole), then ".captions.json" or
    // ".transcript.json" (the transcript store's file). Touch no file.
    static std::filesystem::path captionURL(const std::string& recordingPath);
    static std::filesystem::path transcriptURL(const std::string& recordingPath);

    // The track as stored (enabled or not, with segments or not); none when the
    // file is missing, unreadable or does not decode. Never throws.
    std::optional<CaptionTrack> track(const std::string& recordingPath) const;

    // Replaces the file with the track and returns its path. A file there that
    // does not decode is first set aside, so nothing of it is lost. Throws
    // brimlark::Error (json::EncodeError, or "POSIX" when writing fails), after
    // logging it; the previous file then stays as it was.
    std::filesystem::path save(const CaptionTrack& track, const std::string& recordingPath);
};

} // namespace brimlark
