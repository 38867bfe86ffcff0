#include "AudioPlayback.h"

#include "AudioDevices.h"
#include "PulseThreadedLoop.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <optional>
#include <vector>

namespace brimlark::platform {

namespace {

// The server keeps this much sound ahead of the listener: enough to ride out a
// busy moment of the decoder, little enough that a pause or seek is heard at once.
constexpr int kTargetMilliseconds = 200;

Error playbackError(const std::string& message, int paError) {
    return Error(kAudioErrorDomain, paError ? paError : PA_ERR_TIMEOUT,
                 message + ": " + pa_strerror(paError ? paError : PA_ERR_TIMEOUT) + ".");
}

} // namespace

struct AudioPlayback::Impl {
    AudioPlaybackOptions options;
    pa_sample_spec spec{};
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    // What was queued: samples, or as many samples of silence.
    struct Chunk {
        std::vector<float> samples;
        std::size_t silent = 0;
        std::size_t size() const { return samples.empty() ? silent : samples.size(); }
    };
    // Everything below is guarded by the loop lock.
    std::deque<Chunk> pending;               // queued, not yet handed to the server
    std::size_t pendingOffset = 0;           // samples of pending.front() already handed over
    std::vector<float> zeros;                // what silence is handed over from
    std::int64_t framesWritten = 0;          // handed to the server since the last flush
    bool wantsPlaying = false;
    bool ended = false;
    bool corked = true;
    mutable double lastPlayed = 0;
    // Once everything handed over has been heard while the stream runs, the clock goes on from
    // there by the steady clock: the server plays silence, but its latency, which the clock reads,
    // stops at zero for a playback stream, so the sound clock alone would stand still.
    mutable std::optional<std::chrono::steady_clock::time_point> dryFrom;
    mutable double dryBase = 0;

    struct Locked {
        explicit Locked(pa_threaded_mainloop* l) : loop(l) { pa_threaded_mainloop_lock(loop); }
        ~Locked() { pa_threaded_mainloop_unlock(loop); }
        pa_threaded_mainloop* loop;
    };

    static void signal(pa_context*, void* self) { pa_threaded_mainloop_signal(static_cast<Impl*>(self)->loop, 0); }
    static void streamSignal(pa_stream*, void* self) { pa_threaded_mainloop_signal(static_cast<Impl*>(self)->loop, 0); }
    static void writable(pa_stream*, size_t, void* self) { static_cast<Impl*>(self)->fill(); }

