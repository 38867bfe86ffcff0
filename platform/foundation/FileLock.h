#pragma once
// An exclusive lock between processes, held while the object lives: flock(2) on a small lock file
// beside what it guards. The writers of one store take it around read, change and write, so no
// writer puts back a copy that misses another's change. The kernel lets go when the holder ends,
// however it ends.

#include <chrono>
#include <filesystem>

namespace brimlark {

class FileLock {
public:
    // The lock on `lockFile` (created 0600 when missing). Waits up to `patience` for another
    // holder; throws brimlark::Error ("POSIX", EWOULDBLOCK) when it is still held then, or the
    // system's error when the file cannot be opened.
    explicit FileLock(const std::filesystem::path& lockFile,
                      std::chrono::milliseconds patience = std::chrono::milliseconds(5000));
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int descriptor_ = -1;
};

// The lock file that guards `store`: "<name>.lock" in the same folder.
std::filesystem::path lockFileFor(const std::filesystem::path& store);

} // namespace brimlark
