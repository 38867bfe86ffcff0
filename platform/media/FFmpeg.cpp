#include "FFmpeg.h"

#include "LibraryLogs.h"
#include "MediaError.h"

#include "platform/foundation/AtomicFile.h"

#include <cerrno>
#include <sched.h>
#include <thread>
#include <unistd.h>

namespace brimlark::platform::ffmpeg {

namespace {

std::string fileURL(const std::filesystem::path& path) { return "file:" + path.string(); }

AVDictionary* fileOnlyOptions() {
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    return options;
}

std::function<void(const std::filesystem::path&)>& inputOpenSeam() {
    static std::function<void(const std::filesystem::path&)> seam;
    return seam;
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

int tryOpenInputFile(const std::filesystem::path& path, InputPtr& input) {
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
    const std::filesystem::path checked = descriptorPath(fd, path);
    AVFormatContext* raw = nullptr;
    AVDictionary* options = fileOnlyOptions();
    const int result = avformat_open_input(&raw, fileURL(checked).c_str(), nullptr, &options);
    av_dict_free(&options);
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
