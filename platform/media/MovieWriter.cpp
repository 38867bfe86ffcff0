#include "MovieWriter.h"
#include "LibraryLogs.h"

#include "ColorConversion.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace brimlark::platform {

namespace {

constexpr const char* kDomain = "Brimlark.Media";

// libx264 preset. "veryfast" keeps 1920x1080 at 30 fps well inside real time on
// two cores (about 3x real time on this kind of machine for moving content,
// bench/record-vs-ffmpeg.sh measures the whole recorder), while "ultrafast" gives
// up CABAC and costs visibly more bits at the same quality; the slower presets
// fall behind on two cores at 60 fps.
constexpr const char* kX264Preset = "veryfast";
// A key frame every two seconds: seeking stays quick, and a file cut short
// still has a key frame near its end.
constexpr int kKeyFrameIntervalSeconds = 2;
// The file being written is cut into fragments of this length (they need not
// start at a key frame): a killed recorder loses at most this much plus what
// sits in the encoder (about 20 frames of look-ahead and frame threads).
constexpr const char* kFragmentMicroseconds = "500000";
// Video time stamps in 1/90000 s: fine enough that a frame lands within a
// millisecond of its capture time, whatever the frame rate.
constexpr AVRational kVideoTimeBase{1, 90000};
// Audio is laid out by counting samples, held to its time stamps: the first
// buffer places a track, and when the averaged difference between time stamps
// and the sample count exceeds 20 ms (well under a frame) the track jumps to the
// latest time stamp (silence inserted or samples dropped). That difference is
// real on a monitor source: a sink that changes its latency when a stream
// joins delivers fewer samples than time passes. Averaging keeps single
// latency reports that jitter by tens of milliseconds from chopping the sound.
constexpr std::int64_t kAudioResyncSamples = 960;
constexpr double kAudioDriftSmoothing = 0.2;  // weight of the newest buffer in the average
// Audio buffers waiting for the encoder per track before the input reports "not ready".
constexpr size_t kAudioQueueDepth = 64;

std::string avErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof text);
    return text;
}

Error mediaError(const std::string& message, int avCode = 0) {
    if (avCode == 0) return Error(kDomain, 1, message);
    return Error(kDomain, avCode, message + ": " + avErrorText(avCode) + ".");
}

struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

struct CodecDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
using CodecPtr = std::unique_ptr<AVCodecContext, CodecDeleter>;

struct FormatOutputDeleter {
    void operator()(AVFormatContext* f) const {
        if (f->pb && !(f->oformat->flags & AVFMT_NOFILE)) avio_closep(&f->pb);
        avformat_free_context(f);
    }
};
using OutputPtr = std::unique_ptr<AVFormatContext, FormatOutputDeleter>;

struct FormatInputDeleter {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
using InputPtr = std::unique_ptr<AVFormatContext, FormatInputDeleter>;

// Audio of one track on its way to the encoder: planar float, laid out on the
// movie's sample timeline.
struct AudioTrack {
    CodecPtr codec;
    AVStream* stream = nullptr;
    std::deque<AudioBuffer> queue;          // guarded by the writer's audio mutex
    std::vector<float> pending[2];          // samples not yet encoded
    std::int64_t nextSample = 0;            // timeline position of the first sample after `pending`
    std::int64_t encodedSamples = 0;        // timeline position of pending[0]
    bool started = false;
    double averageDrift = 0;                // samples: time stamps minus sample count, smoothed
};

} // namespace

std::string plainFileURL(const std::string& path) { return "file:" + path; }

struct MovieWriter::Impl {
    MovieWriterSettings settings;

    mutable std::mutex stateMutex;
    MovieWriterStatus status = MovieWriterStatus::unknown;
    std::optional<Error> error;
    Statistics stats;

    OutputPtr output;
    CodecPtr video;
    AVStream* videoStream = nullptr;
    AudioTrack audio[2];
    std::atomic<std::int64_t> sessionStart{0};
    std::atomic<bool> sessionStarted{false};

    // Video: frames waiting for conversion and encoding.
    std::mutex videoMutex;
    std::condition_variable videoReady;
    std::deque<VideoFrame> videoQueue;
    bool videoClosed = false;  // no more frames: drain and flush
    std::thread videoThread;
    SwsContext* sws = nullptr;
    std::int64_t lastVideoPts = -1;
    // Set by the video thread once its last frame is in: where the picture ends (video time base).
    std::condition_variable videoDrainedChanged;  // with videoMutex
    bool videoDrained = false;
    std::int64_t videoEndPts = 0;

