#include "MovieReader.h"

#include "CodedTrack.h"
#include "FFmpeg.h"
#include "MediaError.h"
#include "StreamFacts.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>

namespace brimlark::platform {

namespace {

constexpr std::int64_t kNanosecondsPerSecond = 1000000000;
constexpr AVRational kNanoseconds{1, 1000000000};
// Sound is decoded from this far before where it is asked for: more than two AAC packets at
// 22.05 kHz, the first of which decodes faded and the second whole.
constexpr std::int64_t kSoundDecodeLeadNs = 100'000'000;
// A track's stamps running this far ahead of its samples (a fiftieth of a second, well past the
// jitter of stamps kept in milliseconds) mark a gap in its sound.
constexpr int kSoundGapsPerSecond = 50;
// Longer than any movie we will meet (about 292 years fit in int64 nanoseconds; this is 100).
constexpr double kLongestSeconds = 100.0 * 365 * 24 * 3600;

// Seconds from outside as nanoseconds, refusing what no integer can hold.
std::int64_t toNanoseconds(double seconds, const char* what) {
    if (!std::isfinite(seconds) || seconds < 0)
        throw mediaError(mediaInvalidSettings, std::string("The movie's ") + what + " is not a time in it.");
    return static_cast<std::int64_t>(std::min(seconds, kLongestSeconds) * double(kNanosecondsPerSecond));
}

std::int64_t toNanosecondsFrom(std::int64_t stamp, AVRational timeBase) {
    return av_rescale_q(stamp, timeBase, kNanoseconds);
}

std::shared_ptr<AVFrame> shareFrame(ffmpeg::FramePtr frame) {
    return std::shared_ptr<AVFrame>(frame.release(), [](AVFrame* f) { av_frame_free(&f); });
}

std::shared_ptr<AVPacket> sharePacket(const AVPacket* packet) {
    AVPacket* copy = av_packet_clone(packet);
    if (!copy) throw mediaError(mediaOutOfMemory, "Out of memory for media packets.");
    return std::shared_ptr<AVPacket>(copy, [](AVPacket* p) { av_packet_free(&p); });
}

ffmpeg::CodecPtr openDecoder(const AVStream* stream, bool firstPictureSoon = false, bool besideAnEncoder = false) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) throw mediaError(mediaDecodingFailed, "No decoder for the movie's track", AVERROR_DECODER_NOT_FOUND);
    ffmpeg::CodecPtr decoder(avcodec_alloc_context3(codec));
    if (!decoder) throw mediaError(mediaOutOfMemory, "Out of memory for the movie's decoder.");
    int rc = avcodec_parameters_to_context(decoder.get(), stream->codecpar);
    if (rc >= 0) {
        decoder->pkt_timebase = stream->time_base;
        decoder->thread_count = besideAnEncoder ? std::max(1, ffmpeg::usableCores() / 4) : 0;  // 0: the decoder's own choice
        if (firstPictureSoon) decoder->thread_type = FF_THREAD_SLICE;
        rc = avcodec_open2(decoder.get(), codec, nullptr);
    }
    if (rc < 0) throw mediaError(mediaDecodingFailed, "Could not open the movie's decoder", rc);
    return decoder;
}

} // namespace

std::shared_ptr<const CodedTrackFormat> codedTrackFormatOf(const AVStream* stream) {
    auto format = std::make_shared<CodedTrackFormat>();
    format->parameters.reset(avcodec_parameters_alloc());
    if (!format->parameters || avcodec_parameters_copy(format->parameters.get(), stream->codecpar) < 0)
        throw mediaError(mediaOutOfMemory, "Out of memory for the movie's tracks.");
    format->timeBase = stream->time_base;
    return format;
}

// --- picture conversion --------------------------------------------------------------------------

namespace {

// Copies a plane of `width` x `height` pixels of `bytes` bytes each, turned clockwise by
// `degrees` (90, 180 or 270).
void turnPlane(const std::uint8_t* src, int srcStride, int width, int height, int bytes, std::uint8_t* dst,
               int dstStride, int degrees) {
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = src + static_cast<std::ptrdiff_t>(y) * srcStride;
        for (int x = 0; x < width; ++x) {
            int tx = x, ty = y;  // where (x, y) goes
            if (degrees == 90) tx = height - 1 - y, ty = x;
            else if (degrees == 180) tx = width - 1 - x, ty = height - 1 - y;
            else if (degrees == 270) tx = y, ty = width - 1 - x;
            std::memcpy(dst + static_cast<std::ptrdiff_t>(ty) * dstStride + static_cast<std::ptrdiff_t>(tx) * bytes,
                        row + static_cast<std::ptrdiff_t>(x) * bytes, static_cast<size_t>(bytes));
        }
    }
}

