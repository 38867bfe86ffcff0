/*
 * Turns a composition into a run of finished video frames at a fixed frame interval. Each decoded
 * track has its own thread, which fills a bounded queue with pictures stamped in composition time.
 * A composer thread walks the ticks, takes the picture each track shows at that moment and has a
 * filter, a compositor or the plain painter make the frame. It queues one future per tick, so
 * frames reach next() in tick order even when a compositor answers later or out of order. next()
 * runs on the consumer's thread, waits for the answer and adds the overlay and frame filter to
 * QImage frames. Errors travel through the same queue as values and are thrown only in next().
 */
#include "CompositionRenderer.h"

#include "WebcamCompositor.h"
#include "platform/media/BoundedQueue.h"
#include "platform/media/ColorConversion.h"
#include "platform/media/CropScale.h"
#include "platform/media/MediaError.h"
#include "platform/media/MovieReader.h"

#include <QPainter>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <future>
#include <mutex>
#include <thread>
#include <variant>

namespace brimlark {

namespace {

using platform::BoundedQueue;
using platform::QueueFullPolicy;

// Only one of the two pictures is filled, according to the decoder's pixel format; the other stays
// empty.
struct SourceFrame {
    QImage image;                  // decoded as BGRA
    platform::VideoFrame picture;  // decoded as 4:2:0 (for a picture filter)
    double seconds = 0;            // composition time
};

using FrameResult = std::variant<QImage, platform::VideoFrame, Error>;

int queueDepth(bool forExport) {
    return forExport ? CompositionRenderer::kExportQueueDepth : CompositionRenderer::kQueueDepth;
}

// A decoded picture as a QImage over the reader's own bytes (no copy): opaque
// BGRA is premultiplied ARGB in memory order already.
QImage wrap(const platform::VideoFrame& frame) {
    // The QImage does not own the bytes, so a heap copy of the owner pointer goes with it. Qt runs
    // the cleanup function when the last QImage sharing this data is gone, and only then is the
    // reader's buffer let go.
    auto* keep = new std::shared_ptr<void>(frame.owner);
    return QImage(frame.pixels, frame.width, frame.height, frame.stride, QImage::Format_ARGB32_Premultiplied,
                  [](void* owner) { delete static_cast<std::shared_ptr<void>*>(owner); }, keep);
}

// An instruction of any other kind has no known range: instructionAt() passes over it in its
// search, though it can still return it as the last one in the list.
std::optional<MediaTimeRange> rangeOf(const VideoCompositionInstruction& instruction) {
    if (const auto* framed = dynamic_cast<const BrimlarkWebcamInstruction*>(&instruction)) return framed->timeRange;
    if (const auto* layers = dynamic_cast<const LayerCompositionInstruction*>(&instruction)) return layers->timeRange;
    return std::nullopt;
}

// Decodes one video track, segment after segment, into a queue of frames on
// the composition's timeline.
class TrackDecoder {
public:
    // Reads from composition time `from` on: what lies before it is not decoded.
    // `forExport`: see CompositionRenderer's constructor.
    TrackDecoder(CompositionTrack track, double from, platform::PixelFormat format, bool picturesToTheEnd, bool forExport)
        : track_(std::move(track)), from_(from), format_(format), picturesToTheEnd_(picturesToTheEnd),
          forExport_(forExport), queue_(queueDepth(forExport), QueueFullPolicy::wait) {
        // frameAt() moves only forward, so pictures must enter the queue in composition order. The
        // sort also has to be done before the thread starts, because run() reads the segments
        // without a lock.
        std::sort(track_.segments.begin(), track_.segments.end(),
                  [](const auto& a, const auto& b) { return a.insertTime.seconds() < b.insertTime.seconds(); });
        thread_ = std::thread([this] { run(); });
    }
    // Cancelling comes before the join, since the thread may be in the middle of a read or waiting
    // for room in a full queue.
    ~TrackDecoder() {
        cancel();
        thread_.join();
    }

    const CompositionTrack& track() const { return track_; }

    // The lock guards reader_, which run() clears before its reader is destroyed, so a cancel from
    // another thread can't reach a dead reader.
    void cancel() {
        std::lock_guard g(mutex_);
        cancelled_ = true;
        if (reader_) reader_->cancel();
        queue_.clear();
    }