    std::mutex audioMutex;
    std::condition_variable audioReady;
    bool audioClosed = false;
    std::thread audioThread;

    // Muxer: encoded packets in arrival order, with the stream they belong to.
    std::mutex muxMutex;
    std::condition_variable muxReady;
    std::deque<std::pair<int, PacketPtr>> muxQueue;
    int encodersRunning = 0;
    bool cancelled = false;
    std::thread muxThread;
    std::function<void()> completion;

    ~Impl() {
        if (sws) sws_freeContext(sws);
    }

    // No more samples: the encoders drain what they have and end.
    void closeInputs() {
        {
            std::lock_guard g(videoMutex);
            videoClosed = true;
            videoReady.notify_one();
        }
        std::lock_guard g(audioMutex);
        audioClosed = true;
        audioReady.notify_one();
    }

    bool failed() const {
        std::lock_guard g(stateMutex);
        return status == MovieWriterStatus::failed || status == MovieWriterStatus::cancelled;
    }

    void fail(Error e) {
        std::lock_guard g(stateMutex);
        if (status == MovieWriterStatus::completed || status == MovieWriterStatus::cancelled) return;
        if (status != MovieWriterStatus::failed) error = std::move(e);
        status = MovieWriterStatus::failed;
    }

    void openVideoEncoder() {
        const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
        if (!codec) throw mediaError("The H.264 encoder (libx264) is not available.");
        video.reset(avcodec_alloc_context3(codec));
        AVCodecContext* c = video.get();
        c->width = settings.width;
        c->height = settings.height;
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        c->time_base = kVideoTimeBase;
        c->framerate = {settings.frameRate, 1};
        c->bit_rate = settings.videoBitRate;
        c->gop_size = settings.frameRate * kKeyFrameIntervalSeconds;
        c->max_b_frames = 0;  // no frame reordering
        c->profile = FF_PROFILE_H264_HIGH;
        c->color_range = AVCOL_RANGE_MPEG;
        c->colorspace = AVCOL_SPC_BT709;
        c->color_primaries = AVCOL_PRI_BT709;
        c->color_trc = AVCOL_TRC_BT709;
        c->thread_count = 0;  // x264 picks its own from the core count
        if (output->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "preset", kX264Preset, 0);
        av_dict_set(&options, "profile", "high", 0);
        const int rc = avcodec_open2(c, codec, &options);
        av_dict_free(&options);
        if (rc < 0) throw mediaError("Could not configure video encoding for this recording size", rc);
        videoStream = avformat_new_stream(output.get(), nullptr);
        videoStream->time_base = kVideoTimeBase;
        avcodec_parameters_from_context(videoStream->codecpar, c);
    }

    void openAudioEncoder(AudioTrack& track) {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!codec) throw mediaError("The AAC encoder is not available.");
        track.codec.reset(avcodec_alloc_context3(codec));
        AVCodecContext* c = track.codec.get();
        c->sample_fmt = AV_SAMPLE_FMT_FLTP;
        c->sample_rate = kAudioSampleRate;
        av_channel_layout_default(&c->ch_layout, kAudioChannels);
        c->bit_rate = kAudioBitRate;
        c->time_base = {1, kAudioSampleRate};
        if (output->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        const int rc = avcodec_open2(c, codec, nullptr);
        if (rc < 0) throw mediaError("Could not configure audio encoding", rc);
        track.stream = avformat_new_stream(output.get(), nullptr);
        track.stream->time_base = {1, kAudioSampleRate};
        avcodec_parameters_from_context(track.stream->codecpar, c);
    }

    // --- muxer -----------------------------------------------------------------------------

    void pushPacket(int streamIndex, PacketPtr packet) {
        std::lock_guard g(muxMutex);
        muxQueue.emplace_back(streamIndex, std::move(packet));
        muxReady.notify_one();
    }

    void encoderEnded() {
        std::lock_guard g(muxMutex);
        --encodersRunning;
        muxReady.notify_one();
    }

    // Sends one frame (or the flush, nullptr) and hands every packet that comes out to the muxer.
    void encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
        int rc = avcodec_send_frame(codec, frame);
        if (rc < 0 && rc != AVERROR_EOF) {
            fail(mediaError("Could not encode the recording", rc));
            return;
        }
        for (;;) {
            PacketPtr packet(av_packet_alloc());
            rc = avcodec_receive_packet(codec, packet.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
            if (rc < 0) {
                fail(mediaError("Could not encode the recording", rc));
                return;
            }
            av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            pushPacket(stream->index, std::move(packet));
        }
    }

