#pragma once
// One running program per data folder.
//
// The first start takes an exclusive flock(2) on a lock file and listens on a Unix socket; a
// later start finds the lock taken and sends the running one a one-line request over the socket
// instead of starting a second copy. The kernel lets go of the lock when its process ends, however
// it ends, so a crashed instance never blocks the next start; the socket file it leaves behind is
// removed by whoever takes the lock next. The socket lives in a folder only its owner can enter,
// and the running side also checks that each peer runs as the same user (SO_PEERCRED).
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
        std::filesystem::path socket;
    };
    // The lock file in `dataFolder`; the socket in the runtime folder when $XDG_RUNTIME_DIR names
    // a private folder of ours, else in `dataFolder` itself, under a name that stands for the data
    // folder's path, so that programs with other data folders run side by side.
    static Paths pathsFor(const std::filesystem::path& dataFolder);

    // Takes the lock and starts listening, or finds another process holding it (isRunningElsewhere).
    // Creates the data folder (owner only) when it is missing. Throws brimlark::Error when neither
    // can be told (a folder that cannot be made, a socket that cannot be bound).
    static SingleInstance claim(const Paths& paths);

    SingleInstance(SingleInstance&& other) noexcept;
    SingleInstance& operator=(SingleInstance&& other) noexcept;
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;
    // Stops listening, removes the socket file and lets go of the lock.
    ~SingleInstance();

    bool isRunningElsewhere() const { return lockDescriptor_ < 0; }

    // The listening socket (non-blocking), to watch for readability; -1 when running elsewhere.
    int listeningDescriptor() const { return listenDescriptor_; }

    // One waiting request, if any: accepted without blocking, its line read within a short bound.
    // A peer of another user, or one that sends no complete line, is closed and skipped.
    struct Request {
        std::string line;  // without the line break
        int descriptor = -1;
    };
    std::optional<Request> acceptRequest() const;
    // Answers a request with one line and closes it.
    static void reply(Request& request, const std::string& line);

    // The running side's answer to `line`, or none when nothing answered within `timeout`
    // (nobody listening, a stale socket, a slow peer). Retries a refused or missing socket until the
    // deadline, since the running side may be between taking its lock and listening.
    static std::optional<std::string> ask(const std::filesystem::path& socket, const std::string& line,
                                          std::chrono::milliseconds timeout);

private:
    SingleInstance(int lockDescriptor, int listenDescriptor, std::filesystem::path socket);
    int lockDescriptor_ = -1;
    int listenDescriptor_ = -1;
    std::filesystem::path socket_;
};

} // namespace brimlark::platform
