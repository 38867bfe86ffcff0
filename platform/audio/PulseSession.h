/*
 * Makes PulseAudio's asynchronous calls read as blocking ones. The constructor connects and runs
 * the loop until the context is ready; a caller then starts an operation on context() and passes
 * it to await(), which runs the same loop until the operation is no longer running. No thread is
 * made here, so callbacks run on whichever thread is driving the loop. Failures come out as the
 * error that unavailable() builds.
 */
#pragma once
// One conversation with the sound server on a private main loop. Setting up and
// each awaited operation are bounded by a deadline, so a missing or stuck server
// gives an error, never a hang. Inside platform/audio only.

#include "AudioDevices.h"
#include "platform/foundation/Error.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <memory>
#include <string>

namespace brimlark::platform::detail {

class ServerSession {
    using Clock = std::chrono::steady_clock;

public:
    // The deadline is set once and covers connecting and later awaits together: with 5 seconds, 2
    // spent connecting leave 3. Once it has passed, await() throws for an operation still running,
    // but loop() can still be iterated directly.
    explicit ServerSession(std::chrono::milliseconds timeout)
        : deadline_(Clock::now() + timeout), loop_(pa_mainloop_new(), pa_mainloop_free) {
        if (!loop_) throw unavailable("could not create a PulseAudio main loop");
        context_.reset(pa_context_new(pa_mainloop_get_api(loop_.get()), "brimlark-recorder"));
        if (!context_) throw unavailable("could not create a PulseAudio context");
        // Without autospawn, a missing server is reported as an error instead of being started.
        if (pa_context_connect(context_.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            throw unavailable(pa_strerror(pa_context_errno(context_.get())));
        runUntil([this] {
            const pa_context_state_t state = pa_context_get_state(context_.get());
            if (!PA_CONTEXT_IS_GOOD(state)) throw unavailable(pa_strerror(pa_context_errno(context_.get())));
            return state == PA_CONTEXT_READY;
        });
    }

    ~ServerSession() {
        if (context_) pa_context_disconnect(context_.get());
    }

    pa_context* context() { return context_.get(); }
    pa_mainloop* loop() { return loop_.get(); }

    // Waits for an operation started on the context; takes ownership of it.
    void await(pa_operation* operation) {
        if (!operation) throw unavailable(pa_strerror(pa_context_errno(context_.get())));
        std::unique_ptr<pa_operation, decltype(&pa_operation_unref)> owner(operation, pa_operation_unref);
        runUntil([&] {
            if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_.get())))
                throw unavailable(pa_strerror(pa_context_errno(context_.get())));
            // A cancelled operation ends the wait just as a finished one does.
            return pa_operation_get_state(operation) != PA_OPERATION_RUNNING;
        });
    }

    static Error unavailable(const std::string& reason) {
        return Error(kAudioErrorDomain, audioServerUnavailable,
                     "The sound server (PulseAudio) is not reachable: " + reason +
                         ". Start PulseAudio or PipeWire's PulseAudio service and try again.");
    }

private:
    template <typename Done>
    void runUntil(Done done) {
        while (!done()) {
            // Recomputed on each pass, so unrelated traffic that wakes the loop cannot stretch the
            // wait past the deadline.
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline_ - Clock::now());
            if (left.count() <= 0) throw unavailable("it did not answer in time");
            if (pa_mainloop_prepare(loop_.get(), static_cast<int>(left.count())) < 0 ||
                pa_mainloop_poll(loop_.get()) < 0 || pa_mainloop_dispatch(loop_.get()) < 0)
                throw unavailable("its connection broke");
        }
    }

    Clock::time_point deadline_;
    // Declared before the context so that it is freed after it: the context works through this
    // loop's API.
    std::unique_ptr<pa_mainloop, decltype(&pa_mainloop_free)> loop_{nullptr, pa_mainloop_free};
    std::unique_ptr<pa_context, decltype(&pa_context_unref)> context_{nullptr, pa_context_unref};

public:
    ServerSession(const ServerSession&) = delete;
    ServerSession& operator=(const ServerSession&) = delete;
};


} // namespace brimlark::platform::detail
