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
#include <functional>
#include <optional>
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

    // Fragmented: creates the file and writes its header. The file has no name until
    // it plays (its first fragment is written, or the movie is finished): only then is
    // it given the path's name, so a copy of the folder taken at any moment (a move to
    // another disk) never holds a file by the recording's name that does not play. A
    // file already at the path (never through a link) is held from here on and replaced
    // by the movie when it is named; a new file goes to the path, or, when something
    // took that name meanwhile, to the first free name after it (followFile says where).
    // Both files are locked for as long as this muxer lives: a second writer for a path
    // whose file is held fails here instead of overwriting this one's movie. A file
    // system that cannot make a file without a name gets it at the path at once.
    // Throws brimlark::Error; a file this call created is then removed. Fast start:
    // opens the (existing) temporary file and writes the header.
    void start();
    // Takes the packet's contents. Throws brimlark::Error (mediaWriteFailed).
    void write(AVPacket* packet);
    // Writes the last fragment and closes the file. Throws brimlark::Error.
    void finish();
    // Closes the file as it is (it plays up to its last fragment).
    void abandon() noexcept;
    // Live, after a write failed: closes the file and cuts off what the failed write left
    // of a fragment, so the movie ends with its last whole one and every byte of it decodes.
    void keepWholeFragments() noexcept;
    // Whether a write failed for want of room on the file's disk (ENOSPC, EDQUOT).
    bool ranOutOfRoom() const { return outOfRoom_; }
    // The length of picture in the whole fragments written, in seconds.
    double wholeFragmentsSeconds() const;
    // Fragmented, once started: where the movie is now. The file is followed through
    // the descriptor this muxer holds, so a movie whose folder was renamed or moved is
    // found where it went, and one that lost its name (its folder deleted) is copied
    // back into its folder, made again, under its name or the first free one after it,
    // or, when that folder has no room for it, into the first of `spareFolders` that
    // has (restoreOpenFile); that copy is this muxer's file from then on. Throws
    // brimlark::Error when a nameless movie cannot be brought back anywhere.
    MovieLocation followFile(const std::vector<std::filesystem::path>& spareFolders);
    // Fragmented: called (on the writing thread) with where the movie is once it has its name.
    void onNamed(std::function<void(const std::filesystem::path&)> named) { onNamed_ = std::move(named); }

private:
    // Fragmented: gives the movie its name once it plays (see start()); false while it
    // cannot (its folder is gone), to be tried again at the next fragment.
    bool nameOncePlaying();
    // After naming: the movie's descriptor becomes one opened by its name (true either way).
    bool holdByName();

    // Notes a failed write's reason; returns `rc`.
    int noteFailure(int rc);

    std::filesystem::path path_;
    Layout layout_;
    ffmpeg::OutputPtr output_;
    // Live: the folder the recording was started in, held open, so the movie is named there
    // even when that folder is renamed or moved meanwhile.
    int folderFd_ = -1;
    int lockFd_ = -1;              // the movie
    int heldFd_ = -1;              // a file that was at the path, replaced when the movie is named
    bool named_ = false;           // the movie has a name (it may have lost it since)
    std::optional<std::filesystem::path> nameInsteadOfTaken_;  // the free name it got as its path was taken
    bool wroteVideo_ = false;      // a picture went in
    bool plays_ = false;           // a fragment with pictures, or the whole movie with them, is in the file
    std::int64_t fragmentStart_ = AV_NOPTS_VALUE;  // the current fragment's first video dts
    std::int64_t firstVideoDts_ = AV_NOPTS_VALUE;
    std::int64_t wholeBytes_ = 0;      // the header and the fragments written whole
    std::int64_t wholeVideoEnd_ = AV_NOPTS_VALUE;  // the video dts the whole fragments end at
    std::int64_t lastCutNanoseconds_ = 0;  // when the last fragment went to the disk (monotonic clock)
    bool outOfRoom_ = false;
    std::function<void(const std::filesystem::path&)> onNamed_;
};

} // namespace brimlark::platform
