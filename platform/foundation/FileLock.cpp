/*
 * Takes an exclusive flock by trying without blocking and sleeping between tries, because a
 * blocking flock has no time limit of its own. The constructor either returns with the lock held
 * or throws; the destructor gives the lock up by closing the descriptor and leaves the lock file
 * in place.
 */
#include "FileLock.h"

#include "Error.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace brimlark {

namespace {
// A store's writer holds the lock for one read and one write of a small file.
constexpr auto kRetryPause = std::chrono::milliseconds(5);
} // namespace

FileLock::FileLock(const std::filesystem::path& lockFile, std::chrono::milliseconds patience) {
    descriptor_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor_ < 0) throw Error::fromErrno(errno, "Could not open the lock " + lockFile.string());
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (::flock(descriptor_, LOCK_EX | LOCK_NB) != 0) {
        // Saved because close() and building the message may change errno.
        const int error = errno;
        if (error == EINTR) continue;
        // The deadline is looked at only after a failed try, so even a patience of zero makes one
        // attempt.
        if (error != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
            ::close(descriptor_);
            descriptor_ = -1;
            throw Error::fromErrno(error, error == EWOULDBLOCK
                                              ? lockFile.parent_path().string() + " is kept busy by another program"
                                              : "Could not lock " + lockFile.string());
        }
        std::this_thread::sleep_for(kRetryPause);
    }
}

FileLock::~FileLock() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

std::filesystem::path lockFileFor(const std::filesystem::path& store) {
    std::filesystem::path lock = store;
    lock += ".lock";
    return lock;
}

} // namespace brimlark
