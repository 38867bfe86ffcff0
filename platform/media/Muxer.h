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

    // Where the encoders add their streams, before start().
    AVFormatContext* context() { return output_.get(); }

    // Creates the file and writes its header. Throws brimlark::Error; the file
    // is then removed.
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
    std::int64_t fragmentStart_ = AV_NOPTS_VALUE;  // the current fragment's first video dts
};

} // namespace brimlark::platform
