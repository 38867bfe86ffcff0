#pragma once
// The recording HUD's camera menu and the webcam bubble's place: which camera,
// where the bubble sits, its shape, its size and, for the screen-side fade, the
// strength of the fade. Every choice is written to the settings at once and
// applied to the bubble on screen (WebcamBubbleWindow::shared()); the bubble's
// own resize and fade gestures come back into the settings. Main thread only.
//
//     HUDCameraMenu menu(store, {.currentCaptureScreenRect = [this] { return captureRect(); }});
//     menu.show(anchor);                                      // the HUD's camera chevron
//     menu.repositionWebcamWithinCaptureArea();               // after the selection changed

#include "app/controls/HUDPopoverEntry.h"
#include "app/core/CaptureModel.h"
#include "app/core/SettingsStore.h"
#include "app/core/WebcamCorner.h"
#include "platform/camera/Camera.h"
#include "platform/foundation/Geometry.h"
#include "platform/system/Permissions.h"

#include <QObject>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace brimlark {

class WebcamBubbleWindow;

class HUDCameraMenu final : public QObject {
    Q_OBJECT
public:
    static constexpr int menuWidth = 286;

    struct Services {
        // The rectangle being captured, in the y-up screen space (see captureScreenRect).
        std::function<Rect()> currentCaptureScreenRect;
        std::function<void()> openCameraSettings;
        std::function<std::vector<platform::CameraDevice>()> cameras;  // none: CameraDevices::discovered
        platform::PermissionProvider* permissions = nullptr;              // none: the system's
    };

    HUDCameraMenu(SettingsStore& store, Services services);

    // The bubble's corner, read from the settings with the one position parser
    // (anything unknown is the bottom left).
    WebcamCorner webcamCorner() const { return m_corner; }
    void restoreWebcamCorner();

    // Asks for camera access first when nobody has answered yet, then shows the
    // menu next to `anchor` (again once the answer is in, if the anchor lives).
    void show(QWidget* anchor);
    // The menu's rows as they would show now.
    std::vector<HUDPopoverEntry> entries();

    void selectCameraDevice(const std::string& id);
    void selectCameraCorner(WebcamCorner corner);
    void selectCameraShape(WebcamShapePreset shape);
    void updateWebcamSize(std::int64_t size);
    void updateWebcamFadeIntensity(std::int64_t value);
    void configureWebcamPreviewCallbacks(WebcamBubbleWindow& bubble);
    void repositionWebcamWithinCaptureArea();

    // The rectangle the bubble is placed in: the overlay's selection when it
    // shows one, else the recording's region (flipped by the main screen's
    // height), else the main screen's visible frame, else the zero rectangle.
    static Rect captureScreenRect(const std::optional<Rect>& overlaySelection,
                                  const std::optional<CaptureRect>& recordingRegion,
                                  const std::optional<Rect>& mainScreenFrame,
                                  const std::optional<Rect>& mainVisibleFrame);

private:
    WebcamShapePreset storedShape() const;
    int storedFade() const;
    Rect captureRect() const;
    void saveCorner();
    void save(const AppSettings& settings);
    void applyFade(WebcamBubbleWindow& bubble);

    SettingsStore& m_store;
    Services m_services;
    WebcamCorner m_corner = WebcamCorner::bottomLeft;
};

} // namespace brimlark