    void muxLoop() {
        bool writeFailed = false;
        for (;;) {
            std::unique_lock lock(muxMutex);
            muxReady.wait(lock, [&] { return !muxQueue.empty() || encodersRunning == 0 || cancelled; });
            if (cancelled) return;
            if (muxQueue.empty() && encodersRunning == 0) break;
            auto [index, packet] = std::move(muxQueue.front());
            muxQueue.pop_front();
            lock.unlock();
            (void)index;
            if (writeFailed) continue;
            const int rc = av_interleaved_write_frame(output.get(), packet.get());
            if (rc < 0) {
                writeFailed = true;
                fail(mediaError("Could not write the recording", rc));
            }
        }
        finishFile(writeFailed);
    }

    // All encoders have drained: close the fragmented file, then make it a fast-start movie.
    void finishFile(bool writeFailed) {
        if (!writeFailed) {
            const int rc = av_write_trailer(output.get());
            if (rc < 0) {
                writeFailed = true;
                fail(mediaError("Could not finalize the recording", rc));
            }
        }
        if (output->pb) {
            avio_flush(output->pb);
            if (output->pb->error < 0 && !writeFailed) {
                writeFailed = true;
                fail(mediaError("Could not write the recording", output->pb->error));
            }
            avio_closep(&output->pb);
        }
        if (!writeFailed && !failed()) {
            try {
                remuxToFastStart(settings.path);
                std::lock_guard g(stateMutex);
                if (status == MovieWriterStatus::writing) status = MovieWriterStatus::completed;
            } catch (const Error& e) {
                // The fragmented file stays: it plays, it just lacks the index up front.
                fail(e);
            }
        }
        // Moved out first: the completion may end the writer's owner, and with it this object.
        auto done = std::move(completion);
        if (done) done();
    }

    // --- video -----------------------------------------------------------------------------

