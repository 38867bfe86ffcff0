/*
 * Gives FFmpeg a custom write-and-seek context over a descriptor of its own. `open` attaches it to
 * the muxer, and FFmpeg's buffered bytes then arrive in the `write` callback. Around a fragment
 * the caller runs `beginFragment`, lets FFmpeg write, then calls `show`; they share a flag and the
 * offset that `write` remembers. `close` needs the AVFormatContext still alive when it is passed
 * one, because it detaches itself from it.
 */
#include "FragmentOutput.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace brimlark::platform {

namespace {

constexpr int kBufferBytes = 1 << 16;
constexpr char kIndex[] = "moof", kHidden[] = "free";

// Writes all of `size` bytes at the file's offset; 0 or an AVERROR.
int writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        // A write that returns 0 makes no progress and would loop for ever, so it becomes EIO.
        if (n <= 0) return AVERROR(n < 0 ? errno : EIO);
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

} // namespace

FragmentOutput::~FragmentOutput() {
    if (io_) {
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
    if (fd_ >= 0) ::close(fd_);
}

int FragmentOutput::open(int fd, AVFormatContext* output) {
    fd_ = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd_ < 0) return AVERROR(errno);
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferBytes));
    if (buffer) io_ = avio_alloc_context(buffer, kBufferBytes, 1, this, nullptr, &FragmentOutput::write, &FragmentOutput::seek);
    if (!io_) {
        av_free(buffer);
        ::close(std::exchange(fd_, -1));
        return AVERROR(ENOMEM);
    }
    output->pb = io_;
    output->flags |= AVFMT_FLAG_CUSTOM_IO;
    return 0;
}

int FragmentOutput::write(void* self, std::uint8_t* data, int size) {
    auto* out = static_cast<FragmentOutput*>(self);
    if (size <= 0) return 0;
    // The flag is spent on the first write whatever that holds, so only a box at its very start is
    // hidden: bytes 0 to 3 are the size and 4 to 7 the type, hence the minimum of 8.
    if (std::exchange(out->fragmentBegins_, false) && size >= 8 && std::memcmp(data + 4, kIndex, 4) == 0) {
        const off_t at = ::lseek(out->fd_, 0, SEEK_CUR);
        if (at >= 0) {
            std::vector<std::uint8_t> hidden(data, data + size);
            std::memcpy(hidden.data() + 4, kHidden, 4);
            const int rc = writeAll(out->fd_, hidden.data(), hidden.size());
            if (rc < 0) return rc;
            out->hiddenIndexAt_ = at;
            return size;
        }
    }
    const int rc = writeAll(out->fd_, data, static_cast<std::size_t>(size));
    return rc < 0 ? rc : size;
}

std::int64_t FragmentOutput::seek(void* self, std::int64_t offset, int whence) {
    auto* out = static_cast<FragmentOutput*>(self);
    if (whence & AVSEEK_SIZE) {
        struct stat st {};
        return ::fstat(out->fd_, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : AVERROR(errno);
    }
    const off_t at = ::lseek(out->fd_, offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : static_cast<std::int64_t>(at);
}

int FragmentOutput::show() {
    fragmentBegins_ = false;
    if (!hiddenIndexAt_) return 0;
    // The type follows the size: a box at 4096 is patched at 4100 to 4103. `pwrite` leaves the
    // file offset alone, so FFmpeg's next write lands where it would have.
    const std::int64_t at = *std::exchange(hiddenIndexAt_, std::nullopt) + 4;
    // Four bytes inside one box header: the disk has the fragment with its index or without.
    const ssize_t n = ::pwrite(fd_, kIndex, 4, at);
    return n == 4 ? 0 : AVERROR(n < 0 ? errno : EIO);
}

void FragmentOutput::close(AVFormatContext* output, bool flush) {
    if (!io_) return;
    if (flush) avio_flush(io_);
    // FFmpeg may have replaced the buffer since `open`, so the context's current pointer is freed.
    av_freep(&io_->buffer);
    avio_context_free(&io_);
    // OutputCloser would otherwise call `avio_closep` on the context just freed.
    if (output) output->pb = nullptr;
    ::close(std::exchange(fd_, -1));
}

} // namespace brimlark::platform
