#pragma once
// What a movie file says about itself, read without writing anything: its
// duration, whether our engine can play it, its tracks' timing, sizes, rotation
// and durations; and a check that the first picture decodes.

#include "MediaTypes.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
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
    // The pictures' own size, as stored (before rotation).
    int naturalWidth = 0;
    int naturalHeight = 0;
    // The track's preferred transform (its display matrix) as the clockwise turn a
    // player applies to show it upright: 0, 90, 180 or 270.
    int rotationDegrees = 0;
    std::optional<double> durationSeconds;      // none when the file does not tell
    double startSeconds = 0;                    // where its first picture begins, on the movie's time line
    VideoColorTags color;                       // as the track declares them
    // Where the pictures the file really holds end (on the movie's time line), when that is before
    // the end its index gives: the file was cut short after the index was written, and the pictures its index
    // lists after this time are missing. None when they are all there (or it cannot tell).
    std::optional<double> picturesEndSeconds;

    // The size shown: the natural size, sides swapped for a quarter turn.
    int uprightWidth() const { return rotationDegrees % 180 ? naturalHeight : naturalWidth; }
    int uprightHeight() const { return rotationDegrees % 180 ? naturalWidth : naturalHeight; }
};

struct AudioTrackFacts {
    int sampleRate = 0;
    int channels = 0;
    std::optional<double> durationSeconds;  // none when the file does not tell
    double startSeconds = 0;                // where its sound begins, on the movie's time line
    bool liveMix = false;                   // the live mix of the tracks beside it (a recorder's)
};

// The movie's time line runs from its first instant, the earliest start of its picture and sound
// tracks, whatever its streams' clock reads there (a movie may begin at 2 s by its stamps): its
// length and the times of its tracks are on it, and so are the times a person picks in it.
struct MovieFacts {
    // From the first instant to the latest end of a picture or sound track (or the container's own
    // length when its tracks do not tell); none when unknown or not finite.
    std::optional<double> durationSeconds;
    // Where the first instant lies on the streams' clock, in seconds: a time t of the movie is
    // t + firstInstantSeconds in the file's own stamps (what the reader and the compositions read).
    double firstInstantSeconds = 0;
    bool playable = false;                  // a container we read, every track's decoder present
    std::vector<VideoTrackTiming> videoTracks;
    int audioTrackCount = 0;
    std::vector<AudioTrackFacts> audioTracks;  // audioTrackCount of them
    // Which of audioTracks every reader of the movie's sound takes: its live mix where it holds one,
    // else its first; -1 without sound.
    int soundTrack = -1;

    // The track readers take; null without sound.
    const AudioTrackFacts* sound() const { return soundTrack >= 0 ? &audioTracks[size_t(soundTrack)] : nullptr; }
    // How many sound tracks a job that takes the movie's sound leaves out: none when it has one, or
    // its live mix, which holds the others; all but the first otherwise (a microphone and the system
    // sound kept apart).
    int soundTracksLeftOut() const {
        const AudioTrackFacts* taken = sound();
        return taken && !taken->liveMix ? audioTrackCount - 1 : 0;
    }
};

// Said by a job that keeps only the sound track readers take (a cut, a web copy) of a movie that
// holds others apart from it (MovieFacts::soundTracksLeftOut); empty when it leaves none out.
std::string soundTracksLeftOutNote(const MovieFacts& facts);

// Throws brimlark::Error (kMediaErrorDomain) when the file cannot be read at all, or
// is in a container Brimlark does not read (mediaFormatRefused: a playlist, a script).
// A file whose content is no movie we know (empty, cut before its index) is not
// an error: it comes back as not playable, without tracks.
MovieFacts probeMovie(const std::filesystem::path& path);

// Decodes the first picture of the first video track. Throws brimlark::Error when
// there is none or it does not decode.
void decodeFirstVideoFrame(const std::filesystem::path& path);

} // namespace brimlark::platform
