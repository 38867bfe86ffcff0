#include "AudioMixdown.h"
#include "FFmpeg.h"
#include "MediaError.h"
#include "MovieWriter.h"
#include "StreamFacts.h"

#include "platform/foundation/FileReplacement.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace brimlark::platform {

namespace {

// ---- errors and owners -------------------------------------------------------

using ffmpeg::CodecPtr;
using ffmpeg::FifoPtr;
using ffmpeg::FramePtr;
using ffmpeg::InputPtr;
using ffmpeg::makeFrame;
using ffmpeg::makePacket;
using ffmpeg::OutputPtr;
using ffmpeg::PacketPtr;
using ffmpeg::ResamplerPtr;

// A failed FFmpeg call as our `code`, with FFmpeg's own word underneath.
void check(int result, MediaErrorCode code, const std::string& context) {
    if (result < 0) throw mediaError(code, context, result);
}

InputPtr openInput(const std::filesystem::path& path, bool readStreamInfo) {
    InputPtr input = ffmpeg::openInputFile(path, "Could not open the movie");
    if (readStreamInfo)
        check(avformat_find_stream_info(input.get(), nullptr), mediaUnreadable, "Could not read the movie's tracks");
    return input;
}

bool isAudioTrack(const AVStream* stream) { return stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO; }

// A demuxer of its own for one stream: each track is read at the pace the mix
// needs, so memory stays small however the file interleaves its tracks.
class StreamReader {
public:
    StreamReader(const std::filesystem::path& path, int streamIndex)
        : input_(openInput(path, false)), streamIndex_(streamIndex) {
        if (streamIndex_ >= static_cast<int>(input_->nb_streams))
            throw mediaError(mediaUnreadable, "The movie changed while it was being read.");
        for (unsigned i = 0; i < input_->nb_streams; ++i)
            input_->streams[i]->discard = static_cast<int>(i) == streamIndex_ ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }

    // The next packet of the stream, or false at its end.
    bool read(AVPacket* packet) {
        for (;;) {
            int result = av_read_frame(input_.get(), packet);
            if (result == AVERROR_EOF) return false;
            check(result, mediaUnreadable, "Could not read the movie");
            if (packet->stream_index == streamIndex_) return true;
            av_packet_unref(packet);
        }
    }

private:
    InputPtr input_;
    int streamIndex_;
};

// ---- one audio track: decode, place on the timeline, resample -----------------

// Gaps or overlaps in a track's timestamps smaller than this are read as jitter.
constexpr double kTimestampToleranceSeconds = 0.02;

class AudioTrack {
public:
    AudioTrack(const std::filesystem::path& path, const AVStream* stream, const AudioMixdownSettings& settings)
        : reader_(path, stream->index), timeBase_(stream->time_base), settings_(settings),
          packet_(makePacket()), frame_(makeFrame()) {
        const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
        if (!codec)
            throw mediaError(mediaDecodingFailed, std::string("No decoder for the audio track's format ") +
                                                      avcodec_get_name(stream->codecpar->codec_id) + ".");
        decoder_.reset(avcodec_alloc_context3(codec));
        if (!decoder_) throw mediaError(mediaOutOfMemory, "Could not allocate an audio decoder.");
        check(avcodec_parameters_to_context(decoder_.get(), stream->codecpar), mediaDecodingFailed, "Could not set up an audio decoder");
        decoder_->pkt_timebase = timeBase_;
        check(avcodec_open2(decoder_.get(), codec, nullptr), mediaDecodingFailed, "Could not open an audio decoder");
        fifo_.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, settings_.channels, 4096));
        if (!fifo_) throw mediaError(mediaOutOfMemory, "Could not allocate an audio buffer.");
    }
    ~AudioTrack() { av_channel_layout_uninit(&inputLayout_); }
    AudioTrack(const AudioTrack&) = delete;
    AudioTrack& operator=(const AudioTrack&) = delete;

    int buffered() const { return av_audio_fifo_size(fifo_.get()); }

    // Reads until `samples` are buffered or the track has ended.
    void fill(int samples) {
        while (!ended_ && buffered() < samples) pump();
    }

    // Adds up to `count` buffered samples onto `planes` (one per channel).
    void mixInto(const std::array<float*, 8>& planes, int count) {
        count = std::min(count, buffered());
        if (count <= 0) return;
        ensureScratch(count);
        void* data[8];
        for (int c = 0; c < settings_.channels; ++c) data[c] = scratch_[c].data();
        check(av_audio_fifo_read(fifo_.get(), data, count), mediaDecodingFailed, "Could not read mixed audio");
        for (int c = 0; c < settings_.channels; ++c)
            for (int i = 0; i < count; ++i) planes[c][i] += scratch_[c][i];
    }

