#pragma once
// Fakes around the recording configuration window: a clock moved by hand, scripted alerts, device
// lists the test edits, a snapshot of a fixed size, and a render that counts its calls, paints each
// result in a colour of its own and can be held until the test lets it go.

#include "app/capture-setup/RecordingConfigWindow.h"
#include "app/core/FrameStyle.h"
#include "app/recording-surfaces/SurfaceClock.h"
#include "platform/system/Permissions.h"
#include "support/ScriptedPrompts.h"
#include "support/WaitFor.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace brimlark::testing {

class FixedPermissions final : public platform::PermissionProvider {
public:
    platform::PermissionState state = platform::PermissionState::granted;
    int requests = 0;
    platform::PermissionStatus status(platform::PermissionKind) override { return {state, {}}; }
    platform::PermissionStatus request(platform::PermissionKind) override {
        ++requests;
        return {state, {}};
    }
};

// Held renders wait until released; shared with the render queue, so it outlives the window.
struct RenderGate {
    std::mutex mutex;
    std::condition_variable released;
    bool holding = false;
    std::atomic<int> calls = 0;
    std::atomic<int> waiting = 0;

    void hold() {
        std::lock_guard lock(mutex);
        holding = true;
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            holding = false;
        }
        released.notify_all();
    }
    // The colour of the n-th render (1-based).
    static QColor colour(int n) { return QColor::fromHsv((n * 67) % 360, 200, 200); }
};

struct ConfigFakes {
    FakeSurfaceClock clock;
    ScriptedPrompts prompts;
    FixedPermissions permissions;
    std::vector<AudioDevice> microphones{{"mic-a", "Alpha Mic", true}, {"mic-b", "Beta Mic"}};
    std::vector<CameraChoice> cameras;
    QSize snapshotSize{1600, 1000};
    std::optional<double> screenWidth = 1600;
    std::shared_ptr<RenderGate> gate = std::make_shared<RenderGate>();

    RecordingConfigWindow::Services services() {
        RecordingConfigWindow::Services s;
        s.microphones = [this] { return microphones; };
        s.cameras = [this] { return cameras; };
        s.snapshot = [this](std::uint32_t, std::function<void(std::optional<QImage>)> done) {
            QImage image(snapshotSize, QImage::Format_RGB32);
            image.fill(Qt::darkCyan);
            done(image);
        };
        s.windowIcon = [](std::uint32_t) { return QImage(); };
        s.render = [gate = gate](const QImage&, Size output, const FrameStyle&) {
            const int n = ++gate->calls;
            {
                std::unique_lock lock(gate->mutex);
                ++gate->waiting;
                gate->released.wait(lock, [&] { return !gate->holding; });
                --gate->waiting;
            }
            QImage image(int(output.width), int(output.height), QImage::Format_RGB32);
            image.fill(RenderGate::colour(n));
            return image;
        };
        s.availableArea = [] { return std::optional<Size>(Size{1440, 900}); };
        s.screenWidth = [this] { return screenWidth; };
        s.clock = &clock;
        s.permissions = &permissions;
        s.prompts = &prompts;
        s.backgrounds = {[] { return std::vector<std::string>(); }, [] { return std::optional<std::string>(); },
                         [](const std::string&, double, std::function<void(std::optional<QImage>)>) {
                             return std::optional<QImage>();
                         }};
        return s;
    }
};

// Runs the event loop until `condition` holds; false only for a hung run.
inline bool settle(const std::function<bool()>& condition, std::chrono::milliseconds patience = std::chrono::seconds(20)) {
    return waitFor(
        [&] {
            QCoreApplication::processEvents();
            return condition();
        },
        patience);
}

} // namespace brimlark::testing
