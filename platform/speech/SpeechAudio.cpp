/*
 * Reads a media file's sound for speech recognition: one entry reports whether there is any and
 * how long the file lasts, the other decodes it all to mono 16-bit samples at kSpeechSampleRate.
 * Both open the file through openInput, which turns failures into speech errors. Decoding passes
 * packets to the decoder, its frames to the resampler and the result to one growing vector, then
 * empties decoder and resampler in that order. Each call owns all its state; the cancel flag alone
 * is shared with the caller.
 */
#include "SpeechAudio.h"

#include "platform/foundation/Error.h"
#include "platform/media/FFmpeg.h"
#include "platform/media/MediaError.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <cmath>

namespace brimlark::platform {

namespace {

using Input = ffmpeg::InputPtr;

Error unreadable() {
    return Error(kSpeechErrorDomain, speechFileUnreadable, "The file could not be read as audio or video.");
}

// Opened as the media engine opens every file, with the sound files among the containers: a
// folder, a device or a pipe is no media file, whatever FFmpeg would make of it, and a container
// Brimlark does not read (a playlist naming other files) is refused unread, in the engine's words.
Input openInput(const std::string& path) {
    Input input;
    int opened = 0;
    try {
        opened = ffmpeg::tryOpenInputFile(path, input, ffmpeg::InputKind::soundOrMovie);
    } catch (const Error& refused) {
        // Of the errors thrown, this refusal alone keeps its message; the rest become the general
        // one, so callers meet a single error domain.
        if (refused.domain() == kMediaErrorDomain && refused.code() == mediaFormatRefused)
            throw Error(kSpeechErrorDomain, speechFileUnreadable, refused.message());
        throw unreadable();
    }
    // Failure to open can also come back as a negative code. Some containers describe their
    // streams only in the packets, so a few are read before the streams are looked at.
    if (opened < 0 || avformat_find_stream_info(input.get(), nullptr) < 0) throw unreadable();
    return input;
}

} // namespace

MediaAudioInfo probeMediaAudio(const std::string& path) {
    Input input = openInput(path);
    MediaAudioInfo info;
    // No decoder is asked for, so this can be true for sound that decodeSpeechAudio turns down for
    // want of one.
    info.hasAudio = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) >= 0;
    // The duration is in microseconds: 90500000 gives 90.5. An unknown one leaves the field at its
    // default.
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
    // Lets the demuxer drop other streams' packets early; the loop still checks the index, as not
    // every demuxer does.
    for (unsigned i = 0; i < input->nb_streams; ++i)
        if (static_cast<int>(i) != streamIndex) input->streams[i]->discard = AVDISCARD_ALL;

    ffmpeg::CodecPtr decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), input->streams[streamIndex]->codecpar) < 0 ||
        avcodec_open2(decoder.get(), codec, nullptr) < 0)
        throw unreadable();

    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    SwrContext* rawResampler = nullptr;
    AVChannelLayout sourceLayout{};
    // Some files give a channel count without positions, which a mix to mono needs: two channels
    // are then taken as stereo, and none as one.
    if (decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || decoder->ch_layout.nb_channels <= 0)
        av_channel_layout_default(&sourceLayout, std::max(decoder->ch_layout.nb_channels, 1));
    else
        av_channel_layout_copy(&sourceLayout, &decoder->ch_layout);
    const int setup = swr_alloc_set_opts2(&rawResampler, &mono, AV_SAMPLE_FMT_S16, kSpeechSampleRate, &sourceLayout,
                                          decoder->sample_fmt, decoder->sample_rate, 0, nullptr);
    // The resampler has its own copy by now; freed before the check so that a failure leaks
    // nothing.
    av_channel_layout_uninit(&sourceLayout);
    ffmpeg::ResamplerPtr resampler(rawResampler);
    if (setup < 0) throw unreadable();
    // SoX's resampler: the recogniser loses words to the default one's aliasing.
    // A build without it falls back to FFmpeg's own.
    av_opt_set(resampler.get(), "resampler", "soxr", 0);
    // The chosen engine is taken up only here, so this is where a missing one shows.
    if (swr_init(resampler.get()) < 0) {
        av_opt_set(resampler.get(), "resampler", "swr", 0);
        if (swr_init(resampler.get()) < 0) throw unreadable();
    }

    ffmpeg::PacketPtr packet(av_packet_alloc());
    ffmpeg::FramePtr frame(av_frame_alloc());
    std::vector<std::int16_t> samples;
    // Appends one frame's sound to `samples`; a null source brings out what the resampler still
    // holds.
    auto convert = [&](const AVFrame* source) {
        // An upper bound, so the vector grows by it and is then cut to what was made: with 1000
        // samples held, room for 400 and 341 made, it ends at 1341.
        const int room = swr_get_out_samples(resampler.get(), source ? source->nb_samples : 0);
        if (room <= 0) return;
        const std::size_t at = samples.size();
        samples.resize(at + static_cast<std::size_t>(room));
        auto* out = reinterpret_cast<std::uint8_t*>(samples.data() + at);
        const int made = swr_convert(resampler.get(), &out, room,
                                     source ? const_cast<const std::uint8_t**>(source->extended_data) : nullptr,
                                     source ? source->nb_samples : 0);
        // A failed conversion returns a negative number and adds nothing; earlier samples stay.
        samples.resize(at + static_cast<std::size_t>(std::max(made, 0)));
    };
    // One packet can hold several frames. Emptying the decoder after each packet leaves it ready
    // to take the next.
    auto drain = [&] {
        while (avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
            convert(frame.get());
            av_frame_unref(frame.get());
        }
    };
    // A damaged packet costs its own audio, not the file's: decoding goes on.
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        // Looked at once per packet, whichever stream it is from. The samples so far go with the
        // exception; a null flag means the call cannot be cancelled.
        if (cancelled && cancelled->load())
            throw Error(kSpeechErrorDomain, speechCancelled, "Speech recognition was cancelled.");
        if (packet->stream_index == streamIndex && avcodec_send_packet(decoder.get(), packet.get()) >= 0) drain();
        av_packet_unref(packet.get());
    }
    // A null packet makes the decoder release the frames it held back. They must reach the
    // resampler before its own flush, or the end of the sound would be lost.
    avcodec_send_packet(decoder.get(), nullptr);
    drain();
    convert(nullptr);
    return samples;
}

} // namespace brimlark::platform