// A decoded picture in the asked format, turned upright when asked.
class PictureConverter {
public:
    PictureConverter(PixelFormat format, int rotationDegrees) : format_(format), rotation_(rotationDegrees) {}

    VideoFrame convert(ffmpeg::FramePtr decoded) {
        const AVPixelFormat target = format_ == PixelFormat::i420 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_BGRA;
        ffmpeg::FramePtr picture;
        if (decoded->format == target) {
            picture = std::move(decoded);
        } else {
            picture = ffmpeg::makeFrame();
            picture->format = target;
            picture->width = decoded->width;
            picture->height = decoded->height;
            if (av_frame_get_buffer(picture.get(), 0) < 0)
                throw mediaError(mediaOutOfMemory, "Out of memory for video frames.");
            SwsContext* scaler = sws_getCachedContext(
                scaler_.release(), decoded->width, decoded->height, static_cast<AVPixelFormat>(decoded->format),
                picture->width, picture->height, target, SWS_BILINEAR, nullptr, nullptr, nullptr);
            scaler_.reset(scaler);
            if (!scaler) throw mediaError(mediaDecodingFailed, "Could not convert the movie's pictures.");
            // The file's own colour matrix (BT.709 for ours, BT.601 when it says nothing).
            const int space = decoded->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
            const int sourceFull = decoded->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
            const int targetFull = target == AV_PIX_FMT_BGRA ? 1 : 0;
            sws_setColorspaceDetails(scaler, sws_getCoefficients(space), sourceFull, sws_getCoefficients(space),
                                     targetFull, 0, 1 << 16, 1 << 16);
            sws_scale(scaler, decoded->data, decoded->linesize, 0, decoded->height, picture->data, picture->linesize);
            picture->colorspace = decoded->colorspace;  // the matrix stays; the range is now the target's
            picture->color_range = targetFull ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
        }
        if (rotation_ != 0) picture = turn(*picture);
        return frameOf(shareFrame(std::move(picture)));
    }

private:
    ffmpeg::FramePtr turn(const AVFrame& source) {
        ffmpeg::FramePtr turned = ffmpeg::makeFrame();
        turned->format = source.format;
        turned->width = rotation_ % 180 ? source.height : source.width;
        turned->height = rotation_ % 180 ? source.width : source.height;
        if (av_frame_get_buffer(turned.get(), 0) < 0) throw mediaError(mediaOutOfMemory, "Out of memory for video frames.");
        turned->colorspace = source.colorspace;
        turned->color_range = source.color_range;
        if (source.format == AV_PIX_FMT_BGRA) {
            turnPlane(source.data[0], source.linesize[0], source.width, source.height, 4, turned->data[0],
                      turned->linesize[0], rotation_);
        } else {
            turnPlane(source.data[0], source.linesize[0], source.width, source.height, 1, turned->data[0],
                      turned->linesize[0], rotation_);
            const int chromaWidth = (source.width + 1) / 2, chromaHeight = (source.height + 1) / 2;
            for (int plane : {1, 2})
                turnPlane(source.data[plane], source.linesize[plane], chromaWidth, chromaHeight, 1,
                          turned->data[plane], turned->linesize[plane], rotation_);
        }
        return turned;
    }

    VideoFrame frameOf(std::shared_ptr<AVFrame> picture) const {
        VideoFrame frame;
        frame.width = picture->width;
        frame.height = picture->height;
        frame.pixels = picture->data[0];
        frame.stride = picture->linesize[0];
        frame.format = format_;
        if (format_ == PixelFormat::i420) {
            frame.chroma[0] = picture->data[1];
            frame.chroma[1] = picture->data[2];
            frame.chromaStride = picture->linesize[1];
        }
        frame.owner = std::move(picture);
        return frame;
    }

    PixelFormat format_;
    int rotation_;
    ffmpeg::ScalerPtr scaler_;
};

} // namespace

// --- the reader ---------------------------------------------------------------------------------

struct MovieReader::Impl {
    MovieReaderSettings settings;
    ffmpeg::InputPtr input;
    int videoIndex = -1;
    int audioIndex = -1;
    std::optional<VideoTrackTiming> videoTrack;
    std::optional<AudioTrackFacts> audioTrack;
    std::shared_ptr<const CodedTrackFormat> videoFormat;
    std::shared_ptr<const CodedTrackFormat> audioFormat;
    ffmpeg::CodecPtr videoDecoder;
    ffmpeg::CodecPtr audioDecoder;
    std::optional<PictureConverter> converter;
    std::int64_t endNs = std::numeric_limits<std::int64_t>::max();
    std::int64_t toleranceNs = 0;

