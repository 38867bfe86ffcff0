#pragma once
// Deadlines for talking to the X server. A server that stops answering (frozen,
// stopped, swapped out) must not hold up a query or a stop for longer than
// this: the caller gets an error and goes on, whatever the server does later.

#include "ShareableContent.h"

#include "platform/foundation/Error.h"

#include <chrono>
#include <future>
#include <memory>
#include <thread>

struct xcb_connection_t;

namespace brimlark::platform {

// How long one conversation with the X server (a connection and its round trips) may take.
inline constexpr std::chrono::milliseconds kXServerDeadline{5000};

Error xServerTimedOut();

// Runs `work`, which opens its own X connection and owns everything it uses,
// on a thread of its own and returns its result or rethrows its error. When it
// has not finished by `deadline`, throws xServerTimedOut() and leaves the
// thread to end whenever the server answers.
template <class Work>
auto withXDeadline(Work work, std::chrono::milliseconds deadline = kXServerDeadline) -> decltype(work()) {
    using Result = decltype(work());
    auto task = std::make_shared<std::packaged_task<Result()>>(std::move(work));
    std::future<Result> result = task->get_future();
    std::thread([task] { (*task)(); }).detach();
    if (result.wait_for(deadline) != std::future_status::ready) throw xServerTimedOut();
    return result.get();
}

// One round trip on a connection that is shared with other work: waits for the
// reply to request `sequence` (already sent) until `deadline`. Returns the
// reply (free it with std::free) or nullptr for an X error, a broken
// connection or a server that did not answer in time (then `timedOut` is set).
void* waitForXReply(xcb_connection_t* connection, unsigned int sequence, std::chrono::milliseconds deadline,
                    bool* timedOut = nullptr);

} // namespace brimlark::platform
