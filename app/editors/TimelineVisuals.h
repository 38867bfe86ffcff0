#pragma once
// The trim strip's pictures and sound: 14 frame thumbnails and a waveform of up to 240 bars,
// made from the recording's file in the background.
//
//     generateTimelineVisuals(path, duration, timelineView, {
//         .thumbnail = [&](QImage image) { shown.push_back(image); timelineView->setThumbnails(shown); },
//         .waveform = [&](std::vector<float> levels) { timelineView->setWaveform(levels); }});
//
// The two tasks run side by side on the worker pool and share nothing. Their results come back on
// the main thread while the guard lives: an editor closed before they arrive gets nothing. A
// thumbnail that cannot be made leaves a shorter row; a sound that cannot be read leaves no
// waveform. Nothing is reported as an error.
//
// The pieces are public so tests and tools can take them one at a time.

#include "app/core/MainThread.h"

#include <QImage>

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace brimlark {

class WorkerPool;

struct TimelineVisualsLimits {
    static constexpr int kThumbnailCount = 14;
    static constexpr int kThumbnailWidth = 240;
    static constexpr int kThumbnailHeight = 135;
    // A thumbnail may show any picture this near its time, so a key frame nearby saves decoding.
    static constexpr double kThumbnailToleranceSeconds = 0.5;
    static constexpr int kMaximumBars = 240;
    // One value is kept from every this many samples of a decoded buffer.
    static constexpr int kSampleStride = 64;
    // Fewer collected values than this make no waveform.
    static constexpr int kFewestValues = 17;
};

// The thumbnails' times: the middle of each of 14 equal slices of `duration`.
std::vector<double> timelineThumbnailTimes(double duration);
// The thumbnails at those times, upright, each at most 240 × 135, handed to `each` with their place
// in the row and their picture's time in the movie. The row fills first with the key frame nearest
// each time, one decode each, in order; then each whose key frame lies further than the tolerance
// from its time is made again at that time and handed over once more with the same place. One that
// cannot be made is left out (a shorter row, places counting those made). Returns how many places.
int timelineThumbnails(const std::filesystem::path& path, double duration,
                       const std::function<void(int place, QImage image, double seconds)>& each);

// One collected sound value: |sample| / 32767 at its time in the movie.
struct TimelineSoundValue {
    float seconds = 0;
    float level = 0;
};

// The first audio track mixed down to one channel at its own rate, as 16-bit samples: from each
// decoded buffer every 64th sample counting from the buffer's start, with its time. What was read
// before a failure counts; empty without a readable audio track.
std::vector<TimelineSoundValue> timelineWaveformValues(const std::filesystem::path& path);
// The bars of collected values laid on the movie's timeline, 0 to `duration`: up to 240 bars (one
// per value below 240 values), each the root mean square of the values whose time falls in its
// slice of the timeline, 0 where there is no sound; scaled so the loudest is 1. Values at or past
// `duration` are left out. Empty for fewer than 17 values or a duration that is not above 0.
std::vector<float> timelineWaveformLevels(const std::vector<TimelineSoundValue>& values, double duration);

struct TimelineVisualsReceiver {
    // Each thumbnail as it is first made (from the key frame nearest its time), in time order.
    std::function<void(QImage)> thumbnail;
    // A closer picture for the `place`-th thumbnail handed over, made after the whole row.
    std::function<void(int place, QImage)> thumbnailReplaced;
    // After the last thumbnail and replacement: how many were made.
    std::function<void(int)> thumbnailsFinished;
    // The waveform's levels; empty when there is none.
    std::function<void(std::vector<float>)> waveform;
};

// Starts both tasks on `pool` and returns at once. `duration` is the recording's length (> 0).
void generateTimelineVisuals(const std::filesystem::path& path, double duration, Guard guard,
                             TimelineVisualsReceiver receiver, WorkerPool& pool);
void generateTimelineVisuals(const std::filesystem::path& path, double duration, Guard guard,
                             TimelineVisualsReceiver receiver);

} // namespace brimlark