    mutable std::mutex mutex;
    std::optional<Error> error;
    std::shared_ptr<BoundedQueue<MovieSample>> queue;
    std::atomic<bool> stopping{false};
    std::thread thread;
    bool runs = false;  // reading has started once (a later start seeks)
    // One stop or start of the reading thread at a time: a seek on the consumer's thread may meet
    // a cancel from another (joining one thread twice at once fails), and a cancel is for good.
    std::mutex passMutex;
    bool cancelled = false;  // guarded by passMutex

    bool wantsVideo() const { return videoIndex >= 0 && (settings.video || settings.videoPackets); }
    bool wantsAudio() const { return audioIndex >= 0 && (settings.audio || settings.audioPackets); }

    void start(std::int64_t startNs) {
        queue = std::make_shared<BoundedQueue<MovieSample>>(std::max<std::size_t>(1, settings.queueDepth),
                                                            QueueFullPolicy::wait);
        stopping = false;
        const bool seek = runs || startNs > 0;
        runs = true;
        thread = std::thread([this, startNs, seek, q = queue] {
            try {
                read(*q, startNs, seek);
            } catch (const Error& e) {
                std::lock_guard g(mutex);
                if (!error) error = e;
            }
            q->close();
        });
    }

    // With passMutex held.
    void stop() {
        stopping = true;
        if (queue) queue->clear();
        if (thread.joinable()) thread.join();
    }

    // One pass from `startNs` to the end of the range, on the reading thread.
    void read(BoundedQueue<MovieSample>& out, std::int64_t startNs, bool seek);
    class Pass;
};

// One pass over the file, on the reading thread: packets to samples, cut to the range.
class MovieReader::Impl::Pass {
public:
    Pass(MovieReader::Impl& reader, BoundedQueue<MovieSample>& out, std::int64_t startNs)
        : r_(reader), out_(out), startNs_(startNs) {}

    void run(bool seek);

private:
    // False once the consumer went away (the queue was cleared).
    bool emit(MovieSample sample) { return out_.push(std::move(sample)) == PushOutcome::queued; }
    bool finished() const {
        return r_.stopping || ((videoDone_ || !r_.wantsVideo()) && (audioDone_ || !r_.wantsAudio()));
    }
    bool videoPacket(const AVPacket* packet);
    bool audioPacket(const AVPacket* packet);
    bool decodeVideo(const AVPacket* packet);  // null: drain
    bool decodeAudio(const AVPacket* packet);  // null: drain
    bool picture(ffmpeg::FramePtr frame);
    bool sound(const AVFrame* frame);  // null: the resampler's rest
    // Throws when the pictures read stop well before the range's end (settings.picturesToTheEnd).
    void requirePicturesToTheEnd() const;
    bool emitPicture(ffmpeg::FramePtr frame, std::int64_t at, std::int64_t duration) {
        MovieSample sample;
        sample.kind = MovieSample::Kind::video;
        sample.video = r_.converter->convert(std::move(frame));
        sample.video.ptsNanoseconds = at;
        sample.durationNanoseconds = duration;
        return emit(std::move(sample));
    }
    bool releaseHeldPicture() {
        if (!held_) return true;
        Held held = std::move(*held_);
        held_.reset();
        return emitPicture(std::move(held.frame), held.at, held.duration);
    }

    MovieReader::Impl& r_;
    BoundedQueue<MovieSample>& out_;
    const std::int64_t startNs_;
    bool videoDone_ = false;
    bool audioDone_ = false;
    bool videoKeySeen_ = false;
    std::int64_t picturesEndNs_ = 0;  // where the latest picture decoded stops showing
    // The latest picture before the start, converted only if it is the one shown there.
    struct Held {
        ffmpeg::FramePtr frame;
        std::int64_t at;
        std::int64_t duration;
    };
    std::optional<Held> held_;
    ffmpeg::ResamplerPtr resampler_;
    std::optional<std::int64_t> nextSample_;  // output sample index of the resampler's next sample
};

