#pragma once
// What a movie file says about itself, read without writing anything: its
// duration, whether our engine can play it, its video tracks' timing; and a
// check that the first picture decodes.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace brimlark::platform {

// A rational time in seconds, value / timescale.
struct MediaTime {
    std::int64_t value = 0;
    std::int32_t timescale = 1;
    double seconds() const { return timescale > 0 ? double(value) / timescale : 0; }
    bool operator==(const MediaTime&) const = default;
};

struct VideoTrackTiming {
    std::optional<MediaTime> minFrameDuration;  // none when the file does not tell
    std::optional<float> nominalFrameRate;      // frames per second; none when the file does not tell
};

struct MovieFacts {
    std::optional<double> durationSeconds;  // none when unknown or not finite
    bool playable = false;                  // a container we read, every track's decoder present
    std::vector<VideoTrackTiming> videoTracks;
    int audioTrackCount = 0;
};

// Throws brimlark::Error ("FFmpeg" domain) when the file cannot be read at all.
// A file whose content is no movie we know (empty, cut before its index) is not
// an error: it comes back as not playable, without tracks.
MovieFacts probeMovie(const std::filesystem::path& path);

// Decodes the first picture of the first video track. Throws brimlark::Error when
// there is none or it does not decode.
void decodeFirstVideoFrame(const std::filesystem::path& path);

} // namespace brimlark::platform
