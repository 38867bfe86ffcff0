/*
 * Turns inotify events on one folder into handler calls for names made of a prefix and digits. The
 * constructor adds the watch before it starts the thread, so a node that appears in between waits
 * in the inotify queue. run() then sleeps in poll on two descriptors: that queue, and an eventfd
 * which the destructor writes to end the loop. Impl owns both descriptors and closes them only
 * once the thread has been joined.
 */
#include "DeviceNodeWatcher.h"

#include "platform/foundation/Error.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

namespace brimlark::platform {

struct DeviceNodeWatcher::Impl {
    Handler handler;
    std::filesystem::path folder;
    std::string prefix;
    int notify = -1;
    int stop = -1;
    std::thread thread;

    // Also runs when the constructor throws halfway, as impl_ is already built by then; -1 marks a
    // descriptor that was not opened yet.
    ~Impl() {
        if (notify >= 0) ::close(notify);
        if (stop >= 0) ::close(stop);
    }

    void run() {
        alignas(inotify_event) char buffer[4096];
        pollfd fds[2] = {{notify, POLLIN, 0}, {stop, POLLIN, 0}};
        while (true) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents) return;
            const ssize_t n = ::read(notify, buffer, sizeof buffer);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) return;
            for (ssize_t offset = 0; offset < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                // Records vary in length: event->len counts the padded name after the header, so a
                // 16-byte header with len 16 advances by 32. Stepping before the filters keeps a
                // skipped event from being read again forever.
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (event->len == 0 || (event->mask & IN_ISDIR)) continue;
                const std::string name(event->name);
                if (!isDeviceNodeName(name, prefix)) continue;
                const bool added = event->mask & (IN_CREATE | IN_MOVED_TO);
                handler(added ? Change::added : Change::removed, folder / name);
            }
        }
    }
};

DeviceNodeWatcher::DeviceNodeWatcher(Handler handler, std::filesystem::path folder, std::string prefix)
    : impl_(std::make_unique<Impl>()) {
    impl_->handler = std::move(handler);
    impl_->folder = std::move(folder);
    impl_->prefix = std::move(prefix);
    impl_->notify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (impl_->notify < 0) throw Error::fromErrno(errno, "Could not watch for cameras");
    if (::inotify_add_watch(impl_->notify, impl_->folder.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM) < 0)
        throw Error::fromErrno(errno, "Could not watch " + impl_->folder.string() + " for cameras");
    impl_->stop = ::eventfd(0, EFD_CLOEXEC);
    if (impl_->stop < 0) throw Error::fromErrno(errno, "Could not watch for cameras");
    impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });  // joined before impl_ goes
}

DeviceNodeWatcher::~DeviceNodeWatcher() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(impl_->stop, &one, sizeof one);
    if (impl_->thread.joinable()) impl_->thread.join();
}

bool DeviceNodeWatcher::isDeviceNodeName(const std::string& name, const std::string& prefix) {
    // The size check refuses the bare prefix, for which all_of would see no characters and return
    // true.
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](unsigned char c) { return c >= '0' && c <= '9'; });
}

} // namespace brimlark::platform
