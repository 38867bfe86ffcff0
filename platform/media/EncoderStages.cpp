#include "EncoderStages.h"

#include "ColorConversion.h"
#include "MediaError.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/mathematics.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#include <thread>

namespace brimlark::platform {

namespace {

// libx264 preset. "veryfast" keeps 1920x1080 at 30 fps well inside real time on
// two cores (about 3x real time on this kind of machine for moving content,
// bench/record-vs-ffmpeg.sh measures the whole recorder), while "ultrafast" gives
// up CABAC and costs visibly more bits at the same quality; the slower presets
// fall behind on two cores at 60 fps.
constexpr const char* kX264Preset = "veryfast";
// A key frame every two seconds: seeking stays quick, and a file cut short
// still has a key frame near its end.
constexpr int kKeyFrameIntervalSeconds = 2;
// Pictures the encoder holds before their packets come out are lost when the
// recorder is killed, and the hold is counted in pictures, not time: on a busy
// machine, where pictures come a few a second, a look-ahead of 6 (10 pictures
// held on two cores, 12 on four) kept the first fragment 2 s and more behind.
// Live, x264 looks nothing ahead (no rate-control or sync look-ahead, and so no
// macroblock tree): it holds one picture per frame thread, the frame threads
// being what keeps 1080p in real time on two cores (sliced threads, which hold
// none, took 20% more CPU and ran at less than half the speed). With a fixed
// bit rate the file keeps its size; the quality the tree bought is small on a
// moving picture (SSIM 0.99566 against 0.99575, bench/record-vs-ffmpeg.sh's
// pattern). More frame threads than cores buy nothing.
constexpr const char* kX264LiveParams = "rc-lookahead=0:sync-lookahead=0";
constexpr const char* kX264LiveGridParams = "rc-lookahead=0:sync-lookahead=0:force-cfr=1";
constexpr int kMaxX264Threads = 4;

// The longest run of missed ticks the frame grid fills by encoding the previous picture
// again. Each repeat costs the encoder nearly a full frame's work, so after a long gap it
// would fall behind the capture by the gap's length; half a second is caught up at once.
constexpr int kLongestRepeatMilliseconds = 500;

// Encoding runs this much nicer than the rest of the process: on a busy machine
// the capture thread, which must wake on every tick, then gets the core first,
// and the encoders catch up through their queues. Raising a priority needs
// privileges; lowering one never does.
constexpr int kEncodingNiceness = 5;

const char* profileName(VideoProfile profile) {
    switch (profile) {
    case VideoProfile::baseline: return "baseline";
    case VideoProfile::main: return "main";
    case VideoProfile::high: break;
    }
    return "high";
}

// Audio is laid out by counting samples, held to its time stamps: the first
// buffer places a track; after that the difference between time stamps and the
// sample count (the drift) decides, in two ways.
// - A gap: the drift jumps by more than 20 ms (well under a frame) from one
//   buffer to the next and stays up for 200 ms. Silence of the least it stayed
//   up by goes in where it jumped, so the sound after a gap keeps its place. A
//   jump that comes back sooner is a stamp taken late (a busy machine): nothing.
// - A slow drift: a source that delivers fewer or more samples than time passes
//   (a null sink changing its latency, a sound server starved on a busy
//   machine). It is corrected (silence inserted or samples dropped) in a quiet
//   buffer, where the correction cannot be heard, once its average passes 5 ms,
//   or anywhere once it passes half a second. Correcting it in the middle of
//   sound cut 40 ms holes every ~90 ms into it on two loaded cores.
// In parts of a second, so a track at any rate keeps the same times (at 48 kHz:
// 960, 9600, 240 and 24000 samples).
constexpr int kAudioResyncPerSecond = 50;        // 20 ms
constexpr int kAudioGapConfirmPerSecond = 5;     // 200 ms
constexpr int kAudioQuietResyncPerSecond = 200;  // 5 ms
constexpr int kAudioForcedResyncPerSecond = 2;   // 500 ms
constexpr float kAudioQuietPeak = 0.001f;  // -60 dBFS
constexpr double kAudioDriftSmoothing = 0.2;  // weight of the newest buffer in the average

AVStream* addStream(AVFormatContext* output, const AVCodecContext* codec) {
    AVStream* stream = avformat_new_stream(output, nullptr);
    if (!stream) throw mediaError(mediaOutOfMemory, "Out of memory for the movie's tracks.");
    stream->time_base = codec->time_base;
    const int rc = avcodec_parameters_from_context(stream->codecpar, codec);
    if (rc < 0) throw mediaError(mediaOutOfMemory, "Out of memory for the movie's tracks.", rc);
    return stream;
}

// The buffer as interleaved float of `outChannels` (1 to 8) channels; empty when its
// format is not one we read or not at `sampleRate`. One channel is both sides of a stereo
// buffer; of more, each takes the buffer's own channel of that number (a mono buffer feeds
// the first two), silence where the buffer has none.
std::vector<float> toFloat(const AudioBuffer& buffer, int outChannels, int sampleRate) {
    std::vector<float> out;
    if (!buffer.format || !buffer.format->linearPCM || buffer.frameCount <= 0) return out;
    const AudioFormat& f = *buffer.format;
    if (f.channels <= 0 || f.sampleRate != sampleRate || f.sampleFormat == SampleFormat::other) return out;
    const auto frames = static_cast<size_t>(buffer.frameCount);
    const auto channels = static_cast<size_t>(f.channels);
    if (frames * channels * static_cast<size_t>(f.bytesPerSample) > buffer.data.size()) return out;
    auto sample = [&](size_t frame, size_t ch) -> float {
        const size_t c = std::min(ch, channels - 1);  // mono feeds both sides
        const size_t index = f.interleaved ? frame * channels + c : c * frames + frame;
        switch (f.sampleFormat) {
        case SampleFormat::float32: {
            float v;
            std::memcpy(&v, buffer.data.data() + index * 4, 4);
            return v;
        }
        case SampleFormat::int16: {
            std::int16_t v;
            std::memcpy(&v, buffer.data.data() + index * 2, 2);
            return static_cast<float>(v) / 32768.0f;
        }
        case SampleFormat::int32: {
            std::int32_t v;
            std::memcpy(&v, buffer.data.data() + index * 4, 4);
            return static_cast<float>(static_cast<double>(v) / 2147483648.0);
        }
        case SampleFormat::other:
            break;
        }
        return 0.0f;
    };
    if (outChannels == 1) {
        // Both sides of a stereo source, at half level each, so a sound on one side keeps its level.
        out.resize(frames);
        for (size_t i = 0; i < frames; ++i) out[i] = channels == 1 ? sample(i, 0) : 0.5f * (sample(i, 0) + sample(i, 1));
        return out;
    }
    const auto wanted = static_cast<size_t>(outChannels);
    out.resize(frames * wanted);
    for (size_t ch = 0; ch < wanted; ++ch) {
        if (ch >= channels && !(channels == 1 && ch < 2)) continue;  // silence
        for (size_t i = 0; i < frames; ++i) out[i * wanted + ch] = sample(i, ch);
    }
    return out;
}

// One frame of a video encoder's nominal rate in its time base; at least one tick.
std::int64_t oneVideoFrameTicks(const AVCodecContext* codec) {
    if (codec->framerate.num <= 0 || codec->framerate.den <= 0) return 1;
    return std::max<std::int64_t>(1, av_rescale_q(1, av_inv_q(codec->framerate), codec->time_base));
}

} // namespace

void lowerThisThreadsPriority() noexcept {
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kEncodingNiceness);
}

