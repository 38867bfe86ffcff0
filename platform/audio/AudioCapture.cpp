#include "AudioCapture.h"

#include "AudioDevices.h"
#include "PulseThreadedLoop.h"
#include "SampleClock.h"
#include "platform/foundation/Continuation.h"
#include "platform/foundation/Time.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

namespace brimlark::platform {

namespace {

// How long connecting to the server and starting the stream may take.
constexpr auto kConnectTimeout = std::chrono::seconds(5);
// How often a server that went away is asked for again: a restarted one is
// recorded again within this of answering; a failed try costs one connect().
constexpr auto kReconnectInterval = std::chrono::milliseconds(250);
// A stream's first second is looked at again this often while nothing comes, so a
// source that sends seconds at once is anchored when the second is over.
constexpr pa_usec_t kBurstCheckMicroseconds = 25000;
// Fragment size asked of the server: 10 ms of audio per buffer keeps levels
// lively and the latency (and so the time-stamp uncertainty) small.
constexpr int kFragmentMilliseconds = 10;

Error audioError(const std::string& message, int paError = 0) {
    if (paError == 0) return Error(kAudioErrorDomain, 1, message);
    return Error(kAudioErrorDomain, paError, message + ": " + pa_strerror(paError) + ".");
}

} // namespace

struct AudioCapture::Impl {
    AudioCaptureOptions options;
    BufferHandler onBuffer;
    StopHandler onStop;
    ResumeHandler onResume;
    ArrivalHandler onArrival;
    pa_threaded_mainloop* loop = nullptr;
    // Everything below is guarded by the loop lock.
    pa_context* context = nullptr;  // none while the server is away
    pa_time_event* reconnectTimer = nullptr;
    pa_stream* stream = nullptr;    // the stream delivering buffers
    std::string device;             // the source it records
    pa_stream* incoming = nullptr;  // connecting, to take its place (or to end a loss)
    SampleClock clock{48000};       // stamps the deliveries of `timedStream`
    pa_stream* timedStream = nullptr;
    pa_time_event* burstTimer = nullptr;  // ends the first burst of a stream when nothing follows
    std::string incomingDevice;
    bool running = false;
    // The stream ended with nothing in its place yet: since when, and whether
    // that was reported (it is once no successor could connect at once).
    std::optional<std::int64_t> lostAt;
    bool lossReported = false;
    // Which source to record is asked of the server one question at a time; a
    // change that comes meanwhile asks again once the answer is in.
    enum class Lookup { byName, defaults };
    bool resolving = false;
    bool resolveAgain = false;
    Lookup lookup = Lookup::byName;
    std::string candidate;
    // A server that came back may not have a named source by that name (a
    // device named anew, or found later): its default input stands in until
    // something is recorded again, and the named one, when it appears, takes
    // over as a new default would.
    bool mayStandIn = false;

    bool followsDefault() const {
        return options.source == kSystemAudioSource || options.source == kDefaultMicrophoneSource;
    }

    std::string describeSource() const {
        if (options.source == kSystemAudioSource) return "system audio";
        if (options.source == kDefaultMicrophoneSource) return "the default microphone";
        return "the audio source \"" + options.source + "\"";
    }

    pa_context* newContext() {
        pa_context* c = pa_context_new(pa_threaded_mainloop_get_api(loop), "Brimlark recorder");
        if (!c) return nullptr;
        pa_context_set_state_callback(c, &Impl::contextState, this);
        pa_context_set_subscribe_callback(c, &Impl::serverEvent, this);
        return c;
    }

    // Subscribed before a stream connects, so no change of the defaults goes unseen.
    void subscribe() {
        if (auto* operation = pa_context_subscribe(
                context, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SOURCE),
                nullptr, nullptr))
            pa_operation_unref(operation);
    }

    static void contextState(pa_context* c, void* self) {
        auto* d = static_cast<Impl*>(self);
        const auto state = pa_context_get_state(c);
        // The first connection is waited for by start; once running, a connection
        // that is ready is one made again after the server went away.
        if (d->running && c == d->context) {
            if (state == PA_CONTEXT_READY) d->reconnected();
            else if (!PA_CONTEXT_IS_GOOD(state)) d->connectionEnded();
        }
        pa_threaded_mainloop_signal(d->loop, 0);
    }

