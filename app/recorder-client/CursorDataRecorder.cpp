/*
 * Collects pointer samples and button events in memory and writes them as one JSON document at the
 * end. start() takes the first sample, then a timer calls sample() while a monitor thread posts
 * presses and releases to buttonEvent() on the main thread; both paths use the same position
 * arithmetic and start time. finishAndWrite() sets stopped_, which ends collecting for good,
 * before it tears down the two sources and writes.
 */
#include "CursorDataRecorder.h"

#include "app/core/DiagnosticLog.h"
#include "app/core/MainThread.h"
#include "app/core/RecordingSideFiles.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Error.h"
#include "platform/input/GlobalInput.h"

#include <algorithm>
#include <chrono>

namespace brimlark {

void to_json(json::Json& j, const CursorDataRecorder::Sample& v) {
    json::put(j, "t", v.t);
    json::put(j, "x", v.x);
    json::put(j, "y", v.y);
}

void to_json(json::Json& j, const CursorDataRecorder::Click& v) {
    json::put(j, "t", v.t);
    json::put(j, "x", v.x);
    json::put(j, "y", v.y);
    json::put(j, "kind", v.kind);
    json::put(j, "button", v.button);
}

void to_json(json::Json& j, const CursorDataRecorder::Document& v) {
    json::put(j, "version", v.version);
    json::put(j, "region", v.region);
    json::put(j, "fps", v.fps);
    json::put(j, "samples", v.samples);
    json::put(j, "clicks", v.clicks);
}

CursorDataRecorder::CursorDataRecorder(const std::filesystem::path& recordingURL, CaptureRect region, int fps,
                                       Date startedAt, QObject* parent)
    : QObject(parent),
      outputURL_(outputURLFor(recordingURL)),
      region_(region),
      fps_(std::max(fps, 1)),
      startedAt_(startedAt),
      pointer_(std::make_unique<platform::PointerLocator>()) {
    std::vector<platform::DisplayInfo> displays;
    try {
        displays = platform::currentShareableContent().displays;
    } catch (const Error&) {
        // No display: the main screen's fallback below says none too.
    }
    primaryHeight_ = primaryHeightFor(displays, platform::primaryScreenPixels());
}

CursorDataRecorder::~CursorDataRecorder() = default;

std::filesystem::path CursorDataRecorder::outputURLFor(const std::filesystem::path& recordingURL) {
    return sideFiles::besideRecording(recordingURL, sideFiles::kCursorData);
}

double CursorDataRecorder::primaryHeightFor(const std::vector<platform::DisplayInfo>& displays,
                                            std::optional<platform::ScreenPixels> mainScreen) {
    for (const auto& display : displays)
        if (display.frame.x == 0 && display.frame.y == 0) return display.frame.height;
    return mainScreen ? mainScreen->height : 0;
}

Point CursorDataRecorder::mouseLocation(Point rootPosition, double primaryHeight) {
    return {rootPosition.x, primaryHeight - rootPosition.y};
}

// The flip here undoes the one in mouseLocation, so the result does not depend on primaryHeight as
// long as both get the same value. With a height of 1080 and a region of 800 × 600 at (100, 50), a
// root position of (500, 350) becomes (500, 730) and then (400 / 800, 300 / 600) = (0.5, 0.5). A
// width or height of zero or less counts as 1, which avoids a division by zero.
Point CursorDataRecorder::normalized(Point mouse, const CaptureRect& region, double primaryHeight) {
    const double width = region.width > 0 ? region.width : 1;
    const double height = region.height > 0 ? region.height : 1;
    return {(mouse.x - region.x) / width, (primaryHeight - mouse.y - region.y) / height};
}

std::optional<Point> CursorDataRecorder::currentMouseLocation() {
    const auto root = pointer_->position();
    if (!root) return std::nullopt;
    return mouseLocation(*root, primaryHeight_);
}

double CursorDataRecorder::secondsSinceStart() const {
    return std::chrono::duration<double>(std::chrono::system_clock::now() - startedAt_).count();
}

void CursorDataRecorder::start() {
    // timer_ marks a running recorder, stopped_ a finished one, whose timer_ is null again;
    // without the check of stopped_ a finished recorder could start over.
    if (stopped_ || timer_) return;
    if (const auto mouse = currentMouseLocation()) {
        const Point p = normalized(*mouse, region_, primaryHeight_);
        samples_.push_back({0, p.x, p.y});
    }
    timer_ = new QTimer(this);
    timer_->setTimerType(Qt::PreciseTimer);
    // Whole milliseconds: 60 gives 16 ms, a little faster than asked, and above 1000 the interval
    // is 0. The constructor keeps fps_ at 1 or more, so this never divides by zero. Later samples
    // carry measured times, so they do not rely on the interval.
    timer_->setInterval(std::chrono::milliseconds(1000 / fps_));
    connect(timer_, &QTimer::timeout, this, &CursorDataRecorder::sample);
    timer_->start();

    // Clicks are optional: if the monitor cannot be set up, the timer keeps sampling.
    try {
        // The monitor's thread only hands the event to the main thread, guarded
        // by this object: a press that arrives after the recorder is gone is dropped.
        clickMonitor_ = std::make_unique<platform::GlobalInputMonitor>(
            platform::InputEventTypes::buttons, [this](const platform::InputEvent& event) {
                const bool press = event.kind == platform::InputEventKind::buttonPress;
                const std::uint32_t button = event.detail;
                if (button != platform::kLeftButton && button != platform::kRightButton) return;
                postToMain(this, [this, press, button] { buttonEvent(press, button == platform::kLeftButton); });
            });
    } catch (const Error& e) {
        logDiagnostic("[cursor-data] clicks are not recorded: " + e.message());
    }
}

void CursorDataRecorder::sample() {
    if (stopped_) return;
    const auto mouse = currentMouseLocation();
    if (!mouse) return;
    const Point p = normalized(*mouse, region_, primaryHeight_);
    samples_.push_back({secondsSinceStart(), p.x, p.y});
}

void CursorDataRecorder::buttonEvent(bool press, bool left) {
    if (stopped_) return;
    // Taken before the pointer is asked, so that the query does not add to the time.
    const double t = secondsSinceStart();
    const auto mouse = currentMouseLocation();
    if (!mouse) return;
    const Point p = normalized(*mouse, region_, primaryHeight_);
    clicks_.push_back({t, p.x, p.y, press ? "down" : "up", left ? "left" : "right"});
}

std::optional<std::string> CursorDataRecorder::finishAndWrite(const std::optional<std::filesystem::path>& recordingURL) {
    if (stopped_) return std::nullopt;
    // Set before writing, so a failed write is not tried again: the next call returns none and
    // writeFailure_ keeps the reason.
    stopped_ = true;
    if (recordingURL) outputURL_ = outputURLFor(*recordingURL);
    if (timer_) timer_->stop();
    delete timer_;
    timer_ = nullptr;
    // Joins the monitor's thread; presses it already posted find `stopped_` set.
    clickMonitor_.reset();

    // The values follow the order of Document's members. The vectors are copied, so samples() and
    // clicks() still answer afterwards.
    const Document document{1, region_, fps_, samples_, clicks_};
    try {
        writeFileAtomically(outputURL_, json::dumpCompact(json::encodeValue(document)));
    } catch (const std::exception& e) {
        logDiagnostic("[cursor-data] failed to write " + outputURL_.filename().string() + ": " + e.what());
        writeFailure_ = e.what();
        return std::nullopt;
    }
    return outputURL_.string();
}

} // namespace brimlark
