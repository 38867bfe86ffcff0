#pragma once
// A microphone the test feeds: a pipe source of the test environment's sound server,
// written in bursts of a given length, each sent when its last sample is due, as
// Bluetooth, USB and network microphones deliver. Inside scripts/test-env.sh only.

#include "support/SoundServerFixtures.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace brimlark::testing {

// A thread of the test's that runs `step` until it is stopped, and is stopped when it goes.
class Worker {
public:
    template <class Step>
    explicit Worker(Step step) : thread_([this, step] { step(stopping_); }) {}
    ~Worker() {
        stopping_ = true;
        thread_.join();
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

private:
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// The source `name` (48 kHz stereo), fed through the fifo `fifo` with `soundAt(t)`: the sample
// due `t` s after `origin`, in bursts of `burst` from `origin` on.
class PipeMicrophone {
public:
    using Sound = std::function<float(double)>;

    PipeMicrophone(const std::string& name, const std::string& fifo, std::chrono::steady_clock::time_point origin,
                   std::chrono::milliseconds burst, Sound soundAt)
        : module_({"module-pipe-source", "source_name=" + name, "file=" + fifo, "format=float32le", "rate=48000",
                   "channels=2"}),
          worker_([this, fifo, origin, burst, soundAt](std::atomic<bool>& stop) {
              constexpr int kRate = 48000;
              const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
              if (fd < 0) return;
              // Room for a whole burst, so the server takes it at once, as from a device: a pipe of
              // 64 KiB holds a sixth of a second and would hand a second's burst on as it drains.
              ::fcntl(fd, F_SETPIPE_SZ, 1 << 20);
              std::int64_t sent = 0;
              for (auto next = origin + burst; !stop; next += burst) {
                  std::this_thread::sleep_until(next);
                  std::this_thread::sleep_for(std::chrono::milliseconds(lateBy_.exchange(0)));
                  const auto due = static_cast<std::int64_t>(std::chrono::duration<double>(next - origin).count() * kRate);
                  std::vector<float> samples(static_cast<size_t>(due - sent) * 2);
                  for (std::int64_t i = sent; i < due; ++i)
                      samples[static_cast<size_t>(i - sent) * 2] = samples[static_cast<size_t>(i - sent) * 2 + 1] =
                          soundAt(double(i) / kRate);
                  const auto* bytes = reinterpret_cast<const char*>(samples.data());
                  const size_t size = samples.size() * sizeof(float);
                  for (size_t done = 0; done < size;) {
                      const ssize_t n = ::write(fd, bytes + done, size - done);
                      if (n > 0) done += static_cast<size_t>(n);
                      pollfd writable{fd, POLLOUT, 0};
                      if (n <= 0 && (errno != EAGAIN || ::poll(&writable, 1, 1000) != 1)) break;
                  }
                  sent = due;
              }
              ::close(fd);
          }) {}
    bool ready() const { return !module_.index().empty(); }

    // The next burst comes `late` after its last sample was due, as a device's first after it
    // is opened may; the ones after it come in time again.
    void sendNextBurstLate(std::chrono::milliseconds late) { lateBy_ = late.count(); }

private:
    std::atomic<std::int64_t> lateBy_{0};
    Module module_;
    Worker worker_;
};

} // namespace brimlark::testing