    // BGRX to the encoder's BT.709 4:2:0. At the movie's size (nearly always) our
    // own converter, three times as fast as swscale's general path. A picture of
    // another size (a window that was resized) is scaled by swscale to fit,
    // keeping its shape, centred on black.
    bool convert(const VideoFrame& frame, AVFrame* picture) {
        const int width = settings.width, height = settings.height;
        if (frame.width == width && frame.height == height) {
            convertBGRXToI420(frame.pixels, frame.stride, frame.width, frame.height, picture->data[0],
                              picture->linesize[0], picture->data[1], picture->linesize[1], picture->data[2],
                              picture->linesize[2]);
            return true;
        }
        const double scale = std::min(double(width) / frame.width, double(height) / frame.height);
        const int fitWidth = std::clamp(static_cast<int>(std::lround(frame.width * scale)) & ~1, 2, width);
        const int fitHeight = std::clamp(static_cast<int>(std::lround(frame.height * scale)) & ~1, 2, height);
        const int left = ((width - fitWidth) / 2) & ~1, top = ((height - fitHeight) / 2) & ~1;
        SwsContext* previous = sws;
        sws = sws_getCachedContext(sws, frame.width, frame.height, AV_PIX_FMT_BGR0, fitWidth, fitHeight,
                                   AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!sws) {
            fail(mediaError("Could not convert the captured picture."));
            return false;
        }
        if (sws != previous) {
            const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
            sws_setColorspaceDetails(sws, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
        }
        for (int row = 0; row < height; ++row) std::memset(picture->data[0] + row * picture->linesize[0], 16, static_cast<size_t>(width));
        for (int plane : {1, 2})
            for (int row = 0; row < height / 2; ++row)
                std::memset(picture->data[plane] + row * picture->linesize[plane], 128, static_cast<size_t>(width / 2));
        std::uint8_t* dst[3] = {picture->data[0] + top * picture->linesize[0] + left,
                                picture->data[1] + top / 2 * picture->linesize[1] + left / 2,
                                picture->data[2] + top / 2 * picture->linesize[2] + left / 2};
        const std::uint8_t* src[1] = {frame.pixels};
        const int srcStride[1] = {frame.stride};
        sws_scale(sws, src, srcStride, 0, frame.height, dst, picture->linesize);
        return true;
    }

    void videoLoop() {
        FramePtr picture(av_frame_alloc());
        picture->format = AV_PIX_FMT_YUV420P;
        picture->width = settings.width;
        picture->height = settings.height;
        if (av_frame_get_buffer(picture.get(), 0) < 0) fail(mediaError("Out of memory for video frames."));
        for (;;) {
            VideoFrame frame;
            {
                std::unique_lock lock(videoMutex);
                videoReady.wait(lock, [&] { return !videoQueue.empty() || videoClosed; });
                if (videoQueue.empty()) break;
                frame = std::move(videoQueue.front());
                videoQueue.pop_front();
            }
            if (failed()) continue;
            if (av_frame_make_writable(picture.get()) < 0) {
                fail(mediaError("Out of memory for video frames."));
                continue;
            }
            if (!convert(frame, picture.get())) continue;
            frame.owner.reset();  // the capture buffer goes back to its pool now

            std::int64_t pts = av_rescale_q(frame.ptsNanoseconds - sessionStart.load(), {1, 1000000000},
                                            kVideoTimeBase);
            if (pts <= lastVideoPts) pts = lastVideoPts + 1;
            lastVideoPts = pts;
            picture->pts = pts;
            encode(video.get(), videoStream, picture.get());
            std::lock_guard g(stateMutex);
            ++stats.videoFramesEncoded;
        }
        {
            std::lock_guard g(videoMutex);
            videoDrained = true;
            videoEndPts = lastVideoPts < 0 ? 0 : lastVideoPts + kVideoTimeBase.den / settings.frameRate;
            videoDrainedChanged.notify_all();
        }
        if (!failed()) encode(video.get(), videoStream, nullptr);
        encoderEnded();
    }

    // --- audio -----------------------------------------------------------------------------

    // Appends `count` samples per channel (interleaved stereo float, or silence when null).
    static void appendSamples(AudioTrack& track, const float* interleaved, std::int64_t count) {
        for (int ch = 0; ch < 2; ++ch) {
            auto& plane = track.pending[ch];
            const size_t start = plane.size();
            plane.resize(start + static_cast<size_t>(count), 0.0f);
            if (interleaved) {
                for (std::int64_t i = 0; i < count; ++i) plane[start + static_cast<size_t>(i)] = interleaved[i * 2 + ch];
            }
        }
        track.nextSample += count;
    }

    // The buffer as interleaved stereo float; empty when its format is not one we read.
    static std::vector<float> toStereoFloat(const AudioBuffer& buffer) {
        std::vector<float> out;
        if (!buffer.format || !buffer.format->linearPCM || buffer.frameCount <= 0) return out;
        const AudioFormat& f = *buffer.format;
        if (f.channels <= 0 || f.sampleRate != kAudioSampleRate) return out;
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
        if (f.sampleFormat == SampleFormat::other) return out;
        out.resize(frames * 2);
        for (size_t i = 0; i < frames; ++i) {
            out[i * 2] = sample(i, 0);
            out[i * 2 + 1] = sample(i, 1);
        }
        return out;
    }

    void layOut(AudioTrack& track, const AudioBuffer& buffer) {
        std::vector<float> samples = toStereoFloat(buffer);
        if (samples.empty()) return;
        std::int64_t count = static_cast<std::int64_t>(samples.size() / 2);
        const float* data = samples.data();
        if (buffer.ptsNanoseconds) {
            const std::int64_t position = av_rescale(*buffer.ptsNanoseconds - sessionStart.load(),
                                                     kAudioSampleRate, 1000000000);
            const std::int64_t drift = position - track.nextSample;
            if (!track.started) {
                // The first buffer places the track; silence fills the time before it.
                if (drift > 0) appendSamples(track, nullptr, drift);
            } else {
                // The average decides whether the track has really moved; this
                // buffer's own stamp says by how much (a gap is filled whole at once).
                track.averageDrift += kAudioDriftSmoothing * (static_cast<double>(drift) - track.averageDrift);
                if (track.averageDrift > kAudioResyncSamples && drift > 0) {
                    appendSamples(track, nullptr, drift);
                    track.averageDrift = 0;
                } else if (track.averageDrift < -kAudioResyncSamples && drift < 0) {
                    const std::int64_t skip = std::min(-drift, count);
                    data += skip * 2;
                    count -= skip;
                    track.averageDrift = 0;
                }
            }
        }
        track.started = true;
        if (count > 0) appendSamples(track, data, count);
    }

    void encodePending(AudioTrack& track, AVFrame* frame, bool flush) {
        const int frameSize = track.codec->frame_size > 0 ? track.codec->frame_size : 1024;
        size_t offset = 0;
        while (track.pending[0].size() - offset >= static_cast<size_t>(frameSize) ||
               (flush && track.pending[0].size() > offset)) {
            const int n = static_cast<int>(std::min<size_t>(frameSize, track.pending[0].size() - offset));
            av_frame_unref(frame);
            frame->format = AV_SAMPLE_FMT_FLTP;
            frame->sample_rate = kAudioSampleRate;
            av_channel_layout_default(&frame->ch_layout, kAudioChannels);
            frame->nb_samples = n;
            if (av_frame_get_buffer(frame, 0) < 0) {
                fail(mediaError("Out of memory for audio frames."));
                return;
            }
            for (int ch = 0; ch < 2; ++ch)
                std::memcpy(frame->data[ch], track.pending[ch].data() + offset, static_cast<size_t>(n) * sizeof(float));
            frame->pts = track.encodedSamples;
            track.encodedSamples += n;
            offset += static_cast<size_t>(n);
            encode(track.codec.get(), track.stream, frame);
        }
        for (auto& plane : track.pending) plane.erase(plane.begin(), plane.begin() + static_cast<std::ptrdiff_t>(offset));
    }

    // Every audio track lasts as long as the picture: a source that delivered
    // little or nothing still has its track, filled with silence.
    void padToPictureEnd() {
        std::int64_t end;
        {
            std::unique_lock lock(videoMutex);
            videoDrainedChanged.wait(lock, [&] { return videoDrained; });
            end = av_rescale_q(videoEndPts, kVideoTimeBase, {1, kAudioSampleRate});
        }
        for (int t = 0; t < settings.audioTrackCount; ++t) {
            AudioTrack& track = audio[t];
            if (track.nextSample < end) appendSamples(track, nullptr, end - track.nextSample);
            track.started = true;
        }
    }

    void audioLoop() {
        FramePtr frame(av_frame_alloc());
        const int tracks = settings.audioTrackCount;
        for (;;) {
            std::vector<std::pair<int, AudioBuffer>> work;
            bool closing;
            {
                std::unique_lock lock(audioMutex);
                audioReady.wait(lock, [&] {
                    return audioClosed || std::any_of(audio, audio + tracks, [](auto& t) { return !t.queue.empty(); });
                });
                for (int t = 0; t < tracks; ++t) {
                    while (!audio[t].queue.empty()) {
                        work.emplace_back(t, std::move(audio[t].queue.front()));
                        audio[t].queue.pop_front();
                    }
                }
                closing = audioClosed;
            }
            if (!failed()) {
                for (auto& [t, buffer] : work) layOut(audio[t], buffer);
                if (closing) padToPictureEnd();
                {
                    std::lock_guard g(stateMutex);
                    for (int t = 0; t < tracks; ++t) stats.audioSamplesWritten[t] = audio[t].nextSample;
                }
                for (int t = 0; t < tracks; ++t) encodePending(audio[t], frame.get(), closing);
            }
            if (closing) break;
        }
        if (!failed())
            for (int t = 0; t < tracks; ++t) encode(audio[t].codec.get(), audio[t].stream, nullptr);
        encoderEnded();
    }
};

MovieWriter::MovieWriter(MovieWriterSettings settings) : impl_(std::make_unique<Impl>()) {
    quietMediaLibraryLogs();
    Impl& d = *impl_;
    d.settings = std::move(settings);
    const auto& s = d.settings;
    if (s.width < 8 || s.height < 8 || s.width % 2 || s.height % 2 || s.frameRate < 1 || s.audioTrackCount < 0 ||
        s.audioTrackCount > 2)
        throw mediaError("Could not configure video encoding for this recording size.");
    if (s.path.empty()) throw mediaError("No output path was given for the recording.");
    std::filesystem::path folder = std::filesystem::path(s.path).parent_path();
    if (folder.empty()) folder = ".";
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec))
        throw mediaError("The folder for the recording does not exist: " + folder.string() + ".");
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        throw Error::fromErrno(errno, "The folder for the recording is not writable: " + folder.string());

    AVFormatContext* raw = nullptr;
    const int rc = avformat_alloc_output_context2(&raw, nullptr, "mp4", plainFileURL(s.path).c_str());
    if (rc < 0 || !raw) throw mediaError("Could not create the movie file", rc);
    d.output.reset(raw);
    d.openVideoEncoder();
    for (int t = 0; t < s.audioTrackCount; ++t) d.openAudioEncoder(d.audio[t]);
}

