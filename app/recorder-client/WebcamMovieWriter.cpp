#include "WebcamMovieWriter.h"

#include "platform/media/MovieWriter.h"

#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <vector>

namespace brimlark {

namespace {

// Frames waiting for the encoder before new ones are dropped: about a quarter second at 30 fps.
constexpr int kQueueDepth = 8;
constexpr int kFrameRate = 30;
constexpr int kTimeBase = 90000;  // the usual video clock; QuickTime warns of finer ones
constexpr int kConstantQuality = 23;

// The camera's bytes are only valid during its callback: the frame that goes to
// the encoder's queue owns a copy, in the camera's own format (no conversion here).
platform::VideoFrame copyOf(const platform::CameraFrame& frame) {
    const bool yuyv = frame.format == platform::CameraPixelFormat::yuyv;
    const int rowBytes = yuyv ? (frame.size.width + 1) / 2 * 4 : frame.size.width * 4;
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(static_cast<size_t>(rowBytes) *
                                                             static_cast<size_t>(frame.size.height));
    for (int row = 0; row < frame.size.height; ++row)
        std::memcpy(bytes->data() + static_cast<size_t>(row) * static_cast<size_t>(rowBytes),
                    frame.data + static_cast<std::ptrdiff_t>(row) * frame.stride, static_cast<size_t>(rowBytes));
    platform::VideoFrame copy;
    copy.width = frame.size.width;
    copy.height = frame.size.height;
    copy.stride = rowBytes;
    copy.pixels = bytes->data();
    copy.format = yuyv ? platform::PixelFormat::yuyv : platform::PixelFormat::bgra;
    copy.ptsNanoseconds = frame.monotonicNs;
    copy.owner = std::move(bytes);
    return copy;
}

} // namespace

struct WebcamMovieWriter::Impl {
    std::string path;
    std::function<void()> stoppedByItself;

    mutable std::mutex mutex;  // all below
    std::unique_ptr<platform::MovieWriter> writer;  // from the first frame on
    std::optional<Date> startWallClock;
    std::optional<std::string> error;
    bool finishing = false;
    bool reportedStop = false;

    // The movie's track: QuickTime, every frame at its capture stamp, CRF 23 with
    // no reordering, at the first frame's size made even.
    void open(const platform::CameraFrame& frame) {
        const int width = frame.size.width & ~1, height = frame.size.height & ~1;
        writer = std::make_unique<platform::MovieWriter>(platform::MovieWriterSettings{
            .path = path,
            .width = width,
            .height = height,
            .frameRate = kFrameRate,
            .constantQuality = kConstantQuality,
            .maxBFrames = 0,
            .container = platform::MovieContainer::quickTime,
            .timing = platform::VideoTiming::ownStamps,
            .timeBaseDenominator = kTimeBase,
            .videoQueueDepth = kQueueDepth,
            .whenFull = platform::QueueFullPolicy::drop,
        });
        if (!writer->startWriting()) throw *writer->error();
        writer->startSession(frame.monotonicNs);
        // The wall-clock moment the frame was captured, not the moment it got here.
        const auto age = std::chrono::nanoseconds(monotonicNanoseconds() - frame.monotonicNs);
        startWallClock = std::chrono::time_point_cast<Date::duration>(std::chrono::system_clock::now() - age);
    }

    // Under `mutex`; returns the callback to run (outside it) when the track stopped by itself.
    std::function<void()> fail(const std::string& message) {
        if (!error) error = message;
        if (writer) writer->cancelWriting();  // the fragmented file plays up to where it stopped
        if (reportedStop || finishing) return {};
        reportedStop = true;
        return stoppedByItself;
    }
};

WebcamMovieWriter::WebcamMovieWriter(std::string path, std::function<void()> stoppedByItself)
    : impl_(std::make_shared<Impl>()) {
    impl_->path = std::move(path);
    impl_->stoppedByItself = std::move(stoppedByItself);
}

WebcamMovieWriter::~WebcamMovieWriter() {
    bool finishing = false;
    {
        std::lock_guard lock(impl_->mutex);
        finishing = impl_->finishing;
    }
    if (!finishing) finish();
}

void WebcamMovieWriter::append(const platform::CameraFrame& frame) {
    Impl& d = *impl_;
    std::function<void()> stopped;
    {
        std::lock_guard lock(d.mutex);
        const int rowBytes = frame.format == platform::CameraPixelFormat::yuyv ? (frame.size.width + 1) / 2 * 4
                                                                               : frame.size.width * 4;
        if (d.finishing || d.error || !frame.data || frame.size.width <= 0 || frame.size.height <= 0 ||
            frame.stride < rowBytes)
            return;
        try {
            if (!d.writer) d.open(frame);
            // Dropped frames (a full queue) are counted by the writer.
            if (d.writer->appendVideo(copyOf(frame)) == platform::AppendResult::refused &&
                d.writer->status() == platform::MovieWriterStatus::failed)
                stopped = d.fail(d.writer->error() ? d.writer->error()->message() : "writing failed");
        } catch (const Error& e) {
            stopped = d.fail(e.message());
        }
    }
    if (stopped) stopped();
}

std::optional<std::string> WebcamMovieWriter::finish() {
    platform::MovieWriter* writer = nullptr;
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->finishing) return impl_->error;
        impl_->finishing = true;
        writer = impl_->writer.get();
    }
    if (writer) {
        std::promise<void> done;
        writer->finishWriting([&done] { done.set_value(); });
        done.get_future().wait();
    }
    std::lock_guard lock(impl_->mutex);
    if (!impl_->error && writer && writer->status() == platform::MovieWriterStatus::failed && writer->error())
        impl_->error = writer->error()->message();
    return impl_->error;
}

std::optional<Date> WebcamMovieWriter::startWallClock() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->startWallClock;
}

std::int64_t WebcamMovieWriter::framesWritten() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->writer ? impl_->writer->statistics().videoFramesEncoded : 0;
}

std::int64_t WebcamMovieWriter::framesDropped() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->writer ? impl_->writer->statistics().videoFramesDropped : 0;
}

} // namespace brimlark
