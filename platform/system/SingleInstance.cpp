#include "SingleInstance.h"

#include "platform/foundation/Error.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace brimlark::platform {

namespace {

constexpr const char* kDomain = "Brimlark.Instance";
// Between tries while the running side is not listening yet, or its backlog is full.
constexpr auto kRetryPause = std::chrono::milliseconds(50);
// Later starts that may wait to be accepted at once; more simply retry.
constexpr int kListenBacklog = 16;

// FNV-1a: a short, stable name for a path (not a secret, not a security boundary).
std::string pathTag(const std::string& text) {
    std::uint64_t hash = 1469598103934665603ULL;
    for (const unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    char tag[17];
    std::snprintf(tag, sizeof tag, "%016llx", static_cast<unsigned long long>(hash));
    return tag;
}

bool isPrivateFolderOfOurs(const char* path) {
    struct stat info {};
    return path && path[0] == '/' && ::stat(path, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
           (info.st_mode & 077) == 0;
}

void createPrivateFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), ec);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw Error::fromErrno(errno, "The folder " + folder.string() + " cannot be made");
}

constexpr std::size_t kSocketPathRoom = sizeof(sockaddr_un::sun_path);

struct SocketAddress {
    sockaddr_un address{};
    socklen_t length = 0;
};

std::optional<SocketAddress> socketAddress(const SingleInstance::Paths& paths) {
    const std::string text = paths.socket.string();
    if (text.empty()) return std::nullopt;
    SocketAddress result;
    result.address.sun_family = AF_UNIX;
    if (paths.abstractName) {
        // A leading zero byte, then the name; the length, not a terminator, ends it.
        if (text.size() + 1 > kSocketPathRoom) return std::nullopt;
        std::memcpy(result.address.sun_path + 1, text.data(), text.size());
        result.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + text.size());
    } else {
        if (text.size() >= kSocketPathRoom) return std::nullopt;
        std::memcpy(result.address.sun_path, text.c_str(), text.size() + 1);
        result.length = sizeof result.address;
    }
    return result;
}

bool peerIsOurUser(int descriptor) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    return ::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && credentials.uid == ::getuid();
}

std::chrono::milliseconds leftUntil(std::chrono::steady_clock::time_point deadline) {
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
}