void MovieReader::Impl::Pass::run(bool seek) {
    AVFormatContext* input = r_.input.get();
    if (seek) {
        // To the key frame at or before the start (of any track): every track reads on from there.
        // When only pictures are read and a nearby one will do, a key frame up to the tolerance
        // after the start serves too (a still, a thumbnail): nothing before it needs decoding.
        // Sound read alone is decoded from a little before the start: a sound codec's first packet
        // after a seek lacks the overlap of the one before it, so its first samples fade in; those
        // before the start are cut off anyway. (With pictures, going back could take in a whole
        // group of pictures more.)
        const bool picturesOnly = r_.settings.video && !r_.settings.videoPackets && !r_.wantsAudio();
        const bool soundOnly = r_.audioDecoder && !r_.wantsVideo();
        const std::int64_t target = av_rescale_q(
            startNs_ + (picturesOnly ? r_.toleranceNs : 0) - (soundOnly ? kSoundDecodeLeadNs : 0), kNanoseconds,
            AV_TIME_BASE_Q);
        const int rc = avformat_seek_file(input, -1, std::numeric_limits<std::int64_t>::min(), target, target, 0);
        if (rc < 0) throw mediaError(mediaUnreadable, "Could not seek in the movie", rc);
        if (r_.videoDecoder) avcodec_flush_buffers(r_.videoDecoder.get());
        if (r_.audioDecoder) avcodec_flush_buffers(r_.audioDecoder.get());
    }
    ffmpeg::PacketPtr packet = ffmpeg::makePacket();
    bool more = true;
    while (more && !finished()) {
        const int rc = av_read_frame(input, packet.get());
        if (rc == AVERROR_EOF) break;
        // A file cut short ends in a damaged packet: what was read counts, as at its end.
        if (rc == AVERROR_INVALIDDATA || rc == AVERROR(EIO)) break;
        if (rc < 0) throw mediaError(mediaUnreadable, "Could not read the movie", rc);
        if (packet->stream_index == r_.videoIndex && !videoDone_)
            more = videoPacket(packet.get());
        else if (packet->stream_index == r_.audioIndex && !audioDone_)
            more = audioPacket(packet.get());
        av_packet_unref(packet.get());
    }
    if (!more || r_.stopping) return;
    if (r_.videoDecoder && !videoDone_ && !decodeVideo(nullptr)) return;
    if (!releaseHeldPicture()) return;
    if (r_.audioDecoder && !audioDone_ && decodeAudio(nullptr)) sound(nullptr);
    if (r_.settings.picturesToTheEnd && r_.videoDecoder && !videoDone_) requirePicturesToTheEnd();
}

void MovieReader::Impl::Pass::requirePicturesToTheEnd() const {
    const AVStream* stream = r_.input->streams[r_.videoIndex];
    double expected = r_.endNs == std::numeric_limits<std::int64_t>::max() ? INFINITY : double(r_.endNs) / 1e9;
    if (const auto end = streamEndSeconds(stream)) expected = std::min(expected, *end);
    if (auto early = picturesEndEarly(double(picturesEndNs_) / 1e9, expected, averageFrameSeconds(stream))) throw *early;
}

bool MovieReader::Impl::Pass::videoPacket(const AVPacket* packet) {
    const AVRational timeBase = r_.input->streams[r_.videoIndex]->time_base;
    if (r_.settings.videoPackets) {
        videoKeySeen_ = videoKeySeen_ || (packet->flags & AV_PKT_FLAG_KEY);
        const std::int64_t stamp = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        const std::int64_t at = stamp == AV_NOPTS_VALUE ? startNs_ : toNanosecondsFrom(stamp, timeBase);
        if (videoKeySeen_ && at < r_.endNs) {
            MovieSample sample;
            sample.kind = MovieSample::Kind::videoPacket;
            sample.packet = {r_.videoFormat, sharePacket(packet), at, (packet->flags & AV_PKT_FLAG_KEY) != 0};
            if (!emit(std::move(sample))) return false;
        }
        // Packets come in decoding order: once one starts past the end (and no
        // picture is decoded that could still be earlier), the track is done.
        if (packet->dts != AV_NOPTS_VALUE && toNanosecondsFrom(packet->dts, timeBase) >= r_.endNs && !r_.settings.video)
            videoDone_ = true;
    }
    return !r_.settings.video || decodeVideo(packet);
}

bool MovieReader::Impl::Pass::audioPacket(const AVPacket* packet) {
    const AVRational timeBase = r_.input->streams[r_.audioIndex]->time_base;
    if (r_.settings.audioPackets && packet->pts != AV_NOPTS_VALUE) {
        const std::int64_t at = toNanosecondsFrom(packet->pts, timeBase);
        const std::int64_t end = toNanosecondsFrom(packet->pts + std::max<std::int64_t>(packet->duration, 1), timeBase);
        // The packet that ends at the start stays too: the decoder needs it to decode the next
        // (the encoder's priming at a movie's start is such a packet).
        if (end >= startNs_ && at < r_.endNs) {
            MovieSample sample;
            sample.kind = MovieSample::Kind::audioPacket;
            sample.packet = {r_.audioFormat, sharePacket(packet), at, (packet->flags & AV_PKT_FLAG_KEY) != 0};
            if (!emit(std::move(sample))) return false;
        }
        if (at >= r_.endNs && !r_.settings.audio) audioDone_ = true;
    }
    return !r_.settings.audio || decodeAudio(packet);
}