MovieWriter::~MovieWriter() {
    cancelWriting();
    for (std::thread* t : {&impl_->videoThread, &impl_->audioThread, &impl_->muxThread}) {
        if (!t->joinable()) continue;
        // The last owner may let go inside the finish completion, on the muxer's own
        // thread, which has nothing left to do after it.
        if (t->get_id() == std::this_thread::get_id())
            t->detach();
        else
            t->join();
    }
}

bool MovieWriter::startWriting() {
    Impl& d = *impl_;
    {
        std::lock_guard g(d.stateMutex);
        if (d.status != MovieWriterStatus::unknown) return d.status == MovieWriterStatus::writing;
    }
    AVFormatContext* out = d.output.get();
    int rc = avio_open(&out->pb, plainFileURL(d.settings.path).c_str(), AVIO_FLAG_WRITE);
    if (rc < 0) {
        d.fail(mediaError("Could not create the movie file", rc));
        return false;
    }
    AVDictionary* options = nullptr;
    // Fragments of half a second, each with its own index, flushed as they are
    // cut: the file plays up to the last fragment if the process dies.
    av_dict_set(&options, "movflags", "empty_moov+default_base_moof", 0);
    av_dict_set(&options, "frag_duration", kFragmentMicroseconds, 0);
    av_dict_set(&options, "flush_packets", "1", 0);
    rc = avformat_write_header(out, &options);
    av_dict_free(&options);
    if (rc < 0) {
        d.fail(mediaError("Could not start writing the recording", rc));
        avio_closep(&out->pb);
        ::unlink(d.settings.path.c_str());
        return false;
    }
    {
        std::lock_guard g(d.stateMutex);
        d.status = MovieWriterStatus::writing;
    }
    d.encodersRunning = 2;
    d.videoThread = std::thread([&d] { d.videoLoop(); });
    d.audioThread = std::thread([&d] { d.audioLoop(); });
    d.muxThread = std::thread([&d] { d.muxLoop(); });
    return true;
}

