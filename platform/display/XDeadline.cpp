/*
 * Waits for one X reply by alternating a non-blocking look at the connection with a poll() on its
 * socket, bounded by the steady clock, and builds the time-out error.
 */
#include "XDeadline.h"

#include <cstdlib>
#include <poll.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

namespace brimlark::platform {

Error xServerTimedOut() {
    return Error(kDisplayErrorDomain, 3,
                 "The X server did not answer in time. Screen recording needs a responsive X11 session.");
}

void* waitForXReply(xcb_connection_t* connection, unsigned int sequence, std::chrono::milliseconds deadline,
                    bool* timedOut) {
    if (timedOut) *timedOut = false;
    // A request still in xcb's output buffer would never be answered, and the wait would run to
    // its deadline.
    xcb_flush(connection);
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        // Reads what the socket holds without blocking; 1 once the answer (or an error) is in.
        if (xcb_poll_for_reply(connection, sequence, &reply, &error)) {
            std::free(error);
            return reply;
        }
        if (xcb_connection_has_error(connection)) return nullptr;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        // Whole milliseconds only: a remainder under 1 ms counts as timed out. poll() never gets a
        // negative timeout, which would wait without end.
        if (left.count() <= 0) {
            if (timedOut) *timedOut = true;
            return nullptr;
        }
        pollfd socket{xcb_get_file_descriptor(connection), POLLIN, 0};
        ::poll(&socket, 1, static_cast<int>(left.count()));
    }
}

} // namespace brimlark::platform
