#pragma once
// Audio input devices as the sound server (PulseAudio, or PipeWire through its
// PulseAudio interface) reports them. Monitors of output devices are not inputs
// here: system audio is captured through the default output's monitor elsewhere.

#include <chrono>
#include <string>
#include <vector>

namespace brimlark::platform {

inline constexpr const char* kAudioErrorDomain = "Brimlark.Audio";
enum AudioErrorCode : long { audioServerUnavailable = 1 };

struct AudioInputDevice {
    std::string id;    // the source's name, stable across runs ("alsa_input.usb-…")
    std::string name;  // its description, for people
    bool operator==(const AudioInputDevice&) const = default;
};

struct AudioInputList {
    std::vector<AudioInputDevice> devices;  // in the server's order
    std::string defaultId;                  // the server's default source; empty when it has none
};

// Asks the sound server; never starts one. Throws brimlark::Error
// (kAudioErrorDomain, audioServerUnavailable) when no server answers within
// `timeout`, saying what to do.
AudioInputList listAudioInputDevices(std::chrono::milliseconds timeout = std::chrono::seconds(5));

// True when a sound server answers within `timeout`.
bool audioServerAnswers(std::chrono::milliseconds timeout = std::chrono::seconds(5));

} // namespace brimlark::platform
