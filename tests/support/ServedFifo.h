#pragma once
// A FIFO that serves the same bytes to every reader that opens it, once the test lets it: a
// file whose reader waits in its open until then, as on a slow or stuck disk. A reader that
// stops early is no failure of the test's (SIGPIPE is ignored for the process).
//
//     ServedFifo held(model / "en-us/mdef", fileBytes(installed / "en-us/mdef"));
//     … the reader now waits in its open …
//     held.serve();                  // from here on every open is answered
//     … held.stop() or the end of scope ends the serving

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

namespace brimlark::testing {

class ServedFifo {
public:
    ServedFifo(std::filesystem::path path, std::string bytes) : path_(std::move(path)), bytes_(std::move(bytes)) {
        if (::mkfifo(path_.c_str(), 0600) != 0) throw std::system_error(errno, std::generic_category(), "mkfifo");
        std::signal(SIGPIPE, SIG_IGN);
    }
    ~ServedFifo() { stop(); }
    ServedFifo(const ServedFifo&) = delete;
    ServedFifo& operator=(const ServedFifo&) = delete;

    // Answers every open from now on, as often as the FIFO is opened.
    void serve() {
        if (server_.joinable()) return;
        server_ = std::thread([this] {
            for (;;) {
                const int fifo = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
                if (fifo < 0 || stopping_) {
                    if (fifo >= 0) ::close(fifo);
                    ended_ = true;
                    return;
                }
                (void)!::write(fifo, bytes_.data(), bytes_.size());
                ::close(fifo);
            }
        });
    }

    void stop() {
        stopping_ = true;
        if (!server_.joinable()) return;
        // The server is waiting in its open, writing, or about to open again: a reader's open and
        // close ends the wait or the write (with EPIPE), and is repeated until the server has
        // seen the stop.
        while (!ended_) {
            const int unblock = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (unblock >= 0) ::close(unblock);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        server_.join();
    }

private:
    std::filesystem::path path_;
    std::string bytes_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> ended_{false};
    std::thread server_;
};

} // namespace brimlark::testing
