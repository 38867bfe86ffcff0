#pragma once
// FFmpeg inside the platform layer: owners for its objects, and the one way we
// open a file with it. For the media engine and the speech decoder only.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace brimlark::platform::ffmpeg {

// The cores this process may run on (taskset, cgroups' cpusets), not the machine's.
int usableCores();

struct InputCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct OutputCloser {
    void operator()(AVFormatContext* c) const {
        if (c->pb && !(c->oformat->flags & AVFMT_NOFILE)) avio_closep(&c->pb);
        avformat_free_context(c);
    }
};
struct CodecCloser {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameCloser {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketCloser {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScalerCloser {
    void operator()(SwsContext* c) const { sws_freeContext(c); }
};
struct ResamplerCloser {
    void operator()(SwrContext* c) const { swr_free(&c); }
};
struct ParametersCloser {
    void operator()(AVCodecParameters* p) const { avcodec_parameters_free(&p); }
};
struct FifoCloser {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};

using InputPtr = std::unique_ptr<AVFormatContext, InputCloser>;
using OutputPtr = std::unique_ptr<AVFormatContext, OutputCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecCloser>;
using FramePtr = std::unique_ptr<AVFrame, FrameCloser>;
using PacketPtr = std::unique_ptr<AVPacket, PacketCloser>;
using ScalerPtr = std::unique_ptr<SwsContext, ScalerCloser>;
using ResamplerPtr = std::unique_ptr<SwrContext, ResamplerCloser>;
using FifoPtr = std::unique_ptr<AVAudioFifo, FifoCloser>;
using ParametersPtr = std::unique_ptr<AVCodecParameters, ParametersCloser>;

// Throw brimlark::Error (mediaOutOfMemory) instead of returning null.
PacketPtr makePacket();
FramePtr makeFrame();

std::string errorText(int ffmpegResult);

// Every file FFmpeg opens for us is a plain file: the path goes through the
// "file:" protocol, so a name that looks like a URL ("http://…", "pipe:1") stays
// a file name, and the protocol white-list keeps any nested open (the
// fast-start rewrite reopens the output) on files too. An input must be a regular
// file: a FIFO, device node or folder is refused (mediaUnreadable) before FFmpeg
// opens it. Its content must be in a container Brimlark reads (MPEG-4 and
// QuickTime; for speech also WAV, MP3, FLAC and Ogg): anything else FFmpeg
// recognises, a playlist or a concat script that would open the files it names
// among them, is refused (mediaFormatRefused, "<name> is not a movie Brimlark can
// open.", or "<name> is not a sound or movie file Brimlark can open.") before any
// demuxer reads it, and the opened input's format white-list keeps nested opens to
// the same containers.

// What the caller reads: a movie (the media engine), or a sound or a movie (speech).
enum class InputKind { movie, soundOrMovie };

// Opens `path` for reading; throws brimlark::Error (mediaUnreadable, with
// `context` and the path as its message; or mediaFormatRefused as above).
InputPtr openInputFile(const std::filesystem::path& path, const std::string& context);
// The same, for callers that tell FFmpeg's failures apart (content that is no
// movie against a file that cannot be read): FFmpeg's result, `input` set on
// success; throws only for a path that is not a regular file or a container refused.
int tryOpenInputFile(const std::filesystem::path& path, InputPtr& input, InputKind kind = InputKind::movie);
// A muxer for `format` ("mp4") aimed at `path`; no file is touched yet.
// Throws brimlark::Error.
OutputPtr createOutput(const std::filesystem::path& path, const char* format);
// Creates or truncates the output's file. Returns FFmpeg's result (negative on failure).
int openOutputFile(AVFormatContext* output);

// For tests: called with the path between its check and FFmpeg's open, so a test can put
// something else there then. Set it only while no other thread opens a movie; an empty one
// restores the normal.
void setInputOpenSeamForTesting(std::function<void(const std::filesystem::path& path)> seam);

} // namespace brimlark::platform::ffmpeg