bool MovieReader::Impl::Pass::decodeVideo(const AVPacket* packet) {
    AVCodecContext* decoder = r_.videoDecoder.get();
    int rc = avcodec_send_packet(decoder, packet);
    // A damaged packet costs its picture, not the movie.
    if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_EOF && rc != AVERROR_INVALIDDATA)
        throw mediaError(mediaDecodingFailed, "Could not decode the movie's pictures", rc);
    for (;;) {
        ffmpeg::FramePtr frame = ffmpeg::makeFrame();
        rc = avcodec_receive_frame(decoder, frame.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
        if (rc == AVERROR_INVALIDDATA) continue;
        if (rc < 0) throw mediaError(mediaDecodingFailed, "Could not decode the movie's pictures", rc);
        if (!picture(std::move(frame))) return false;
        if (videoDone_) return true;
    }
}

bool MovieReader::Impl::Pass::picture(ffmpeg::FramePtr frame) {
    const AVStream* stream = r_.input->streams[r_.videoIndex];
    const std::int64_t stamp = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
    if (stamp == AV_NOPTS_VALUE) return true;
    const std::int64_t at = toNanosecondsFrom(stamp, stream->time_base);
    if (at >= r_.endNs) {
        videoDone_ = true;
        return releaseHeldPicture();
    }
    std::int64_t duration = frame->pkt_duration > 0 ? toNanosecondsFrom(frame->pkt_duration, stream->time_base) : 0;
    if (duration <= 0 && stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0)
        duration = av_rescale_q(1, av_inv_q(stream->avg_frame_rate), kNanoseconds);
    picturesEndNs_ = std::max(picturesEndNs_, at + duration);
    // Before the start (and not near enough): held, shown only if nothing later is at the start.
    const std::int64_t tolerance = r_.toleranceNs;
    if (at < startNs_ - tolerance) {
        held_ = Held{std::move(frame), at, duration};
        return true;
    }
    if (at <= startNs_ + tolerance)
        held_.reset();  // this one is at the start, or near enough
    else if (!releaseHeldPicture())
        return false;
    return emitPicture(std::move(frame), at, duration);
}

bool MovieReader::Impl::Pass::decodeAudio(const AVPacket* packet) {
    AVCodecContext* decoder = r_.audioDecoder.get();
    int rc = avcodec_send_packet(decoder, packet);
    if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_EOF && rc != AVERROR_INVALIDDATA)
        throw mediaError(mediaDecodingFailed, "Could not decode the movie's sound", rc);
    ffmpeg::FramePtr frame = ffmpeg::makeFrame();
    for (;;) {
        rc = avcodec_receive_frame(decoder, frame.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
        if (rc == AVERROR_INVALIDDATA) continue;
        if (rc < 0) throw mediaError(mediaDecodingFailed, "Could not decode the movie's sound", rc);
        const bool more = sound(frame.get());
        av_frame_unref(frame.get());
        if (!more) return false;
        if (audioDone_) return true;
    }
}

bool MovieReader::Impl::Pass::sound(const AVFrame* frame) {
    const AudioOutputFormat& format = *r_.settings.audio;
    if (frame && !resampler_) {
        AVChannelLayout outLayout;
        av_channel_layout_default(&outLayout, format.channels);
        AVChannelLayout inLayout;
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_check(&frame->ch_layout) == 0)
            av_channel_layout_default(&inLayout, frame->ch_layout.nb_channels);
        else
            av_channel_layout_copy(&inLayout, &frame->ch_layout);
        SwrContext* raw = nullptr;
        int rc = swr_alloc_set_opts2(&raw, &outLayout, AV_SAMPLE_FMT_FLT, format.sampleRate, &inLayout,
                                     static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&inLayout);
        av_channel_layout_uninit(&outLayout);
        resampler_.reset(raw);
        if (rc >= 0) rc = swr_init(raw);
        if (rc < 0) throw mediaError(mediaDecodingFailed, "Could not convert the movie's sound", rc);
    }
    if (!resampler_) return true;
    if (frame && (!nextSample_ || frame->best_effort_timestamp != AV_NOPTS_VALUE)) {
        // Sound is laid out by counting samples from the first frame's time, and from a frame's own
        // time where the stamps leap ahead of the count: a gap in the track, such as a fragmented
        // movie's between the encoder's priming packet and the rest, which its later sound must not
        // be pulled forward over.
        const AVRational timeBase = r_.input->streams[r_.audioIndex]->time_base;
        const std::int64_t stamp = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : 0;
        const std::int64_t at = av_rescale_q(stamp, timeBase, {1, format.sampleRate});
        if (!nextSample_ || at - *nextSample_ > format.sampleRate / kSoundGapsPerSecond) nextSample_ = at;
    }
    const int room = frame ? swr_get_out_samples(resampler_.get(), frame->nb_samples)
                           : swr_get_out_samples(resampler_.get(), 0);
    if (room <= 0) return true;
    std::vector<std::uint8_t> data(static_cast<size_t>(room) * static_cast<size_t>(format.channels) * sizeof(float));
    std::uint8_t* planes[1] = {data.data()};
    const std::uint8_t** in = frame ? const_cast<const std::uint8_t**>(frame->extended_data) : nullptr;
    const int produced = swr_convert(resampler_.get(), planes, room, in, frame ? frame->nb_samples : 0);
    if (produced < 0) throw mediaError(mediaDecodingFailed, "Could not convert the movie's sound", produced);
    // Cut to the range, to the sample.
    const std::int64_t first = *nextSample_;
    nextSample_ = first + produced;
    const std::int64_t startSample = av_rescale_q(startNs_, kNanoseconds, {1, format.sampleRate});
    const std::int64_t endSample = r_.endNs == std::numeric_limits<std::int64_t>::max()
                                       ? std::numeric_limits<std::int64_t>::max()
                                       : av_rescale_q(r_.endNs, kNanoseconds, {1, format.sampleRate});
    const std::int64_t from = std::max(first, startSample), to = std::min(first + produced, endSample);
    if (to >= endSample) audioDone_ = true;
    if (to <= from) return true;
    const size_t frameBytes = static_cast<size_t>(format.channels) * sizeof(float);
    MovieSample sample;
    sample.kind = MovieSample::Kind::audio;
    sample.audio.format = makeAudioFormat(SampleFormat::float32, format.channels, format.sampleRate);
    sample.audio.frameCount = to - from;
    sample.audio.data.assign(data.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(from - first) * frameBytes),
                             data.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(to - first) * frameBytes));
    sample.audio.ptsNanoseconds = av_rescale_q(from, {1, format.sampleRate}, kNanoseconds);
    return emit(std::move(sample));
}

