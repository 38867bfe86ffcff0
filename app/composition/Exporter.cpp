#include "Exporter.h"

#include "CompositionRenderer.h"
#include "app/core/RecordingFrameDuration.h"
#include "platform/media/MovieReader.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace brimlark::Exporter {

namespace {

Error exportError(ErrorCode code, const std::string& message) { return Error(kErrorDomain, code, message); }

// The part of a segment inside [start, end) of the timeline, as a source range.
std::optional<platform::ExportTimeRange> sourceRange(const CompositionSegment& segment, double start, double end) {
    const double from = std::max(start, segment.insertTime.seconds());
    const double to = std::min(end, segment.endSeconds());
    if (!(to > from)) return std::nullopt;
    const double offset = segment.sourceStart.seconds() - segment.insertTime.seconds();
    return platform::ExportTimeRange{from + offset, to - from};
}

// Without a video composition the first video track is shown upright at its own size.
VideoComposition plainVideoComposition(const CompositionTrack& track, double duration) {
    const auto facts = platform::probeMovie(track.segments.front().file);
    if (facts.videoTracks.empty()) throw exportError(noVideoTrack, "Source recording has no video track.");
    const platform::VideoTrackTiming& source = facts.videoTracks.front();
    VideoComposition video;
    video.renderSize = {double(source.uprightWidth()), double(source.uprightHeight())};
    video.frameDuration = VideoComposition::frameDurationAt600(recordingFrameDuration(source));
    video.instructions.push_back(std::make_shared<LayerCompositionInstruction>(
        MediaTimeRange{0, duration}, std::vector<LayerInstruction>{{track.id, QTransform()}}));
    return video;
}

// The composition's first audio track, decoded and handed to the encoder.
void pumpAudio(const CompositionTrack& track, double start, double end, platform::MovieEncode& encode) {
    for (const CompositionSegment& segment : track.segments) {
        const auto range = sourceRange(segment, start, end);
        if (!range) continue;
        platform::MovieReader reader({.path = segment.file,
                                      .audio = platform::AudioOutputFormat{platform::MovieWriter::kAudioSampleRate,
                                                                           platform::MovieWriter::kAudioChannels},
                                      .startSeconds = range->startSeconds,
                                      .endSeconds = range->startSeconds + *range->durationSeconds});
        const double shift = segment.insertTime.seconds() - segment.sourceStart.seconds() - start;
        while (auto sample = reader.next()) {
            if (sample->kind != platform::MovieSample::Kind::audio) continue;
            AudioBuffer buffer = std::move(sample->audio);
            buffer.ptsNanoseconds = buffer.ptsNanoseconds.value_or(0) + std::llround(shift * 1e9);
            if (!encode.appendAudio(0, buffer)) return;
        }
        if (auto error = reader.error()) throw *error;
    }
}

} // namespace

bool isPresetCompatible(ExportPreset preset, Size renderSize) {
    return ExportPresets::isCompatible(preset, renderSize, platform::h264EncoderAvailable());
}

bool isPresetCompatible(ExportPreset preset, const Composition& composition,
                        const std::optional<VideoComposition>& videoComposition) {
    const auto videoTracks = composition.tracks(MediaKind::video);
    if (videoTracks.empty() || videoTracks.front()->segments.empty()) return false;
    if (preset == ExportPreset::passthrough) return videoTracks.front()->segments.size() == 1;
    if (videoComposition) return isPresetCompatible(preset, videoComposition->renderSize);
    try {
        return isPresetCompatible(preset, plainVideoComposition(*videoTracks.front(), 0).renderSize);
    } catch (const Error&) {
        return false;
    }
}

void exportComposition(const CompositionExport& request) {
    const auto videoTracks = request.composition.tracks(MediaKind::video);
    if (videoTracks.empty() || videoTracks.front()->segments.empty())
        throw exportError(noVideoTrack, "Source recording has no video track.");
    const double duration = request.composition.durationSeconds();
    const double start = request.range ? request.range->startSeconds : 0;
    double end = duration;
    if (request.range && request.range->durationSeconds) end = std::min(end, start + *request.range->durationSeconds);
    if (!std::isfinite(start) || start < 0 || !(end > start))
        throw platform::mediaError(platform::mediaInvalidSettings, "The time range to export is not valid.");

    if (request.preset == ExportPreset::passthrough) {
        const CompositionTrack& track = *videoTracks.front();
        if (track.segments.size() != 1)
            throw exportError(passthroughNeedsOneSource, "A copy can only be made of one movie.");
        const auto range = sourceRange(track.segments.front(), start, end);
        if (!range) throw exportError(noVideoTrack, "Source recording has no video track.");
        platform::remuxMovie(track.segments.front().file, request.target, range, request.onProgress, request.stop);
        return;
    }

    const VideoComposition video =
        request.videoComposition ? *request.videoComposition : plainVideoComposition(*videoTracks.front(), duration);
    if (!isPresetCompatible(request.preset, video.renderSize))
        throw exportError(noCompatiblePreset, "No compatible export preset for this asset.");
    const EncodedSize output = *ExportPresets::outputSize(request.preset, video.renderSize);
    const double fps = video.framesPerSecond();
    const auto audioTracks = request.composition.tracks(MediaKind::audio);
    const bool withAudio = !audioTracks.empty() && !audioTracks.front()->segments.empty();

    platform::MovieWriterSettings settings;
    settings.path = request.target.string();
    settings.width = output.width;
    settings.height = output.height;
    settings.frameRate = static_cast<int>(std::clamp(std::round(fps), 1.0, 240.0));
    settings.videoBitRate = ExportPresets::bitRate(request.preset, output, fps);
    settings.profile = platform::VideoProfile::high;
    settings.timing = platform::VideoTiming::ownStamps;
    settings.container = request.container;
    settings.audioTrackCount = withAudio ? 1 : 0;

    // Our own stop, so that a failure here also releases a sound pump waiting on the writer.
    std::stop_source abort;
    std::stop_callback forward(request.stop, [&abort] { abort.request_stop(); });
    platform::MovieEncode encode(settings, end - start, request.onProgress, abort.get_token());
    CompositionRenderer renderer(request.composition, video, start, end);

    std::optional<Error> audioError;
    std::thread audio;
    struct JoinOnExit {
        std::stop_source& abort;
        std::thread& thread;
        bool finished = false;
        ~JoinOnExit() {
            if (!finished) abort.request_stop();
            if (thread.joinable()) thread.join();
        }
    } joinOnExit{abort, audio};
    if (withAudio) {
        audio = std::thread([&] {
            try {
                pumpAudio(*audioTracks.front(), start, end, encode);
            } catch (const Error& e) {
                audioError = e;
                abort.request_stop();
            }
        });
    }

    while (auto frame = renderer.next()) {
        auto image = std::make_shared<QImage>(std::move(frame->image));
        platform::VideoFrame picture;
        picture.width = image->width();
        picture.height = image->height();
        picture.stride = static_cast<int>(image->bytesPerLine());
        picture.pixels = image->constBits();
        picture.format = platform::PixelFormat::bgra;
        picture.ptsNanoseconds = std::llround((frame->seconds - start) * 1e9);
        picture.owner = std::move(image);
        if (!encode.appendVideo(std::move(picture))) break;
    }
    if (audio.joinable()) audio.join();
    if (audioError) throw *audioError;
    if (request.stop.stop_requested()) throw platform::exportCancelledError();
    joinOnExit.finished = true;
    encode.finish();
}

} // namespace brimlark::Exporter