private:
    void pump() {
        if (reader_.read(packet_.get())) {
            int result = avcodec_send_packet(decoder_.get(), packet_.get());
            av_packet_unref(packet_.get());
            // A damaged packet (a recording cut short) loses its own samples only.
            if (result == AVERROR_INVALIDDATA) return;
            check(result, mediaDecodingFailed, "Could not decode an audio track");
        } else {
            check(avcodec_send_packet(decoder_.get(), nullptr), mediaDecodingFailed, "Could not finish decoding an audio track");
        }
        for (;;) {
            int result = avcodec_receive_frame(decoder_.get(), frame_.get());
            if (result == AVERROR(EAGAIN)) return;
            if (result == AVERROR_EOF) {
                flushResampler();
                ended_ = true;
                return;
            }
            if (result == AVERROR_INVALIDDATA) continue;
            check(result, mediaDecodingFailed, "Could not decode an audio track");
            place(frame_.get());
            av_frame_unref(frame_.get());
        }
    }

    // Keeps the track on the movie's timeline: silence where its timestamps jump
    // ahead, dropped samples where they step back.
    void place(AVFrame* frame) {
        const AVRational outputBase{1, settings_.sampleRate};
        const int64_t pts = frame->best_effort_timestamp;
        if (pts != AV_NOPTS_VALUE) {
            const int64_t target = av_rescale_q(pts, timeBase_, outputBase);
            const int64_t tolerance = std::llround(kTimestampToleranceSeconds * settings_.sampleRate);
            const int64_t difference = placed_ ? target - expected_ : target;
            if (!placed_ || std::llabs(difference) > tolerance) {
                if (difference > 0) writeSilence(difference);
                if (difference < 0) pendingDrop_ += -difference;
                expected_ += difference;
            }
            placed_ = true;
        }
        if (frame->sample_rate > 0)
            expected_ += av_rescale_q(frame->nb_samples, AVRational{1, frame->sample_rate}, outputBase);
        resample(frame);
    }

    void configureResampler(const AVFrame* frame) {
        // A layout that only gives a channel count gets that count's usual layout.
        AVChannelLayout layout{};
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&layout, frame->ch_layout.nb_channels);
        else
            check(av_channel_layout_copy(&layout, &frame->ch_layout), mediaDecodingFailed, "Could not read an audio layout");
        if (resampler_ && frame->format == inputFormat_ && frame->sample_rate == inputRate_ &&
            av_channel_layout_compare(&layout, &inputLayout_) == 0) {
            av_channel_layout_uninit(&layout);
            return;
        }
        if (resampler_) flushResampler();
        av_channel_layout_uninit(&inputLayout_);
        inputLayout_ = layout;  // takes over what `layout` held
        inputFormat_ = frame->format;
        inputRate_ = frame->sample_rate;

        AVChannelLayout outputLayout;
        av_channel_layout_default(&outputLayout, settings_.channels);
        SwrContext* raw = nullptr;
        int result = swr_alloc_set_opts2(&raw, &outputLayout, AV_SAMPLE_FMT_FLTP, settings_.sampleRate,
                                         &inputLayout_, static_cast<AVSampleFormat>(inputFormat_), inputRate_, 0,
                                         nullptr);
        av_channel_layout_uninit(&outputLayout);
        resampler_.reset(raw);
        check(result, mediaDecodingFailed, "Could not set up audio resampling");
        if (inputLayout_.nb_channels == 1) {
            // A mono microphone is heard at full level on every output channel,
            // not spread at -3 dB as a centre channel would be.
            std::vector<double> matrix(static_cast<size_t>(settings_.channels), 1.0);
            check(swr_set_matrix(resampler_.get(), matrix.data(), 1), mediaDecodingFailed, "Could not set up audio resampling");
        }
        check(swr_init(resampler_.get()), mediaDecodingFailed, "Could not set up audio resampling");
    }

    void resample(const AVFrame* frame) {
        configureResampler(frame);
        convert(const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    }

    void flushResampler() {
        if (resampler_) convert(nullptr, 0);
    }

    // Runs the resampler (input nullptr: drain it) and buffers what it gives.
    void convert(const uint8_t** input, int count) {
        int capacity = swr_get_out_samples(resampler_.get(), count);
        check(capacity, mediaDecodingFailed, "Could not resample audio");
        if (capacity == 0) return;
        ensureScratch(capacity);
        uint8_t* data[8];
        for (int c = 0; c < settings_.channels; ++c) data[c] = reinterpret_cast<uint8_t*>(scratch_[c].data());
        int produced = swr_convert(resampler_.get(), data, capacity, input, count);
        check(produced, mediaDecodingFailed, "Could not resample audio");
        const int dropped = static_cast<int>(std::min<int64_t>(pendingDrop_, produced));
        pendingDrop_ -= dropped;
        if (produced == dropped) return;
        void* kept[8];
        for (int c = 0; c < settings_.channels; ++c) kept[c] = scratch_[c].data() + dropped;
        check(av_audio_fifo_write(fifo_.get(), kept, produced - dropped), mediaOutOfMemory, "Could not buffer audio");
    }

    void writeSilence(int64_t count) {
        while (count > 0) {
            const int chunk = static_cast<int>(std::min<int64_t>(count, 48000));
            ensureScratch(chunk);
            void* data[8];
            for (int c = 0; c < settings_.channels; ++c) {
                std::fill_n(scratch_[c].begin(), chunk, 0.0f);
                data[c] = scratch_[c].data();
            }
            check(av_audio_fifo_write(fifo_.get(), data, chunk), mediaOutOfMemory, "Could not buffer audio");
            count -= chunk;
        }
    }

    void ensureScratch(int samples) {
        for (int c = 0; c < settings_.channels; ++c)
            if (scratch_[c].size() < static_cast<size_t>(samples)) scratch_[c].resize(static_cast<size_t>(samples));
    }

    StreamReader reader_;
    AVRational timeBase_;
    AudioMixdownSettings settings_;
    CodecPtr decoder_;
    ResamplerPtr resampler_;
    FifoPtr fifo_;
    PacketPtr packet_;
    FramePtr frame_;
    std::array<std::vector<float>, 8> scratch_;
    int inputFormat_ = -1;
    int inputRate_ = 0;
    AVChannelLayout inputLayout_{};
    bool placed_ = false;
    bool ended_ = false;
    int64_t expected_ = 0;     // where the next decoded sample belongs, in output samples
    int64_t pendingDrop_ = 0;  // output samples still to drop after a step back

};

