#pragma once
// The three pipes between the application and one running recorder helper:
// commands go to its standard input, its standard output becomes
// RecorderMessage values for a callback, and its standard error is drained
// while it runs, keeping the last 64 KiB for finish().
//
//     platform::ChildProcess helper(path, arguments);
//     auto channel = std::make_shared<RecorderProcessChannel>(helper, [](const RecorderMessage& m) { … });
//     helper.launch();
//     channel->send(RecorderCommand::make(RecordedAudioSource::microphone, false));
//     channel->stopWhenListening([&] { helper.sendSignal(SIGINT); });
//     …  // once the helper has exited:
//     std::string errors = channel->finish();
//
// The callback runs on the channel's reading thread, never under its lock, with
// the messages in stream order; it must not assume the main thread.

#include "RecordingCore/RecorderProtocol.h"
#include "platform/system/ChildProcess.h"
#include "platform/system/Pipe.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace brimlark {

inline constexpr const char* kRecordingErrorDomain = "Brimlark.Recording";

class RecorderProcessChannel {
public:
    using MessageHandler = std::function<void(const RecorderMessage&)>;
    static constexpr std::size_t kErrorTailBytes = 65536;

    // Gives `process` the helper's ends of the three pipes and starts reading.
    // Call before the process is launched. Throws brimlark::Error when the pipes
    // cannot be made.
    RecorderProcessChannel(platform::ChildProcess& process, MessageHandler onMessage);
    // Stops reading (later output is not delivered) and closes the pipes.
    ~RecorderProcessChannel();
    RecorderProcessChannel(const RecorderProcessChannel&) = delete;
    RecorderProcessChannel& operator=(const RecorderProcessChannel&) = delete;

    // Writes the command as one line in one write. Throws brimlark::Error when it
    // cannot be encoded or written (the helper has gone: EPIPE, never a signal).
    // From one thread at a time (the main thread).
    void send(const RecorderCommand& command);

    // Runs `stop` (which signals the helper) once the helper is listening: at
    // once when it has written a line or treatAsListening() was called, else on
    // the reading thread right after its first complete line. Until its own code
    // holds its stop signals, a helper started with SIGINT ignored would lose a
    // stop and one started as we start it would die without a movie; the first
    // line comes after that. A stop held when the helper exits is dropped. The
    // last stop given is the one held. Any thread.
    void stopWhenListening(std::function<void()> stop);
    // From now on the helper counts as listening, and a held stop runs now: for a
    // program that writes no lines, or a start that took so long (the first-frame
    // watchdog) that the helper is long past its start-up.
    void treatAsListening();

    // Once, after the helper has exited: delivers the lines of its output not read
    // yet (on the calling thread), collects the rest of the standard error, closes the
    // helper's standard input and returns the kept standard-error text. A tail cut inside a UTF-8 character loses the broken
    // leading bytes; text that is not UTF-8 otherwise gives the empty text.
    std::string finish();

private:
    struct State;
    void stopReading();

    std::shared_ptr<State> state_;
    platform::FileDescriptor input_;  // our end of the helper's standard input
    std::thread outputReader_;
    std::thread errorReader_;
    bool finished_ = false;
};

} // namespace brimlark
