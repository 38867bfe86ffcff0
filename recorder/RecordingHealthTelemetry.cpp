/*
 * Writes a recording's audio activity as JSON lines to a file that stays open from create to
 * finish. Each sample updates its source's counters under the lock, but only some samples produce
 * a line; every line carries the current totals of both sources, so "finished" also accounts for
 * the samples that had none. Failures to open or write the file become warnings on standard error,
 * and the recording goes on without the journal or the line.
 */
#include "RecordingHealthTelemetry.h"

#include "Output.h"
#include "OutputFiles.h"

#include "RecordingCore/RecordingHealth.h"

#include "platform/foundation/Error.h"
#include "platform/foundation/Time.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace brimlark::recorder {

namespace {
// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
std::int64_t roundHalfAway(double value) { return static_cast<std::int64_t>(std::llround(value)); }
} // namespace

std::unique_ptr<RecordingHealthTelemetry> RecordingHealthTelemetry::create(const std::optional<std::string>& path,
                                                                           bool systemAudioEnabled,
                                                                           bool microphoneEnabled, Clock clock) {
    if (!path || path->empty()) return nullptr;
    // Refused outright (a FIFO there would block the open until someone reads it).
    refuseNonFile(*path, "Could not create the recorder health file at " + *path + ": ", "--health-path");
    // From here on a failure only costs the journal: its text is collected for one warning, and
    // the caller gets a null pointer instead of an exception.
    std::string failure;
    std::error_code ec;
    const std::filesystem::path file(*path);
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    int fd = -1;
    if (ec) {
        failure = ec.message();
    } else {
        try {
            fd = createFileInPlace(*path);
        } catch (const Error& error) {
            failure = std::strerror(static_cast<int>(error.code()));
        }
    }
    if (fd < 0) {
        writeAll(STDERR_FILENO, "Warning: could not open recorder health file at " + *path + ": " + failure + "\n");
        return nullptr;
    }
    // The constructor is private, so std::make_unique could not reach it.
    std::unique_ptr<RecordingHealthTelemetry> writer(
        new RecordingHealthTelemetry(fd, systemAudioEnabled, microphoneEnabled, std::move(clock)));
    // No lock is needed yet, as no other thread can know the object before it is returned.
    writer->writeLocked("started", std::nullopt, std::nullopt, writer->currentElapsedMs());
    return writer;
}

// start_ reads clock_, which works because clock_ is declared before it in the class; members are
// initialised in declaration order.
RecordingHealthTelemetry::RecordingHealthTelemetry(int fd, bool systemAudioEnabled, bool microphoneEnabled,
                                                   Clock clock)
    : clock_(std::move(clock)), start_(clock_.monotonic()), systemAudioEnabled_(systemAudioEnabled),
      microphoneEnabled_(microphoneEnabled), fd_(fd) {}

// Closes the descriptor if finish never ran; no "finished" line is written in that case.
RecordingHealthTelemetry::~RecordingHealthTelemetry() {
    if (fd_ >= 0) ::close(fd_);
}

std::int64_t RecordingHealthTelemetry::currentElapsedMs() const {
    const double ms = std::chrono::duration<double, std::milli>(clock_.monotonic() - start_).count();
    return std::max<std::int64_t>(0, roundHalfAway(ms));
}

// Callers hold lock_ once the object is shared, since this reads both source states and must keep
// each line in one piece.
void RecordingHealthTelemetry::writeLocked(std::string_view event, std::optional<std::string_view> source,
                                           std::optional<std::int64_t> samplePtsMs, std::int64_t elapsedMs) {
    if (fd_ < 0) return;
    RecordingHealthSnapshot line;
    line.timestamp = formatISO8601(clock_.wall());
    line.elapsedMs = elapsedMs;
    line.event = std::string(event);
    if (source) line.source = std::string(*source);
    line.samplePtsMs = samplePtsMs;
    line.systemAudioEnabled = systemAudioEnabled_;
    line.microphoneEnabled = microphoneEnabled_;
    line.hasSystemAudioSamples = system_.hasSamples;
    line.hasMicrophoneSamples = microphone_.hasSamples;
    line.systemAudioSampleCount = system_.sampleCount;
    line.microphoneSampleCount = microphone_.sampleCount;
    line.lastSystemAudioSampleElapsedMs = system_.lastSampleElapsedMs;
    line.lastMicrophoneSampleElapsedMs = microphone_.lastSampleElapsedMs;

    std::string text;
    try {
        text = healthLine(line);
    } catch (const json::EncodeError& e) {
        writeAll(STDERR_FILENO, std::string("Warning: could not write recorder health event: ") + e.what() + "\n");
        return;
    }
    text.push_back('\n');
    const char* data = text.data();
    size_t left = text.size();
    // write may accept only part of the line, so the loop continues from the first unwritten byte.
    while (left > 0) {
        ssize_t n = ::write(fd_, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A full disk must not end the recording; say so once and go on.
            if (!reportedWriteFailure_) {
                reportedWriteFailure_ = true;
                writeAll(STDERR_FILENO, std::string("Warning: could not write recorder health event: ") +
                                            std::strerror(errno) + "\n");
            }
            return;
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
}

void RecordingHealthTelemetry::recordAudioSample(std::string_view source, const AudioBuffer& buffer) {
    std::optional<std::int64_t> samplePtsMs;
    // The buffer's own time in milliseconds, on a different scale from the elapsed time: 1,500,000
    // ns gives 2.
    if (buffer.ptsNanoseconds) samplePtsMs = roundHalfAway(static_cast<double>(*buffer.ptsNanoseconds) / 1e6);

    std::lock_guard guard(lock_);
    // Samples may still arrive after finish; they must not change the totals or be written.
    if (closed_) return;
    SourceState* state = source == "system" ? &system_ : source == "microphone" ? &microphone_ : nullptr;
    if (!state) return;
    const std::int64_t now = currentElapsedMs();
    const bool hadSamples = state->hasSamples;
    state->hasSamples = true;
    state->sampleCount += 1;
    state->lastSampleElapsedMs = now;
    // The sample is already counted here, and only its line is held back. With lines due every
    // 2000 ms, a first sample at 100 ms is written, one at 1500 is not, and one at 2100 is. The
    // interval runs from the last line, not from the last sample.
    if (hadSamples && now - state->lastEventElapsedMs.value_or(0) < recordingHealthSampleIntervalMs) return;
    state->lastEventElapsedMs = now;
    writeLocked(state->sampleCount == 1 ? "first-audio-sample" : "audio-sample", source, samplePtsMs, now);
}

void RecordingHealthTelemetry::finish() {
    std::lock_guard guard(lock_);
    if (closed_) return;
    // Must come before the close, because writeLocked does nothing without a descriptor.
    writeLocked("finished", std::nullopt, std::nullopt, currentElapsedMs());
    closed_ = true;
    ::close(fd_);
    // Keeps the destructor from closing the same number again, which might by then belong to
    // another file.
    fd_ = -1;
}

} // namespace brimlark::recorder