    // Hands the server as much queued sound as it takes (loop lock held).
    void fill() {
        if (!stream || pa_stream_get_state(stream) != PA_STREAM_READY) return;
        std::size_t room = pa_stream_writable_size(stream);
        const std::size_t frameBytes = static_cast<std::size_t>(options.channels) * sizeof(float);
        while (room >= frameBytes && !pending.empty()) {
            const Chunk& chunk = pending.front();
            const std::size_t left = chunk.size() - pendingOffset;
            const std::size_t samples = std::min(left, room / frameBytes * static_cast<std::size_t>(options.channels));
            if (chunk.samples.empty() && zeros.size() < samples) zeros.resize(samples, 0.0f);
            const float* from = chunk.samples.empty() ? zeros.data() : chunk.samples.data() + pendingOffset;
            if (pa_stream_write(stream, from, samples * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
            framesWritten += static_cast<std::int64_t>(samples) / options.channels;
            room -= samples * sizeof(float);
            pendingOffset += samples;
            if (pendingOffset == chunk.size()) {
                pending.pop_front();
                pendingOffset = 0;
            }
        }
    }

    // Takes the server's word for how much was heard (never less than before); whether all of it was.
    bool notePlayed() {
        if (framesWritten == 0) return true;
        pa_usec_t latency = 0;
        int negative = 0;
        if (pa_stream_get_latency(stream, &latency, &negative) < 0) return false;
        const double ahead = (negative ? -1.0 : 1.0) * double(latency) / 1e6;
        // Timing updates arrive in steps; what was heard never goes back.
        lastPlayed = std::max(lastPlayed, double(framesWritten) / options.sampleRate - ahead);
        return ahead <= 0;
    }

    // Runs the stream while playing is wanted and there is sound (or no more will come):
    // started without sound, the server's silence would be counted as heard.
    void updateCork() {
        if (!stream) return;
        const bool run = wantsPlaying && (framesWritten > 0 || !pending.empty() || ended);
        if (run == !corked) return;
        // What was heard up to the pause is the paused clock: the server's later timing reports
        // still count the sound that played while the cork was on its way.
        if (!run) notePlayed();
        corked = !run;
        if (pa_operation* op = pa_stream_cork(stream, corked ? 1 : 0, nullptr, nullptr)) pa_operation_unref(op);
    }

    template <class Ready, class Failed>
    bool waitFor(Ready ready, Failed failed) {
        return detail::waitLocked(loop, options.timeout, ready, failed);
    }

    void teardown() { detail::closeLoop(loop, context, stream, [] {}); }

    [[noreturn]] void fail(const std::string& message) {
        const int error = context ? pa_context_errno(context) : 0;
        pa_threaded_mainloop_unlock(loop);
        teardown();
        throw playbackError(message, error);
    }
};

AudioPlayback::AudioPlayback(AudioPlaybackOptions options) : impl_(std::make_unique<Impl>()) {
    Impl& d = *impl_;
    d.options = std::move(options);
    if (d.options.channels < 1 || d.options.channels > 8 || d.options.sampleRate < 8000 ||
        d.options.sampleRate > 192000)
        throw Error(kAudioErrorDomain, PA_ERR_INVALID, "The sound's rate or channel count cannot be played.");
    d.loop = pa_threaded_mainloop_new();
    if (!d.loop) throw Error(kAudioErrorDomain, PA_ERR_INTERNAL, "Could not start the sound playback thread.");
    pa_threaded_mainloop_lock(d.loop);
    d.context = pa_context_new(pa_threaded_mainloop_get_api(d.loop), "Brimlark player");
    if (!d.context) d.fail("Could not connect to the audio server (PulseAudio)");
    pa_context_set_state_callback(d.context, &Impl::signal, &d);
    if (pa_context_connect(d.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(d.loop) < 0)
        d.fail("Could not connect to the audio server (PulseAudio)");
    if (!d.waitFor([&] { return pa_context_get_state(d.context) == PA_CONTEXT_READY; },
                   [&] { return !PA_CONTEXT_IS_GOOD(pa_context_get_state(d.context)); }))
        d.fail("Could not connect to the audio server (PulseAudio)");

    d.spec.format = PA_SAMPLE_FLOAT32NE;
    d.spec.rate = static_cast<std::uint32_t>(d.options.sampleRate);
    d.spec.channels = static_cast<std::uint8_t>(d.options.channels);
    pa_channel_map map;
    pa_channel_map_init_auto(&map, d.spec.channels, PA_CHANNEL_MAP_DEFAULT);
    d.stream = pa_stream_new(d.context, d.options.streamName.c_str(), &d.spec, &map);
    if (!d.stream) d.fail("Could not play sound");
    pa_stream_set_state_callback(d.stream, &Impl::streamSignal, &d);
    pa_stream_set_write_callback(d.stream, &Impl::writable, &d);
    pa_buffer_attr attr;
    attr.maxlength = attr.minreq = attr.fragsize = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kTargetMilliseconds * 1000, &d.spec));
    attr.prebuf = 0;  // never stop on an empty buffer: the clock runs on through silence
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_INTERPOLATE_TIMING |
                                                      PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_playback(d.stream, nullptr, &attr, flags, nullptr, nullptr) < 0 ||
        !d.waitFor([&] { return pa_stream_get_state(d.stream) == PA_STREAM_READY; },
                   [&] { return !PA_STREAM_IS_GOOD(pa_stream_get_state(d.stream)); }))
        d.fail("Could not play sound");
    pa_threaded_mainloop_unlock(d.loop);
}

AudioPlayback::~AudioPlayback() { impl_->teardown(); }

void AudioPlayback::write(const float* samples, std::size_t frames) {
    if (frames == 0) return;
    Impl& d = *impl_;
    Impl::Locked lock(d.loop);
    d.pending.push_back({std::vector<float>(samples, samples + frames * static_cast<std::size_t>(d.options.channels))});
    d.fill();
    d.updateCork();
}

void AudioPlayback::writeSilence(std::size_t frames) {
    if (frames == 0) return;
    Impl& d = *impl_;
    Impl::Locked lock(d.loop);
    d.pending.push_back({{}, frames * static_cast<std::size_t>(d.options.channels)});
    d.fill();
    d.updateCork();
}

void AudioPlayback::play() {
    Impl& d = *impl_;
    Impl::Locked lock(d.loop);
    d.wantsPlaying = true;
    d.updateCork();
}

void AudioPlayback::pause() {
    Impl& d = *impl_;
    Impl::Locked lock(d.loop);
    d.wantsPlaying = false;
    d.updateCork();
}

void AudioPlayback::endOfSound() {
    Impl& d = *impl_;
    Impl::Locked lock(d.loop);
    d.ended = true;
    d.updateCork();
}

void AudioPlayback::flush() {
    Impl& d = *impl_;
    Impl::Locked lock(d.loop);
    d.pending.clear();
    d.pendingOffset = 0;
    d.framesWritten = 0;
    d.ended = false;
    d.lastPlayed = 0;
    d.dryFrom.reset();
    if (pa_operation* op = pa_stream_flush(d.stream, nullptr, nullptr)) pa_operation_unref(op);
    d.updateCork();
}

double AudioPlayback::playedSeconds() const {
    Impl& d = *impl_;
    Impl::Locked lock(d.loop);
    if ((d.framesWritten == 0 && !d.ended) || d.corked) return d.lastPlayed;  // a paused clock holds
    // All heard, or nothing to hear since the flush.
    const bool heardAll = d.notePlayed();
    // Nothing left to hear while the stream runs: the track ended, or decoding fell behind (sound
    // that comes later lands behind the server's read position, which went on through the silence,
    // and the server skips what is already past, so the sound stays with the clock).
    if (d.corked || !d.pending.empty() || !heardAll) {
        d.dryFrom.reset();
        return d.lastPlayed;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!d.dryFrom) {
        d.dryFrom = now;
        d.dryBase = d.lastPlayed;
    }
    d.lastPlayed = std::max(d.lastPlayed, d.dryBase + std::chrono::duration<double>(now - *d.dryFrom).count());
    return d.lastPlayed;
}

double AudioPlayback::bufferedSeconds() const {
    Impl& d = *impl_;
    Impl::Locked lock(d.loop);
    std::size_t samples = 0;
    for (const auto& chunk : d.pending) samples += chunk.size();
    samples -= d.pendingOffset;
    return double(samples) / d.options.channels / d.options.sampleRate;
}

} // namespace brimlark::platform