void MovieReader::Impl::read(BoundedQueue<MovieSample>& out, std::int64_t startNs, bool seek) {
    Pass(*this, out, startNs).run(seek);
}

MovieReader::MovieReader(MovieReaderSettings settings) : impl_(std::make_unique<Impl>()) {
    Impl& d = *impl_;
    d.settings = std::move(settings);
    const auto& s = d.settings;
    const std::int64_t startNs = toNanoseconds(s.startSeconds, "start");
    d.toleranceNs = toNanoseconds(s.startToleranceSeconds, "tolerance");
    if (s.endSeconds) {
        d.endNs = toNanoseconds(*s.endSeconds, "end");
        if (d.endNs <= startNs) throw mediaError(mediaInvalidSettings, "The movie's range ends before it starts.");
    }
    if (s.video && *s.video != PixelFormat::i420 && *s.video != PixelFormat::bgra)
        throw mediaError(mediaInvalidSettings, "Pictures are read as 4:2:0 or BGRA only.");
    if (s.audio && ((s.audio->sampleRate != 0 && (s.audio->sampleRate < 8000 || s.audio->sampleRate > 192000)) ||
                    s.audio->channels < 1 || s.audio->channels > 8))
        throw mediaError(mediaInvalidSettings, "The sound's rate or channel count cannot be read.");

    d.input = ffmpeg::openInputFile(s.path, "Could not open the movie");
    const int info = avformat_find_stream_info(d.input.get(), nullptr);
    if (info < 0) throw mediaError(mediaUnreadable, "Could not read the movie's tracks", info);
    for (unsigned i = 0; i < d.input->nb_streams; ++i) {
        AVStream* stream = d.input->streams[i];
        stream->discard = AVDISCARD_ALL;
        if (d.videoIndex < 0 && isVideoTrack(stream)) d.videoIndex = static_cast<int>(i);
    }
    d.audioIndex = soundTrackOf(d.input.get());
    if (d.videoIndex >= 0) {
        AVStream* stream = d.input->streams[d.videoIndex];
        d.videoTrack = videoTrackFacts(stream);
        d.videoFormat = codedTrackFormatOf(stream);
        if (s.video || s.videoPackets) stream->discard = AVDISCARD_DEFAULT;
    }
    if (d.audioIndex >= 0) {
        AVStream* stream = d.input->streams[d.audioIndex];
        d.audioTrack = audioTrackFacts(stream);
        d.audioFormat = codedTrackFormatOf(stream);
        if (s.audio || s.audioPackets) stream->discard = AVDISCARD_DEFAULT;
        // The track's own rate: no resampling, one buffer per decoded frame.
        if (d.settings.audio && d.settings.audio->sampleRate == 0) {
            if (stream->codecpar->sample_rate <= 0)
                throw mediaError(mediaUnreadable, "The movie's sound has no sample rate.");
            d.settings.audio->sampleRate = stream->codecpar->sample_rate;
        }
    }
    if (s.video) {
        if (d.videoIndex < 0) throw mediaError(mediaUnreadable, "The movie has no video track.");
        const AVStream* stream = d.input->streams[d.videoIndex];
        if (stream->codecpar->width <= 0 || stream->codecpar->height <= 0)
            throw mediaError(mediaUnreadable, "The movie's pictures have no size.");
        d.videoDecoder = openDecoder(stream, s.firstPictureSoon, s.besideAnEncoder);
        d.converter.emplace(*s.video, s.upright ? d.videoTrack->rotationDegrees : 0);
    }
    if (s.audio && d.audioIndex >= 0) d.audioDecoder = openDecoder(d.input->streams[d.audioIndex]);
    d.start(startNs);
}