// ---- the mixed movie ---------------------------------------------------------

class MixedMovieWriter {
public:
    MixedMovieWriter(const std::filesystem::path& path, const AudioMixdownSettings& settings) {
        output_ = ffmpeg::createOutput(path, "mp4");

        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!codec) throw mediaError(mediaEncoderUnavailable, "This FFmpeg build has no AAC encoder.");
        encoder_.reset(avcodec_alloc_context3(codec));
        if (!encoder_) throw mediaError(mediaOutOfMemory, "Could not allocate the audio encoder.");
        encoder_->sample_fmt = AV_SAMPLE_FMT_FLTP;
        encoder_->sample_rate = settings.sampleRate;
        av_channel_layout_default(&encoder_->ch_layout, settings.channels);
        encoder_->bit_rate = settings.bitRate;
        encoder_->time_base = AVRational{1, settings.sampleRate};
        if (output_->oformat->flags & AVFMT_GLOBALHEADER) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        int result = avcodec_open2(encoder_.get(), codec, nullptr);
        if (result < 0)
            throw mediaError(mediaEncoderUnavailable, "Could not open the AAC encoder.",
                             result);
        packet_ = makePacket();
    }

    // Declares the copied video track; call before start().
    void addVideo(const AVStream* source) {
        AVStream* stream = avformat_new_stream(output_.get(), nullptr);
        if (!stream) throw mediaError(mediaOutOfMemory, "Could not add the video track.");
        check(avcodec_parameters_copy(stream->codecpar, source->codecpar), mediaWriteFailed, "Could not copy the video track");
        stream->codecpar->codec_tag = 0;
        stream->time_base = source->time_base;
        stream->disposition = source->disposition;
        av_dict_copy(&stream->metadata, source->metadata, 0);
        // The orientation (display matrix) and any other stream-wide data.
        for (int i = 0; i < source->nb_side_data; ++i) {
            const AVPacketSideData& side = source->side_data[i];
            uint8_t* copy = av_stream_new_side_data(stream, side.type, side.size);
            if (!copy) throw mediaError(mediaOutOfMemory, "Could not copy the video track's orientation.");
            std::copy_n(side.data, side.size, copy);
        }
        videoStream_ = stream;
        videoSourceBase_ = source->time_base;
    }

    void start() {
        audioStream_ = avformat_new_stream(output_.get(), nullptr);
        if (!audioStream_) throw mediaError(mediaOutOfMemory, "Could not add the audio track.");
        check(avcodec_parameters_from_context(audioStream_->codecpar, encoder_.get()), mediaWriteFailed, "Could not add the audio track");
        audioStream_->time_base = encoder_->time_base;

        check(ffmpeg::openOutputFile(output_.get()), mediaWriteFailed, "Could not create the mixed movie");
        AVDictionary* options = nullptr;
        // Header first, so the movie plays while it is still being read.
        av_dict_set(&options, "movflags", "+faststart", 0);
        const int result = avformat_write_header(output_.get(), &options);
        av_dict_free(&options);
        check(result, mediaWriteFailed, "Could not write the mixed movie");
    }

    int frameSize() const { return encoder_->frame_size > 0 ? encoder_->frame_size : 1024; }

    // Takes the packet's contents.
    void writeVideo(AVPacket* packet) {
        packet->stream_index = videoStream_->index;
        packet->pos = -1;
        av_packet_rescale_ts(packet, videoSourceBase_, videoStream_->time_base);
        check(av_interleaved_write_frame(output_.get(), packet), mediaWriteFailed, "Could not write the mixed movie");
    }

    // nullptr flushes the encoder.
    void encodeAudio(const AVFrame* frame) {
        check(avcodec_send_frame(encoder_.get(), frame), mediaEncodingFailed, "Could not encode the mixed audio");
        for (;;) {
            int result = avcodec_receive_packet(encoder_.get(), packet_.get());
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return;
            check(result, mediaEncodingFailed, "Could not encode the mixed audio");
            packet_->stream_index = audioStream_->index;
            av_packet_rescale_ts(packet_.get(), encoder_->time_base, audioStream_->time_base);
            check(av_interleaved_write_frame(output_.get(), packet_.get()), mediaWriteFailed, "Could not write the mixed movie");
        }
    }

    void finish() {
        check(av_write_trailer(output_.get()), mediaWriteFailed, "Could not finish the mixed movie");
        check(avio_closep(&output_->pb), mediaWriteFailed, "Could not finish the mixed movie");
    }

    bool hasVideo() const { return videoStream_ != nullptr; }

