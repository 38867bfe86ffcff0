#include "Exporter.h"

#include "CompositionRenderer.h"
#include "app/core/RecordingFrameDuration.h"
#include "platform/media/MovieReader.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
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

// Whether the picture is one movie's as it is: one segment of it from its start at 0, every
// instruction that track alone untransformed (pictures come upright), no compositor or filter, at the
// upright picture's size. Such an export reads 4:2:0 and never composes a frame.
bool showsSourceAsIs(const CompositionTrack& track, const VideoComposition& video) {
    if (track.segments.size() != 1 || video.makeCompositor || video.frameFilter || video.overlay) return false;
    const CompositionSegment& segment = track.segments.front();
    if (segment.insertTime.seconds() != 0 || segment.sourceStart.seconds() != 0) return false;
    for (const auto& instruction : video.instructions) {
        const auto* layers = dynamic_cast<const LayerCompositionInstruction*>(instruction.get());
        if (!layers || layers->layers.size() != 1 || layers->layers.front().track != track.id ||
            !layers->layers.front().transform.isIdentity())
            return false;
    }
    const auto facts = platform::probeMovie(segment.file);
    if (facts.videoTracks.empty()) return false;
    const platform::VideoTrackTiming& source = facts.videoTracks.front();
    return source.rotationDegrees == track.preferredRotation &&
           video.renderSize.width == double(source.uprightWidth()) &&
           video.renderSize.height == double(source.uprightHeight());
}

// A copy of a 4:2:0 picture (BT.709, limited range) with the overlay drawn on the rows it covers;
// the picture itself when it covers nothing.
platform::VideoFrame withOverlay(platform::VideoFrame frame, const FrameOverlay& overlay, double seconds) {
    const QSize size(frame.width, frame.height);
    QRect rect = overlay.coveredRect(size, seconds) & QRect(QPoint(0, 0), size);
    if (rect.isEmpty()) return frame;
    // Whole chroma samples: even edges.
    rect.setLeft(rect.left() & ~1);
    rect.setTop(rect.top() & ~1);
    rect.setRight(std::min(frame.width, (rect.right() + 2) & ~1) - 1);
    rect.setBottom(std::min(frame.height, (rect.bottom() + 2) & ~1) - 1);
    QImage strip(rect.size(), QImage::Format_ARGB32_Premultiplied);
    strip.fill(Qt::transparent);
    {
        QPainter painter(&strip);
        painter.translate(-rect.topLeft());
        overlay.paint(painter, size, seconds);
    }

    // The decoder's picture may still be a reference of later ones: draw on a copy.
    const int chromaWidth = (frame.width + 1) / 2, chromaHeight = (frame.height + 1) / 2;
    const std::size_t lumaBytes = std::size_t(frame.width) * std::size_t(frame.height);
    const std::size_t chromaBytes = std::size_t(chromaWidth) * std::size_t(chromaHeight);
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(lumaBytes + 2 * chromaBytes);
    std::uint8_t* luma = bytes->data();
    std::uint8_t* chroma[2] = {luma + lumaBytes, luma + lumaBytes + chromaBytes};
    for (int y = 0; y < frame.height; ++y)
        std::memcpy(luma + std::size_t(y) * frame.width, frame.pixels + std::ptrdiff_t(y) * frame.stride, frame.width);
    for (int plane = 0; plane < 2; ++plane)
        for (int y = 0; y < chromaHeight; ++y)
            std::memcpy(chroma[plane] + std::size_t(y) * chromaWidth,
                        frame.chroma[plane] + std::ptrdiff_t(y) * frame.chromaStride, chromaWidth);

    // Premultiplied colour over the picture, in BT.709 limited range.
    const auto channel = [](QRgb p, int shift) { return double((p >> shift) & 0xff); };
    for (int y = 0; y < rect.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(strip.constScanLine(y));
        std::uint8_t* out = luma + std::size_t(rect.top() + y) * frame.width + rect.left();
        for (int x = 0; x < rect.width(); ++x) {
            const QRgb p = row[x];
            const int alpha = qAlpha(p);
            if (!alpha) continue;
            const double a = alpha / 255.0;
            const double value = (0.2126 * channel(p, 16) + 0.7152 * channel(p, 8) + 0.0722 * channel(p, 0)) * 219 / 255;
            out[x] = static_cast<std::uint8_t>(std::clamp(std::lround(out[x] * (1 - a) + 16 * a + value), 0L, 255L));
        }
    }
    for (int y = 0; y < rect.height() / 2; ++y) {
        const auto* top = reinterpret_cast<const QRgb*>(strip.constScanLine(2 * y));
        const auto* bottom = reinterpret_cast<const QRgb*>(strip.constScanLine(2 * y + 1));
        const std::size_t offset = std::size_t(rect.top() / 2 + y) * chromaWidth + rect.left() / 2;
        for (int x = 0; x < rect.width() / 2; ++x) {
            const QRgb samples[4] = {top[2 * x], top[2 * x + 1], bottom[2 * x], bottom[2 * x + 1]};
            double a = 0, r = 0, g = 0, b = 0;
            for (const QRgb p : samples) {
                a += qAlpha(p) / 255.0 / 4;
                r += channel(p, 16) / 4;
                g += channel(p, 8) / 4;
                b += channel(p, 0) / 4;
            }
            if (a <= 0) continue;
            std::uint8_t& u = chroma[0][offset + x];
            std::uint8_t& v = chroma[1][offset + x];
            const double cb = (-0.1146 * r - 0.3854 * g + 0.5 * b) * 224 / 255;
            const double cr = (0.5 * r - 0.4542 * g - 0.0458 * b) * 224 / 255;
            u = static_cast<std::uint8_t>(std::clamp(std::lround(u * (1 - a) + 128 * a + cb), 0L, 255L));
            v = static_cast<std::uint8_t>(std::clamp(std::lround(v * (1 - a) + 128 * a + cr), 0L, 255L));
        }
    }
    frame.pixels = luma;
    frame.stride = frame.width;
    frame.chroma[0] = chroma[0];
    frame.chroma[1] = chroma[1];
    frame.chromaStride = chromaWidth;
    frame.owner = std::move(bytes);
    return frame;
}