MovieReader::~MovieReader() {
    const std::lock_guard pass(impl_->passMutex);
    impl_->stop();
}

const std::optional<VideoTrackTiming>& MovieReader::videoTrack() const { return impl_->videoTrack; }
const std::optional<AudioTrackFacts>& MovieReader::audioTrack() const { return impl_->audioTrack; }
std::shared_ptr<const CodedTrackFormat> MovieReader::videoTrackFormat() const { return impl_->videoFormat; }
std::shared_ptr<const CodedTrackFormat> MovieReader::audioTrackFormat() const { return impl_->audioFormat; }

std::optional<MovieSample> MovieReader::next() {
    std::shared_ptr<BoundedQueue<MovieSample>> queue;
    {
        std::lock_guard g(impl_->mutex);
        queue = impl_->queue;
    }
    return queue->pop();
}

void MovieReader::seek(double seconds) {
    if (!std::isfinite(seconds)) throw mediaError(mediaInvalidSettings, "The movie's start is not a time in it.");
    const std::int64_t startNs = toNanoseconds(std::max(0.0, seconds), "start");
    Impl& d = *impl_;
    const std::lock_guard pass(d.passMutex);
    if (d.cancelled) return;  // a cancelled reader stays cancelled
    d.stop();
    std::lock_guard g(d.mutex);
    if (d.error) return;  // a failed reader stays failed
    d.start(startNs);
}

void MovieReader::cancel() {
    const std::lock_guard pass(impl_->passMutex);
    impl_->cancelled = true;
    impl_->stop();
}

std::optional<std::array<std::uint8_t*, 3>> MovieReader::planesToDrawOn(const VideoFrame& frame) {
    // A count of one cannot grow behind our back: no one else has a copy to make another from,
    // and a decoder that let go of the planes never takes them back.
    if (frame.format != PixelFormat::i420 || !frame.owner || frame.owner.use_count() != 1) return std::nullopt;
    // The reader's own picture (PictureConverter::frameOf).
    auto* picture = static_cast<AVFrame*>(frame.owner.get());
    if (!av_frame_is_writable(picture) || picture->data[0] != frame.pixels) return std::nullopt;
    return std::array<std::uint8_t*, 3>{picture->data[0], picture->data[1], picture->data[2]};
}

std::optional<Error> MovieReader::error() const {
    std::lock_guard g(impl_->mutex);
    return impl_->error;
}

// --- still pictures -----------------------------------------------------------------------------

