/*
 * Takes a still by running a live capture just long enough for one frame. The two grab functions
 * only fill in the options; firstPicture starts the capture, sleeps until a handler on the capture
 * thread delivers a copy or an error, then stops it. The mutex guards the two results those
 * threads share.
 */
#include "ScreenSnapshot.h"

#include "ScreenCapture.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>

namespace brimlark::platform {

namespace {
constexpr std::chrono::seconds kPictureDeadline{5};
}

namespace {

// The first frame of a short-lived capture.
ScreenPicture firstPicture(ScreenCaptureOptions options) {
    // Declared before the capture, so destroyed after it: the handlers refer to these locals, also
    // when start() throws.
    std::mutex mutex;
    std::condition_variable arrived;
    std::optional<ScreenPicture> picture;
    std::optional<Error> stopped;
    options.showsCursor = false;
    options.frameRate = 30;
    options.queueDepth = 2;
    ScreenCapture capture(
        options,
        [&](VideoFrame frame) {
            std::lock_guard lock(mutex);
            // Frames keep coming until stop(); later ones are ignored.
            if (picture) return;
            ScreenPicture copy{frame.width, frame.height, {}};
            // Rows are copied singly because the stride may exceed width × 4; the copy is packed.
            const std::size_t rowBytes = std::size_t(frame.width) * 4;
            copy.pixels.resize(rowBytes * std::size_t(frame.height));
            for (int row = 0; row < frame.height; ++row)
                std::memcpy(copy.pixels.data() + rowBytes * std::size_t(row),
                            frame.pixels + std::ptrdiff_t(row) * frame.stride, rowBytes);
            picture = std::move(copy);
            arrived.notify_all();
        },
        [&](const Error& error) {
            std::lock_guard lock(mutex);
            stopped = error;
            arrived.notify_all();
        });
    capture.start();
    {
        // A capture that only ever skips frames must not hold its caller for good.
        std::unique_lock lock(mutex);
        arrived.wait_for(lock, kPictureDeadline, [&] { return picture || stopped; });
    }
    // Called without the mutex, since a handler may be waiting for it while stop() ends the
    // thread. Afterwards no handler runs, so both results are read unlocked.
    capture.stop();
    if (!picture) throw stopped.value_or(Error("Brimlark.Capture", 4, "The screen gave no picture in time."));
    return std::move(*picture);
}

} // namespace

ScreenPicture grabScreenArea(const Rect& area, std::vector<std::uint32_t> excludedWindowIds) {
    ScreenCaptureOptions options;
    options.area = area;
    options.excludedWindowIds = std::move(excludedWindowIds);
    return firstPicture(std::move(options));
}

ScreenPicture grabWindow(std::uint32_t windowId) {
    ScreenCaptureOptions options;
    options.kind = ScreenCaptureOptions::Kind::window;
    options.windowId = windowId;
    return firstPicture(std::move(options));
}

} // namespace brimlark::platform