    // The server went away (restarted, crashed) or could not be reached again:
    // every stream went with the connection, and nothing can take the source's
    // place until a server answers. Asked again every kReconnectInterval.
    void connectionEnded() {
        detail::closeStream(stream);
        detail::closeStream(incoming);
        device.clear();
        incomingDevice.clear();
        resolving = resolveAgain = false;  // the questions went with the connection
        candidate.clear();
        detail::closeContext(context);
        if (!lostAt) lostAt = monotonicNanoseconds();
        reportLoss();
        scheduleReconnect();
    }

    void scheduleReconnect() {
        timeval when{};
        pa_gettimeofday(&when);
        pa_timeval_add(&when, std::chrono::duration_cast<std::chrono::microseconds>(kReconnectInterval).count());
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
        if (reconnectTimer) api->time_restart(reconnectTimer, &when);
        else reconnectTimer = api->time_new(api, &when, &Impl::reconnectDue, this);
    }

    static void reconnectDue(pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
        auto* d = static_cast<Impl*>(self);
        if (!d->running || d->context) return;
        // A server that is not there yet fails the connection (at once, or in
        // contextState), and the next try is scheduled.
        d->context = d->newContext();
        if (!d->context) return d->scheduleReconnect();
        if (pa_context_connect(d->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 && d->context) {
            detail::closeContext(d->context);
            d->scheduleReconnect();
        }
    }

    void reconnected() {
        subscribe();
        mayStandIn = !followsDefault();
        follow();
    }

    static void streamState(pa_stream* s, void* self) {
        auto* d = static_cast<Impl*>(self);
        const auto state = pa_stream_get_state(s);
        if (d->running) {
            if (state == PA_STREAM_READY && s == d->incoming)
                d->takeIncoming();
            else if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && s == d->stream)
                d->streamEnded();
            else if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && s == d->incoming)
                d->incomingFailed();
        }
        pa_threaded_mainloop_signal(d->loop, 0);
    }

    // The source went away (a device unplugged, a module unloaded). The server
    // never moves our streams (see connect), so we choose what comes next.
    void streamEnded() {
        detail::closeStream(stream);
        lostAt = monotonicNanoseconds();
        lossReported = false;
        if (!incoming) follow();  // a new default may be there already
    }

    void incomingFailed() {
        detail::closeStream(incoming);
        incomingDevice.clear();
        if (!stream) reportLoss();
    }

    void reportLoss() {
        if (!lostAt || lossReported) return;
        lossReported = true;
        if (onStop) onStop({describeSource(), *lostAt, std::nullopt});
    }

    void takeIncoming() {
        detail::closeStream(stream);  // the device we follow away from, if it is still there
        stream = std::exchange(incoming, nullptr);
        timedStream = nullptr;  // its first delivery anchors anew, whatever its address
        device = std::exchange(incomingDevice, {});
        mayStandIn = false;
        const auto since = std::exchange(lostAt, std::nullopt);
        if (std::exchange(lossReported, false) && since && onResume)
            onResume({describeSource(), *since, monotonicNanoseconds()});
    }

    // Subscribed events: the default sink or source changed (a server change),
    // or a source appeared (a microphone or a sink's monitor came back).
    static void serverEvent(pa_context*, pa_subscription_event_type_t type, std::uint32_t, void* self) {
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SERVER ||
            (facility == PA_SUBSCRIPTION_EVENT_SOURCE && kind == PA_SUBSCRIPTION_EVENT_NEW))
            static_cast<Impl*>(self)->follow();
    }

    // Asks the server which source should be recorded now, then records it.
    void follow() {
        if (!running || !context || pa_context_get_state(context) != PA_CONTEXT_READY) return;
        if (resolving) {
            resolveAgain = true;
            return;
        }
        resolving = true;
        candidate.clear();
        ask(followsDefault() ? Lookup::defaults : Lookup::byName);
    }

    void ask(Lookup how) {
        lookup = how;
        pa_operation* operation = nullptr;
        if (how == Lookup::defaults)
            operation = pa_context_get_server_info(context, &Impl::serverInfo, this);
        else
            operation = pa_context_get_source_info_by_name(context, options.source.c_str(), &Impl::sourceInfo, this);
        if (operation) pa_operation_unref(operation);
        else resolved();
    }

    static void serverInfo(pa_context* c, const pa_server_info* info, void* self) {
        auto* d = static_cast<Impl*>(self);
        pa_operation* operation = nullptr;
        if (info && d->options.source == kSystemAudioSource && info->default_sink_name)
            operation = pa_context_get_sink_info_by_name(c, info->default_sink_name, &Impl::sinkInfo, d);
        else if (info && info->default_source_name)
            operation = pa_context_get_source_info_by_name(c, info->default_source_name, &Impl::sourceInfo, d);
        if (operation) pa_operation_unref(operation);
        else d->resolved();
    }

    static void sinkInfo(pa_context*, const pa_sink_info* info, int last, void* self) {
        auto* d = static_cast<Impl*>(self);
        if (!last && info && info->monitor_source_name) d->candidate = info->monitor_source_name;
        if (last) d->resolved();  // the end of the answer, or an error: no such sink
    }

    static void sourceInfo(pa_context*, const pa_source_info* info, int last, void* self) {
        auto* d = static_cast<Impl*>(self);
        // A default microphone never turns into an output's monitor (which the
        // server makes the default source when no input is left): that would
        // record the system audio a second time.
        const bool monitorAsMicrophone =
            info && d->lookup == Lookup::defaults && info->monitor_of_sink != PA_INVALID_INDEX;
        if (!last && info && info->name && !monitorAsMicrophone) d->candidate = info->name;
        if (last) d->resolved();
    }

    void resolved() {
        if (candidate.empty() && lookup == Lookup::byName && mayStandIn) {
            ask(Lookup::defaults);  // the named source is not on the server that came back
            return;
        }
        resolving = false;
        if (std::exchange(resolveAgain, false)) {
            follow();
            return;
        }
        const std::string name = std::exchange(candidate, {});
        if (name.empty()) {
            if (!stream && !incoming) reportLoss();  // nothing to record from, for now
            return;
        }
        if (stream && name == device) {
            detail::closeStream(incoming);  // the default went back before the switch was done
            incomingDevice.clear();
            return;
        }
        if (incoming && name == incomingDevice) return;
        detail::closeStream(incoming);
        incomingDevice = name;
        incoming = connect(name.c_str());
        if (!incoming) incomingFailed();
    }

    // A stream on `source`, connecting; null when it cannot even be asked for.
    pa_stream* connect(const char* source) {
        pa_sample_spec spec{};
        spec.format = PA_SAMPLE_FLOAT32NE;
        spec.rate = static_cast<std::uint32_t>(options.sampleRate);
        spec.channels = static_cast<std::uint8_t>(options.channels);
        pa_channel_map map;
        pa_channel_map_init_auto(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
        pa_stream* s = pa_stream_new(context, options.streamName.c_str(), &spec, &map);
        if (!s) return nullptr;
        pa_stream_set_state_callback(s, &Impl::streamState, this);
        pa_stream_set_read_callback(s, &Impl::streamRead, this);
        pa_buffer_attr attr;
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
        attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragmentMilliseconds * 1000, &spec));
        // The server never moves our streams: it would move a monitor whose sink
        // was removed to the default source (the microphone, recorded twice in
        // the mix). We follow the defaults ourselves (follow) instead.
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                                          PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(s, source, &attr, flags) < 0) detail::closeStream(s);
        return s;
    }

    static void streamRead(pa_stream* s, size_t, void* self) {
        auto* d = static_cast<Impl*>(self);
        const size_t frameBytes = static_cast<size_t>(d->options.channels) * sizeof(float);
        // Everything readable now is one delivery: its last sample is the freshest there is.
        std::vector<AudioBuffer> delivery;
        std::int64_t arrival = 0;
        while (pa_stream_readable_size(s) > 0) {
            const void* data = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) break;
            arrival = monotonicNanoseconds();
            AudioBuffer buffer;
            buffer.format = makeAudioFormat(SampleFormat::float32, d->options.channels, d->options.sampleRate);
            buffer.frameCount = static_cast<std::int64_t>(bytes / frameBytes);
            const size_t length = static_cast<size_t>(buffer.frameCount) * frameBytes;
            if (data) {
                const auto* begin = static_cast<const std::uint8_t*>(data);
                buffer.data.assign(begin, begin + length);
            } else {
                // A hole: the server has nothing for this stretch (a sink that
                // changed its latency, an overrun). It is silence of that length,
                // so counted samples keep matching the clock.
                buffer.data.assign(length, 0);
            }
            delivery.push_back(std::move(buffer));
            pa_stream_drop(s);
        }
        if (!d->running || s != d->stream || !d->onBuffer || delivery.empty()) return;
        if (d->onArrival)
            for (const auto& buffer : delivery) d->onArrival(buffer);
        // A stream taking another's place starts a timeline of its own.
        if (s != d->timedStream) {
            d->clock.restart(d->handOn());
            d->timedStream = s;
        }
        // A stop of this process (noted where a recording watches for it) ends a pause exactly.
        d->clock.deliver(std::move(delivery), arrival, d->handOn(), lastContinuedNanoseconds());
        if (d->clock.awaitsAnchor()) d->armBurstTimer();
    }

    // A stream's first second is over when a delivery or this timer comes after it: a
    // source in 2 s blocks sends nothing for 2 s.
    void armBurstTimer() {
        if (!context) return;  // the server went away; a stream of the next connection anchors anew
        const pa_usec_t at = pa_rtclock_now() + kBurstCheckMicroseconds;
        if (burstTimer) pa_context_rttime_restart(context, burstTimer, at);
        else burstTimer = pa_context_rttime_new(context, at, &Impl::burstTimerFired, this);
    }

    static void burstTimerFired(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
        auto* d = static_cast<Impl*>(self);
        if (!d->running || !d->onBuffer) return;
        d->clock.idle(monotonicNanoseconds(), d->handOn());
        if (d->clock.awaitsAnchor()) d->armBurstTimer();
    }

    SampleClock::Output handOn() {
        return [this](const AudioBuffer& buffer) { onBuffer(buffer); };
    }

    template <class Ready, class Failed>
    bool waitFor(Ready ready, Failed failed) {
        return detail::waitLocked(loop, kConnectTimeout, ready, failed);
    }

    void teardown() {
        detail::closeLoop(loop, context, stream, [this] {
            if (running && onBuffer) clock.flush(handOn());
            running = false;
            if (burstTimer) pa_threaded_mainloop_get_api(loop)->time_free(burstTimer);
            burstTimer = nullptr;
            detail::closeStream(incoming);
            if (reconnectTimer) {
                pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
                api->time_free(reconnectTimer);
                reconnectTimer = nullptr;
            }
        });
    }
};

