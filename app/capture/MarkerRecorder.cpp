#include "MarkerRecorder.h"

#include "SemanticEvent.h"

#include "app/core/MainThread.h"
#include "app/core/RecordingSideFiles.h"
#include "platform/input/HotKeys.h"

#include <QtGlobal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace brimlark {

namespace {
constexpr std::uint32_t kKeysymM = 0x6d;  // XK_m
} // namespace

std::string markerToastText(std::int64_t tsMs) {
    const std::int64_t ms = tsMs < 0 ? 0 : tsMs;
    char time[32];
    std::snprintf(time, sizeof time, "%d:%02d", static_cast<int>(ms / 60000), static_cast<int>((ms / 1000) % 60));
    return std::string("Marker  ·  ") + time;
}

MarkerRecorder& MarkerRecorder::shared() {
    static MarkerRecorder* recorder = new MarkerRecorder;  // lives for the process, like the hot key it holds
    return *recorder;
}

MarkerRecorder::MarkerRecorder() = default;

MarkerRecorder::~MarkerRecorder() { stop(); }

void MarkerRecorder::setToast(std::unique_ptr<MarkerToast> toast) { m_toast = std::move(toast); }

std::filesystem::path MarkerRecorder::sidecarPath(const std::string& recordingPath) {
    std::filesystem::path path(recordingPath);
    if (!path.extension().empty() && path.extension() != ".") return path.replace_extension(sideFiles::kEvents.substr(1));
    return std::filesystem::path(recordingPath + std::string(sideFiles::kEvents));
}

std::int64_t MarkerRecorder::elapsedMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now() - m_startedAt).count();
}

void MarkerRecorder::start(const std::string& recordingPath, HotKeyManager* hotKeys, Date startedAt) {
    Q_ASSERT(isMainThread());
    if (m_active) stop();
    m_hostHotKeys = hotKeys;
    m_markerCount = 0;
    m_startedAt = startedAt;
    m_sidecar = sidecarPath(recordingPath);
    std::error_code ignored;
    std::filesystem::create_directories(m_sidecar->parent_path(), ignored);
    // An append-only log, not a store: each line is flushed as it is written so a crash keeps the markers so far.
    // Only a regular file: the open never waits for a FIFO's reader nor writes through a link.
    m_fd = ::open(m_sidecar->c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644);
    struct stat info {};
    if (m_fd >= 0 && (::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode) || ::ftruncate(m_fd, 0) != 0)) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_fd < 0) {
        m_sidecar.reset();
        m_hostHotKeys = nullptr;
        return;
    }
    append(SemanticEvent{.tsMs = 0, .kind = SemanticEventKind::recordingStarted});
    registerMarkerKey();
    m_active = true;
}

void MarkerRecorder::addMarker(std::optional<std::string> note) {
    Q_ASSERT(isMainThread());
    if (!m_active || m_fd < 0) return;
    const std::int64_t tsMs = elapsedMs();
    append(SemanticEvent{.tsMs = tsMs, .kind = SemanticEventKind::marker, .note = std::move(note)});
    ++m_markerCount;
    if (m_toast) m_toast->show(markerToastText(tsMs));
}

std::optional<std::pair<std::string, std::int64_t>> MarkerRecorder::stop() {
    if (!m_active) return std::nullopt;
    append(SemanticEvent{.tsMs = elapsedMs(), .kind = SemanticEventKind::recordingEnded});
    unregisterMarkerKey();
    if (m_toast) m_toast->dismiss();
    if (m_fd >= 0) {
        ::fsync(m_fd);
        ::close(m_fd);
    }
    auto result = std::make_pair(m_sidecar ? m_sidecar->string() : std::string(), m_markerCount);
    m_fd = -1;
    m_sidecar.reset();
    m_hostHotKeys = nullptr;
    m_startedAt = Date::min();
    m_markerCount = 0;
    m_active = false;
    return result;
}

void MarkerRecorder::append(const SemanticEvent& event) {
    if (m_fd < 0) return;
    const auto line = SemanticEvent::encodeLine(event);
    if (!line) return;
    const std::string bytes = *line + "\n";
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the line is lost; the recording goes on
        written += static_cast<std::size_t>(n);
    }
    ::fdatasync(m_fd);
}

void MarkerRecorder::registerMarkerKey() {
    unregisterMarkerKey();
    // The press comes on the key dispatcher's thread; the marker is added on the main thread while this
    // recorder lives. A grab the server refuses simply gives no markers.
    const std::weak_ptr<int> alive = m_alive;
    m_markerGrab = platform::HotKeyDispatcher::shared().grab(
        kKeysymM, platform::kHotKeyControl, [this, alive](std::uint64_t grab) {
            postToMain(alive, [this, grab] {
                if (m_markerGrab == grab) addMarker();
            });
        });
}

void MarkerRecorder::unregisterMarkerKey() {
    if (m_markerGrab) platform::HotKeyDispatcher::shared().ungrab(*m_markerGrab);
    m_markerGrab.reset();
}

} // namespace brimlark
