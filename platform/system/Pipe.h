#pragma once
// File descriptors with one owner, pipes made of them, and writing to a pipe
// whose reader may be gone.

#include <string_view>
#include <utility>

namespace brimlark::platform {

// Closes its descriptor when it goes.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Closes now; a failure to close is ignored.
    void reset() noexcept;

private:
    int fd_ = -1;
};

struct Pipe {
    FileDescriptor readEnd;
    FileDescriptor writeEnd;
    // Both ends close on exec, so no other child inherits them. Throws brimlark::Error.
    static Pipe create();
};

// Writes all of `bytes`. A reader that has gone is an error (EPIPE), never a
// SIGPIPE that would end this process. Throws brimlark::Error (domain "POSIX").
void writeWithoutBrokenPipeSignal(int fd, std::string_view bytes);

} // namespace brimlark::platform