void encodeFrame(AVCodecContext* codec, AVStream* stream, const AVFrame* frame, const PacketSink& sink) {
    int rc = avcodec_send_frame(codec, frame);
    if (rc < 0 && rc != AVERROR_EOF) throw mediaError(mediaEncodingFailed, "Could not encode the recording.", rc);
    for (;;) {
        ffmpeg::PacketPtr packet = ffmpeg::makePacket();
        rc = avcodec_receive_packet(codec, packet.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
        if (rc < 0) throw mediaError(mediaEncodingFailed, "Could not encode the recording.", rc);
        // x264 gives pictures no duration. The muxer times each one up to the next, so only the
        // last would end where it starts (a fragment's last borrows its neighbour's): every
        // picture lasts one frame of the nominal rate.
        if (codec->codec_type == AVMEDIA_TYPE_VIDEO && packet->duration <= 0) packet->duration = oneVideoFrameTicks(codec);
        av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        sink(std::move(packet));
    }
}

// --- video ---------------------------------------------------------------------------------

VideoEncoder::VideoEncoder(const VideoEncoderSettings& settings, AVFormatContext* output) : settings_(settings) {
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) throw mediaError(mediaEncoderUnavailable, "The H.264 encoder (libx264) is not available.");
    codec_.reset(avcodec_alloc_context3(codec));
    if (!codec_) throw mediaError(mediaOutOfMemory, "Out of memory for the video encoder.");
    AVCodecContext* c = codec_.get();
    if (settings.timing == VideoTiming::ownStamps && settings.timeBaseDenominator < 1)
        throw mediaError(mediaInvalidSettings, "Could not configure video encoding for this recording size.");
    if (settings.constantQuality && (*settings.constantQuality < 0 || *settings.constantQuality > 51))
        throw mediaError(mediaInvalidSettings, "Could not configure video encoding for this quality.");
    if (settings.rotationDegrees % 90 || settings.rotationDegrees < 0 || settings.rotationDegrees >= 360 ||
        settings.keyFrameInterval < 0 || settings.maxBFrames < 0 || settings.maxBFrames > 16)
        throw mediaError(mediaInvalidSettings, "Could not configure video encoding with these settings.");
    c->width = settings.width;
    c->height = settings.height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = timeBase();
    c->framerate = {settings.frameRate, 1};
    c->bit_rate = settings.constantQuality ? 0 : settings.bitRate;
    c->gop_size = settings.keyFrameInterval > 0 ? settings.keyFrameInterval : settings.frameRate * kKeyFrameIntervalSeconds;
    c->max_b_frames = settings.profile == VideoProfile::baseline ? 0 : settings.maxBFrames;
    c->color_range = AVCOL_RANGE_MPEG;
    // The source's own tags travel on, none made up: players take an untagged HD movie's
    // matrix by their own rule, and tagging it would change the colours they show.
    c->colorspace = av_color_space_name(static_cast<AVColorSpace>(settings.color.matrix))
                        ? static_cast<AVColorSpace>(settings.color.matrix) : AVCOL_SPC_UNSPECIFIED;
    c->color_primaries = av_color_primaries_name(static_cast<AVColorPrimaries>(settings.color.primaries))
                             ? static_cast<AVColorPrimaries>(settings.color.primaries) : AVCOL_PRI_UNSPECIFIED;
    c->color_trc = av_color_transfer_name(static_cast<AVColorTransferCharacteristic>(settings.color.transfer))
                       ? static_cast<AVColorTransferCharacteristic>(settings.color.transfer) : AVCOL_TRC_UNSPECIFIED;
    // Live, a few frame threads hold few frames; an export takes x264's own count (every usable core).
    c->thread_count = settings.live ? std::clamp(ffmpeg::usableCores(), 1, kMaxX264Threads) : 0;
    if (output->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", kX264Preset, 0);
    av_dict_set(&options, "profile", profileName(settings.profile), 0);
    if (settings.constantQuality) av_dict_set(&options, "crf", std::to_string(*settings.constantQuality).c_str(), 0);
    // A file that must play after a kill holds few frames in the encoder; an export has no such need.
    // On the frame grid every picture lasts one slot, so x264 need not wait for the next picture's
    // stamp to learn how long this one lasts (one picture less held).
    if (settings.live)
        av_dict_set(&options, "x264-params",
                    settings.timing == VideoTiming::frameGrid ? kX264LiveGridParams : kX264LiveParams, 0);
    // x264 starts its worker threads here; they take their priority from the thread that
    // opens the encoder, so it is opened from one that has lowered its own first.
    int rc = 0;
    std::thread([&] {
        if (settings.live) lowerThisThreadsPriority();
        rc = avcodec_open2(c, codec, &options);
    }).join();
    av_dict_free(&options);
    if (rc < 0)
        throw mediaError(mediaEncoderUnavailable, "Could not configure video encoding for this recording size.", rc);
    stream_ = addStream(output, c);
    // Declared so players and editors see the quality's rate, not the time base.
    if (settings.timing == VideoTiming::frameGrid) stream_->avg_frame_rate = stream_->r_frame_rate = c->framerate;
    if (settings.rotationDegrees != 0) {
        auto* matrix = reinterpret_cast<std::int32_t*>(
            av_stream_new_side_data(stream_, AV_PKT_DATA_DISPLAYMATRIX, sizeof(std::int32_t) * 9));
        if (!matrix) throw mediaError(mediaOutOfMemory, "Out of memory for the movie's tracks.");
        // Reading the matrix back gives the negated angle, the counter-clockwise turn
        // that undoes ours (what the probe reads as our clockwise rotation).
        av_display_rotation_set(matrix, settings.rotationDegrees);
    }

    picture_ = ffmpeg::makeFrame();
    picture_->format = AV_PIX_FMT_YUV420P;
    picture_->width = settings.width;
    picture_->height = settings.height;
    if (av_frame_get_buffer(picture_.get(), 0) < 0) throw mediaError(mediaOutOfMemory, "Out of memory for video frames.");
}

AVRational VideoEncoder::timeBase() const {
    if (settings_.timing == VideoTiming::ownStamps) return {1, settings_.timeBaseDenominator};
    return {1, settings_.frameRate};
}

std::int64_t VideoEncoder::timeStamp(std::int64_t ptsNanoseconds, std::int64_t sessionStartNanoseconds) const {
    return av_rescale_q_rnd(ptsNanoseconds - sessionStartNanoseconds, {1, 1000000000}, timeBase(),
                            static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}

int VideoEncoder::encode(VideoFrame frame, std::int64_t pts, const PacketSink& sink, bool holdGap) {
    if (settings_.timing == VideoTiming::ownStamps) {
        // The muxer refuses equal or backward stamps.
        if (pts <= lastPts_) pts = lastPts_ + 1;
        // No slot is ever filled again from `picture_`, so a 4:2:0 picture goes to the encoder as
        // it is: the encoder copies what it is given, and a copy of ours first would be a second.
        if (ffmpeg::FramePtr shared = sharedPicture(frame)) {
            frame.owner.reset();  // the frame holds it until the encoder lets go
            shared->pts = lastPts_ = pts;
            encodeFrame(codec_.get(), stream_, shared.get(), holdingLastBack(sink));
            return 1;
        }
        if (av_frame_make_writable(picture_.get()) < 0)
            throw mediaError(mediaOutOfMemory, "Out of memory for video frames.");
        convert(frame);
        frame.owner.reset();
        picture_->pts = lastPts_ = pts;
        encodeFrame(codec_.get(), stream_, picture_.get(), holdingLastBack(sink));
        return 1;
    }
    if (pts <= lastPts_) return 0;  // the slot has its picture; the next tick brings a newer one
    const int sent = repeatUntil(pts, sink, holdGap);
    // The encoder may still hold the previous picture as a reference.
    if (av_frame_make_writable(picture_.get()) < 0) throw mediaError(mediaOutOfMemory, "Out of memory for video frames.");
    convert(frame);
    frame.owner.reset();  // the capture buffer goes back to its pool now
    picture_->pts = pts;
    lastPts_ = pts;
    encodeFrame(codec_.get(), stream_, picture_.get(), sink);
    return sent + 1;
}

std::int64_t VideoEncoder::repeatsBefore(std::int64_t pts) const {
    if (settings_.timing != VideoTiming::frameGrid || lastPts_ < 0) return 0;
    const std::int64_t missed = pts - lastPts_ - 1;
    return missed > 0 && missed <= settings_.frameRate * kLongestRepeatMilliseconds / 1000 ? missed : 0;
}

int VideoEncoder::repeatUntil(std::int64_t pts, const PacketSink& sink, bool hold) {
    int sent = 0;
    // A missed tick shows the previous picture for one more frame: every frame lasts 1/frameRate.
    // A longer gap (the recorder was stopped, the machine suspended) is held by the previous
    // picture: encoding it again for every slot would keep the encoder seconds behind the
    // capture, and the capture's buffers with it. It is encoded once more, in the slot just
    // before this picture: the movie's fragments run on from one another, so the first picture
    // after a gap is shown from where the gap began, and that has to be the held one. A caller
    // that fell behind holds every gap so: each repeat costs as much as a new picture.
    std::int64_t slot = lastPts_ + 1;
    if (hold || repeatsBefore(pts) < pts - slot) slot = std::max(slot, pts - 1);
    for (; lastPts_ >= 0 && slot < pts; ++slot, ++sent) {
        picture_->pts = slot;
        encodeFrame(codec_.get(), stream_, picture_.get(), sink);
    }
    return sent;
}

int VideoEncoder::holdTo(std::int64_t endNanoseconds, std::int64_t sessionStartNanoseconds, const PacketSink& sink) {
    if (settings_.timing != VideoTiming::frameGrid || lastPts_ < 0) return 0;
    // The last slot is filled as by a new picture, the same one: over a long gap the held
    // picture needs one after it to be shown from where it was taken to the end.
    const std::int64_t last = endTimeStamp(endNanoseconds, sessionStartNanoseconds) - 1;
    if (last <= lastPts_) return 0;
    const int sent = repeatUntil(last, sink);
    picture_->pts = lastPts_ = last;
    encodeFrame(codec_.get(), stream_, picture_.get(), sink);
    return sent + 1;
}

void VideoEncoder::flush(const PacketSink& sink) {
    encodeFrame(codec_.get(), stream_, nullptr, holdingLastBack(sink));
    if (!heldBack_) return;
    // The last picture lasts up to the end the settings give, not a whole frame. A movie's track lasts
    // up to where its last packet in decoding order ends, which with reordered pictures is not the
    // last one shown: that packet's duration takes the track to the end, its decoding time counted
    // as far ahead as the first picture's showing is.
    const std::int64_t end = av_rescale_q(endTimeStamp(), codec_->time_base, stream_->time_base);
    heldBack_->duration = std::max<std::int64_t>(1, end - (heldBack_->dts + *showingLead_));
    sink(std::move(heldBack_));
}

PacketSink VideoEncoder::holdingLastBack(const PacketSink& sink) {
    if (settings_.timing != VideoTiming::ownStamps || !settings_.endNanoseconds) return sink;
    return [this, &sink](ffmpeg::PacketPtr packet) {
        if (!showingLead_) showingLead_ = packet->pts - packet->dts;
        if (heldBack_) sink(std::move(heldBack_));
        heldBack_ = std::move(packet);
    };
}

std::int64_t VideoEncoder::endTimeStamp() const {
    if (lastPts_ < 0) return 0;
    if (settings_.timing == VideoTiming::ownStamps && settings_.endNanoseconds) {
        const std::int64_t end = timeStamp(*settings_.endNanoseconds, 0);
        if (end > lastPts_) return end;
    }
    return lastPts_ + oneVideoFrameTicks(codec_.get());
}

std::int64_t VideoEncoder::endTimeStamp(std::int64_t endNanoseconds, std::int64_t sessionStartNanoseconds) const {
    return av_rescale_q_rnd(endNanoseconds - sessionStartNanoseconds, {1, 1000000000}, timeBase(),
                            static_cast<AVRounding>(AV_ROUND_UP | AV_ROUND_PASS_MINMAX));
}

ffmpeg::FramePtr VideoEncoder::sharedPicture(const VideoFrame& frame) const {
    if (frame.format != PixelFormat::i420 || frame.width != settings_.width || frame.height != settings_.height ||
        !frame.owner || !frame.pixels || !frame.chroma[0] || !frame.chroma[1])
        return nullptr;
    ffmpeg::FramePtr picture = ffmpeg::makeFrame();
    auto* keep = new std::shared_ptr<void>(frame.owner);
    picture->buf[0] = av_buffer_create(
        const_cast<std::uint8_t*>(frame.pixels), 1,
        [](void* owner, std::uint8_t*) { delete static_cast<std::shared_ptr<void>*>(owner); }, keep,
        AV_BUFFER_FLAG_READONLY);
    if (!picture->buf[0]) {
        delete keep;
        throw mediaError(mediaOutOfMemory, "Out of memory for video frames.");
    }
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = frame.width;
    picture->height = frame.height;
    picture->data[0] = const_cast<std::uint8_t*>(frame.pixels);
    picture->data[1] = const_cast<std::uint8_t*>(frame.chroma[0]);
    picture->data[2] = const_cast<std::uint8_t*>(frame.chroma[1]);
    picture->linesize[0] = frame.stride;
    picture->linesize[1] = picture->linesize[2] = frame.chromaStride;
    return picture;
}

// A picture to the encoder's 4:2:0, RGB by the declared matrix. BGRX at the movie's size (nearly
// always, when recording the screen) goes through our own converter, three times
// as fast as swscale's general path; 4:2:0 at the movie's size is copied. Anything
// else (a window that was resized, a camera's YUYV) is scaled by swscale to fit,
// keeping its shape, centred on black.
void VideoEncoder::convert(const VideoFrame& frame) {
    AVFrame* picture = picture_.get();
    const int width = settings_.width, height = settings_.height;
    const bool packed32 = frame.format == PixelFormat::bgrx || frame.format == PixelFormat::bgra;
    if (frame.width == width && frame.height == height && packed32) {
        convertBGRXToI420(frame.pixels, frame.stride, frame.width, frame.height, picture->data[0], picture->linesize[0],
                          picture->data[1], picture->linesize[1], picture->data[2], picture->linesize[2],
                          settings_.color.bt709Matrix() ? ColorMatrix::bt709 : ColorMatrix::bt601);
        return;
    }
    if (frame.width == width && frame.height == height && frame.format == PixelFormat::i420) {
        const std::uint8_t* planes[3] = {frame.pixels, frame.chroma[0], frame.chroma[1]};
        const int strides[3] = {frame.stride, frame.chromaStride, frame.chromaStride};
        for (int plane = 0; plane < 3; ++plane) {
            const int rows = plane ? height / 2 : height, bytes = plane ? width / 2 : width;
            for (int row = 0; row < rows; ++row)
                std::memcpy(picture->data[plane] + static_cast<std::ptrdiff_t>(row) * picture->linesize[plane],
                            planes[plane] + static_cast<std::ptrdiff_t>(row) * strides[plane], static_cast<size_t>(bytes));
        }
        return;
    }
    const bool fills = frame.width == width && frame.height == height;
    const double scale = std::min(double(width) / frame.width, double(height) / frame.height);
    const int fitWidth = fills ? width : std::clamp(static_cast<int>(std::lround(frame.width * scale)) & ~1, 2, width);
    const int fitHeight = fills ? height : std::clamp(static_cast<int>(std::lround(frame.height * scale)) & ~1, 2, height);
    const int left = ((width - fitWidth) / 2) & ~1, top = ((height - fitHeight) / 2) & ~1;
    const AVPixelFormat source = frame.format == PixelFormat::i420   ? AV_PIX_FMT_YUV420P
                                 : frame.format == PixelFormat::yuyv ? AV_PIX_FMT_YUYV422
                                                                     : AV_PIX_FMT_BGR0;
    SwsContext* previous = scaler_.get();
    SwsContext* scaler = sws_getCachedContext(scaler_.release(), frame.width, frame.height, source, fitWidth,
                                              fitHeight, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    scaler_.reset(scaler);
    if (!scaler) throw mediaError(mediaEncodingFailed, "Could not convert the captured picture.");
    if (scaler != previous) {
        const int* matrix = sws_getCoefficients(settings_.color.bt709Matrix() ? SWS_CS_ITU709 : SWS_CS_ITU601);
        sws_setColorspaceDetails(scaler, matrix, packed32 ? 1 : 0, matrix, 0, 0, 1 << 16, 1 << 16);
    }
    if (!fills) {
        for (int row = 0; row < height; ++row)
            std::memset(picture->data[0] + row * picture->linesize[0], 16, static_cast<size_t>(width));
        for (int plane : {1, 2})
            for (int row = 0; row < height / 2; ++row)
                std::memset(picture->data[plane] + row * picture->linesize[plane], 128, static_cast<size_t>(width / 2));
    }
    std::uint8_t* dst[3] = {picture->data[0] + top * picture->linesize[0] + left,
                            picture->data[1] + top / 2 * picture->linesize[1] + left / 2,
                            picture->data[2] + top / 2 * picture->linesize[2] + left / 2};
    const std::uint8_t* src[3] = {frame.pixels, frame.chroma[0], frame.chroma[1]};
    const int srcStride[3] = {frame.stride, frame.chromaStride, frame.chromaStride};
    sws_scale(scaler, src, srcStride, 0, frame.height, dst, picture->linesize);
}

// --- audio ---------------------------------------------------------------------------------

AudioEncoder::AudioEncoder(AVFormatContext* output, const AudioTrackFormat& format, bool leadIn)
    : format_(format),
      resyncSamples_(format.sampleRate / kAudioResyncPerSecond),
      gapConfirmSamples_(format.sampleRate / kAudioGapConfirmPerSecond),
      quietResyncSamples_(format.sampleRate / kAudioQuietResyncPerSecond),
      forcedResyncSamples_(format.sampleRate / kAudioForcedResyncPerSecond) {
    if (format.sampleRate < 8000 || format.sampleRate > 96000 || format.channels < 1 ||
        format.channels > kMaxChannels || format.bitRate < 8000 || format.bitRate > 512000)
        throw mediaError(mediaInvalidSettings, "Could not configure audio encoding.");
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) throw mediaError(mediaEncoderUnavailable, "The AAC encoder is not available.");
    codec_.reset(avcodec_alloc_context3(codec));
    if (!codec_) throw mediaError(mediaOutOfMemory, "Out of memory for the audio encoder.");
    AVCodecContext* c = codec_.get();
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = format.sampleRate;
    av_channel_layout_default(&c->ch_layout, format.channels);
    c->bit_rate = format.bitRate;
    c->time_base = {1, format.sampleRate};
    if (output->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int rc = avcodec_open2(c, codec, nullptr);
    if (rc < 0) throw mediaError(mediaEncoderUnavailable, "Could not configure audio encoding.", rc);
    stream_ = addStream(output, c);
    frame_ = ffmpeg::makeFrame();
    // The encoder's priming comes out first, its packet stamped at its input's
    // time less the priming: the timeline starts after it, so the track starts at
    // 0 like the picture. A track starting before 0 would have the muxer shift
    // every track when its packet comes first (it takes the first packet it sees
    // as the file's start), and without an edit list in a fragmented file that
    // stretches the picture's first frame by the priming.
    nextSample_ = encodedSamples_ = std::max(0, c->initial_padding);
    // With a lead-in the timeline starts with the priming's worth of samples before 0 instead: the
    // packet stamped there is kept (negative, the edit list skips it) and decodes the first samples
    // with the next, and only the one before it, coded from silence, is dropped.
    if (leadIn) {
        nextSample_ = encodedSamples_ = -encodedSamples_;
        firstKept_ = encodedSamples_;
    }
}

// Appends `count` samples per channel (interleaved stereo float, or silence when
// null); those that fall before the timeline's start (a track placed there) are left out.
void AudioEncoder::appendSamples(const float* interleaved, std::int64_t count) {
    const std::int64_t early = std::clamp<std::int64_t>(encodedSamples_ - nextSample_, 0, count);
    const int channels = format_.channels;
    if (interleaved) interleaved += early * channels;
    count -= early;
    nextSample_ += early;
    if (!interleaved && count > 0 && (silenceOwed_ == 0 || silenceAt_ + silenceOwed_ == nextSample_)) {
        // Silence at the end is owed: made into samples as the encoder reaches it.
        if (silenceOwed_ == 0) silenceAt_ = nextSample_;
        silenceOwed_ += count;
        nextSample_ += count;
        return;
    }
    for (int ch = 0; ch < channels; ++ch) {
        auto& plane = pending_[ch];
        const size_t start = plane.size();
        plane.resize(start + static_cast<size_t>(count), 0.0f);
        if (interleaved) {
            for (std::int64_t i = 0; i < count; ++i)
                plane[start + static_cast<size_t>(i)] = interleaved[i * channels + ch];
        }
    }
    nextSample_ += count;
}

void AudioEncoder::append(const AudioBuffer& buffer, std::int64_t sessionStartNanoseconds) {
    if (limit_ && nextSample_ >= *limit_) return;  // the track is complete
    const int channels = format_.channels;
    std::vector<float> samples = toFloat(buffer, channels, format_.sampleRate);
    if (samples.empty()) return;
    std::int64_t count = static_cast<std::int64_t>(samples.size()) / channels;
    const float* data = samples.data();
    std::optional<std::int64_t> stampedEnd;  // where the buffer's end belongs by its stamp
    if (buffer.ptsNanoseconds) {
        const std::int64_t position =
            av_rescale(*buffer.ptsNanoseconds - sessionStartNanoseconds, format_.sampleRate, 1000000000);
        const std::int64_t drift = position - nextSample_;
        stampedEnd = position + count;
        if (!started_) {
            // The first buffer places the track; silence fills the time before it.
            // Placed before the timeline's start (in the priming), the track follows
            // on from there by count and what comes before the start is left out.
            if (drift > 0) appendSamples(nullptr, drift);
            if (drift < 0) nextSample_ = position;
        } else {
            if (!gap_ && drift - lastDrift_ > resyncSamples_)
                gap_ = Gap{nextSample_, lastDrift_, drift - lastDrift_};
            if (gap_ && drift - gap_->driftBefore <= resyncSamples_) gap_.reset();  // came back: a late stamp
            if (gap_) {
                gap_->length = std::min(gap_->length, drift - gap_->driftBefore);
            } else {
                averageDrift_ += kAudioDriftSmoothing * (static_cast<double>(drift) - averageDrift_);
                const bool quiet = std::all_of(samples.begin(), samples.end(),
                                               [](float v) { return std::abs(v) < kAudioQuietPeak; });
                const std::int64_t threshold = quiet ? quietResyncSamples_ : forcedResyncSamples_;
                if (std::abs(averageDrift_) > static_cast<double>(threshold)) {
                    if (averageDrift_ > 0 && drift > 0) {
                        appendSamples(nullptr, drift);
                        averageDrift_ = 0;
                    } else if (averageDrift_ < 0 && drift < 0) {
                        const std::int64_t skip = std::min(-drift, count);
                        data += skip * channels;
                        count -= skip;
                        averageDrift_ = 0;
                    }
                }
            }
        }
    }
    started_ = true;
    if (count > 0) appendSamples(data, count);
    if (stampedEnd) lastDrift_ = *stampedEnd - nextSample_;
    if (gap_ && nextSample_ - gap_->start >= gapConfirmSamples_) {
        // The samples since the gap began are still pending (encode keeps them): silence goes
        // before them, owed, so a gap of minutes costs no memory.
        if (silenceOwed_ > 0) layOutSilence(silenceOwed_);
        silenceAt_ = std::max(gap_->start, encodedSamples_);
        silenceOwed_ = gap_->length;
        nextSample_ += gap_->length;
        lastDrift_ -= gap_->length;
        gap_.reset();
    }
    trimToLimit();
}

void AudioEncoder::appendFollowing(const float* interleaved, std::int64_t count) {
    if (count <= 0) return;
    appendSamples(interleaved, count);
    started_ = true;
}

void AudioEncoder::limitTo(std::int64_t endSample) {
    limit_ = endSample;
    trimToLimit();
}

void AudioEncoder::trimToLimit() {
    if (!limit_ || nextSample_ <= *limit_) return;
    std::int64_t excess = nextSample_ - *limit_;
    const auto cut = [&](std::int64_t count) {
        for (int ch = 0; ch < format_.channels; ++ch)
            pending_[ch].resize(pending_[ch].size() - static_cast<size_t>(count));
        nextSample_ -= count;
        excess -= count;
    };
    const auto pendingSize = [&] { return static_cast<std::int64_t>(pending_[0].size()); };
    // From the end back: the samples after owed silence, the silence, then what came before it.
    if (silenceOwed_ > 0) cut(std::min(excess, pendingSize() - static_cast<std::int64_t>(pendingIndex(silenceAt_))));
    const std::int64_t owed = std::min(excess, silenceOwed_);
    silenceOwed_ -= owed;
    nextSample_ -= owed;
    excess -= owed;
    if (silenceOwed_ == 0) cut(std::min(excess, pendingSize()));
    // A gap that would open past the end never does.
    if (gap_ && gap_->start >= nextSample_) gap_.reset();
}

void AudioEncoder::padTo(std::int64_t endSample) {
    if (nextSample_ < endSample) appendSamples(nullptr, endSample - nextSample_);
    started_ = true;
}

size_t AudioEncoder::pendingIndex(std::int64_t position) const {
    std::int64_t index = position - encodedSamples_;
    if (silenceOwed_ > 0 && position > silenceAt_) index -= std::min(position - silenceAt_, silenceOwed_);
    return static_cast<size_t>(std::clamp<std::int64_t>(index, 0, static_cast<std::int64_t>(pending_[0].size())));
}

void AudioEncoder::layOutSilence(std::int64_t count) {
    const auto at = static_cast<std::ptrdiff_t>(pendingIndex(silenceAt_));
    for (int ch = 0; ch < format_.channels; ++ch)
        pending_[ch].insert(pending_[ch].begin() + at, static_cast<size_t>(count), 0.0f);
    silenceAt_ += count;
    silenceOwed_ -= count;
}

void AudioEncoder::encode(const PacketSink& to, bool flush) {
    const PacketSink sink = !firstKept_ ? to : [this, &to](ffmpeg::PacketPtr packet) {
        if (packet->pts != AV_NOPTS_VALUE &&
            av_compare_ts(packet->pts, stream_->time_base, *firstKept_, AVRational{1, format_.sampleRate}) < 0)
            return;
        to(std::move(packet));
    };
    for (;;) {
        // What may go to the encoder: not what came after an opening gap's start (silence
        // may yet go before it), nor past owed silence, laid out a piece at a time as the
        // encoder reaches it.
        size_t ready = pending_[0].size();
        if (gap_ && !flush) ready = std::min(ready, pendingIndex(gap_->start));
        if (silenceOwed_ > 0) ready = std::min(ready, pendingIndex(silenceAt_));
        ready -= encodeFrames(ready, flush && silenceOwed_ == 0, sink);
        if (silenceOwed_ == 0 || ready >= static_cast<size_t>(frameSize())) break;
        layOutSilence(std::min(silenceOwed_, static_cast<std::int64_t>(format_.sampleRate)));
    }
    if (flush) encodeFrame(codec_.get(), stream_, nullptr, sink);
}

int AudioEncoder::frameSize() const { return codec_->frame_size > 0 ? codec_->frame_size : 1024; }

size_t AudioEncoder::encodeFrames(size_t ready, bool rest, const PacketSink& sink) {
    const auto frameSize = static_cast<size_t>(this->frameSize());
    AVFrame* frame = frame_.get();
    size_t offset = 0;
    while (ready - offset >= frameSize || (rest && ready > offset)) {
        const int n = static_cast<int>(std::min(frameSize, ready - offset));
        av_frame_unref(frame);
        frame->format = AV_SAMPLE_FMT_FLTP;
        frame->sample_rate = format_.sampleRate;
        av_channel_layout_default(&frame->ch_layout, format_.channels);
        frame->nb_samples = n;
        if (av_frame_get_buffer(frame, 0) < 0) throw mediaError(mediaOutOfMemory, "Out of memory for audio frames.");
        for (int ch = 0; ch < format_.channels; ++ch)
            std::memcpy(frame->data[ch], pending_[ch].data() + offset, static_cast<size_t>(n) * sizeof(float));
        frame->pts = encodedSamples_;
        if (tap_) tap_(encodedSamples_, reinterpret_cast<const float* const*>(frame->extended_data), n);
        encodedSamples_ += n;
        offset += static_cast<size_t>(n);
        encodeFrame(codec_.get(), stream_, frame, sink);
    }
    for (int ch = 0; ch < format_.channels; ++ch)
        pending_[ch].erase(pending_[ch].begin(), pending_[ch].begin() + static_cast<std::ptrdiff_t>(offset));
    return offset;
}

} // namespace brimlark::platform