AudioCapture::AudioCapture(AudioCaptureOptions options, BufferHandler onBuffer, StopHandler onStop,
                           ResumeHandler onResume, ArrivalHandler onArrival)
    : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    impl_->clock = SampleClock(impl_->options.sampleRate);
    impl_->onBuffer = std::move(onBuffer);
    impl_->onStop = std::move(onStop);
    impl_->onResume = std::move(onResume);
    impl_->onArrival = std::move(onArrival);
}

AudioCapture::~AudioCapture() { stop(); }

void AudioCapture::start() {
    Impl& d = *impl_;
    if (d.loop) return;
    if (d.options.channels < 1 || d.options.channels > 8 || d.options.sampleRate < 8000)
        throw audioError("Unsupported audio format for " + d.describeSource() + ".");
    d.loop = pa_threaded_mainloop_new();
    if (!d.loop) throw audioError("Could not start the audio capture thread.");
    pa_threaded_mainloop_lock(d.loop);
    d.context = d.newContext();
    int rc = d.context ? pa_context_connect(d.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) : -1;
    if (rc < 0 || pa_threaded_mainloop_start(d.loop) < 0) {
        const int error = d.context ? pa_context_errno(d.context) : PA_ERR_INTERNAL;
        pa_threaded_mainloop_unlock(d.loop);
        d.teardown();
        throw audioError("Could not connect to the audio server (PulseAudio) for " + d.describeSource(), error);
    }
    const bool connected = d.waitFor([&] { return pa_context_get_state(d.context) == PA_CONTEXT_READY; },
                                     [&] { return !PA_CONTEXT_IS_GOOD(pa_context_get_state(d.context)); });
    if (!connected) {
        const int error = pa_context_errno(d.context);
        pa_threaded_mainloop_unlock(d.loop);
        d.teardown();
        throw audioError("Could not connect to the audio server (PulseAudio) for " + d.describeSource(),
                         error ? error : PA_ERR_TIMEOUT);
    }

    d.subscribe();
    d.stream = d.connect(d.options.source.c_str());
    const bool streaming =
        d.stream && d.waitFor([&] { return pa_stream_get_state(d.stream) == PA_STREAM_READY; },
                              [&] { return !PA_STREAM_IS_GOOD(pa_stream_get_state(d.stream)); });
    if (!streaming) {
        const int error = pa_context_errno(d.context);
        pa_threaded_mainloop_unlock(d.loop);
        d.teardown();
        throw audioError("Could not record " + d.describeSource(), error ? error : PA_ERR_TIMEOUT);
    }
    if (const char* name = pa_stream_get_device_name(d.stream)) d.device = name;
    d.running = true;
    d.follow();  // a default that changed while the stream connected
    pa_threaded_mainloop_unlock(d.loop);
}

void AudioCapture::stop() { impl_->teardown(); }

} // namespace brimlark::platform
