#include "FFmpeg.h"

#include "LibraryLogs.h"
#include "MediaError.h"

#include "platform/foundation/AtomicFile.h"

extern "C" {
#include <libavutil/avstring.h>
}

#include <cerrno>
#include <sched.h>
#include <thread>
#include <unistd.h>

namespace brimlark::platform::ffmpeg {

namespace {

std::string fileURL(const std::filesystem::path& path) { return "file:" + path.string(); }

// The containers Brimlark reads, as FFmpeg names its demuxers: recordings, camera tracks and
// exports are all MPEG-4 or QuickTime files, which one demuxer reads. Speech is also heard in the
// ordinary sound files (WAV, MP3, FLAC, Ogg; M4A is MPEG-4), whose demuxers read the one file they
// are given. Any other demuxer is a way for a file's text to reach further: a playlist or a concat
// script opens the files it names, a FIFO among them waiting for a writer for ever.
constexpr const char* kMovieFormats = "mov,mp4,m4a,3gp,3g2,mj2";
constexpr const char* kSoundOrMovieFormats = "mov,mp4,m4a,3gp,3g2,mj2,wav,mp3,flac,ogg";

const char* readableFormats(InputKind kind) {
    return kind == InputKind::soundOrMovie ? kSoundOrMovieFormats : kMovieFormats;
}

std::string refusal(const std::string& name, InputKind kind) {
    return name +
           (kind == InputKind::soundOrMovie ? " is not a sound or movie file Brimlark can open."
                                            : " is not a movie Brimlark can open.");
}

AVDictionary* fileOnlyOptions() {
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    return options;
}

// Also on the opened input, so that no other demuxer runs inside it either.
AVDictionary* inputOptions(InputKind kind) {
    AVDictionary* options = fileOnlyOptions();
    av_dict_set(&options, "format_whitelist", readableFormats(kind), 0);
    return options;
}

// The demuxer FFmpeg would pick for the file at `url`, from its content, before any demuxer reads
// it: FFmpeg's result (content it knows nothing of, a read that failed), `format` set on success.
int probeFormat(const std::string& url, const AVInputFormat*& format) {
    AVIOContext* io = nullptr;
    AVDictionary* options = fileOnlyOptions();
    int result = avio_open2(&io, url.c_str(), AVIO_FLAG_READ, nullptr, &options);
    av_dict_free(&options);
    if (result < 0) return result;
    result = av_probe_input_buffer2(io, &format, url.c_str(), nullptr, 0, 0);
    avio_closep(&io);
    return result;
}

std::function<void(const std::filesystem::path&)>& inputOpenSeam() {
    static std::function<void(const std::filesystem::path&)> seam;
    return seam;
}

// The file's name as the person knows it. An edit reads the file it holds by the descriptor's name
// (descriptorPath), which would say "4": that name stands for the file the descriptor opened.
std::string shownName(const std::filesystem::path& path) {
    if (path.parent_path() == "/proc/self/fd") {
        std::error_code error;
        const std::filesystem::path opened = std::filesystem::read_symlink(path, error);
        if (!error) return opened.filename().string();
    }
    return path.filename().string();
}

} // namespace

void setInputOpenSeamForTesting(std::function<void(const std::filesystem::path& path)> seam) {
    inputOpenSeam() = std::move(seam);
}

int usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
    return static_cast<int>(std::thread::hardware_concurrency());
}

PacketPtr makePacket() {
    PacketPtr packet(av_packet_alloc());
    if (!packet) throw mediaError(mediaOutOfMemory, "Out of memory for media packets.");
    return packet;
}

FramePtr makeFrame() {
    FramePtr frame(av_frame_alloc());
    if (!frame) throw mediaError(mediaOutOfMemory, "Out of memory for media frames.");
    return frame;
}

std::string errorText(int ffmpegResult) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(ffmpegResult, text, sizeof text);
    return text;
}

int tryOpenInputFile(const std::filesystem::path& path, InputPtr& input, InputKind kind) {
    quietMediaLibraryLogs();
    // FFmpeg's own open would wait for a FIFO's writer and read a device node without end, so the
    // path is opened and checked here, and FFmpeg reads the file that was checked: the descriptor's
    // own name, never the path again, which may hold a FIFO by then.
    int fd = -1;
    try {
        fd = openRegularFile(path);
    } catch (const Error& e) {
        if (e.code() == EINVAL || e.code() == EISDIR) throw mediaError(mediaUnreadable, e.message());
        return AVERROR(e.code());
    }
    if (inputOpenSeam()) inputOpenSeam()(path);
    const std::string url = fileURL(descriptorPath(fd, path));
    const AVInputFormat* format = nullptr;
    int result = probeFormat(url, format);
    if (result >= 0 && !av_match_list(format->name, readableFormats(kind), ',')) {
        ::close(fd);
        throw mediaError(mediaFormatRefused, refusal(shownName(path), kind));
    }
    AVFormatContext* raw = nullptr;
    if (result >= 0) {
        AVDictionary* options = inputOptions(kind);
        result = avformat_open_input(&raw, url.c_str(), format, &options);
        av_dict_free(&options);
    }
    ::close(fd);  // FFmpeg holds an open file of its own on the same file now
    if (result >= 0) input.reset(raw);
    return result;
}

InputPtr openInputFile(const std::filesystem::path& path, const std::string& context) {
    InputPtr input;
    const int result = tryOpenInputFile(path, input);
    if (result < 0) throw mediaError(mediaUnreadable, context + " " + path.string(), result);
    return input;
}

OutputPtr createOutput(const std::filesystem::path& path, const char* format) {
    quietMediaLibraryLogs();
    if (!av_guess_format(format, nullptr, nullptr))
        throw mediaError(mediaContainerUnavailable, "This FFmpeg build cannot write MPEG-4 movies.");
    AVFormatContext* raw = nullptr;
    const int result = avformat_alloc_output_context2(&raw, nullptr, format, fileURL(path).c_str());
    if (result < 0 || !raw)
        throw mediaError(mediaOutOfMemory, "Could not create the movie " + path.string(), result < 0 ? result : AVERROR(ENOMEM));
    OutputPtr output(raw);
    output->protocol_whitelist = av_strdup("file");
    if (!output->protocol_whitelist) throw mediaError(mediaOutOfMemory, "Out of memory for the movie.");
    return output;
}

int openOutputFile(AVFormatContext* output) {
    AVDictionary* options = fileOnlyOptions();
    const int result = avio_open2(&output->pb, output->url, AVIO_FLAG_WRITE, nullptr, &options);
    av_dict_free(&options);
    return result;
}

} // namespace brimlark::platform::ffmpeg
