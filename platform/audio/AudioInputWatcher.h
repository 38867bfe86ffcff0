#pragma once
// Audio inputs (sound-server sources that are not an output's monitor) coming
// and going, from the server's subscription: a microphone plugged in or out.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace brimlark::platform {

class AudioInputWatcher {
public:
    enum class Change { added, removed };
    // Runs on the watcher's own thread, one call per input, in the server's order.
    using Handler = std::function<void(Change change, const std::string& inputId)>;

    // Subscribes before returning; the inputs present then are not reported.
    // Throws brimlark::Error (kAudioErrorDomain, audioServerUnavailable) when no
    // server answers within `timeout`. Later loss of the server ends the reports.
    explicit AudioInputWatcher(Handler handler, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Stops and waits for the thread: no call after it returns.
    ~AudioInputWatcher();
    AudioInputWatcher(const AudioInputWatcher&) = delete;
    AudioInputWatcher& operator=(const AudioInputWatcher&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace brimlark::platform