// The source's pictures as 4:2:0 on the composition's frame grid (the latest picture at or before
// each tick), the overlay drawn over the rows it covers.
void pumpSourcePictures(const CompositionTrack& track, const VideoComposition& video, double start, double end,
                        platform::MovieEncode& encode) {
    platform::MovieReader reader({.path = track.segments.front().file,
                                  .video = platform::PixelFormat::i420,
                                  .upright = track.preferredRotation != 0,
                                  .startSeconds = start,
                                  .endSeconds = end});
    const double frameSeconds = video.frameDuration.seconds();
    const auto count = static_cast<std::int64_t>(std::ceil((end - start) / frameSeconds - 1e-9));
    std::optional<platform::VideoFrame> current, pending;
    bool ended = false;
    for (std::int64_t n = 0; n < count; ++n) {
        const double seconds = start + double(n) * frameSeconds;
        for (;;) {
            if (!pending && !ended) {
                auto sample = reader.next();
                while (sample && sample->kind != platform::MovieSample::Kind::video) sample = reader.next();
                if (sample) pending = std::move(sample->video);
                else ended = true;
            }
            if (!pending || double(pending->ptsNanoseconds) / 1e9 > seconds + 1e-6) break;
            current = std::move(pending);
            pending.reset();
        }
        if (auto error = reader.error()) throw *error;
        if (!current) continue;
        platform::VideoFrame picture = video.frameOverlay ? withOverlay(*current, *video.frameOverlay, seconds) : *current;
        picture.ptsNanoseconds = std::llround((seconds - start) * 1e9);
        if (!encode.appendVideo(std::move(picture))) return;
    }
}

// The renderer's composed frames, handed to the encoder.
void renderFrames(const Composition& composition, const VideoComposition& video, double start, double end,
                  platform::MovieEncode& encode) {
    CompositionRenderer renderer(composition, video, start, end);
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
}

// The first audio track's packets as they are, when it is one whole source track placed at 0.
std::unique_ptr<platform::MovieReader> audioPacketReader(const CompositionTrack& track, double start, double end) {
    if (track.segments.size() != 1 || start != 0) return nullptr;
    const CompositionSegment& segment = track.segments.front();
    if (segment.insertTime.seconds() != 0 || segment.sourceStart.seconds() != 0 || segment.sourceTrack != 0)
        return nullptr;
    try {
        return std::make_unique<platform::MovieReader>(
            platform::MovieReaderSettings{.path = segment.file, .audioPackets = true, .endSeconds = end});
    } catch (const Error&) {
        return nullptr;  // encoded as usual, which reports what is wrong with it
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
    std::unique_ptr<platform::MovieReader> audioPackets =
        withAudio && request.copyAudioPackets ? audioPacketReader(*audioTracks.front(), start, end) : nullptr;

    platform::MovieWriterSettings settings;
    settings.path = request.target.string();
    settings.width = output.width;
    settings.height = output.height;
    settings.frameRate = static_cast<int>(std::clamp(std::round(fps), 1.0, 240.0));
    settings.videoBitRate = ExportPresets::bitRate(request.preset, output, fps);
    settings.profile = platform::VideoProfile::high;
    settings.timing = platform::VideoTiming::ownStamps;
    settings.container = request.container;
    settings.audioTrackCount = withAudio && !audioPackets ? 1 : 0;
    if (audioPackets) settings.copiedAudioTrack = audioPackets->audioTrackFormat();

    // Our own stop, so that a failure here also releases a sound pump waiting on the writer.
    std::stop_source abort;
    std::stop_callback forward(request.stop, [&abort] { abort.request_stop(); });
    platform::MovieEncode encode(settings, end - start, request.onProgress, abort.get_token());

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
                if (!audioPackets) {
                    pumpAudio(*audioTracks.front(), start, end, encode);
                    return;
                }
                while (auto sample = audioPackets->next())
                    if (sample->kind == platform::MovieSample::Kind::audioPacket &&
                        !encode.appendAudioPacket(std::move(sample->packet)))
                        return;
                if (auto error = audioPackets->error()) throw *error;
            } catch (const Error& e) {
                audioError = e;
                abort.request_stop();
            }
        });
    }

    if (showsSourceAsIs(*videoTracks.front(), video))
        pumpSourcePictures(*videoTracks.front(), video, start, end, encode);
    else
        renderFrames(request.composition, video, start, end, encode);
    if (audio.joinable()) audio.join();
    if (audioError) throw *audioError;
    if (request.stop.stop_requested()) throw platform::exportCancelledError();
    joinOnExit.finished = true;
    encode.finish();
}

} // namespace brimlark::Exporter
