#pragma once
// What the test sound server's sink played, heard on its monitor: the left channel as it arrives,
// and how strongly a frequency sounds in it.

#include "platform/audio/AudioCapture.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace brimlark::testing {

class MonitorRecording {
public:
    explicit MonitorRecording(const char* streamName)
        : m_capture({.source = platform::kSystemAudioSource, .streamName = streamName},
                    [this](const AudioBuffer& buffer) {
                        const auto* samples = reinterpret_cast<const float*>(buffer.data.data());
                        std::lock_guard lock(m_mutex);
                        for (std::int64_t i = 0; i < buffer.frameCount; ++i) m_left.push_back(samples[i * 2]);
                    },
                    nullptr) {
        m_capture.start();
    }
    void stop() { m_capture.stop(); }

    std::vector<float> left() const {
        std::lock_guard lock(m_mutex);
        return m_left;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<float> m_left;
    platform::AudioCapture m_capture;
};

// The strength of a frequency in 48 kHz samples (Goertzel), per sample.
inline double toneStrength(const std::vector<float>& samples, double frequency) {
    const double k = 2 * std::cos(2 * M_PI * frequency / 48000);
    double s1 = 0, s2 = 0;
    for (const float sample : samples) {
        const double s = sample + k * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return samples.empty() ? 0 : std::sqrt(s1 * s1 + s2 * s2 - k * s1 * s2) / samples.size();
}

// The amplitude of a frequency (a sine's peak) in 48 kHz samples between two times, seconds.
inline double toneAmplitude(const std::vector<float>& samples, double frequency, double from, double to) {
    const auto at = [&](double t) { return static_cast<std::ptrdiff_t>(std::clamp(t * 48000, 0.0, double(samples.size()))); };
    return 2 * toneStrength(std::vector<float>(samples.begin() + at(from), samples.begin() + std::max(at(from), at(to))),
                            frequency);
}

} // namespace brimlark::testing
