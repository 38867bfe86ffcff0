#pragma once
// The idle meter of a microphone, before any recording runs (during one the
// levels come from the recorder helper). The real monitor reads the input as a
// PulseAudio record stream on a serial queue of its own; tests give the HUD a fake.

#include <functional>
#include <memory>
#include <string>

namespace brimlark {

class MicrophoneLevelMonitor {
public:
    // Called with a loudness 0…1, at most every 0.1 s, on the monitor's queue: the
    // receiver hands the value to its own thread.
    using Report = std::function<void(float)>;

    virtual ~MicrophoneLevelMonitor() = default;
    // Returns at once. Stops what runs, then meters `deviceID` ("" or "default": the
    // default input). Without microphone permission nothing is opened and nothing is
    // asked; an id that matches no input gives nothing (never the default instead);
    // any failure leaves the monitor silent.
    virtual void start(const std::string& deviceID, Report report) = 0;
    // Returns at once; stops and drops the report. Start and stop take effect in
    // the order they were called.
    virtual void stop() = 0;

    // The PulseAudio monitor, on the queue "brimlark.microphone-meter".
    static std::unique_ptr<MicrophoneLevelMonitor> makeSystemMonitor();
};

} // namespace brimlark
