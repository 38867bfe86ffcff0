#pragma once
// Recording one window: the picker, the lookup of the picked window among the windows on screen,
// the configuration window with its five callbacks, the frame style and the window preset written
// back to the settings, and the hand-over of the window's rectangle to the capture manager with
// the source "window". A window that is gone by the lookup is recorded at once with the picked
// rectangle.
//
// The decisions live here; the picker, the lookup, the configuration window and the capture
// manager sit behind WindowFlowHost. Main thread only. Every closure handed out holds the flow
// weakly and does nothing once it is gone.

#include "app/capture-setup/RecordingConfigCallbacks.h"
#include "app/capture-setup/WindowPickerModel.h"
#include "app/core/AppSettings.h"
#include "app/core/CaptureModel.h"
#include "platform/foundation/Geometry.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace brimlark {

// The window the lookup found: its id, frame and names as the window list reports them now.
struct ResolvedWindow {
    std::uint32_t windowID = 0;
    Rect frame;
    std::string appName;
    std::string title;
    bool operator==(const ResolvedWindow&) const = default;
};

// The window that shows the chosen window with its options before the recording starts.
class RecordingConfigPresenter {
public:
    virtual ~RecordingConfigPresenter() = default;
    // Closes an open one first (its onBack runs), then shows the new one.
    virtual void present(const ResolvedWindow& window, const RecordingOptions& options,
                         RecordingConfigCallbacks callbacks) = 0;
    virtual bool isOpen() const = 0;
    virtual void updateWindow(const ResolvedWindow& window) = 0;
    // The frame of the window it shows, once it has looked.
    virtual std::optional<CaptureRect> selectedCaptureRect() const = 0;
};

class WindowFlowHost {
public:
    virtual ~WindowFlowHost() = default;
    virtual void presentWindowPicker(WindowPickHandler onPick, std::function<void()> onCancel) = 0;
    // `done` runs on the main thread, with nothing when the window is no longer on screen.
    virtual void resolveWindow(std::uint32_t windowID, std::function<void(std::optional<ResolvedWindow>)> done) = 0;
    virtual RecordingConfigPresenter& configWindow() = 0;
    virtual const AppSettings& settings() const = 0;
    // Replaces and writes the settings; throws when they cannot be written.
    virtual void saveSettings(const AppSettings& settings) = 0;
    virtual void startAreaRecording(const CaptureRect& region, const std::string& source, RecordingOptions options) = 0;
    // What the configuration window's gear does: show the settings window; none hides the gear.
    virtual std::function<void()> settingsWindowOpener() const { return {}; }
};

class WindowRecordingFlow final : public QObject {
    Q_OBJECT
public:
    static constexpr double maximumFramePadding = 0.18;

    explicit WindowRecordingFlow(WindowFlowHost& host, QObject* parent = nullptr);

    void begin(const RecordingOptions& initial);
    void presentRecordingConfig(std::uint32_t windowID, const CaptureRect& pickedRect, const RecordingOptions& initial);
    void changeWindow();
    void persistFrameStyle(const RecordingOptions& options);
    void savePreset(const RecordingOptions& options);

    // The options the configuration window opens with.
    static RecordingOptions configOptions(const AppSettings& settings, const RecordingOptions& initial,
                                          std::uint32_t windowID);

private:
    void start(const RecordingOptions& handedOver, const CaptureRect& pickedRect);

    WindowFlowHost& m_host;
};

} // namespace brimlark