private:
    OutputPtr output_;
    CodecPtr encoder_;
    PacketPtr packet_;
    AVStream* videoStream_ = nullptr;
    AVStream* audioStream_ = nullptr;
    AVRational videoSourceBase_{1, 1};
};

// Copies video packets in file order, as far as the mix has come.
class VideoCopier {
public:
    VideoCopier(const std::filesystem::path& path, const AVStream* stream)
        : reader_(path, stream->index), timeBase_(stream->time_base), packet_(makePacket()) {}

    void copyUntil(double seconds, MixedMovieWriter& writer) {
        while (!ended_) {
            if (!pending_) {
                pending_ = reader_.read(packet_.get());
                if (!pending_) {
                    ended_ = true;
                    return;
                }
            }
            const int64_t stamp = packet_->dts != AV_NOPTS_VALUE ? packet_->dts : packet_->pts;
            if (stamp != AV_NOPTS_VALUE && stamp * av_q2d(timeBase_) > seconds) return;
            writer.writeVideo(packet_.get());
            av_packet_unref(packet_.get());
            pending_ = false;
        }
    }

private:
    StreamReader reader_;
    AVRational timeBase_;
    PacketPtr packet_;
    bool pending_ = false;
    bool ended_ = false;
};

// A live mix this much shorter than the longest track it sums still stands for them: the
// encoders' last frames end a few hundredths of a second apart.
constexpr double kLiveMixShortfallSeconds = 0.1;

// Whether the movie holds a live mix (MovieWriterSettings::liveMix) that lasts as long as the
// tracks it sums. A recorder killed or stopped by a full disk before its finish leaves the mix
// shorter than its tracks: it is mixed only as far as both sources had come, and the microphone
// comes later than the system sound.
bool holdsWholeLiveMix(const AVFormatContext* movie) {
    std::optional<double> mixEnd, tracksEnd;
    bool mixed = false;
    for (unsigned i = 0; i < movie->nb_streams; ++i) {
        const AVStream* stream = movie->streams[i];
        if (!isAudioTrack(stream)) continue;
        const std::optional<double> end = streamEndSeconds(stream);
        if (isLiveMixTrack(stream)) {
            mixed = true;
            mixEnd = end;
        } else if (end) {
            tracksEnd = std::max(tracksEnd.value_or(*end), *end);
        }
    }
    if (!mixed) return false;
    // A track that does not say where it ends is taken to end with the mix, as a finished one does.
    return !tracksEnd || (mixEnd && *mixEnd >= *tracksEnd - kLiveMixShortfallSeconds);
}

} // namespace

