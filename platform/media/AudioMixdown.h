#pragma once
// Mixing the audio tracks of a finished movie into one track: every audio track
// is decoded, resampled to one format, summed at unit gain and encoded as a single
// AAC track; the first video track is copied packet for packet, never re-encoded.
// Movies are opened as plain files only (no FFmpeg protocol prefixes).

#include "MediaError.h"

#include <cstdint>
#include <filesystem>
#include <functional>

namespace brimlark::platform {

struct MovieTrackCounts {
    int video = 0;  // cover pictures are not counted
    int audio = 0;
};

// Opens the movie and counts its tracks. Throws brimlark::Error when it cannot be read.
MovieTrackCounts probeMovieTracks(const std::filesystem::path& movie);

struct AudioMixdownSettings {
    int sampleRate = 48000;
    int channels = 2;
    std::int64_t bitRate = 192000;
};

// Writes `output` as an MPEG-4 movie with its header ahead of the media data:
// the first video track of `input` (with its orientation) copied bit for bit,
// and one AAC track holding the sum of every audio track of `input`, each at
// gain 1.0, clipped to full scale. Tracks keep their place on the movie's
// timeline: a track that starts late, or has a hole, contributes silence there.
// `progress` gets the share done (0 to 1, never decreasing) on the calling
// thread while the work goes on. `output` is created or truncated. Throws
// brimlark::Error (kMediaErrorDomain).
// A recording that holds the live mix of its tracks (MovieWriterSettings::liveMix), lasting
// as long as they do, has that mix and its picture copied, nothing decoded or encoded. A mix
// shorter than its tracks (its recorder was killed, or stopped by a full disk, before its
// finish) is left out, and the tracks are mixed again: the sound lasts as long as the longest.
void mixDownAudioTracks(const std::filesystem::path& input, const std::filesystem::path& output,
                        const std::function<void(double)>& progress, const AudioMixdownSettings& settings = {});

// Replaces `movie` by its mix-down when it holds two or more audio tracks: written to a hidden
// file beside it (FileReplacement) with the movie's mode and renamed over it, so the movie is
// either as it was or mixed at every moment. False when there was nothing to mix (the file is
// untouched). Throws brimlark::Error; the movie is then as it was and the temporary file gone.
bool mixDownAudioTracksInPlace(const std::filesystem::path& movie, const std::function<void(double)>& progress = {});

} // namespace brimlark::platform
