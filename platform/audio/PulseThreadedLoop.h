#pragma once
// What the capture and playback streams share of running libpulse on its threaded main loop:
// waiting for the server with a deadline, and closing down in the one safe order. Inside
// platform/audio only.

#include <pulse/pulseaudio.h>

#include <chrono>
#include <thread>

namespace brimlark::platform::detail {

// Waits, the loop lock held, until `ready` or `failed` says so or `timeout` has passed; true when
// ready. The threaded loop has no timed wait, so the lock is given up for short naps in between.
template <class Ready, class Failed>
bool waitLocked(pa_threaded_mainloop* loop, std::chrono::milliseconds timeout, Ready ready, Failed failed) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!ready()) {
        if (failed() || std::chrono::steady_clock::now() > deadline) return false;
        pa_threaded_mainloop_unlock(loop);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        pa_threaded_mainloop_lock(loop);
    }
    return true;
}

// Ends the stream (may be null) with its callbacks cleared first, so none runs while it goes.
// The loop lock is held; safe inside the stream's own callbacks (libpulse holds a reference then).
inline void closeStream(pa_stream*& stream) {
    if (!stream) return;
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    stream = nullptr;
}

// Ends the connection (may be null) with its callbacks cleared first, so none runs while it goes.
// The loop lock is held; safe inside the context's own state callback (libpulse holds a reference
// then), which is where a connection whose server went away is let go.
inline void closeContext(pa_context*& context) {
    if (!context) return;
    pa_context_set_subscribe_callback(context, nullptr, nullptr);
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
    context = nullptr;
}

// Ends the stream and the connection (either may be null) with their callbacks cleared first, so
// none runs while they go, then stops and frees the loop. `whileLocked` runs first, under the lock.
template <class WhileLocked>
void closeLoop(pa_threaded_mainloop*& loop, pa_context*& context, pa_stream*& stream, WhileLocked whileLocked) {
    if (!loop) return;
    pa_threaded_mainloop_lock(loop);
    whileLocked();
    closeStream(stream);
    closeContext(context);
    pa_threaded_mainloop_unlock(loop);
    pa_threaded_mainloop_stop(loop);
    pa_threaded_mainloop_free(loop);
    loop = nullptr;
}

} // namespace brimlark::platform::detail