void MovieWriter::startSession(std::int64_t ptsNanoseconds) {
    impl_->sessionStart = ptsNanoseconds;
    impl_->sessionStarted = true;
}

bool MovieWriter::isReadyForVideo() const {
    std::lock_guard g(impl_->videoMutex);
    return !impl_->videoClosed && impl_->videoQueue.size() < static_cast<size_t>(std::max(1, impl_->settings.videoQueueDepth));
}

bool MovieWriter::isReadyForAudio(int track) const {
    if (track < 0 || track >= impl_->settings.audioTrackCount) return false;
    std::lock_guard g(impl_->audioMutex);
    return !impl_->audioClosed && impl_->audio[track].queue.size() < kAudioQueueDepth;
}

bool MovieWriter::appendVideo(VideoFrame frame) {
    Impl& d = *impl_;
    if (status() != MovieWriterStatus::writing || !frame.pixels || frame.width <= 0 || frame.height <= 0) return false;
    std::lock_guard g(d.videoMutex);
    if (d.videoClosed) return false;
    if (d.videoQueue.size() >= static_cast<size_t>(std::max(1, d.settings.videoQueueDepth))) {
        std::lock_guard s(d.stateMutex);
        ++d.stats.videoFramesDropped;
        return false;
    }
    d.videoQueue.push_back(std::move(frame));
    d.videoReady.notify_one();
    return true;
}

bool MovieWriter::appendAudio(int track, const AudioBuffer& buffer) {
    Impl& d = *impl_;
    if (status() != MovieWriterStatus::writing || track < 0 || track >= d.settings.audioTrackCount) return false;
    std::lock_guard g(d.audioMutex);
    if (d.audioClosed || d.audio[track].queue.size() >= kAudioQueueDepth) return false;
    d.audio[track].queue.push_back(buffer);
    d.audioReady.notify_one();
    return true;
}

void MovieWriter::finishWriting(std::function<void()> completion) {
    Impl& d = *impl_;
    if (status() != MovieWriterStatus::writing || !d.muxThread.joinable()) {
        if (completion) completion();
        return;
    }
    {
        std::lock_guard g(d.muxMutex);
        d.completion = std::move(completion);
    }
    d.closeInputs();
}

