#pragma once
// Capture devices (cameras, microphones) coming and going, for the screens that
// let the user pick one; and reconciling a stored device choice with the
// devices that exist now.

#include "app/core/NotificationCenter.h"
#include "RecordingCore/RecorderQueries.h"

#include <QObject>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace brimlark {

namespace platform {
class AudioInputWatcher;
class DeviceNodeWatcher;
} // namespace platform

// Posted with {"kind": "camera" or "microphone", "id": the node path or input id}.
inline constexpr const char* kCaptureDeviceWasConnected = "BrimlarkCaptureDeviceWasConnected";
inline constexpr const char* kCaptureDeviceWasDisconnected = "BrimlarkCaptureDeviceWasDisconnected";

// Posts the two notices to a centre while it lives: cameras from the video device
// nodes, microphones from the sound server. A source that cannot be watched (no
// sound server) is logged and left out.
class CaptureDeviceNotices {
public:
    struct Sources {
        std::filesystem::path videoNodeFolder = "/dev";
        bool audioInputs = true;
    };
    CaptureDeviceNotices(NotificationCenter& center, Sources sources);
    ~CaptureDeviceNotices();
    CaptureDeviceNotices(const CaptureDeviceNotices&) = delete;
    CaptureDeviceNotices& operator=(const CaptureDeviceNotices&) = delete;

    // The application's notices on NotificationCenter::shared(), started once, on first use.
    static void startShared();

private:
    std::unique_ptr<platform::DeviceNodeWatcher> cameras_;
    std::unique_ptr<platform::AudioInputWatcher> microphones_;
};

// Calls `onChange` on the main thread, in a task of its own, once per device
// connected or disconnected, while it lives. Observing the shared centre starts
// the application's notices. Main thread.
class RecordingInputDeviceObserver {
public:
    RecordingInputDeviceObserver(NotificationCenter& center, std::function<void()> onChange);
    ~RecordingInputDeviceObserver();
    RecordingInputDeviceObserver(const RecordingInputDeviceObserver&) = delete;
    RecordingInputDeviceObserver& operator=(const RecordingInputDeviceObserver&) = delete;

private:
    NotificationCenter& center_;
    std::unique_ptr<QObject> context_;  // guards the posted callbacks: none runs once it is gone
    std::vector<NotificationCenter::Token> tokens_;
};

// A stored device choice reconciled with the devices of its kind that exist now:
// kept when still possible; "default", switched off, when its device is gone or
// there are none. An empty or "default" choice is kept as it is while any device exists.
struct RecordingInputSelection {
    std::string deviceID;
    bool enabled = false;

    RecordingInputSelection(const std::string& storedID, bool storedEnabled, const std::vector<std::string>& availableIDs);
    RecordingInputSelection(std::string id, bool on) : deviceID(std::move(id)), enabled(on) {}
    bool operator==(const RecordingInputSelection&) const = default;
};

// A phone, tablet or Continuity device lent as a microphone: its name and id,
// folded without case and accents, contain "iphone", "ipad", "ipod" or "continuity".
bool isLentPhoneMicrophone(const AudioDevice& device);
// The symbol a microphone shows: "iphone" for a lent phone, else "mic.fill".
QString microphoneSymbol(const AudioDevice& device);

// The devices that are not lent phones, in their order.
std::vector<AudioDevice> visibleAudioDevices(const std::vector<AudioDevice>& devices);

// The sound server's microphones (its sources that are no output's monitor) through
// visibleAudioDevices, its default source marked; empty when no server answers in time.
// Blocks for at most the sound server's deadline.
std::vector<AudioDevice> systemMicrophones();

} // namespace brimlark
