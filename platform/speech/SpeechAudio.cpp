#include "SpeechAudio.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Error.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <cmath>
#include <memory>
#include <mutex>
#include <unistd.h>

namespace brimlark::platform {

namespace {

struct InputCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecCloser {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct ResamplerCloser {
    void operator()(SwrContext* c) const { swr_free(&c); }
};
struct PacketCloser {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameCloser {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using Input = std::unique_ptr<AVFormatContext, InputCloser>;

Error unreadable() {
    return Error(kSpeechErrorDomain, speechFileUnreadable, "The file could not be read as audio or video.");
}

// FFmpeg's log lines would land on the helper's standard error, which carries
// only its one failure line; its failures reach us as return codes.
void quietLibraryLogs() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

Input openInput(const std::string& path) {
    quietLibraryLogs();
    // A folder, a device or a pipe is no media file, whatever FFmpeg would make of it; and FFmpeg
    // reads the file checked here, never the path again (a FIFO may be there by then).
    const int fd = tryOpenRegularFile(path);
    if (fd < 0) throw unreadable();
    AVFormatContext* raw = nullptr;
    // "file:" makes FFmpeg take the rest as a path, whatever protocol it looks like.
    const std::string url = "file:" + descriptorPath(fd, path).string();
    const int opened = avformat_open_input(&raw, url.c_str(), nullptr, nullptr);
    ::close(fd);
    if (opened < 0) throw unreadable();
    Input input(raw);
    if (avformat_find_stream_info(input.get(), nullptr) < 0) throw unreadable();
    return input;
}

} // namespace

MediaAudioInfo probeMediaAudio(const std::string& path) {
    Input input = openInput(path);
    MediaAudioInfo info;
    info.hasAudio = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) >= 0;
    if (input->duration != AV_NOPTS_VALUE && input->duration >= 0) {
        const double seconds = static_cast<double>(input->duration) / AV_TIME_BASE;
        if (std::isfinite(seconds)) info.durationSeconds = seconds;
    }
    return info;
}

std::vector<std::int16_t> decodeSpeechAudio(const std::string& path, const std::atomic<bool>* cancelled) {
    Input input = openInput(path);
    const AVCodec* codec = nullptr;
    const int streamIndex = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (streamIndex < 0 || !codec)
        throw Error(kSpeechErrorDomain, speechNoAudio, "The file has no audio to transcribe.");
    for (unsigned i = 0; i < input->nb_streams; ++i)
        if (static_cast<int>(i) != streamIndex) input->streams[i]->discard = AVDISCARD_ALL;

    std::unique_ptr<AVCodecContext, CodecCloser> decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), input->streams[streamIndex]->codecpar) < 0 ||
        avcodec_open2(decoder.get(), codec, nullptr) < 0)
        throw unreadable();

    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    SwrContext* rawResampler = nullptr;
    AVChannelLayout sourceLayout{};
    if (decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || decoder->ch_layout.nb_channels <= 0)
        av_channel_layout_default(&sourceLayout, std::max(decoder->ch_layout.nb_channels, 1));
    else
        av_channel_layout_copy(&sourceLayout, &decoder->ch_layout);
    const int setup = swr_alloc_set_opts2(&rawResampler, &mono, AV_SAMPLE_FMT_S16, kSpeechSampleRate, &sourceLayout,
                                          decoder->sample_fmt, decoder->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&sourceLayout);
    std::unique_ptr<SwrContext, ResamplerCloser> resampler(rawResampler);
    if (setup < 0) throw unreadable();
    // SoX's resampler: the recogniser loses words to the default one's aliasing.
    // A build without it falls back to FFmpeg's own.
    av_opt_set(resampler.get(), "resampler", "soxr", 0);
    if (swr_init(resampler.get()) < 0) {
        av_opt_set(resampler.get(), "resampler", "swr", 0);
        if (swr_init(resampler.get()) < 0) throw unreadable();
    }

    std::unique_ptr<AVPacket, PacketCloser> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameCloser> frame(av_frame_alloc());
    std::vector<std::int16_t> samples;
    auto convert = [&](const AVFrame* source) {
        const int room = swr_get_out_samples(resampler.get(), source ? source->nb_samples : 0);
        if (room <= 0) return;
        const std::size_t at = samples.size();
        samples.resize(at + static_cast<std::size_t>(room));
        auto* out = reinterpret_cast<std::uint8_t*>(samples.data() + at);
        const int made = swr_convert(resampler.get(), &out, room,
                                     source ? const_cast<const std::uint8_t**>(source->extended_data) : nullptr,
                                     source ? source->nb_samples : 0);
        samples.resize(at + static_cast<std::size_t>(std::max(made, 0)));
    };
    auto drain = [&] {
        while (avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
            convert(frame.get());
            av_frame_unref(frame.get());
        }
    };
    // A damaged packet costs its own audio, not the file's: decoding goes on.
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        if (cancelled && cancelled->load())
            throw Error(kSpeechErrorDomain, speechCancelled, "Speech recognition was cancelled.");
        if (packet->stream_index == streamIndex && avcodec_send_packet(decoder.get(), packet.get()) >= 0) drain();
        av_packet_unref(packet.get());
    }
    avcodec_send_packet(decoder.get(), nullptr);
    drain();
    convert(nullptr);
    return samples;
}

} // namespace brimlark::platform
