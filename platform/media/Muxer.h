#pragma once
// The movie writer's muxer stage: packets from the encoders into a fragmented
// MP4, cut into fragments as it goes and flushed as each is cut, so the file
// plays up to its last fragment if the process dies. It owns no thread; the
// writer runs it on one of its own. Not for use outside platform/media.

#include "FFmpeg.h"

#include <filesystem>

namespace brimlark::platform {

class FragmentedMovieMuxer {
public:
    // Throws brimlark::Error. Nothing is created on disk yet.
    explicit FragmentedMovieMuxer(const std::filesystem::path& path);
    ~FragmentedMovieMuxer();
    FragmentedMovieMuxer(const FragmentedMovieMuxer&) = delete;
    FragmentedMovieMuxer& operator=(const FragmentedMovieMuxer&) = delete;

    // Where the encoders add their streams, before start().
    AVFormatContext* context() { return output_.get(); }

    // Creates the file (never through a link) and writes its header. The file is
    // locked for as long as this muxer lives: a second writer for the same path
    // fails here instead of overwriting this one's movie. Throws brimlark::Error;
    // a file this call created is then removed.
    void start();
    // Takes the packet's contents. Throws brimlark::Error (mediaWriteFailed).
    void write(AVPacket* packet);
    // Writes the last fragment and closes the file. Throws brimlark::Error.
    void finish();
    // Closes the file as it is (it plays up to its last fragment).
    void abandon() noexcept;

private:
    std::filesystem::path path_;
    ffmpeg::OutputPtr output_;
    int lockFd_ = -1;
    std::int64_t fragmentStart_ = AV_NOPTS_VALUE;  // the current fragment's first video dts
};

} // namespace brimlark::platform
