#include "WebcamMovieWriter.h"

#include "platform/foundation/SerialQueue.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>

namespace brimlark {

namespace {

// Frames waiting for the encoder before new ones are dropped: about a quarter second at 30 fps.
constexpr int kQueueDepth = 8;
constexpr int kFrameRate = 30;
constexpr AVRational kTimeBase{1, 90000};  // the usual video clock; QuickTime warns of finer ones

std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

} // namespace

struct WebcamMovieWriter::Impl {
    std::string path;
    std::function<void()> stoppedByItself;
    SerialQueue encoderQueue{"brimlark.webcam-track-encoder"};

    // The camera's thread.
    SwsContext* scaler = nullptr;
    std::int64_t firstFrameNs = -1;

    mutable std::mutex mutex;  // the fields below, read by other threads
    std::optional<Date> startWallClock;
    std::optional<std::string> error;
    bool finishing = false;
    int pending = 0;
    std::int64_t written = 0;
    std::int64_t dropped = 0;

    // The encoder queue.
    AVFormatContext* format = nullptr;
    AVCodecContext* encoder = nullptr;
    AVStream* stream = nullptr;
    AVPacket* packet = nullptr;
    bool headerWritten = false;
    std::int64_t lastPts = -1;
    bool reportedStop = false;
    bool ended = false;  // a frame posted while finishing arrives after the end

    ~Impl() {
        sws_freeContext(scaler);
        close();
    }

    void close() {
        if (format) {
            if (format->pb) avio_closep(&format->pb);
            avformat_free_context(format);
            format = nullptr;
        }
        avcodec_free_context(&encoder);
        av_packet_free(&packet);
    }

    void fail(const std::string& message) {
        {
            std::lock_guard lock(mutex);
            if (!error) error = message;
        }
        if (headerWritten) av_write_trailer(format);  // keep what was written playable
        headerWritten = false;
        close();
        if (!reportedStop && stoppedByItself) {
            reportedStop = true;
            stoppedByItself();
        }
    }

    bool failed() const {
        std::lock_guard lock(mutex);
        return error.has_value();
    }

