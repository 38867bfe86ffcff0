#pragma once
// The movie writer's muxer stage. Live, packets from the encoders go into a
// fragmented movie, cut into fragments as it goes and flushed as each is cut, so
// the file plays up to its last fragment if the process dies. For an export they
// go, interleaved, into an ordinary fast-start movie (the caller's temporary
// file). It owns no thread; the writer runs it on one of its own. Not for use
// outside platform/media.

#include "FFmpeg.h"
#include "MovieWriter.h"

#include <filesystem>
#include <vector>

namespace brimlark::platform {

// FFmpeg's muxer name for a container.
const char* muxerName(MovieContainer container);

class MovieMuxer {
public:
    enum class Layout {
        fragmented,  // live: the target itself, locked, playable after a kill
        fastStart,   // export: a temporary file its owner holds; index first
    };
    // Throws brimlark::Error. Nothing is created on disk yet.
    MovieMuxer(const std::filesystem::path& path, MovieContainer container, Layout layout);
    ~MovieMuxer();
    MovieMuxer(const MovieMuxer&) = delete;
    MovieMuxer& operator=(const MovieMuxer&) = delete;

    // Where the encoders add their streams, before start().
    AVFormatContext* context() { return output_.get(); }

    // Fragmented: creates the file (never through a link) and writes its header. The
    // file is locked for as long as this muxer lives: a second writer for the same path
    // fails here instead of overwriting this one's movie. Throws brimlark::Error;
    // a file this call created is then removed. Fast start: opens the (existing)
    // temporary file and writes the header.
    void start();
    // Takes the packet's contents. Throws brimlark::Error (mediaWriteFailed).
    void write(AVPacket* packet);
    // Writes the last fragment and closes the file. Throws brimlark::Error.
    void finish();
    // Closes the file as it is (it plays up to its last fragment).
    void abandon() noexcept;
    // Fragmented, once started: where the movie is now. The file is followed through
    // the descriptor this muxer holds, so a movie whose folder was renamed or moved is
    // found where it went, and one that lost its name (its folder deleted) is copied
    // back into its folder, made again, under its name or the first free one after it,
    // or, when that folder has no room for it, into the first of `spareFolders` that
    // has (restoreOpenFile); that copy is this muxer's file from then on. Throws
    // brimlark::Error when a nameless movie cannot be brought back anywhere.
    MovieLocation followFile(const std::vector<std::filesystem::path>& spareFolders);

private:
    std::filesystem::path path_;
    Layout layout_;
    ffmpeg::OutputPtr output_;
    int lockFd_ = -1;
    std::int64_t fragmentStart_ = AV_NOPTS_VALUE;  // the current fragment's first video dts
};

} // namespace brimlark::platform
