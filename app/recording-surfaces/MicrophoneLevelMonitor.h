#pragma once
// The idle HUD's pre-flight meter: the level of a microphone before any recording runs. The real
// monitor reads the input through PulseAudio on a serial queue of its own; tests give the HUD a fake.

#include <functional>
#include <memory>
#include <string>

namespace brimlark {

class MicrophoneLevelMonitor {
public:
    // Called with a level 0…1, at most every 0.1 s, on any thread.
    using Report = std::function<void(float)>;

    virtual ~MicrophoneLevelMonitor() = default;
    // Stops what runs, then meters `deviceID` ("" or "default": the default input). Any failure
    // (no server, no such device) leaves the monitor silent; nothing is reported.
    virtual void start(const std::string& deviceID, Report report) = 0;
    // Stops and drops the report; harmless when nothing runs.
    virtual void stop() = 0;

    // The PulseAudio monitor, on the queue "brimlark.microphone-meter".
    static std::unique_ptr<MicrophoneLevelMonitor> makeSystemMonitor();
};

} // namespace brimlark
