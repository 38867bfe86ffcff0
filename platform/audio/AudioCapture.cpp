#include "AudioCapture.h"

#include "AudioDevices.h"
#include "PulseThreadedLoop.h"
#include "platform/foundation/Time.h"

#include <pulse/pulseaudio.h>

#include <chrono>

namespace brimlark::platform {

namespace {

// How long connecting to the server and starting the stream may take.
constexpr auto kConnectTimeout = std::chrono::seconds(5);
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
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    bool running = false;      // guarded by the loop lock
    bool stopReported = false; // guarded by the loop lock

    std::string describeSource() const {
        if (options.source == kSystemAudioSource) return "system audio";
        if (options.source == kDefaultMicrophoneSource) return "the default microphone";
        return "the audio source \"" + options.source + "\"";
    }

    void reportStop(const Error& e) {
        if (!running || stopReported) return;
        stopReported = true;
        if (onStop) onStop(e);
    }

    static void contextState(pa_context* c, void* self) {
        auto* d = static_cast<Impl*>(self);
        const auto state = pa_context_get_state(c);
        if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED)
            d->reportStop(audioError("The audio server went away while recording " + d->describeSource(),
                                     pa_context_errno(c)));
        pa_threaded_mainloop_signal(d->loop, 0);
    }

    static void streamState(pa_stream* s, void* self) {
        auto* d = static_cast<Impl*>(self);
        const auto state = pa_stream_get_state(s);
        if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
            d->reportStop(audioError("Recording " + d->describeSource() + " stopped",
                                     pa_context_errno(pa_stream_get_context(s))));
        pa_threaded_mainloop_signal(d->loop, 0);
    }

    static void streamRead(pa_stream* s, size_t, void* self) {
        auto* d = static_cast<Impl*>(self);
        const size_t frameBytes = static_cast<size_t>(d->options.channels) * sizeof(float);
        while (pa_stream_readable_size(s) > 0) {
            const void* data = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) return;
            // The first byte we are about to read was captured `latency` ago (for
            // a monitor: played by the sink that long ago; a negative value means
            // the sink plays it slightly later).
            const std::int64_t now = monotonicNanoseconds();
            pa_usec_t latency = 0;
            int negative = 0;
            std::optional<std::int64_t> pts;
            if (pa_stream_get_latency(s, &latency, &negative) == 0) {
                const auto offset = static_cast<std::int64_t>(latency) * 1000;
                pts = negative ? now + offset : now - offset;
            }
            if (d->running && d->onBuffer) {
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
                buffer.ptsNanoseconds = pts;
                d->onBuffer(buffer);
            }
            pa_stream_drop(s);
        }
    }

    template <class Ready, class Failed>
    bool waitFor(Ready ready, Failed failed) {
        return detail::waitLocked(loop, kConnectTimeout, ready, failed);
    }

    void teardown() {
        detail::closeLoop(loop, context, stream, [this] { running = false; });
    }
};

AudioCapture::AudioCapture(AudioCaptureOptions options, BufferHandler onBuffer, StopHandler onStop)
    : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    impl_->onBuffer = std::move(onBuffer);
    impl_->onStop = std::move(onStop);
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
    d.context = pa_context_new(pa_threaded_mainloop_get_api(d.loop), "Brimlark recorder");
    pa_context_set_state_callback(d.context, &Impl::contextState, &d);
    int rc = pa_context_connect(d.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
    if (rc < 0 || pa_threaded_mainloop_start(d.loop) < 0) {
        const int error = pa_context_errno(d.context);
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

    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32NE;
    spec.rate = static_cast<std::uint32_t>(d.options.sampleRate);
    spec.channels = static_cast<std::uint8_t>(d.options.channels);
    pa_channel_map map;
    pa_channel_map_init_auto(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
    d.stream = pa_stream_new(d.context, d.options.streamName.c_str(), &spec, &map);
    if (!d.stream) {
        const int error = pa_context_errno(d.context);
        pa_threaded_mainloop_unlock(d.loop);
        d.teardown();
        throw audioError("Could not record " + d.describeSource(), error);
    }
    pa_stream_set_state_callback(d.stream, &Impl::streamState, &d);
    pa_stream_set_read_callback(d.stream, &Impl::streamRead, &d);
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragmentMilliseconds * 1000, &spec));
    // The server never moves our streams: a default is resolved once, at connect
    // time, and a source that goes away ends its stream (reported through onStop)
    // instead of turning into another one (the microphone, for a monitor whose
    // sink was removed, which would record it twice in the mix).
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                                      PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_DONT_MOVE);
    rc = pa_stream_connect_record(d.stream, d.options.source.c_str(), &attr, flags);
    const bool streaming =
        rc == 0 && d.waitFor([&] { return pa_stream_get_state(d.stream) == PA_STREAM_READY; },
                             [&] { return !PA_STREAM_IS_GOOD(pa_stream_get_state(d.stream)); });
    if (!streaming) {
        const int error = pa_context_errno(d.context);
        pa_threaded_mainloop_unlock(d.loop);
        d.teardown();
        throw audioError("Could not record " + d.describeSource(), error ? error : PA_ERR_TIMEOUT);
    }
    d.running = true;
    pa_threaded_mainloop_unlock(d.loop);
}

void AudioCapture::stop() { impl_->teardown(); }

} // namespace brimlark::platform