// Reads up to a line break before `deadline`; none when the peer sends no whole line in time.
std::optional<std::string> readLine(int descriptor, std::chrono::steady_clock::time_point deadline) {
    std::string line;
    while (line.size() <= SingleInstance::kMaxRequestBytes) {
        const auto left = leftUntil(deadline);
        if (left.count() <= 0) return std::nullopt;
        pollfd waiting{.fd = descriptor, .events = POLLIN, .revents = 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        char buffer[128];
        const ssize_t got = ::recv(descriptor, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) return std::nullopt;
        line.append(buffer, static_cast<std::size_t>(got));
        if (const auto end = line.find('\n'); end != std::string::npos) return line.substr(0, end);
    }
    return std::nullopt;
}

// One short line into an empty socket buffer: it fits at once, so the sender never waits.
bool sendLine(int descriptor, const std::string& line) {
    const std::string text = line + "\n";
    ssize_t wrote;
    do {
        wrote = ::send(descriptor, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (wrote < 0 && errno == EINTR);
    return wrote == static_cast<ssize_t>(text.size());
}

// The lock file, opened only when it is a plain file of its own: a folder, a symbolic link (even
// to a file elsewhere) or a special file at that name is refused, never followed or replaced. Read
// access is all a flock needs, so a lock file in a folder that has become read-only still locks.
int openLockFile(const std::filesystem::path& path) {
    const int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    int descriptor = ::open(path.c_str(), flags | O_CREAT, 0600);
    if (descriptor < 0 && (errno == EROFS || errno == EACCES)) descriptor = ::open(path.c_str(), flags);
    if (descriptor < 0) {
        const int error = errno;
        const std::string why = error == ELOOP    ? "it is a symbolic link"
                                : error == EISDIR ? "it is a folder"
                                                  : std::strerror(error);
        throw Error(kDomain, error, "the lock file " + path.string() + " cannot be used (" + why + ")");
    }
    struct stat info {};
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        const bool folder = S_ISDIR(info.st_mode);
        ::close(descriptor);
        throw Error(kDomain, EEXIST,
                    "the lock file " + path.string() + " cannot be used (" +
                        (folder ? "it is a folder" : "it is not a plain file") + ")");
    }
    return descriptor;
}

std::string nameHeldText(const SingleInstance::Paths& paths) {
    return "another program holds the name Brimlark uses to find its running copy (@" + paths.socket.string() + ")";
}

// A listening socket at `paths`, or a brimlark::Error saying why none could be made.
int listenAt(const SingleInstance::Paths& paths) {
    const auto address = socketAddress(paths);
    if (!address) throw Error::fromErrno(ENAMETOOLONG, "no socket at " + paths.socket.string());
    if (!paths.abstractName) {
        // With the lock held, a socket file at that name was left by an instance that ended without
        // removing it. Only a socket of ours is removed; anything else there is left as it is.
        struct stat existing {};
        if (::lstat(paths.socket.c_str(), &existing) == 0) {
            if (!S_ISSOCK(existing.st_mode) || existing.st_uid != ::getuid())
                throw Error(kDomain, EEXIST, "another file has the socket's name " + paths.socket.string());
            ::unlink(paths.socket.c_str());
        }
    }
    const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listening < 0) throw Error::fromErrno(errno, "no socket at " + paths.socket.string());
    // Owner only from the moment it exists.
    const mode_t previousMask = ::umask(0077);
    const int bound = ::bind(listening, reinterpret_cast<const sockaddr*>(&address->address), address->length);
    const int bindError = errno;
    ::umask(previousMask);
    if (bound != 0 || ::listen(listening, kListenBacklog) != 0) {
        const int error = bound != 0 ? bindError : errno;
        ::close(listening);
        // With the lock held no copy of ours has the name: whoever has it is another program.
        if (error == EADDRINUSE && paths.abstractName) throw Error(kDomain, error, nameHeldText(paths));
        throw Error::fromErrno(error, "no socket at " + paths.socket.string());
    }
    return listening;
}

} // namespace

std::string SingleInstance::nameHeldByAnotherUser(const Paths& paths) { return nameHeldText(paths); }

SingleInstance::Paths SingleInstance::pathsFor(const std::filesystem::path& dataFolder) {
    const std::filesystem::path folder = dataFolder.lexically_normal();
    const std::string tag = pathTag(folder.string());
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::filesystem::path socketFolder = isPrivateFolderOfOurs(runtime) ? std::filesystem::path(runtime) : folder;
    const std::filesystem::path socket = socketFolder / ("brimlark-" + tag + ".sock");
    if (socket.string().size() < kSocketPathRoom) return {.lockFile = folder / "instance.lock", .socket = socket};
    // A deep home folder: no file path fits a socket address, so the socket gets an abstract
    // name. Anyone may bind such a name, which is why both sides check the other's user.
    return {.lockFile = folder / "instance.lock",
            .socket = "brimlark-" + std::to_string(::getuid()) + "-" + tag,
            .abstractName = true};
}

SingleInstance::SingleInstance(int lockDescriptor, int listenDescriptor, Paths paths)
    : lockDescriptor_(lockDescriptor), listenDescriptor_(listenDescriptor), paths_(std::move(paths)) {}

SingleInstance::SingleInstance(SingleInstance&& other) noexcept
    : lockDescriptor_(std::exchange(other.lockDescriptor_, -1)),
      listenDescriptor_(std::exchange(other.listenDescriptor_, -1)), paths_(std::move(other.paths_)),
      listenError_(std::move(other.listenError_)) {}

