#include "SingleInstance.h"

#include "platform/foundation/Error.h"

#include <cerrno>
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

// How long the running side waits for a connected peer's line: the peer writes it at once.
constexpr int kRequestReadMs = 500;
// Between tries while the running side is not listening yet.
constexpr auto kRetryPause = std::chrono::milliseconds(50);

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
        throw Error::fromErrno(errno, "Could not create the folder " + folder.string());
}

std::optional<sockaddr_un> socketAddress(const std::filesystem::path& socket) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = socket.string();
    if (text.empty() || text.size() >= sizeof address.sun_path) return std::nullopt;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

// Reads up to a line break within `deadlineMs`; none when the peer sends no whole line in time.
std::optional<std::string> readLine(int descriptor, int deadlineMs) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
    while (line.size() <= SingleInstance::kMaxRequestBytes) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd waiting{.fd = descriptor, .events = POLLIN, .revents = 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        char buffer[128];
        const ssize_t got = ::recv(descriptor, buffer, sizeof buffer, 0);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) return std::nullopt;
        line.append(buffer, static_cast<std::size_t>(got));
        if (const auto end = line.find('\n'); end != std::string::npos) return line.substr(0, end);
    }
    return std::nullopt;
}

bool sendAll(int descriptor, const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t wrote = ::send(descriptor, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        sent += static_cast<std::size_t>(wrote);
    }
    return true;
}

} // namespace

SingleInstance::Paths SingleInstance::pathsFor(const std::filesystem::path& dataFolder) {
    const std::filesystem::path folder = dataFolder.lexically_normal();
    const std::string name = "brimlark-" + pathTag(folder.string()) + ".sock";
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::filesystem::path socketFolder = isPrivateFolderOfOurs(runtime) ? std::filesystem::path(runtime) : folder;
    return {.lockFile = folder / "instance.lock", .socket = socketFolder / name};
}

SingleInstance::SingleInstance(int lockDescriptor, int listenDescriptor, std::filesystem::path socket)
    : lockDescriptor_(lockDescriptor), listenDescriptor_(listenDescriptor), socket_(std::move(socket)) {}

SingleInstance::SingleInstance(SingleInstance&& other) noexcept
    : lockDescriptor_(std::exchange(other.lockDescriptor_, -1)),
      listenDescriptor_(std::exchange(other.listenDescriptor_, -1)), socket_(std::move(other.socket_)) {}

SingleInstance& SingleInstance::operator=(SingleInstance&& other) noexcept {
    if (this != &other) {
        this->~SingleInstance();
        lockDescriptor_ = std::exchange(other.lockDescriptor_, -1);
        listenDescriptor_ = std::exchange(other.listenDescriptor_, -1);
        socket_ = std::move(other.socket_);
    }
    return *this;
}

SingleInstance::~SingleInstance() {
    if (listenDescriptor_ >= 0) {
        // Still holding the lock here, so the socket file is ours to remove.
        ::unlink(socket_.c_str());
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
    const int lock = ::open(paths.lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0) throw Error::fromErrno(errno, "Could not open " + paths.lockFile.string());
    int locked;
    do {
        locked = ::flock(lock, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int error = errno;
        ::close(lock);
        if (error == EWOULDBLOCK) return SingleInstance(-1, -1, paths.socket);
        throw Error::fromErrno(error, "Could not lock " + paths.lockFile.string());
    }
    SingleInstance claimed(lock, -1, paths.socket);

    const auto address = socketAddress(paths.socket);
    if (!address) throw Error::fromErrno(ENAMETOOLONG, "Could not listen at " + paths.socket.string());
    // With the lock held, a socket file at that name was left by an instance that ended without
    // removing it. Only a socket of ours is removed; anything else there is an error to report.
    struct stat existing {};
    if (::lstat(paths.socket.c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode) || existing.st_uid != ::getuid())
            throw Error::fromErrno(EEXIST, "Could not listen at " + paths.socket.string() + ": another file has that name");
        ::unlink(paths.socket.c_str());
    }
    const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listening < 0) throw Error::fromErrno(errno, "Could not listen at " + paths.socket.string());
    // Owner only from the moment it exists.
    const mode_t previousMask = ::umask(0077);
    const int bound = ::bind(listening, reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
    const int bindError = errno;
    ::umask(previousMask);
    if (bound != 0 || ::listen(listening, 8) != 0) {
        const int error = bound != 0 ? bindError : errno;
        ::close(listening);
        throw Error::fromErrno(error, "Could not listen at " + paths.socket.string());
    }
    claimed.listenDescriptor_ = listening;
    return claimed;
}

std::optional<SingleInstance::Request> SingleInstance::acceptRequest() const {
    if (listenDescriptor_ < 0) return std::nullopt;
    while (true) {
        const int peer = ::accept4(listenDescriptor_, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return std::nullopt;  // EAGAIN: nobody waiting
        }
        ucred credentials{};
        socklen_t size = sizeof credentials;
        const bool sameUser = ::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
                              credentials.uid == ::getuid();
        const auto line = sameUser ? readLine(peer, kRequestReadMs) : std::nullopt;
        if (!line) {
            ::close(peer);
            continue;
        }
        return Request{.line = *line, .descriptor = peer};
    }
}

void SingleInstance::reply(Request& request, const std::string& line) {
    if (request.descriptor < 0) return;
    sendAll(request.descriptor, line + "\n");
    ::close(request.descriptor);
    request.descriptor = -1;
}

std::optional<std::string> SingleInstance::ask(const std::filesystem::path& socket, const std::string& line,
                                               std::chrono::milliseconds timeout) {
    const auto address = socketAddress(socket);
    if (!address) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (descriptor < 0) return std::nullopt;
        if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
            const int error = errno;
            ::close(descriptor);
            if (error != ENOENT && error != ECONNREFUSED && error != EAGAIN && error != EINTR) return std::nullopt;
            std::this_thread::sleep_for(kRetryPause);
            continue;
        }
        std::optional<std::string> answer;
        if (sendAll(descriptor, line + "\n")) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            answer = readLine(descriptor, static_cast<int>(std::max<std::int64_t>(left.count(), 1)));
        }
        ::close(descriptor);
        return answer;
    }
    return std::nullopt;
}

} // namespace brimlark::platform
