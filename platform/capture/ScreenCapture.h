#pragma once
// Screen capture on X11: an area of the root window through shared memory
// (XShm), one window through its Composite pixmap, or an area composed from the
// top-level windows' Composite pixmaps (leaving some out, or keeping only those
// of one process), with the pointer drawn in from XFixes.
//
// A capture thread of its own takes a picture every 1/frameRate s on
// CLOCK_MONOTONIC into one of `queueDepth` shared-memory buffers and hands it
// on. It never waits for whoever consumes the frames: when every buffer is
// still in use downstream, or a tick was missed, the frame is dropped and counted.

#include "platform/media/MediaTypes.h"

#include "platform/foundation/Error.h"
#include "platform/foundation/Geometry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brimlark::platform {

struct ScreenCaptureOptions {
    enum class Kind {
        area,         // `area` of the root window
        window,       // `windowId` alone, whatever covers it
    };
    Kind kind = Kind::area;
    Rect area;                                      // root pixels (area kind)
    std::uint32_t windowId = 0;                     // window kind
    std::vector<std::uint32_t> excludedWindowIds;   // area kind: windows left out of the picture
    std::optional<std::int32_t> onlyProcessId;      // area kind: only the windows of this process
    // Area kind: the area is this whole display (its RandR output id; 0: the screen of a
    // server without RandR outputs) and moves and resizes with it when the screen's
    // configuration changes; its pictures then come at the display's new size. Without
    // it the area stays where it is, black where the screen no longer reaches.
    std::optional<std::uint32_t> followedDisplay;
    int frameRate = 30;
    int queueDepth = 6;
    bool showsCursor = true;
    std::optional<std::string> displayName;         // none: $DISPLAY
};

class ScreenCapture {
public:
    // All run on the capture thread and must return quickly.
    using FrameHandler = std::function<void(VideoFrame)>;
    // Called once when capturing ends by itself (the window closed, the followed
    // display was disconnected, the X server went away); no frame follows.
    using StopHandler = std::function<void(const Error&)>;
    // Called when the process was stopped for more than a second and continued (SIGSTOP,
    // the whole desktop frozen with it): nothing was captured from `stoppedAt` to
    // `resumedAt` (CLOCK_MONOTONIC). A picture that waited as long on a busy X server is
    // no pause. Giving one makes the process note SIGCONT (watchForContinuation).
    using PauseHandler = std::function<void(std::int64_t stoppedAtNanoseconds, std::int64_t resumedAtNanoseconds)>;

    ScreenCapture(ScreenCaptureOptions options, FrameHandler onFrame, StopHandler onStop,
                  PauseHandler onPause = nullptr);
    ~ScreenCapture();  // stops
    ScreenCapture(const ScreenCapture&) = delete;
    ScreenCapture& operator=(const ScreenCapture&) = delete;

    // Opens the display, checks what is to be captured and starts the thread.
    // Throws brimlark::Error (domain "Brimlark.Capture") when that cannot work.
    void start();
    // Ends the thread; no handler runs after it returns. Idempotent; not from a handler.
    // `stoppedAtNanoseconds` (CLOCK_MONOTONIC): when the stop came, if before this call; the
    // ticks due up to then that the capture did not take count as dropped.
    void stop(std::optional<std::int64_t> stoppedAtNanoseconds = std::nullopt);

    struct Statistics {
        std::int64_t framesCaptured = 0;
        std::int64_t framesDropped = 0;  // no free buffer, or a tick missed
        // Of those, the ticks missed while the capture stood still for more than a second
        // (the process or the X server was stopped): a pause, not a busy machine.
        std::int64_t framesMissedInPauses = 0;
    };
    Statistics statistics() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace brimlark::platform