    // The latest frame at or before `seconds` where a segment shows one.
    // Consumer thread only.
    const SourceFrame* frameAt(double seconds) {
        // Pictures at 0, 0.04 and 0.08 asked for at 0.05: the first two pass through current_,
        // 0.08 stays in pending_, and the 0.04 picture is returned. Asked again at 0.07, nothing
        // is popped and the same picture comes back. Passed pictures are dropped, so the times
        // asked for must not go backwards.
        constexpr double kSlack = 1e-6;  // a frame stamped a rounding after the tick counts
        for (;;) {
            if (!pending_ && !ended_) {
                pending_ = queue_.pop();
                if (!pending_) ended_ = true;
            }
            if (!pending_ || pending_->seconds > seconds + kSlack) break;
            current_ = std::move(pending_);
            pending_.reset();
        }
        // In a gap between segments the last picture is kept but not shown. The returned pointer
        // is good only until the next call, which may replace current_.
        if (!current_ || !track_.segmentAt(seconds)) return nullptr;
        return &*current_;
    }

    // Why decoding stopped early; read once the queue has run dry.
    std::optional<Error> error() {
        std::lock_guard g(mutex_);
        return error_;
    }

private:
    void run() {
        for (const CompositionSegment& segment : track_.segments) {
            if (segment.endSeconds() <= from_) continue;
            // Maps the start into the source file. A segment inserted at 10 s with source start 3
            // s and duration 5 s, read from composition time 12 s, gives from = 3 + 2 = 5 and to =
            // 8. If the segment begins after from_, the max keeps its own source start.
            const double from = segment.sourceStart.seconds() + std::max(0.0, from_ - segment.insertTime.seconds());
            const double to = segment.sourceStart.seconds() + segment.duration.seconds();
            platform::MovieReaderSettings settings{.path = segment.file,
                                                   .video = format_,
                                                   .upright = track_.preferredRotation != 0,
                                                   .startSeconds = from,
                                                   .endSeconds = to,
                                                   .picturesToTheEnd = picturesToTheEnd_,
                                                   .queueDepth = static_cast<std::size_t>(queueDepth(forExport_)),
                                                   .besideAnEncoder = forExport_};
            std::unique_ptr<platform::MovieReader> reader;
            try {
                reader = std::make_unique<platform::MovieReader>(settings);
            } catch (const Error& e) {
                fail(e);
                break;
            }
            {
                // Opening the reader happens outside the lock, so a cancel may have arrived
                // meanwhile with no reader to stop. Checking the flag and publishing the reader
                // under one lock leaves no moment at which a cancel is missed.
                std::lock_guard g(mutex_);
                if (cancelled_) break;
                reader_ = reader.get();
            }
            bool open = true;
            while (open) {
                auto sample = reader->next();
                if (!sample) break;
                if (sample->kind != platform::MovieSample::Kind::video) continue;
                // The inverse mapping, from source time to composition time. With insert time 10 s
                // and source start 3 s, a picture stamped 3.5 s lands at 10.5 s. One stamped 2.98
                // s, before the cut, is clamped to 10 s so that it doesn't fall into the time
                // before the segment.
                const double at = segment.insertTime.seconds() +
                                  std::max(0.0, double(sample->video.ptsNanoseconds) / 1e9 - segment.sourceStart.seconds());
                SourceFrame frame{.seconds = at};
                if (format_ == platform::PixelFormat::bgra) frame.image = wrap(sample->video);
                else frame.picture = std::move(sample->video);
                open = queue_.push(std::move(frame)) == platform::PushOutcome::queued;
            }
            const auto readError = reader->error();
            {
                // Withdrawn while the reader still exists; it is destroyed at the end of this loop
                // pass.
                std::lock_guard g(mutex_);
                reader_ = nullptr;
            }
            if (readError) fail(*readError);
            // A refused push or a read error ends the whole track, so later segments are not
            // opened.
            if (!open || readError) break;
        }
        // Reached from each way out of the loop. Without it frameAt() would go on waiting for a
        // picture that never comes.
        queue_.close();
    }

    void fail(const Error& error) {
        std::lock_guard g(mutex_);
        // After a cancel, errors are dropped, so stopping on purpose is not reported as a failed
        // decode.
        if (!cancelled_) error_ = error;
    }

    CompositionTrack track_;
    const double from_;
    const platform::PixelFormat format_;
    const bool picturesToTheEnd_;
    const bool forExport_;
    BoundedQueue<SourceFrame> queue_;
    std::mutex mutex_;
    platform::MovieReader* reader_ = nullptr;
    bool cancelled_ = false;
    std::optional<Error> error_;
    std::optional<SourceFrame> current_, pending_;  // consumer's
    bool ended_ = false;
    // Members are initialised in declaration order, and run() uses the queue, the mutex and the
    // flags at once.
    std::thread thread_;  // last: starts once the rest is made
};

} // namespace

// State shared by the composer thread and the consumer. The constructor fills it before the
// composer starts; after that the two meet through the output queue and the cancelled flag, while
// delivered and overlay are touched only by next().
struct CompositionRenderer::Impl {
    explicit Impl(bool forExport) : output(queueDepth(forExport), QueueFullPolicy::wait) {}

