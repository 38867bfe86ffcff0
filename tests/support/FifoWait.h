#pragma once
// For tests that hand a FIFO to code that must refuse it at once: the call runs on a thread
// of its own, and a call still waiting for the FIFO's writer after a generous limit is let go
// by opening the other end, so that a regression fails the test instead of hanging it.
//
//     EXPECT_TRUE(returnsWithoutWaitingOn(fifo, [&] { code = mediaCode([&] { probeMovie(fifo); }); }));

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>

namespace brimlark::testing {

// True when `call` returned within `limit`; false when it was still held by the FIFO at
// `fifo` and had to be let go (as often as it opened it again). An exception of `call` is rethrown.
inline bool returnsWithoutWaitingOn(const std::filesystem::path& fifo, const std::function<void()>& call,
                                    std::chrono::seconds limit = std::chrono::seconds(60)) {
    auto running = std::async(std::launch::async, call);
    const bool returned = running.wait_for(limit) == std::future_status::ready;
    // Each open of the other end lets one waiting reader go (it then reads the end of the data).
    while (running.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
        ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    running.get();
    return returned;
}

} // namespace brimlark::testing