void MovieWriter::cancelWriting() {
    Impl& d = *impl_;
    {
        std::lock_guard g(d.stateMutex);
        if (d.status == MovieWriterStatus::unknown || d.status == MovieWriterStatus::writing)
            d.status = MovieWriterStatus::cancelled;
    }
    d.closeInputs();
    {
        std::lock_guard g(d.muxMutex);
        // A finish in progress runs to its end; only a writer still writing stops at once.
        if (!d.completion) d.cancelled = true;
        d.muxReady.notify_one();
    }
}

MovieWriterStatus MovieWriter::status() const {
    std::lock_guard g(impl_->stateMutex);
    return impl_->status;
}

std::optional<Error> MovieWriter::error() const {
    std::lock_guard g(impl_->stateMutex);
    return impl_->error;
}

MovieWriter::Statistics MovieWriter::statistics() const {
    std::lock_guard g(impl_->stateMutex);
    return impl_->stats;
}

// --- fast-start remux --------------------------------------------------------------------

void remuxToFastStart(const std::string& path) {
    AVFormatContext* rawIn = nullptr;
    int rc = avformat_open_input(&rawIn, plainFileURL(path).c_str(), nullptr, nullptr);
    if (rc < 0) throw mediaError("Could not read the recording to finalize it", rc);
    InputPtr input(rawIn);
    rc = avformat_find_stream_info(input.get(), nullptr);
    if (rc < 0) throw mediaError("Could not read the recording to finalize it", rc);

    // The temporary file: exclusive, random name, same folder (the rename stays on one file system).
    std::string temporary = path + ".finishing-XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) throw Error::fromErrno(errno, "Could not create a temporary file beside the recording");
    ::close(fd);
    struct Remove {
        std::string path;
        bool keep = false;
        ~Remove() {
            if (!keep) ::unlink(path.c_str());
        }
    } cleanup{temporary};

    AVFormatContext* rawOut = nullptr;
    rc = avformat_alloc_output_context2(&rawOut, nullptr, "mp4", plainFileURL(temporary).c_str());
    if (rc < 0 || !rawOut) throw mediaError("Could not finalize the recording", rc);
    OutputPtr output(rawOut);
    std::vector<int> streamMap(input->nb_streams, -1);
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVCodecParameters* par = input->streams[i]->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_VIDEO && par->codec_type != AVMEDIA_TYPE_AUDIO) continue;
        AVStream* stream = avformat_new_stream(output.get(), nullptr);
        avcodec_parameters_copy(stream->codecpar, par);
        stream->codecpar->codec_tag = 0;
        stream->time_base = input->streams[i]->time_base;
        streamMap[i] = stream->index;
    }
    rc = avio_open(&output->pb, plainFileURL(temporary).c_str(), AVIO_FLAG_WRITE);
    if (rc < 0) throw mediaError("Could not finalize the recording", rc);
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", "faststart", 0);
    rc = avformat_write_header(output.get(), &options);
    av_dict_free(&options);
    if (rc < 0) throw mediaError("Could not finalize the recording", rc);

    PacketPtr packet(av_packet_alloc());
    while ((rc = av_read_frame(input.get(), packet.get())) >= 0) {
        const int target = streamMap[static_cast<size_t>(packet->stream_index)];
        if (target < 0) {
            av_packet_unref(packet.get());
            continue;
        }
        av_packet_rescale_ts(packet.get(), input->streams[packet->stream_index]->time_base,
                             output->streams[target]->time_base);
        packet->stream_index = target;
        packet->pos = -1;
        rc = av_interleaved_write_frame(output.get(), packet.get());
        if (rc < 0) throw mediaError("Could not finalize the recording", rc);
    }
    // A fragmented file cut short ends in a damaged fragment; what was read is kept.
    rc = av_write_trailer(output.get());
    if (rc < 0) throw mediaError("Could not finalize the recording", rc);
    avio_flush(output->pb);
    if (output->pb->error < 0) throw mediaError("Could not finalize the recording", output->pb->error);
    avio_closep(&output->pb);

    const int syncFd = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
    if (syncFd >= 0) {
        ::fsync(syncFd);
        ::close(syncFd);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        throw Error::fromErrno(errno, "Could not replace the recording with its finished form");
    cleanup.keep = true;
}

} // namespace brimlark::platform
