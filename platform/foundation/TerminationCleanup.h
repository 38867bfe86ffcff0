#pragma once
// Files a process removes should a signal end it: the temporary files of work in
// progress (FileReplacement registers its own), which nothing would remove after a
// default SIGTERM. A command-line program installs the handler once; a process that
// handles SIGTERM itself (the application quits through its menu's path, which
// stops its work) does not need it.
//
//     installTerminationCleanup();            // in main, before any work starts
//     RemovedOnTermination mark(temporary);   // from creation until it is renamed or removed
//
// The registry is a fixed table (the handler can take no lock and allocate
// nothing); a path that does not fit, or a full table, is simply not registered:
// the next run's leftover removal still takes it.

#include <filesystem>

namespace brimlark {

// SIGTERM, SIGINT and SIGHUP remove every registered file, then end the process
// as the signal would have. Call once, from the main thread.
void installTerminationCleanup();

class RemovedOnTermination {
public:
    RemovedOnTermination() = default;
    explicit RemovedOnTermination(const std::filesystem::path& path);
    ~RemovedOnTermination();  // unregisters; removes nothing
    RemovedOnTermination(RemovedOnTermination&& other) noexcept;
    RemovedOnTermination& operator=(RemovedOnTermination&& other) noexcept;
    RemovedOnTermination(const RemovedOnTermination&) = delete;
    RemovedOnTermination& operator=(const RemovedOnTermination&) = delete;

    // Forgets the file: it is kept, renamed or removed by its owner from now on.
    void release() noexcept;

private:
    int slot_ = -1;
};

} // namespace brimlark
