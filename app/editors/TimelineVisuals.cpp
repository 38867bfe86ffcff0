/*
 * Builds the pictures and sound bars of a recording's timeline on worker threads and posts them to
 * the main thread. The picture task makes a quick pass over key frames, then decodes again where a
 * key frame was too far away. The sound task thins the decoded audio to timed levels and folds
 * those into bars. The tasks share no state, and failures shorten or empty a result instead of
 * reaching the caller.
 */
#include "TimelineVisuals.h"

#include "app/core/WorkerPool.h"
#include "platform/media/MovieReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace brimlark {

std::vector<double> timelineThumbnailTimes(double duration) {
    std::vector<double> times;
    // For a duration of 28 seconds each slice is 2 seconds long, so the times are 1, 3, 5 and so
    // on up to 27.
    for (int i = 0; i < TimelineVisualsLimits::kThumbnailCount; ++i)
        times.push_back(duration * (i + 0.5) / TimelineVisualsLimits::kThumbnailCount);
    return times;
}

namespace {
// BGRA in memory is Qt's 32-bit RGB on this byte order; the copy owns its pixels.
QImage timelineThumbnailImage(const platform::StillPicture& picture) {
    return QImage(picture.bgra.data(), picture.width, picture.height, picture.width * 4, QImage::Format_RGB32).copy();
}
} // namespace

int timelineThumbnails(const std::filesystem::path& path, double duration,
                       const std::function<void(int, QImage, double)>& each) {
    const std::vector<double> times = timelineThumbnailTimes(duration);
    const double tolerance = TimelineVisualsLimits::kThumbnailToleranceSeconds;
    const platform::PixelSize size{TimelineVisualsLimits::kThumbnailWidth, TimelineVisualsLimits::kThumbnailHeight};
    // Decoding up to a time costs up to a key frame interval of pictures (seconds on a busy machine
    // for a long recording): the row fills from key frames first, one decode each.
    std::vector<double> keyTimes = times;
    try {
        keyTimes = platform::nearestKeyFrameTimes(path, times);
    } catch (const Error&) {
        // Read as the times themselves below, which report nothing either.
    }
    // Places are handed out only to pictures that were made, and -1 marks the rest. If the third
    // time fails, the fourth picture takes place 2, so a place is not an index into times.
    std::vector<int> places(times.size(), -1);
    std::vector<double> shown(times.size(), 0);
    int made = 0;
    platform::framesAt(path, keyTimes, tolerance, size, [&](std::size_t i, std::optional<platform::StillPicture> picture) {
        if (!picture) return;
        places[i] = made++;
        shown[i] = picture->seconds;
        each(places[i], timelineThumbnailImage(*picture), picture->seconds);
    });
    // Then the pictures at the times, for the places showing one too far from theirs.
    std::vector<double> again;
    std::vector<std::size_t> farPlaces;
    // With a tolerance of 0.5, a picture from 9.2 for the time 10.0 is made again, while one from
    // 9.6 stays. The tiny addition keeps rounding from forcing a decode right at the limit.
    for (std::size_t i = 0; i < times.size(); ++i)
        if (places[i] >= 0 && std::fabs(shown[i] - times[i]) > tolerance + 1e-6) {
            again.push_back(times[i]);
            farPlaces.push_back(i);
        }
    if (!again.empty())
        platform::framesAt(path, again, tolerance, size, [&](std::size_t k, std::optional<platform::StillPicture> picture) {
            // k counts within the second request, so farPlaces turns it back into an index of
            // times. If this decode gives nothing, the key frame picture stays in the row.
            if (picture) each(places[farPlaces[k]], timelineThumbnailImage(*picture), picture->seconds);
        });
    return made;
}