namespace {

void checkStill(double seconds, double toleranceSeconds, PixelSize maxSize) {
    if (!std::isfinite(seconds)) throw mediaError(mediaInvalidSettings, "The picture's time is not a time in the movie.");
    if (!std::isfinite(toleranceSeconds) || toleranceSeconds < 0)
        throw mediaError(mediaInvalidSettings, "The picture's tolerance is not a length of time.");
    if (maxSize.width < 0 || maxSize.height < 0)
        throw mediaError(mediaInvalidSettings, "The picture's largest size is not a size.");
}

// Pictures are read as the decoder's 4:2:0 and converted once, straight to the size asked for: a
// full-size BGRA copy of a large picture costs more than decoding it.
MovieReaderSettings stillSettings(const std::filesystem::path& path, double seconds, double toleranceSeconds) {
    return {.path = path, .video = PixelFormat::i420, .upright = true,
            .startSeconds = std::clamp(seconds, 0.0, kLongestSeconds), .startToleranceSeconds = toleranceSeconds,
            .queueDepth = 1, .firstPictureSoon = true};
}

// The reader's next picture as a still of at most `maxSize`.
StillPicture takeStill(MovieReader& reader, PixelSize maxSize) {
    std::optional<MovieSample> sample = reader.next();
    if (!sample) {
        if (const auto error = reader.error()) throw *error;
        throw mediaError(mediaDecodingFailed, "No picture of the movie could be decoded.");
    }
    const VideoFrame& frame = sample->video;
    // The reader's own picture (PictureConverter::frameOf), which carries the colour matrix and range.
    const auto* decoded = static_cast<const AVFrame*>(frame.owner.get());
    int width = frame.width, height = frame.height;
    const double scale = std::min({1.0, maxSize.width > 0 ? double(maxSize.width) / width : 1.0,
                                   maxSize.height > 0 ? double(maxSize.height) / height : 1.0});
    if (scale < 1.0) {
        width = std::max(1, static_cast<int>(std::lround(width * scale)));
        height = std::max(1, static_cast<int>(std::lround(height * scale)));
    }
    StillPicture picture;
    picture.width = width;
    picture.height = height;
    picture.seconds = double(frame.ptsNanoseconds) / double(kNanosecondsPerSecond);
    for (const std::optional<double> length : {reader.videoTrack() ? reader.videoTrack()->durationSeconds : std::nullopt,
                                               reader.audioTrack() ? reader.audioTrack()->durationSeconds : std::nullopt}) {
        if (length && std::isfinite(*length) && *length > 0)
            picture.movieSeconds = std::max(picture.movieSeconds.value_or(0.0), *length);
    }
    // swscale's vector code may write past the last row's end for widths that are not a
    // multiple of its block: room for that, given back once the picture is made.
    const size_t pictureBytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    picture.bgra.resize(pictureBytes + 64);
    ffmpeg::ScalerPtr scaler(sws_getContext(frame.width, frame.height, AV_PIX_FMT_YUV420P, width, height,
                                            AV_PIX_FMT_BGRA, SWS_AREA, nullptr, nullptr, nullptr));
    if (!scaler) throw mediaError(mediaOutOfMemory, "Out of memory for the picture.");
    const int space = decoded->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
    const int sourceFull = decoded->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    sws_setColorspaceDetails(scaler.get(), sws_getCoefficients(space), sourceFull, sws_getCoefficients(space), 1, 0,
                             1 << 16, 1 << 16);
    const std::uint8_t* src[3] = {frame.pixels, frame.chroma[0], frame.chroma[1]};
    const int srcStride[3] = {frame.stride, frame.chromaStride, frame.chromaStride};
    std::uint8_t* dst[1] = {picture.bgra.data()};
    const int dstStride[1] = {width * 4};
    sws_scale(scaler.get(), src, srcStride, 0, frame.height, dst, dstStride);
    picture.bgra.resize(pictureBytes);
    return picture;
}

} // namespace

StillPicture frameAt(const std::filesystem::path& path, double seconds, double toleranceSeconds, PixelSize maxSize) {
    checkStill(seconds, toleranceSeconds, maxSize);
    MovieReader reader(stillSettings(path, seconds, toleranceSeconds));
    return takeStill(reader, maxSize);
}

void framesAt(const std::filesystem::path& path, const std::vector<double>& times, double toleranceSeconds,
              PixelSize maxSize, const std::function<void(std::size_t, std::optional<StillPicture>)>& each) {
    checkStill(0, toleranceSeconds, maxSize);
    std::unique_ptr<MovieReader> reader;
    for (std::size_t i = 0; i < times.size(); ++i) {
        std::optional<StillPicture> picture;
        try {
            checkStill(times[i], toleranceSeconds, maxSize);
            if (reader)
                reader->seek(std::clamp(times[i], 0.0, kLongestSeconds));
            else
                reader = std::make_unique<MovieReader>(stillSettings(path, times[i], toleranceSeconds));
            picture = takeStill(*reader, maxSize);
        } catch (const Error&) {
            reader.reset();  // a failed reader stays failed: the next time opens the file again
        }
        each(i, std::move(picture));
    }
}

std::vector<double> nearestKeyFrameTimes(const std::filesystem::path& path, const std::vector<double>& times) {
    ffmpeg::InputPtr input = ffmpeg::openInputFile(path, "Could not read the movie:");
    const int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) throw mediaError(mediaUnreadable, "The movie has no video.");
    AVStream* stream = input->streams[index];
    std::vector<double> nearest;
    for (const double seconds : times) {
        if (!std::isfinite(seconds)) {
            nearest.push_back(seconds);
            continue;
        }
        const auto stamp = static_cast<std::int64_t>(
            std::clamp(std::round(seconds / av_q2d(stream->time_base)), -9.0e18, 9.0e18));
        std::optional<double> best;
        for (const int flags : {AVSEEK_FLAG_BACKWARD, 0}) {
            const int at = av_index_search_timestamp(stream, stamp, flags);
            const AVIndexEntry* entry = at >= 0 ? avformat_index_get_entry(stream, at) : nullptr;
            if (!entry) continue;
            const double key = double(entry->timestamp) * av_q2d(stream->time_base);
            if (!best || std::fabs(key - seconds) < std::fabs(*best - seconds)) best = key;
        }
        nearest.push_back(best.value_or(seconds));
    }
    return nearest;
}

} // namespace brimlark::platform