SingleInstance& SingleInstance::operator=(SingleInstance&& other) noexcept {
    if (this != &other) {
        this->~SingleInstance();
        lockDescriptor_ = std::exchange(other.lockDescriptor_, -1);
        listenDescriptor_ = std::exchange(other.listenDescriptor_, -1);
        paths_ = std::move(other.paths_);
        listenError_ = std::move(other.listenError_);
    }
    return *this;
}

SingleInstance::~SingleInstance() {
    if (listenDescriptor_ >= 0) {
        // Still holding the lock here, so the socket file is ours to remove.
        if (!paths_.abstractName) ::unlink(paths_.socket.c_str());
        ::close(listenDescriptor_);
        listenDescriptor_ = -1;
    }
    if (lockDescriptor_ >= 0) {
        ::close(lockDescriptor_);  // lets go of the lock
        lockDescriptor_ = -1;
    }
}

SingleInstance SingleInstance::claim(const Paths& paths) {
    createPrivateFolder(paths.lockFile.parent_path());
    const int lock = openLockFile(paths.lockFile);
    int locked;
    do {
        locked = ::flock(lock, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int error = errno;
        ::close(lock);
        if (error == EWOULDBLOCK) return SingleInstance(-1, -1, paths);
        throw Error(kDomain, error, "the lock file " + paths.lockFile.string() + " cannot be locked (" +
                                        std::strerror(error) + ")");
    }
    SingleInstance claimed(lock, -1, paths);
    try {
        claimed.listenDescriptor_ = listenAt(paths);
    } catch (const Error& error) {
        claimed.listenError_ = error.message();
    }
    return claimed;
}

int SingleInstance::acceptPeer() const {
    if (listenDescriptor_ < 0) return -1;
    while (true) {
        const int peer = ::accept4(listenDescriptor_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (peer < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return -1;  // EAGAIN: nobody waiting
        }
        if (peerIsOurUser(peer)) return peer;
        ::close(peer);
    }
}

SingleInstance::LineState SingleInstance::readAvailable(int peer, std::string& buffer, std::string& line) {
    while (true) {
        char chunk[128];
        const ssize_t got = ::recv(peer, chunk, sizeof chunk, MSG_DONTWAIT);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return LineState::incomplete;
        if (got <= 0) return LineState::broken;
        buffer.append(chunk, static_cast<std::size_t>(got));
        if (const auto end = buffer.find('\n'); end != std::string::npos) {
            if (end > kMaxRequestBytes) return LineState::broken;
            line = buffer.substr(0, end);
            return LineState::complete;
        }
        if (buffer.size() > kMaxRequestBytes) return LineState::broken;
    }
}

void SingleInstance::answer(int peer, const std::string& line) {
    if (peer < 0) return;
    sendLine(peer, line);
    ::close(peer);
}

std::optional<std::string> SingleInstance::ask(const Paths& paths, const std::string& line,
                                               std::chrono::milliseconds timeout, bool* heldByAnotherUser) {
    if (heldByAnotherUser) *heldByAnotherUser = false;
    const auto address = socketAddress(paths);
    if (!address) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (leftUntil(deadline).count() > 0) {
        // Non-blocking: a connect to a frozen copy whose backlog is full fails at once with EAGAIN
        // instead of waiting in the kernel for as long as that copy stays frozen.
        const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (descriptor < 0) return std::nullopt;
        if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address->address), address->length) != 0) {
            const int error = errno;
            ::close(descriptor);
            if (error != ENOENT && error != ECONNREFUSED && error != EAGAIN && error != EINTR && error != EINPROGRESS)
                return std::nullopt;
            std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(kRetryPause, leftUntil(deadline)));
            continue;
        }
        std::optional<std::string> answer;
        if (!peerIsOurUser(descriptor)) {
            if (heldByAnotherUser) *heldByAnotherUser = true;
        } else if (sendLine(descriptor, line)) {
            answer = readLine(descriptor, deadline);
        }
        ::close(descriptor);
        return answer;
    }
    return std::nullopt;
}

} // namespace brimlark::platform
