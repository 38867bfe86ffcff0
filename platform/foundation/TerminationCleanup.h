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

#include <atomic>
#include <filesystem>
#include <stop_token>
#include <thread>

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

// A stop that SIGTERM, SIGINT and SIGHUP ask for, for a command-line program whose work ends its
// own child processes and removes its own temporary files once stopped: a child runs in a process
// group of its own, so ending the program at once would leave it running. While one lives, those
// signals no longer end the process (one ignored from the start stays ignored); once the work has
// ended, endIfSignalled() ends the process as the first signal would have without it.
//
//     TerminationStop quit;                         // before the work starts, one at a time
//     try { result = work(quit.token()); } catch (...) { quit.endIfSignalled(); throw; }
//     quit.endIfSignalled();                        // SIGTERM came: the process ends here by it
class TerminationStop {
public:
    TerminationStop();
    ~TerminationStop();  // the signals' earlier actions again
    TerminationStop(const TerminationStop&) = delete;
    TerminationStop& operator=(const TerminationStop&) = delete;

    // Asked to stop from the watching thread when a signal arrives.
    std::stop_token token() const { return source_.get_token(); }
    // Puts the earlier actions back; when a signal came, raises it again, so the process ends as
    // it would have (installTerminationCleanup's removals included). Returns when none came, or
    // when the earlier action does not end the process. The stop watches no further signal then.
    void endIfSignalled();

private:
    void finish() noexcept;

    std::stop_source source_;
    std::atomic<int> signal_{0};
    bool finished_ = false;
    std::jthread watcher_;
};

} // namespace brimlark
