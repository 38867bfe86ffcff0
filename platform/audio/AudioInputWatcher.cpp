/*
 * Keeps a map of the present inputs and turns the server's source events into added and removed
 * calls. The constructor fills the map, subscribes and then starts the thread, which from there on
 * runs the session's loop and, through its callbacks, is the one touching the map. A new source
 * takes a second query before it is reported; a removal is answered from the map alone.
 */
#include "AudioInputWatcher.h"

#include "PulseSession.h"

#include <atomic>
#include <map>
#include <thread>

namespace brimlark::platform {

struct AudioInputWatcher::Impl {
    Handler handler;
    detail::ServerSession session;
    std::map<std::uint32_t, std::string> inputs;  // by source index; a removal names only the index
    std::atomic<bool> stopping{false};
    std::thread thread;

    Impl(Handler h, std::chrono::milliseconds timeout) : handler(std::move(h)), session(timeout) {}

    // Adds a source that is an input; true when it was new.
    bool remember(const pa_source_info* info) {
        // Monitors never enter the map, so their removal later finds nothing and goes unreported.
        if (!info || info->monitor_of_sink != PA_INVALID_INDEX) return false;
        // An index already known is kept and yields false, so a repeated source is not reported
        // twice.
        return inputs.emplace(info->index, info->name ? info->name : "").second;
    }

    static void onEvent(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index, void* user) {
        auto* self = static_cast<Impl*>(user);
        if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SOURCE) return;
        switch (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) {
        // The query is only started here, since waiting would run the loop from inside its own
        // callback. Dropping the reference does not cancel it; onNewSource gets the reply.
        case PA_SUBSCRIPTION_EVENT_NEW:
            // Whether it is a monitor shows only in its description.
            if (auto* operation = pa_context_get_source_info_by_index(context, index, onNewSource, self))
                pa_operation_unref(operation);
            break;
        case PA_SUBSCRIPTION_EVENT_REMOVE:
            if (auto it = self->inputs.find(index); it != self->inputs.end()) {
                // Copied first, as erase destroys the map's string before the handler runs.
                const std::string id = it->second;
                self->inputs.erase(it);
                self->handler(Change::removed, id);
            }
            break;
        default:
            break;  // volume and port changes
        }
    }

    static void onNewSource(pa_context*, const pa_source_info* info, int last, void* user) {
        auto* self = static_cast<Impl*>(user);
        if (last || !self->remember(info)) return;
        self->handler(Change::added, self->inputs.at(info->index));
    }

    void run() {
        while (!stopping) {
            if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(session.context()))) return;
            if (pa_mainloop_iterate(session.loop(), 1, nullptr) < 0) return;
        }
    }
};

AudioInputWatcher::AudioInputWatcher(Handler handler, std::chrono::milliseconds timeout)
    : impl_(std::make_unique<Impl>(std::move(handler), timeout)) {
    auto& session = impl_->session;
    session.await(pa_context_get_source_info_list(
        session.context(),
        [](pa_context*, const pa_source_info* info, int last, void* user) {
            if (!last) static_cast<Impl*>(user)->remember(info);
        },
        impl_.get()));
    pa_context_set_subscribe_callback(session.context(), Impl::onEvent, impl_.get());
    session.await(pa_context_subscribe(session.context(), PA_SUBSCRIPTION_MASK_SOURCE, nullptr, nullptr));
    impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });  // joined before impl_ goes
}

AudioInputWatcher::~AudioInputWatcher() {
    // Set before the wakeup: the other way round, the loop could wake, still read false and block
    // again.
    impl_->stopping = true;
    pa_mainloop_wakeup(impl_->session.loop());
    if (impl_->thread.joinable()) impl_->thread.join();
}

} // namespace brimlark::platform
