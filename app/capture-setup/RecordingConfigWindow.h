#pragma once
// The recording configuration window: after a window is picked for recording, a settings sidebar
// beside a framed preview of that window with the live camera bubble. "Save as preset", Back or
// Escape, and Start recording or Return; the options go back through the callbacks and the window
// starts nothing itself. At most one is open: presenting another closes the first (its onBack
// runs).
//
// The preview: one snapshot per chosen window (a placeholder until it arrives), framed off the
// main thread on one serial queue at most 1280 on its long edge. Redraw requests are coalesced:
// each pushes the render 0.02 s further. A render is shown only while it is the newest started.
//
// Every service that reaches the system sits in Services, so tests run it offscreen with fakes.
// Main thread.

#include "DeviceEntries.h"
#include "RecordingConfigCallbacks.h"
#include "app/capture-setup/BackgroundPickerView.h"
#include "app/core/CaptureModel.h"
#include "platform/foundation/Geometry.h"

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QPushButton;
class QToolButton;

namespace brimlark {

namespace platform {
class PermissionProvider;
}
class Prompts;
class LayoutObservingImageView;
class NotificationCenter;
class RecordingConfigSidebar;
class RecordingConfigWebcamPreview;
class RecordingInputDeviceObserver;
class SerialQueue;
class SurfaceClock;
class SurfaceTimer;

// The window chosen for recording, as the window list reports it.
struct RecordingConfigSource {
    std::uint32_t windowID = 0;
    Rect frame;  // root space, scale 1
    std::string appName;
    std::string title;
    bool operator==(const RecordingConfigSource&) const = default;
};

class RecordingConfigWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr double coalescingDelay = 0.02;

    struct Services {
        // Asked afresh on every call, on the main thread.
        std::function<std::vector<AudioDevice>()> microphones;
        std::function<std::vector<CameraChoice>()> cameras;
        // The window's full-size picture; `done` on the main thread, with none when it cannot be had.
        std::function<void(std::uint32_t windowID, std::function<void(std::optional<QImage>)> done)> snapshot;
        // The window's own icon; null when it has none.
        std::function<QImage(std::uint32_t windowID)> windowIcon;
        // The framed picture; runs on the render queue.
        std::function<QImage(const QImage& content, Size output, const FrameStyle& style)> render;
        // The primary screen's available area and width; none without a screen.
        std::function<std::optional<Size>()> availableArea;
        std::function<std::optional<double>()> screenWidth;
        SurfaceClock* clock = nullptr;
        platform::PermissionProvider* permissions = nullptr;
        // The alerts and the background picker's image chooser; null: real dialogs on the window.
        Prompts* prompts = nullptr;
        BackgroundPickerView::Sources backgrounds = BackgroundPickerView::Sources::system();
        // Where cameras and microphones coming and going are announced; null: nobody watches.
        NotificationCenter* deviceNotices = nullptr;
        static Services system();
    };

    static RecordingConfigWindow* present(const RecordingConfigSource& source, const RecordingOptions& initialOptions,
                                          RecordingConfigCallbacks callbacks, Services services = Services::system());
    static RecordingConfigWindow* shared();

    ~RecordingConfigWindow() override;

    // Another window was chosen: the sidebar shows it (and reports), and its snapshot is taken.
    void updateWindow(const RecordingConfigSource& source);
    // The chosen window's frame as a capture rectangle, refreshed at every snapshot request.
    std::optional<CaptureRect> selectedCaptureRect() const { return m_selectedCaptureRect; }

    void startTapped();
    void backTapped();
    void saveAsPreset();
    void openSettings();

    const RecordingOptions& workingOptions() const { return m_workingOptions; }
    RecordingConfigSidebar* sidebar() const { return m_sidebar; }
    LayoutObservingImageView* previewImageView() const { return m_previewImageView; }
    RecordingConfigWebcamPreview* webcamOverlay() const { return m_webcamOverlay; }
    const std::optional<QImage>& cachedSnapshot() const { return m_cachedSnapshot; }
    int renderToken() const { return m_renderToken; }
    // Renders whose result was shown.
    int shownRenders() const { return m_shownRenders; }
    QPushButton* startButton() const { return m_startButton; }
    QPushButton* backButton() const { return m_backButton; }
    QPushButton* savePresetButton() const { return m_savePresetButton; }
    QToolButton* settingsButton() const { return m_settingsButton; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    RecordingConfigWindow(const RecordingConfigSource& source, const RecordingOptions& initialOptions, Services services);
    QWidget* buildHeader();
    QWidget* buildPreviewPanel();
    QWidget* buildBottomBar();
    QImage appIcon(std::uint32_t windowID) const;
    void refreshDevices();
    void windowWillClose();
    void refreshSnapshot(const RecordingConfigSource& source);
    void recomposite();
    void performRecomposite();
    void syncWebcamOverlay();
    RecordingConfigWebcamPreview* ensureWebcamOverlay();
    void layoutWebcamOverlay();

    Services m_services;
    std::unique_ptr<Prompts> m_ownPrompts;
    Prompts* m_prompts;
    RecordingConfigCallbacks m_callbacks;
    RecordingOptions m_workingOptions;
    std::unique_ptr<RecordingInputDeviceObserver> m_inputDeviceObserver;
    std::optional<QImage> m_cachedSnapshot;
    std::optional<std::uint32_t> m_snapshotWindowID;
    std::optional<CaptureRect> m_selectedCaptureRect;
    int m_renderToken = 0;
    int m_shownRenders = 0;
    bool m_recompositeScheduled = false;
    std::unique_ptr<SurfaceTimer> m_pendingRecomposite;
    RecordingConfigWebcamPreview* m_webcamOverlay = nullptr;
    std::optional<std::string> m_webcamOverlayDeviceID;
    std::shared_ptr<SerialQueue> m_renderQueue;
    RecordingConfigSidebar* m_sidebar = nullptr;
    LayoutObservingImageView* m_previewImageView;
    QPushButton* m_startButton = nullptr;
    QPushButton* m_backButton = nullptr;
    QPushButton* m_savePresetButton = nullptr;
    QToolButton* m_settingsButton = nullptr;
    bool m_closed = false;
};

} // namespace brimlark
