#pragma once
// One running program per data folder.
//
// The lock decides, and nothing else: the first start takes an exclusive flock(2) on a lock file
// in the data folder, and every later start that finds it taken never runs a second copy. The
// kernel lets go of the lock when its process ends, however it ends, so a crashed instance never
// blocks the next start.
//
// Beside the lock, the running copy listens on a Unix socket so that a later start can ask it to
// show itself instead. The socket is a convenience: a copy that holds the lock but cannot listen
// still runs (alone, and says so). The socket lives in a folder only its owner can enter, or, when
// no such folder gives a path short enough for a socket address, in the abstract namespace. Both
// sides check that the other runs as the same user (SO_PEERCRED), and neither ever waits on the
// other without a deadline.
//
// Requests and replies are one line of text each, at most kMaxRequestBytes long.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace brimlark::platform {

class SingleInstance {
public:
    static constexpr std::size_t kMaxRequestBytes = 256;

    struct Paths {
        std::filesystem::path lockFile;
        // A file path, or, when `abstractName` is set, the name in the abstract namespace.
        std::filesystem::path socket;
        bool abstractName = false;
    };
    // The lock file in `dataFolder`; the socket in the runtime folder when $XDG_RUNTIME_DIR names
    // a private folder of ours, else in `dataFolder` itself, under a name that stands for the data
    // folder's path, so that programs with other data folders run side by side. When that path is
    // too long for a socket address, an abstract name made of the user id and the same tag.
    static Paths pathsFor(const std::filesystem::path& dataFolder);

    // Takes the lock and starts listening, or finds another process holding it (isRunningElsewhere).
    // Creates the data folder (owner only) when it is missing. Throws brimlark::Error only when the
    // lock itself cannot be had: a lock path that is not a plain file, or one that cannot be made.
    // With the lock taken, a socket that cannot be made is no error: see listenError().
    static SingleInstance claim(const Paths& paths);

    SingleInstance(SingleInstance&& other) noexcept;
    SingleInstance& operator=(SingleInstance&& other) noexcept;
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;
    // Stops listening, removes the socket file and lets go of the lock.
    ~SingleInstance();

    bool isRunningElsewhere() const { return lockDescriptor_ < 0; }

    // The listening socket (non-blocking), to watch for readability; -1 when running elsewhere or
    // when listening failed.
    int listeningDescriptor() const { return listenDescriptor_; }
    // Why this copy, holding the lock, could not listen; empty when it listens.
    const std::string& listenError() const { return listenError_; }

    // One waiting peer of the same user, accepted without blocking (non-blocking itself); -1 when
    // none waits. Peers of other users are closed and skipped.
    int acceptPeer() const;

    enum class LineState { incomplete, complete, broken };
    // Reads what `peer` has sent so far into `buffer`, without blocking. `complete` puts the
    // request line (without its break) in `line`; `broken` means the peer closed, failed or sent
    // more than a request may hold: close it.
    static LineState readAvailable(int peer, std::string& buffer, std::string& line);
    // Answers with one line, without blocking, and closes the peer.
    static void answer(int peer, const std::string& line);

    // The running side's answer to `line`, or none when nothing answered within `timeout`
    // (nobody listening, a stale socket, a frozen or slow peer, a full backlog). Retries a refused
    // or missing socket until the deadline, since the running side may be between taking its lock
    // and listening. Never waits past the deadline. A socket held by a process of another user is
    // never asked: then none comes at once and `heldByAnotherUser`, when given, is set (only an
    // abstract name can be had by another user; a copy of ours that has the lock then cannot listen).
    static std::optional<std::string> ask(const Paths& paths, const std::string& line, std::chrono::milliseconds timeout,
                                          bool* heldByAnotherUser = nullptr);
    // What is true when another program has the socket's name, in words for the user: "another
    // program holds the name Brimlark uses to find its running copy (@…)". listenError() says it
    // too when that is why this copy could not listen.
    static std::string nameHeldByAnotherUser(const Paths& paths);

private:
    SingleInstance(int lockDescriptor, int listenDescriptor, Paths paths);
    int lockDescriptor_ = -1;
    int listenDescriptor_ = -1;
    Paths paths_;
    std::string listenError_;
};

} // namespace brimlark::platform
