#pragma once
// Markers dropped on a recording's timeline with Control+M, pressed anywhere.
// While a recording runs the recorder holds that key (and only then: idle, the
// key reaches the front application as usual), appends one event per line to
// the recording's "<stem>.events.jsonl" and shows a small toast with the
// marker's time. Main thread only; nothing here is reported to the user.

#include "platform/foundation/Time.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace brimlark {

class HotKeyManager;
struct SemanticEvent;

// The toast's window, drawn by the recording surfaces. Main thread.
class MarkerToast {
public:
    virtual ~MarkerToast() = default;
    // Shows the text, or changes the shown text, and restarts the hold before the fade-out.
    virtual void show(const std::string& text) = 0;
    // Takes the toast off screen at once.
    virtual void dismiss() = 0;
};

// "Marker  ·  1:05" for 65,400 ms; a negative time reads 0:00.
std::string markerToastText(std::int64_t tsMs);

class MarkerRecorder {
public:
    static MarkerRecorder& shared();

    MarkerRecorder();
    ~MarkerRecorder();
    MarkerRecorder(const MarkerRecorder&) = delete;
    MarkerRecorder& operator=(const MarkerRecorder&) = delete;

    // The shell installs the surfaces' toast; without one markers show nothing.
    void setToast(std::unique_ptr<MarkerToast> toast);
    MarkerToast* toast() const { return m_toast.get(); }

    // Restarts when active. Stays idle when the side file cannot be made.
    void start(const std::string& recordingPath, HotKeyManager* hotKeys, Date startedAt);
    // Does nothing while idle. The hot key adds markers without a note.
    void addMarker(std::optional<std::string> note = std::nullopt);
    // The side file's path and the marker count; none while idle.
    std::optional<std::pair<std::string, std::int64_t>> stop();

    bool isActive() const { return m_active; }
    bool holdsMarkerKey() const { return m_markerGrab.has_value(); }

    // "clip.mp4" → "clip.events.jsonl"; without an extension ".events.jsonl" is appended.
    static std::filesystem::path sidecarPath(const std::string& recordingPath);

private:
    std::int64_t elapsedMs() const;
    void append(const SemanticEvent& event);
    void registerMarkerKey();
    void unregisterMarkerKey();

    bool m_active = false;
    std::optional<std::filesystem::path> m_sidecar;
    int m_fd = -1;
    Date m_startedAt = Date::min();
    std::int64_t m_markerCount = 0;
    HotKeyManager* m_hostHotKeys = nullptr;
    std::optional<std::uint64_t> m_markerGrab;
    std::unique_ptr<MarkerToast> m_toast;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);  // guards presses posted from the key's thread
};

} // namespace brimlark