    VideoComposition video;
    double start = 0;
    double frameSeconds = 0;
    std::int64_t count = 0;
    std::vector<std::unique_ptr<TrackDecoder>> decoders;
    std::unique_ptr<VideoCompositor> compositor;
    std::unique_ptr<PictureCompositor> pictureCompositor;  // the composer thread's
    BoundedQueue<std::future<FrameResult>> output;
    std::atomic<bool> cancelled{false};
    std::int64_t delivered = 0;
    std::unique_ptr<LayerTreePainter> overlay;  // the consumer's
    std::thread composer;

    // Ranges include their start and exclude their end: with 0–2 s and 2–4 s, the tick at 2.0
    // takes the second. The first match wins where ranges overlap. A time outside every range gets
    // the last instruction, so null means the list is empty.
    const VideoCompositionInstruction* instructionAt(double seconds) const {
        for (const auto& instruction : video.instructions) {
            const auto range = rangeOf(*instruction);
            if (range && seconds >= range->startSeconds && seconds < range->startSeconds + range->durationSeconds)
                return instruction.get();
        }
        return video.instructions.empty() ? nullptr : video.instructions.back().get();
    }

    // Rounded to whole pixels and never below 1 × 1, since QPainter can't draw on an empty image.
    QSize canvas() const {
        return QSize(std::max(1, static_cast<int>(std::lround(video.renderSize.width))),
                     std::max(1, static_cast<int>(std::lround(video.renderSize.height))));
    }
    QImage newBuffer() const { return QImage(canvas(), BrimlarkWebcamCompositor::pixelFormat); }

    // A picture filter's frame: the first track's 4:2:0 picture through it, or
    // black where the track shows none.
    FrameResult filterPicture(const SourceFrame* source, double seconds) const {
        // Runs on the composer thread, where an escaping exception would end the process. It is
        // turned into a value here and thrown again by next().
        try {
            if (source) return video.pictureFilter(source->picture, seconds);
            return blackPicture();
        } catch (const Error& e) {
            return e;
        } catch (const std::bad_alloc&) {
            return platform::mediaError(platform::mediaOutOfMemory, "Out of memory for video frames.");
        } catch (const std::exception& e) {
            return platform::mediaError(platform::mediaDecodingFailed, e.what());
        }
    }

    // A picture compositor's frame from the tracks' 4:2:0 pictures.
    FrameResult composePictures(const VideoCompositionInstruction& instruction,
                                const std::map<TrackID, const platform::VideoFrame*>& pictures) const {
        try {
            return pictureCompositor->compose(instruction, pictures);
        } catch (const Error& e) {
            return e;
        } catch (const std::bad_alloc&) {
            return platform::mediaError(platform::mediaOutOfMemory, "Out of memory for video frames.");
        }
    }

    platform::VideoFrame blackPicture() const {
        const platform::NewI420Picture picture =
            platform::newI420Picture(static_cast<int>(std::lround(video.renderSize.width)),
                                     static_cast<int>(std::lround(video.renderSize.height)));
        const platform::I420Planes& p = picture.planes;
        // Limited-range black.
        for (int r = 0; r < p.height; ++r) std::fill_n(p.y + std::ptrdiff_t(r) * p.yStride, p.width, 16);
        // Chroma planes have half the size, rounded up so that odd sizes keep their last row and
        // column: a width of 5 has 3 chroma samples. The value 128 is neutral colour.
        for (int r = 0; r < (p.height + 1) / 2; ++r)
            for (std::uint8_t* chroma : {p.u, p.v})
                std::fill_n(chroma + std::ptrdiff_t(r) * p.chromaStride, (p.width + 1) / 2, 128);
        return picture.frame;
    }