std::vector<TimelineSoundValue> timelineWaveformValues(const std::filesystem::path& path) {
    std::vector<TimelineSoundValue> values;
    try {
        platform::MovieReader reader({.path = path, .audio = platform::AudioOutputFormat{0, 1}});
        if (!reader.audioTrack()) return {};
        while (auto sample = reader.next()) {
            if (sample->kind != platform::MovieSample::Kind::audio) continue;
            const AudioBuffer& buffer = sample->audio;
            const auto frames = static_cast<std::size_t>(std::max<std::int64_t>(buffer.frameCount, 0));
            // The frame count is capped by the bytes actually held, which keeps the memcpy below
            // inside the buffer even if the two disagree.
            const std::size_t available = std::min(frames, buffer.data.size() / sizeof(float));
            const double start = double(buffer.ptsNanoseconds.value_or(0)) / 1e9;
            const int rate = buffer.format ? buffer.format->sampleRate : 0;
            for (std::size_t i = 0; i < available; i += TimelineVisualsLimits::kSampleStride) {
                float level;
                std::memcpy(&level, buffer.data.data() + i * sizeof(float), sizeof level);
                // As a 16-bit sample, the way the sound converter rounds and clips.
                const long sixteen = std::clamp(std::lrintf(level * 32768.0f), -32768L, 32767L);
                // At 48000 Hz the second kept sample, i = 64, lies about 1.3 milliseconds after
                // the buffer's start. Without a known rate, all samples of the buffer get its
                // start time.
                const double seconds = rate > 0 ? start + double(i) / rate : start;
                values.push_back({float(seconds), float(std::labs(sixteen)) / 32767.0f});
            }
        }
    } catch (const std::exception&) {
        // A file that cannot be opened has no waveform; one that fails later keeps what was read.
    }
    return values;
}

std::vector<float> timelineWaveformLevels(const std::vector<TimelineSoundValue>& values, double duration) {
    const std::size_t count = values.size();
    // Written as !(duration > 0) so that NaN is rejected too.
    if (count < std::size_t(TimelineVisualsLimits::kFewestValues) || !(duration > 0) || !std::isfinite(duration))
        return {};
    const std::size_t bars = std::min<std::size_t>(count, TimelineVisualsLimits::kMaximumBars);
    std::vector<double> sums(bars, 0);
    std::vector<std::size_t> counts(bars, 0);
    for (const TimelineSoundValue& value : values) {
        if (!(value.seconds >= 0) || value.seconds >= duration) continue;
        // With 240 bars over 10 seconds, a value at 2.5 seconds lands in bar 60. The min catches a
        // time just under the duration whose product rounds up to the bar count.
        const auto bar = std::min(bars - 1, static_cast<std::size_t>(double(value.seconds) / duration * double(bars)));
        sums[bar] += double(value.level) * double(value.level);
        ++counts[bar];
    }
    std::vector<float> levels(bars, 0.0f);
    for (std::size_t k = 0; k < bars; ++k)
        if (counts[k] > 0) levels[k] = float(std::sqrt(sums[k] / double(counts[k])));
    // The floor avoids dividing by zero for silence and keeps near-silence low: a loudest bar of
    // 0.0005 becomes 0.5, not 1.
    const float peak = std::max(*std::max_element(levels.begin(), levels.end()), 0.001f);
    for (float& level : levels) level = std::min(level / peak, 1.0f);
    return levels;
}

void generateTimelineVisuals(const std::filesystem::path& path, double duration, Guard guard,
                             TimelineVisualsReceiver receiver, WorkerPool& pool) {
    pool.run([path, duration, guard, thumbnail = receiver.thumbnail, replaced = receiver.thumbnailReplaced,
              finished = receiver.thumbnailsFinished] {
        int made = 0;
        try {
            int handed = 0;
            made = timelineThumbnails(path, duration, [&](int place, QImage image, double) {
                // First pictures arrive with places 0, 1, 2 and so on, each equal to handed at
                // that moment. A place below handed was therefore delivered before, and this
                // picture replaces it.
                if (place >= handed) {
                    ++handed;
                    if (thumbnail) postToMain(guard, [thumbnail, image = std::move(image)] { thumbnail(image); });
                } else if (replaced) {
                    postToMain(guard, [replaced, place, image = std::move(image)] { replaced(place, image); });
                }
            });
        } catch (const std::exception&) {
            // A duration that gives no times to read: no row.
        }
        if (finished) postToMain(guard, [finished, made] { finished(made); });
    });
    pool.run([path, duration, guard, waveform = receiver.waveform] {
        std::vector<float> levels = timelineWaveformLevels(timelineWaveformValues(path), duration);
        // An empty result is posted as well, so the receiver learns that there is no waveform.
        if (waveform) postToMain(guard, [waveform, levels = std::move(levels)] { waveform(levels); });
    });
}

void generateTimelineVisuals(const std::filesystem::path& path, double duration, Guard guard,
                             TimelineVisualsReceiver receiver) {
    generateTimelineVisuals(path, duration, std::move(guard), std::move(receiver), WorkerPool::shared());
}

} // namespace brimlark
