#pragma once
// The live movie's output: FFmpeg writes the fragmented movie through it, into a file of
// our own. Each fragment's index box goes down named "free" and is renamed "moof" only
// once the whole fragment is on the disk. A process killed while a fragment is written
// (SIGKILL ends even a single write() between two pages) leaves a tail no reader takes
// for an index, instead of an index that points past the end of the file. Not for use
// outside platform/media.

#include "FFmpeg.h"

#include <cstdint>
#include <optional>

namespace brimlark::platform {

class FragmentOutput {
public:
    FragmentOutput() = default;
    ~FragmentOutput();
    FragmentOutput(const FragmentOutput&) = delete;
    FragmentOutput& operator=(const FragmentOutput&) = delete;

    // Opens the file `fd` is open on anew (an offset of its own), emptied, and makes it
    // `output`'s. Returns 0 or an AVERROR.
    int open(int fd, AVFormatContext* output);
    bool isOpen() const { return io_ != nullptr; }
    // The bytes FFmpeg writes next begin a fragment: its index is hidden until `show`.
    void beginFragment() { fragmentBegins_ = true; }
    // The fragment FFmpeg wrote since `beginFragment` is whole on the disk: its index is
    // renamed back. Returns 0 or an AVERROR.
    int show();
    // Writes what FFmpeg still buffers (when `flush`), then lets go of the file; `output`
    // has no output from then on.
    void close(AVFormatContext* output, bool flush = true);

private:
    static int write(void* self, std::uint8_t* data, int size);
    static std::int64_t seek(void* self, std::int64_t offset, int whence);

    int fd_ = -1;
    AVIOContext* io_ = nullptr;
    bool fragmentBegins_ = false;
    std::optional<std::int64_t> hiddenIndexAt_;  // where the box written as "free" begins
};

} // namespace brimlark::platform
