#include "Exporter.h"

#include "CompositionRenderer.h"
#include "app/core/RecordingFrameDuration.h"
#include "platform/media/MovieReader.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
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
    if (facts.videoTracks.empty()) throw noPictureError("exported");
    const platform::VideoTrackTiming& source = facts.videoTracks.front();
    VideoComposition video;
    video.renderSize = {double(source.uprightWidth()), double(source.uprightHeight())};
    video.frameDuration = VideoComposition::frameDurationAt600(exportFrameDuration(source));
    video.instructions.push_back(std::make_shared<LayerCompositionInstruction>(
        MediaTimeRange{0, duration}, std::vector<LayerInstruction>{{track.id, QTransform()}}));
    return video;
}

// The sound read before the export's start, for the encoder to code its first packet from (the
// writer keeps what that takes, a packet of 1024 samples, and the movie's edit list hides it).
constexpr double kSoundPreRollSeconds = 0.05;

// The composition's first audio track, decoded and handed to the encoder; the piece at the export's
// start read from a little before it.
void pumpAudio(const CompositionTrack& track, double start, double end, int channels, platform::MovieEncode& encode) {
    for (const CompositionSegment& segment : track.segments) {
        const auto range = sourceRange(segment, start, end);
        if (!range) continue;
        const double preRoll =
            segment.insertTime.seconds() <= start + 1e-9 ? std::min(kSoundPreRollSeconds, range->startSeconds) : 0;
        platform::MovieReader reader({.path = segment.file,
                                      .audio = platform::AudioOutputFormat{platform::MovieWriter::kAudioSampleRate,
                                                                           channels},
                                      .startSeconds = range->startSeconds - preRoll,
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

// Whether the picture is one movie's as it is: ranges of it laid end to end (a cut), every
// instruction that track alone untransformed (pictures come upright), no compositor or filter, at the
// upright picture's size. Such an export reads 4:2:0 and never composes a frame.
bool showsSourceAsIs(const CompositionTrack& track, const VideoComposition& video) {
    if (track.segments.empty() || video.makeCompositor || video.frameFilter || video.pictureFilter) return false;
    const CompositionSegment& segment = track.segments.front();
    // The first may begin a little after 0 (pictures that begin after the movie's sound); each of the
    // others where the one before ends, to the rounding of adding their times.
    double joint = segment.insertTime.seconds();
    for (const CompositionSegment& piece : track.segments) {
        if (piece.file != segment.file || piece.sourceTrack != 0 || std::abs(piece.insertTime.seconds() - joint) > 1e-6)
            return false;
        joint = piece.endSeconds();
    }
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

// Limited range by the source's matrix, both ways, for the rows an overlay covers. Values are rounded
// by adding a half and cutting, which is exact for the clamped, non-negative range (and much cheaper
// than llround).
int toByte(double value) { return static_cast<int>(std::clamp(value + 0.5, 0.0, 255.0)); }
class OverlayColors {
public:
    explicit OverlayColors(bool bt709) : kr_(bt709 ? 0.2126 : 0.299), kb_(bt709 ? 0.0722 : 0.114) {}
    QRgb rgbOf(int y, int u, int v) const {
        const double luma = 1.164383 * (y - 16), cb = (u - 128) * kChroma, cr = (v - 128) * kChroma;
        return qRgb(toByte(luma + crToR_ * cr), toByte(luma - cbToG_ * cb - crToG_ * cr), toByte(luma + cbToB_ * cb));
    }
    std::uint8_t lumaOf(double r, double g, double b) const {
        return static_cast<std::uint8_t>(toByte(16 + (kr_ * r + kg_ * g + kb_ * b) * 219 / 255));
    }
    std::uint8_t cbOf(double r, double g, double b) const {
        return static_cast<std::uint8_t>(toByte(128 + (b - (kr_ * r + kg_ * g + kb_ * b)) * cbScale_ * 224 / 255));
    }
    std::uint8_t crOf(double r, double g, double b) const {
        return static_cast<std::uint8_t>(toByte(128 + (r - (kr_ * r + kg_ * g + kb_ * b)) * crScale_ * 224 / 255));
    }

private:
    static constexpr double kChroma = 255.0 / 224;
    const double kr_, kb_, kg_ = 1 - kr_ - kb_;
    const double cbScale_ = 0.5 / (1 - kb_), crScale_ = 0.5 / (1 - kr_);
    const double crToR_ = 2 * (1 - kr_), cbToB_ = 2 * (1 - kb_);
    const double cbToG_ = 2 * kb_ * (1 - kb_) / kg_, crToG_ = 2 * kr_ * (1 - kr_) / kg_;
};

// Picture buffers handed back when the encoder lets go of them: a new 4:2:0 picture a frame would
// otherwise map and zero fresh pages every time.
class PictureBuffers : public std::enable_shared_from_this<PictureBuffers> {
public:
    explicit PictureBuffers(std::size_t bytes) : bytes_(bytes) {}
    std::shared_ptr<std::uint8_t> take() {
        std::unique_ptr<std::uint8_t[]> buffer;
        {
            std::lock_guard lock(mutex_);
            if (!free_.empty()) {
                buffer = std::move(free_.back());
                free_.pop_back();
            }
        }
        if (!buffer) buffer.reset(new std::uint8_t[bytes_]);  // left uninitialised: every byte is written
        std::weak_ptr<PictureBuffers> pool = weak_from_this();
        return std::shared_ptr<std::uint8_t>(buffer.release(), [pool](std::uint8_t* bytes) {
            std::unique_ptr<std::uint8_t[]> owned(bytes);
            if (const auto alive = pool.lock()) {
                std::lock_guard lock(alive->mutex_);
                if (alive->free_.size() < kKept) alive->free_.push_back(std::move(owned));
            }
        });
    }

private:
    static constexpr std::size_t kKept = 16;
    const std::size_t bytes_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<std::uint8_t[]>> free_;
};

// Whether the subtree shows the composed video anywhere.
bool showsVideo(const Layer& layer) {
    if (layer.showsVideo) return true;
    return std::any_of(layer.sublayers.begin(), layer.sublayers.end(), [](const Layer& l) { return showsVideo(l); });
}

// Qt's source-over of a premultiplied pixel on an opaque one, rounded as its painter rounds, so
// that a layer laid over the picture later comes out as one painted over it.
inline QRgb byteTimes(QRgb x, std::uint32_t a) {
    std::uint32_t t = (x & 0xff00ff) * a;
    t = ((t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = (x + ((x >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return x | t;
}
inline QRgb sourceOver(QRgb source, QRgb below) { return source + byteTimes(below, 255 - qAlpha(source)); }

// The overlay of a picture shown as it is, drawn on the rows its layers can reach. The layers are
// painted over clear once for each look they take (their animated values at a time: a caption
// holding still is painted once), and each picture's pixels under the painted ones go to RGB, take
// the paint and go back to 4:2:0; every other pixel stays as frame. Only for a tree whose root is
// the frame, plain, with video layers that are the frame as it is and nothing else showing video.
class BandOverlay {
public:
    static std::unique_ptr<BandOverlay> make(const Layer& root, QSize frame, bool bt709) {
        const auto plainVideo = [&](const Layer& l) {
            return l.showsVideo && l.sublayers.empty() && l.animations.empty() && l.opacity >= 1 && l.scale == 1 &&
                   l.translation.isNull() && !l.shadow && l.cornerRadius == 0 && !l.backgroundColor && !l.gradient &&
                   l.frame.x == 0 && l.frame.y == 0 && l.frame.width == frame.width() &&
                   l.frame.height == frame.height() && l.contentsRect == QRectF(0, 0, 1, 1);
        };
        if (root.frame.width != frame.width() || root.frame.height != frame.height() || !root.animations.empty() ||
            root.opacity < 1 || root.scale != 1 || !root.translation.isNull() || root.shadow || root.showsVideo ||
            root.backgroundColor || root.gradient || !root.contents.isNull() || root.drawing)
            return nullptr;
        auto band = std::unique_ptr<BandOverlay>(new BandOverlay);
        double low = frame.height(), high = 0;  // y upwards
        for (const Layer& layer : root.sublayers) {
            if (plainVideo(layer)) continue;
            if (showsVideo(layer)) return nullptr;
            const Rect f = layer.frame.standardized();
            double grow = 2, largest = 1;
            for (const LayerAnimation& animation : layer.animations)
                for (const LayerKeyFrame& key : animation.keys) {
                    if (animation.property == LayerProperty::scale) largest = std::max(largest, std::abs(key.value));
                    if (animation.property == LayerProperty::translationY) grow = std::max(grow, std::abs(key.value) + 2);
                }
            grow += (largest - 1) / 2 * f.height + std::abs(layer.translation.y());
            double below = f.minY() - grow, above = f.maxY() + grow;
            // Sublayers may reach past their parent, and shadows past them.
            const auto reach = [&](const Layer& l, double base, auto&& self) -> void {
                const Rect g = l.frame.standardized();
                double shadow = 0;
                if (l.shadow) shadow = 1.5 * std::clamp(l.shadow->radius, 0.0, 512.0) + std::abs(l.shadow->offset.y()) + 1;
                below = std::min(below, base + g.minY() - shadow - grow);
                above = std::max(above, base + g.maxY() + shadow + grow);
                for (const Layer& sub : l.sublayers) self(sub, base + g.minY(), self);
            };
            reach(layer, 0, reach);
            low = std::min(low, below);
            high = std::max(high, above);
            band->layers_.push_back(&layer);
        }
        if (band->layers_.empty() || !(high > low)) return nullptr;
        const int top = std::clamp(static_cast<int>(std::floor(frame.height() - high)), 0, frame.height()) & ~1;
        const int bottom = std::min(frame.height(), (static_cast<int>(std::ceil(frame.height() - low)) + 1) & ~1);
        if (bottom <= top) return nullptr;
        band->top_ = top;
        band->bottom_ = bottom;
        // The same tree cut to the band, without the video (the picture the paint is laid over):
        // its layers moved down by what lies below the band.
        auto strip = std::make_shared<Layer>();
        strip->frame = {0, 0, double(frame.width()), double(bottom - top)};
        strip->clipsToBounds = root.clipsToBounds;
        const double shift = frame.height() - bottom;
        for (const Layer* layer : band->layers_) {
            Layer moved = *layer;
            moved.frame.y -= shift;
            strip->sublayers.push_back(std::move(moved));
        }
        band->painter_ = std::make_unique<LayerTreePainter>(std::move(strip), LayerBackdrop::clear);
        band->colors_.emplace(bt709);
        return band;
    }

    // The picture with the layers drawn at `seconds`: drawn on itself when nothing else holds it,
    // else on a copy; the picture as it is when nothing is painted.
    platform::VideoFrame draw(platform::VideoFrame frame, double seconds) {
        look_.clear();
        for (const Layer* layer : layers_) layer->appendLookAt(seconds, look_);
        if (paint_.isNull() || look_ != paintedLook_) repaint(seconds);
        if (spans_.empty()) return frame;

        const int width = frame.width, rows = bottom_ - top_;
        const int chromaWidth = (frame.width + 1) / 2;
        std::uint8_t* luma;
        std::uint8_t* chroma[2];
        int lumaStride = frame.stride, chromaStride = frame.chromaStride;
        std::shared_ptr<std::uint8_t> copy;
        if (const auto planes = platform::MovieReader::planesToDrawOn(frame)) {
            luma = (*planes)[0];
            chroma[0] = (*planes)[1];
            chroma[1] = (*planes)[2];
        } else {
            // The decoder's picture may still be a reference of later ones, or be shown again: draw on a copy.
            copy = copyOf(frame);
            luma = copy.get();
            lumaStride = width;
            chromaStride = chromaWidth;
            chroma[0] = luma + std::size_t(width) * frame.height;
            chroma[1] = chroma[0] + std::size_t(chromaWidth) * ((frame.height + 1) / 2);
        }
        // Each pixel is read before it is written, so the picture drawn on may be the one read.
        for (const Span& span : spans_) {
            const int y = span.row;
            const int lines = std::min(2, rows - y);
            const QRgb* paint[2] = {reinterpret_cast<const QRgb*>(paint_.constScanLine(y)),
                                    reinterpret_cast<const QRgb*>(paint_.constScanLine(std::min(y + 1, rows - 1)))};
            const std::uint8_t* decodedLuma[2] = {
                frame.pixels + std::ptrdiff_t(top_ + y) * frame.stride,
                frame.pixels + std::ptrdiff_t(top_ + std::min(y + 1, rows - 1)) * frame.stride};
            const std::ptrdiff_t chromaRow = (top_ + y) / 2;
            const std::uint8_t* u = frame.chroma[0] + chromaRow * frame.chromaStride;
            const std::uint8_t* v = frame.chroma[1] + chromaRow * frame.chromaStride;
            for (int x = span.begin; x < span.end; x += 2) {
                const int columns = std::min(2, width - x);
                if (!(paint[0][x] | (columns > 1 ? paint[0][x + 1] : 0) |
                      (lines > 1 ? paint[1][x] | (columns > 1 ? paint[1][x + 1] : 0) : 0)))
                    continue;  // nothing painted on this block: it stays as decoded
                bool changed = false;
                double r = 0, g = 0, b = 0;
                for (int dy = 0; dy < lines; ++dy)
                    for (int dx = 0; dx < columns; ++dx) {
                        const QRgb before = colors_->rgbOf(decodedLuma[dy][x + dx], u[x / 2], v[x / 2]);
                        const QRgb on = paint[dy][x + dx];
                        const QRgb p = on ? sourceOver(on, before) : before;
                        r += qRed(p);
                        g += qGreen(p);
                        b += qBlue(p);
                        if (p == before) continue;
                        changed = true;
                        luma[std::ptrdiff_t(top_ + y + dy) * lumaStride + x + dx] =
                            colors_->lumaOf(qRed(p), qGreen(p), qBlue(p));
                    }
                if (!changed) continue;
                const int count = lines * columns;
                const std::ptrdiff_t at = chromaRow * chromaStride + x / 2;
                chroma[0][at] = colors_->cbOf(r / count, g / count, b / count);
                chroma[1][at] = colors_->crOf(r / count, g / count, b / count);
            }
        }
        if (!copy) return frame;
        frame.pixels = luma;
        frame.stride = lumaStride;
        frame.chroma[0] = chroma[0];
        frame.chroma[1] = chroma[1];
        frame.chromaStride = chromaStride;
        frame.owner = std::move(copy);
        return frame;
    }

private:
    // One pair of rows' painted blocks: from the first column pair with paint to past the last.
    struct Span {
        int row;  // the pair's first row in the band, even
        int begin, end;  // columns, `begin` even
    };

    BandOverlay() = default;

    // The picture's planes packed into a buffer of our own: Y, then U, then V.
    std::shared_ptr<std::uint8_t> copyOf(const platform::VideoFrame& frame) {
        const int chromaWidth = (frame.width + 1) / 2, chromaHeight = (frame.height + 1) / 2;
        const std::size_t lumaBytes = std::size_t(frame.width) * std::size_t(frame.height);
        const std::size_t chromaBytes = std::size_t(chromaWidth) * std::size_t(chromaHeight);
        if (!buffers_) buffers_ = std::make_shared<PictureBuffers>(lumaBytes + 2 * chromaBytes);
        std::shared_ptr<std::uint8_t> bytes = buffers_->take();
        std::uint8_t* luma = bytes.get();
        for (int y = 0; y < frame.height; ++y)
            std::memcpy(luma + std::size_t(y) * frame.width, frame.pixels + std::ptrdiff_t(y) * frame.stride,
                        frame.width);
        for (int plane = 0; plane < 2; ++plane) {
            std::uint8_t* chroma = luma + lumaBytes + plane * chromaBytes;
            for (int y = 0; y < chromaHeight; ++y)
                std::memcpy(chroma + std::size_t(y) * chromaWidth,
                            frame.chroma[plane] + std::ptrdiff_t(y) * frame.chromaStride, chromaWidth);
        }
        return bytes;
    }

    // The layers painted over clear as they look now, and where that paint lies.
    void repaint(double seconds) {
        paint_ = painter_->paint(QImage(), seconds);
        paintedLook_ = look_;
        spans_.clear();
        const int width = paint_.width(), rows = paint_.height();
        for (int y = 0; y < rows; y += 2) {
            int begin = width, end = 0;
            for (int dy = 0; dy < 2 && y + dy < rows; ++dy) {
                const QRgb* line = reinterpret_cast<const QRgb*>(paint_.constScanLine(y + dy));
                int first = 0, last = width;
                while (first < width && !line[first]) ++first;
                while (last > first && !line[last - 1]) --last;
                if (first < last) {
                    begin = std::min(begin, first & ~1);
                    end = std::max(end, last);
                }
            }
            if (begin < end) spans_.push_back({y, begin, end});
        }
    }

    std::vector<const Layer*> layers_;  // the root's, which outlives this
    int top_ = 0, bottom_ = 0;          // rows from the top, even
    std::unique_ptr<LayerTreePainter> painter_;
    QImage paint_;                          // the layers over clear, the band's size
    std::vector<double> look_, paintedLook_;  // the layers' look now, and in `paint_`
    std::vector<Span> spans_;               // where `paint_` is not clear
    std::shared_ptr<PictureBuffers> buffers_;
    std::optional<OverlayColors> colors_;
};

// The source's pictures as 4:2:0 on the composition's frame grid (the latest picture at or before
// each tick, in the segment the tick falls in), the overlay drawn over the rows it covers.
void pumpSourcePictures(const CompositionTrack& track, const VideoComposition& video, BandOverlay* overlay,
                        double start, double end, platform::MovieEncode& encode) {
    const double frameSeconds = video.frameDuration.seconds();
    const auto count = static_cast<std::int64_t>(std::ceil((end - start) / frameSeconds - 1e-9));
    const std::vector<CompositionSegment>& segments = track.segments;
    std::size_t at = segments.size();  // the segment being read: none yet
    std::unique_ptr<platform::MovieReader> reader;
    double offset = 0;  // source time minus composition time in that segment
    std::optional<platform::VideoFrame> current, pending;
    bool ended = false;
    for (std::int64_t n = 0; n < count; ++n) {
        const double seconds = start + double(n) * frameSeconds;
        std::size_t index = at == segments.size() ? 0 : at;
        while (index + 1 < segments.size() && seconds >= segments[index].endSeconds() - 1e-9) ++index;
        if (index != at) {
            at = index;
            const CompositionSegment& segment = segments[at];
            offset = segment.sourceStart.seconds() - segment.insertTime.seconds();
            reader = std::make_unique<platform::MovieReader>(
                platform::MovieReaderSettings{.path = segment.file,
                                              .video = platform::PixelFormat::i420,
                                              .upright = track.preferredRotation != 0,
                                              .startSeconds = std::max(seconds, segment.insertTime.seconds()) + offset,
                                              .endSeconds = std::min(end, segment.endSeconds()) + offset,
                                              .picturesToTheEnd = true});
            current.reset();
            pending.reset();
            ended = false;
        }
        const double sourceSeconds = seconds + offset;
        for (;;) {
            if (!pending && !ended) {
                auto sample = reader->next();
                while (sample && sample->kind != platform::MovieSample::Kind::video) sample = reader->next();
                if (sample) pending = std::move(sample->video);
                else ended = true;
            }
            if (!pending || double(pending->ptsNanoseconds) / 1e9 > sourceSeconds + 1e-6) break;
            current = std::move(pending);
            pending.reset();
        }
        if (auto error = reader->error()) throw *error;
        if (!current) continue;
        // On its last tick the picture is handed on rather than copied: alone, it may be drawn on in place.
        const bool lastTick = n + 1 == count || (pending && double(pending->ptsNanoseconds) / 1e9 <=
                                                                  sourceSeconds + frameSeconds + 1e-6);
        platform::VideoFrame picture = lastTick ? std::move(*current) : *current;
        if (lastTick) current.reset();
        if (overlay) picture = overlay->draw(std::move(picture), seconds);
        picture.ptsNanoseconds = std::llround((seconds - start) * 1e9);
        if (!encode.appendVideo(std::move(picture))) return;
    }
}

// The source's pictures as 4:2:0, each handed once at its own time moved as its segment moves the
// sound (the one shown at a segment's start at that start, showing until the next begins): where the
// rate varies the movie keeps the source's times, and nothing is repeated onto a grid. The encoder
// gives a picture one frame of the nominal rate, so the last is handed again a frame before the end
// when it shows longer than that.
void pumpSourcePicturesAtTheirTimes(const CompositionTrack& track, double frameSeconds, double start, double end,
                                    platform::MovieEncode& encode) {
    std::optional<platform::VideoFrame> last;  // handed on once the next one is known
    double lastAt = 0;
    for (const CompositionSegment& segment : track.segments) {
        const double from = std::max(start, segment.insertTime.seconds()), to = std::min(end, segment.endSeconds());
        if (!(to > from)) continue;
        const double offset = segment.sourceStart.seconds() - segment.insertTime.seconds();
        platform::MovieReader reader({.path = segment.file,
                                      .video = platform::PixelFormat::i420,
                                      .upright = track.preferredRotation != 0,
                                      .startSeconds = from + offset,
                                      .endSeconds = to + offset,
                                      .picturesToTheEnd = true});
        // Every source instant lands where the sound pump puts the same instant: a picture begun before
        // the segment's start shows from that start, cut short, and the others keep their distance
        // from it. Moving them by where that first picture began would put them up to a picture late
        // against their sound.
        while (auto sample = reader.next()) {
            if (sample->kind != platform::MovieSample::Kind::video) continue;
            const double at = std::max(double(sample->video.ptsNanoseconds) / 1e9 - offset, from) - start;
            if (at >= to - start - 1e-6) break;
            if (last && !encode.appendVideo(std::move(*last))) return;
            last = std::move(sample->video);
            last->ptsNanoseconds = std::llround(at * 1e9);
            lastAt = at;
        }
        if (auto error = reader.error()) throw *error;
    }
    if (!last) return;
    // Held to the track's own end: where the sound outlasts the pictures, the pictures end first.
    const double holdAt = std::min(end, track.endSeconds()) - start - frameSeconds;
    std::optional<platform::VideoFrame> held;
    if (holdAt > lastAt + frameSeconds / 2) {
        held = *last;
        held->ptsNanoseconds = std::llround(holdAt * 1e9);
    }
    if (encode.appendVideo(std::move(*last)) && held) encode.appendVideo(std::move(*held));
}

// The renderer's composed frames, handed to the encoder.
void renderFrames(const Composition& composition, const VideoComposition& video, double start, double end,
                  platform::MovieEncode& encode) {
    CompositionRenderer renderer(composition, video, start, end, /*picturesToTheEnd=*/true, /*forExport=*/true);
    while (auto frame = renderer.next()) {
        if (frame->picture.pixels) {
            // A 4:2:0 frame (of a picture filter or compositor) goes to the encoder as it is.
            platform::VideoFrame picture = std::move(frame->picture);
            picture.ptsNanoseconds = std::llround((frame->seconds - start) * 1e9);
            if (!encode.appendVideo(std::move(picture))) break;
            continue;
        }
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

// The first audio track's packets as they are, when it is one whole source track placed at 0: from
// the source's first instant (its packets then move back by as much as its stamps read there).
std::unique_ptr<platform::MovieReader> audioPacketReader(const CompositionTrack& track, double start, double end) {
    if (track.segments.size() != 1 || start != 0) return nullptr;
    const CompositionSegment& segment = track.segments.front();
    if (segment.insertTime.seconds() != 0 || segment.sourceTrack != 0) return nullptr;
    try {
        // The whole track is from its first instant (to a tick of the composition's timescale).
        const double from = segment.sourceStart.seconds();
        if (from != 0 && std::abs(from - platform::probeMovie(segment.file).firstInstantSeconds) > 1e-3) return nullptr;
        return std::make_unique<platform::MovieReader>(
            platform::MovieReaderSettings{.path = segment.file, .audioPackets = true, .endSeconds = from + end});
    } catch (const Error&) {
        return nullptr;  // encoded as usual, which reports what is wrong with it
    }
}

} // namespace

Error noPictureError(const std::string& done) {
    return exportError(noVideoTrack, "This file has no picture, so it can't be " + done + " as a movie.");
}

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
    for (const CompositionTrack& track : request.composition.tracks())
        for (const CompositionSegment& segment : track.segments) settings.readsFrom.push_back(segment.file);
    settings.width = output.width;
    settings.height = output.height;
    settings.frameRate = static_cast<int>(std::clamp(std::round(fps), 1.0, 240.0));
    settings.videoBitRate = ExportPresets::bitRate(request.preset, output, fps);
    settings.constantQuality = request.constantQuality;
    settings.profile = platform::VideoProfile::high;
    settings.timing = platform::VideoTiming::ownStamps;
    // The renderer decodes and composes ahead on threads of its own: a short queue keeps the encoder fed.
    settings.videoQueueDepth = CompositionRenderer::kExportQueueDepth;
    settings.container = request.container;
    settings.audioTrackCount = withAudio && !audioPackets ? 1 : 0;
    const int channels = std::clamp(request.audioChannels.value_or(platform::MovieWriter::kAudioChannels), 1, 8);
    settings.audioFormat.channels = channels;
    // Stereo's rate for each pair of channels: 5.1 at 288 kbit/s.
    settings.audioFormat.bitRate = std::max<std::int64_t>(platform::MovieWriter::kAudioBitRate, 48000 * channels);
    settings.audioLeadIn = true;
    if (audioPackets) {
        settings.copiedAudioTrack = audioPackets->audioTrackFormat();
        settings.copiedAudioStartNanoseconds = std::llround(audioTracks.front()->segments.front().sourceStart.seconds() * 1e9);
    }
    // The movie declares the colours its first source declares, and pictures composed in RGB go back
    // by the matrix they were decoded with.
    try {
        const auto facts = platform::probeMovie(videoTracks.front()->segments.front().file);
        if (!facts.videoTracks.empty()) settings.color = facts.videoTracks.front().color;
    } catch (const Error&) {
        // Unreadable: the reader reports it below.
    }

    // A picture shown as it is, with at most an overlay drawn on the rows it covers, is never composed.
    std::unique_ptr<BandOverlay> band;
    bool asIs = showsSourceAsIs(*videoTracks.front(), video);  // the render size is then the source's, in pixels
    if (asIs && video.overlay) {
        band = BandOverlay::make(*video.overlay,
                                 QSize(static_cast<int>(video.renderSize.width),
                                       static_cast<int>(video.renderSize.height)),
                                 settings.color.bt709Matrix());
        asIs = band != nullptr;
    }
    // Pictures at their own times end where their track does, the last one cut short there: a range
    // ending between pictures is not made a picture longer, nor its sound with it.
    if (asIs && !band)
        settings.videoEndNanoseconds = std::llround((std::min(end, videoTracks.front()->endSeconds()) - start) * 1e9);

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
                    pumpAudio(*audioTracks.front(), start, end, channels, encode);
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

    if (asIs && !band)
        pumpSourcePicturesAtTheirTimes(*videoTracks.front(), video.frameDuration.seconds(), start, end, encode);
    else if (asIs)
        pumpSourcePictures(*videoTracks.front(), video, band.get(), start, end, encode);
    else
        renderFrames(request.composition, video, start, end, encode);
    if (audio.joinable()) audio.join();
    if (audioError) throw *audioError;
    if (request.stop.stop_requested()) throw platform::exportCancelledError();
    joinOnExit.finished = true;
    encode.finish();
}

} // namespace brimlark::Exporter