bool mixDownAudioTracksInPlace(const std::filesystem::path& movie, const std::function<void(double)>& progress) {
    if (probeMovieTracks(movie).audio < 2) return false;
    // The mixed movie keeps the recording's permissions.
    struct stat info {};
    if (::stat(movie.c_str(), &info) != 0) throw Error::fromErrno(errno, "Could not read " + movie.string());
    FileReplacement mixed(movie, {.tag = "mixed", .mode = info.st_mode & 07777});
    mixDownAudioTracks(movie, mixed.temporaryPath(), progress);
    mixed.commit();
    return true;
}

MovieTrackCounts probeMovieTracks(const std::filesystem::path& movie) {
    InputPtr input = openInput(movie, true);
    MovieTrackCounts counts;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        if (isVideoTrack(input->streams[i])) ++counts.video;
        if (isAudioTrack(input->streams[i])) ++counts.audio;
    }
    return counts;
}

void mixDownAudioTracks(const std::filesystem::path& input, const std::filesystem::path& output,
                        const std::function<void(double)>& progress, const AudioMixdownSettings& settings) {
    if (settings.channels < 1 || settings.channels > 8 || settings.sampleRate <= 0)
        throw mediaError(mediaEncoderUnavailable, "Unsupported mixed-audio format.");
    InputPtr movie = openInput(input, true);
    // A recording whose mix was encoded while it was made keeps that mix and its picture: a copy.
    if (holdsWholeLiveMix(movie.get())) {
        movie.reset();
        copyTracksToFastStart(input.string(), output.string(), MovieContainer::mp4, KeptTracks::mixed,
                              [&progress](double share) {
                                  if (progress) progress(share);
                              });
        return;
    }

    MixedMovieWriter writer(output, settings);
    std::unique_ptr<VideoCopier> video;
    std::vector<std::unique_ptr<AudioTrack>> tracks;
    for (unsigned i = 0; i < movie->nb_streams; ++i) {
        const AVStream* stream = movie->streams[i];
        if (!video && isVideoTrack(stream)) {
            writer.addVideo(stream);
            video = std::make_unique<VideoCopier>(input, stream);
        } else if (isAudioTrack(stream) && !isLiveMixTrack(stream)) {
            // A live mix cut short is left out: the tracks it sums are mixed again, whole.
            tracks.push_back(std::make_unique<AudioTrack>(input, stream, settings));
        }
    }
    writer.start();

    const double duration = movie->duration > 0 ? movie->duration / double(AV_TIME_BASE) : 0.0;
    double reported = 0.0;
    auto report = [&](double share) {
        share = std::clamp(share, reported, 1.0);
        reported = share;
        if (progress) progress(share);
    };
    report(0.0);

    const int frameSize = writer.frameSize();
    FramePtr frame = makeFrame();
    int64_t position = 0;  // output samples written
    for (;;) {
        int available = 0;
        for (auto& track : tracks) {
            track->fill(frameSize);
            available = std::max(available, track->buffered());
        }
        if (available == 0) break;  // every track has ended and been used up
        const int count = std::min(available, frameSize);

        av_frame_unref(frame.get());
        frame->format = AV_SAMPLE_FMT_FLTP;
        frame->sample_rate = settings.sampleRate;
        av_channel_layout_default(&frame->ch_layout, settings.channels);
        frame->nb_samples = count;
        check(av_frame_get_buffer(frame.get(), 0), mediaOutOfMemory, "Could not allocate mixed audio");
        std::array<float*, 8> planes{};
        for (int c = 0; c < settings.channels; ++c) {
            planes[c] = reinterpret_cast<float*>(frame->extended_data[c]);
            std::fill_n(planes[c], count, 0.0f);
        }
        for (auto& track : tracks) track->mixInto(planes, count);
        // The sum of full-scale sources can leave the valid range: hard-clip it.
        for (int c = 0; c < settings.channels; ++c)
            for (int i = 0; i < count; ++i) planes[c][i] = std::clamp(planes[c][i], -1.0f, 1.0f);
        frame->pts = position;
        position += count;

        const double seconds = double(position) / settings.sampleRate;
        if (video) video->copyUntil(seconds, writer);
        writer.encodeAudio(frame.get());
        if (duration > 0) report(seconds / duration);
    }
    writer.encodeAudio(nullptr);
    if (video) video->copyUntil(std::numeric_limits<double>::infinity(), writer);
    writer.finish();
    report(1.0);
}

} // namespace brimlark::platform