    void open(int width, int height) {
        const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
        if (!codec) codec = avcodec_find_encoder(AV_CODEC_ID_H264);
        if (!codec) return fail("no H.264 encoder");
        if (avformat_alloc_output_context2(&format, nullptr, "mov", nullptr) < 0 || !format)
            return fail("no QuickTime muxer");
        encoder = avcodec_alloc_context3(codec);
        packet = av_packet_alloc();
        encoder->width = width;
        encoder->height = height;
        encoder->pix_fmt = AV_PIX_FMT_YUV420P;
        encoder->time_base = kTimeBase;
        encoder->framerate = {kFrameRate, 1};
        encoder->gop_size = kFrameRate * 2;
        encoder->max_b_frames = 0;
        encoder->color_primaries = AVCOL_PRI_BT709;
        encoder->color_trc = AVCOL_TRC_BT709;
        encoder->colorspace = AVCOL_SPC_BT709;
        encoder->color_range = AVCOL_RANGE_MPEG;
        if (format->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        av_opt_set(encoder->priv_data, "preset", "veryfast", 0);
        av_opt_set(encoder->priv_data, "crf", "23", 0);
        if (const int code = avcodec_open2(encoder, codec, nullptr); code < 0)
            return fail("the encoder did not open: " + avError(code));
        stream = avformat_new_stream(format, nullptr);
        if (!stream || avcodec_parameters_from_context(stream->codecpar, encoder) < 0)
            return fail("the movie's track could not be made");
        stream->time_base = kTimeBase;
        // A plain file only: the "file:" prefix keeps FFmpeg from reading the path as any other protocol.
        if (const int code = avio_open(&format->pb, ("file:" + path).c_str(), AVIO_FLAG_WRITE); code < 0)
            return fail("the file could not be created: " + avError(code));
        if (const int code = avformat_write_header(format, nullptr); code < 0)
            return fail("the movie could not be started: " + avError(code));
        headerWritten = true;
    }

    // Sends a frame (or the end, for null) and writes what the encoder gives back.
    bool encode(AVFrame* frame) {
        if (const int code = avcodec_send_frame(encoder, frame); code < 0) {
            fail("encoding failed: " + avError(code));
            return false;
        }
        for (;;) {
            const int code = avcodec_receive_packet(encoder, packet);
            if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return true;
            if (code < 0) {
                fail("encoding failed: " + avError(code));
                return false;
            }
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (const int written = av_interleaved_write_frame(format, packet); written < 0) {
                fail("writing failed: " + avError(written));
                return false;
            }
        }
    }

    void write(FramePtr frame) {
        {
            std::lock_guard lock(mutex);
            --pending;
        }
        if (ended || failed()) return;
        if (!format) open(frame->width, frame->height);
        if (failed()) return;
        // Equal or backward stamps would be refused by the muxer.
        if (frame->pts <= lastPts) frame->pts = lastPts + 1;
        lastPts = frame->pts;
        if (encode(frame.get())) {
            std::lock_guard lock(mutex);
            ++written;
        }
    }

    std::optional<std::string> end() {
        ended = true;
        if (!failed() && format) {
            if (encode(nullptr)) {
                if (const int code = av_write_trailer(format); code < 0) {
                    headerWritten = false;
                    fail("the movie could not be closed: " + avError(code));
                }
                headerWritten = false;
            }
        }
        close();
        std::lock_guard lock(mutex);
        return error;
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
    {
        std::lock_guard lock(d.mutex);
        if (d.finishing || d.error) return;
        if (d.pending >= kQueueDepth) {
            ++d.dropped;
            return;
        }
    }
    const AVPixelFormat source = frame.format == platform::CameraPixelFormat::bgra ? AV_PIX_FMT_BGRA : AV_PIX_FMT_YUYV422;
    const int width = frame.size.width & ~1, height = frame.size.height & ~1;
    d.scaler = sws_getCachedContext(d.scaler, frame.size.width, frame.size.height, source, width, height,
                                    AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    FramePtr converted(av_frame_alloc());
    converted->format = AV_PIX_FMT_YUV420P;
    converted->width = width;
    converted->height = height;
    if (!d.scaler || av_frame_get_buffer(converted.get(), 0) < 0) return;
    const std::uint8_t* planes[1] = {frame.data};
    const int strides[1] = {frame.stride};
    sws_scale(d.scaler, planes, strides, 0, frame.size.height, converted->data, converted->linesize);

    if (d.firstFrameNs < 0) {
        d.firstFrameNs = frame.monotonicNs;
        // The wall-clock moment the frame was captured, not the moment it got here.
        const auto age = std::chrono::nanoseconds(monotonicNanoseconds() - frame.monotonicNs);
        std::lock_guard lock(d.mutex);
        d.startWallClock = std::chrono::time_point_cast<Date::duration>(std::chrono::system_clock::now() - age);
    }
    converted->pts = av_rescale(frame.monotonicNs - d.firstFrameNs, kTimeBase.den, 1000000000);
    {
        std::lock_guard lock(d.mutex);
        ++d.pending;
    }
    d.encoderQueue.async([impl = impl_, frame = std::make_shared<FramePtr>(std::move(converted))]() mutable {
        impl->write(std::move(*frame));
    });
}

std::optional<std::string> WebcamMovieWriter::finish() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->finishing = true;
    }
    std::promise<std::optional<std::string>> done;
    auto result = done.get_future();
    impl_->encoderQueue.async([impl = impl_, &done] { done.set_value(impl->end()); });
    return result.get();
}

std::optional<Date> WebcamMovieWriter::startWallClock() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->startWallClock;
}

std::int64_t WebcamMovieWriter::framesWritten() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->written;
}

std::int64_t WebcamMovieWriter::framesDropped() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->dropped;
}

} // namespace brimlark