    void compose() {
        for (std::int64_t n = 0; n < count && !cancelled; ++n) {
            // Computed from the index instead of by repeated addition, so rounding doesn't build
            // up over a long run. With start 2 and 0.04 s per frame, n = 3 gives 2.12.
            const double seconds = start + double(n) * frameSeconds;
            std::map<TrackID, QImage> frames;
            std::map<TrackID, const platform::VideoFrame*> pictures;
            const SourceFrame* picture = nullptr;
            std::optional<Error> failure;
            // Each decoder is asked at each tick, even after one has failed; the first error in
            // decoder order is kept. The pointers collected here stay good until the next tick, so
            // the filter and the picture compositor must finish with them within this pass, as
            // both calls do. The QImages are shared copies and may outlive it.
            for (auto& decoder : decoders) {
                if (const SourceFrame* frame = decoder->frameAt(seconds)) {
                    if (video.pictureFilter) picture = frame;
                    else if (pictureCompositor) pictures[decoder->track().id] = &frame->picture;
                    else frames[decoder->track().id] = frame->image;
                }
                if (!failure) failure = decoder->error();
            }
            std::promise<FrameResult> answer;
            auto future = answer.get_future();
            const VideoCompositionInstruction* instruction = instructionAt(seconds);
            if (failure) {
                // The error takes this tick's place in the queue, so frames queued earlier are
                // still delivered before next() throws.
                answer.set_value(*failure);
                output.push(std::move(future));
                break;
            }
            if (video.pictureFilter) {
                answer.set_value(filterPicture(picture, seconds));
            } else if (pictureCompositor && instruction) {
                answer.set_value(composePictures(*instruction, pictures));
            } else if (compositor && instruction) {
                VideoCompositionRequest request;
                // instructionAt() returns a bare pointer; the matching entry of the list is looked
                // up so that the request holds the smart pointer.
                for (const auto& shared : video.instructions)
                    if (shared.get() == instruction) request.instruction = shared;
                request.sourceFrames = std::move(frames);
                request.newPixelBuffer = [this] { return std::optional<QImage>(newBuffer()); };
                // std::function needs a copyable callable and std::promise can only be moved,
                // hence the shared pointer. The compositor must call finish once per request: a
                // second call makes set_value throw, and dropping it uncalled leaves the future
                // with a broken promise.
                auto promise = std::make_shared<std::promise<FrameResult>>(std::move(answer));
                request.finish = [promise](std::variant<QImage, Error> result) {
                    promise->set_value(std::visit([](auto&& value) { return FrameResult(std::move(value)); },
                                                  std::move(result)));
                };
                compositor->startRequest(std::move(request));
            } else {
                // Taken without a compositor, and also when there is one but the composition has
                // no instructions.
                answer.set_value(drawLayerInstruction(instruction, frames, canvas()));
            }
            // Waiting here when the queue is full also limits how many requests a compositor has
            // unanswered at once.
            if (output.push(std::move(future)) != platform::PushOutcome::queued) break;
        }
        output.close();
    }
};

CompositionRenderer::CompositionRenderer(Composition composition, VideoComposition video, double startSeconds,
                                         std::optional<double> endSeconds, bool picturesToTheEnd,
                                         bool forExport)
    : impl_(std::make_unique<Impl>(forExport)) {
    Impl& d = *impl_;
    d.video = std::move(video);
    d.start = std::isfinite(startSeconds) ? std::max(0.0, startSeconds) : 0;
    d.frameSeconds = d.video.frameDuration.seconds();
    const double end = endSeconds && std::isfinite(*endSeconds) ? *endSeconds : composition.durationSeconds();
    // A part of a frame at the end counts as a whole one: 1.01 s at 0.04 s is 25.25, so 26 frames.
    // The small subtraction stops a rounding error from adding one, as when 1 s at 0.04 s comes
    // out a hair above 25. With no frame duration or an end not after the start, the count stays 0
    // and next() returns nothing.
    if (d.frameSeconds > 0 && end > d.start)
        d.count = static_cast<std::int64_t>(std::ceil((end - d.start) / d.frameSeconds - 1e-9));
    if (d.video.pictureFilter) {
        // The filter makes the whole frame from the first track alone.
        if (const auto tracks = composition.tracks(MediaKind::video); !tracks.empty())
            d.decoders.push_back(std::make_unique<TrackDecoder>(*tracks.front(), d.start, platform::PixelFormat::i420,
                                                                picturesToTheEnd, forExport));
    } else {
        // The picture compositor is tried first and only for export; the ordinary one is made when
        // there is none. This choice fixes the decoding format for all tracks, so it must be made
        // before the decoders, which start reading as soon as they are constructed.
        if (forExport) d.pictureCompositor = exportPictureCompositor(d.video);
        if (!d.pictureCompositor && d.video.makeCompositor) d.compositor = d.video.makeCompositor();
        if (d.video.overlay) d.overlay = std::make_unique<LayerTreePainter>(d.video.overlay);
        const auto format = d.pictureCompositor ? platform::PixelFormat::i420 : platform::PixelFormat::bgra;
        for (const CompositionTrack* track : composition.tracks(MediaKind::video))
            d.decoders.push_back(std::make_unique<TrackDecoder>(*track, d.start, format, picturesToTheEnd, forExport));
    }
    // Started last, because compose() reads the decoders, compositors and count without a lock.
    d.composer = std::thread([&d] { d.compose(); });
}

// The order matters: the composer uses the decoders and the compositor until it is joined, and the
// compositor's requests call back into Impl for buffers, so it goes while Impl is still whole.
CompositionRenderer::~CompositionRenderer() {
    cancel();
    impl_->composer.join();
    impl_->decoders.clear();
    // The compositor answers what it has taken before it goes.
    impl_->compositor.reset();
}

// The planned number of frames; an error or a cancel can end delivery sooner.
std::int64_t CompositionRenderer::frameCount() const { return impl_->count; }

std::optional<RenderedFrame> CompositionRenderer::next() {
    Impl& d = *impl_;
    if (d.cancelled) return std::nullopt;
    auto future = d.output.pop();
    if (!future) return std::nullopt;
    // Blocks until this frame is answered, even if later ones are already done.
    FrameResult result = future->get();
    if (auto* error = std::get_if<Error>(&result)) {
        // Stops the threads' work first, so a call after the throw returns nothing instead of
        // further frames.
        cancel();
        throw *error;
    }
    RenderedFrame frame;
    // The same formula as in compose(), with delivered counting in step with n, so the stamp
    // equals the time the frame was composed for.
    frame.seconds = d.start + double(d.delivered++) * d.frameSeconds;
    // A 4:2:0 frame leaves here, before the overlay and frame filter, which work on a QImage.
    if (auto* picture = std::get_if<platform::VideoFrame>(&result)) {
        frame.picture = std::move(*picture);
        return frame;
    }
    frame.image = std::move(std::get<QImage>(result));
    if (d.overlay) frame.image = d.overlay->paint(frame.image, frame.seconds);
    if (d.video.frameFilter) d.video.frameFilter(frame.image, frame.seconds);
    return frame;
}

// Layers are painted in list order, later ones on top, and each transform replaces the one before.
// A layer whose track has no picture now is skipped, leaving what lies beneath. A null instruction
// and one of another kind both fail the cast and share the second branch, where the lowest track
// id is stretched to the full size without keeping its proportions.
QImage drawLayerInstruction(const VideoCompositionInstruction* instruction, const std::map<TrackID, QImage>& frames,
                            QSize size) {
    QImage out(size, BrimlarkWebcamCompositor::pixelFormat);
    out.fill(Qt::black);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (const auto* layers = dynamic_cast<const LayerCompositionInstruction*>(instruction)) {
        for (const LayerInstruction& layer : layers->layers) {
            const auto it = frames.find(layer.track);
            if (it == frames.end()) continue;
            painter.setTransform(layer.transform);
            painter.drawImage(QPointF(0, 0), it->second);
        }
    } else if (!frames.empty()) {
        // No instruction: the first track fills the picture.
        painter.drawImage(QRectF(0, 0, out.width(), out.height()), frames.begin()->second);
    }
    return out;
}

std::unique_ptr<PictureCompositor> exportPictureCompositor(const VideoComposition& video) {
    // Frames made as 4:2:0 go to the encoder as they are: nothing else may draw on them.
    if (!video.makePictureCompositor || video.frameFilter || video.pictureFilter) return nullptr;
    return video.makePictureCompositor(video);
}

QImage displayImage(const RenderedFrame& frame) {
    // A frame that already has an image is returned as it is, and one with neither image nor
    // picture gives a null image. A failed allocation or conversion below also gives null, so
    // callers must check.
    if (!frame.image.isNull() || !frame.picture.pixels) return frame.image;
    // Opaque BGRA in memory order is premultiplied ARGB.
    QImage image(frame.picture.width, frame.picture.height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull() || !platform::convertI420ToBGRA(frame.picture, image.bits(), int(image.bytesPerLine())))
        return {};
    return image;
}

// The flag is set before the queue is cleared, so the composer sees it at its next tick. The
// decoders are cancelled too, because the composer may be waiting in frameAt() for a picture and
// the destructor is about to join it.
void CompositionRenderer::cancel() {
    Impl& d = *impl_;
    d.cancelled = true;
    d.output.clear();
    for (auto& decoder : d.decoders) decoder->cancel();
}

} // namespace brimlark
