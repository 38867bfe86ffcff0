/*
 * Builds the rows of the webcam popover and carries out the choices made there. A choice copies
 * the settings, changes the copy and saves it, and only then touches the shared bubble, because
 * the later steps read shape, size and fade back from the store. Changes that affect the bubble's
 * place end in repositionWebcamWithinCaptureArea. In the other direction, callbacks set on the
 * bubble write its own changes into the same settings. Rows and callbacks hold the menu through a
 * QPointer and do nothing once it is gone.
 */
#include "HUDCameraMenu.h"

#include "app/controls/HUDPopover.h"
#include "app/controls/Theme.h"
#include "app/core/WebcamGeometry.h"
#include "app/core/WorkerPool.h"
#include "app/recorder-client/CameraDevices.h"
#include "app/recording-surfaces/WebcamBubbleWindow.h"

#include <QPointer>
#include <QWidget>

namespace brimlark {

namespace {

using namespace WebcamGeometry;

// Title and symbol are read with QString::fromLatin1, so keep them to plain ASCII; a UTF-8
// character here would show garbled.
struct ShapeRow {
    WebcamShapePreset shape;
    const char* title;
    const char* symbol;
};
constexpr ShapeRow kShapeRows[] = {
    {WebcamShapePreset::circle, "Circle", "circle"},
    {WebcamShapePreset::roundedPortrait3x4, "Large Rounded 3:4", "rectangle.portrait"},
    {WebcamShapePreset::screenSideFade, "Full Height Fade", "rectangle.lefthalf.filled"},
};

struct CornerRow {
    WebcamCorner corner;
    const char* title;
    const char* symbol;
};
// Corners and screen edges share this table. entries() shows one group at a time, so a new row
// must give the right answer from isScreenEdge to appear under the right shape.
constexpr CornerRow kCornerRows[] = {
    {WebcamCorner::topLeft, "Top Left", "rectangle.inset.topleading.filled"},
    {WebcamCorner::topRight, "Top Right", "rectangle.inset.topright.filled"},
    {WebcamCorner::bottomLeft, "Bottom Left", "rectangle.inset.bottomleading.filled"},
    {WebcamCorner::bottomRight, "Bottom Right", "rectangle.inset.bottomright.filled"},
    {WebcamCorner::leftEdge, "Left", "rectangle.leadinghalf.filled"},
    {WebcamCorner::rightEdge, "Right", "rectangle.trailinghalf.filled"},
};

QString cameraKindTitle(platform::CameraKind kind) {
    switch (kind) {
    case platform::CameraKind::builtIn: return QStringLiteral("Built-in");
    case platform::CameraKind::continuity: return QStringLiteral("Continuity");
    case platform::CameraKind::deskView: return QStringLiteral("Desk View");
    case platform::CameraKind::external: return QStringLiteral("USB");
    }
    // Reached only by a value without a case above. Leaving out a default label lets the compiler
    // warn when a kind is added.
    return QStringLiteral("Camera");
}

// The shape as the text that both the settings and the bubble take, so the two get the same
// spelling.
std::string shapeText(WebcamShapePreset shape) {
    return std::string(json::enumToString(shape));
}

} // namespace

// The store is kept by reference and the permission provider by plain pointer, so both must
// outlive the menu. Only the camera list and the provider get defaults; the other two services may
// stay empty and are tested before each call.
HUDCameraMenu::HUDCameraMenu(SettingsStore& store, Services services) : m_store(store), m_services(std::move(services)) {
    if (!m_services.cameras) m_services.cameras = [] { return CameraDevices::discovered(); };
    if (!m_services.permissions) m_services.permissions = &platform::systemPermissions();
    restoreWebcamCorner();
}

void HUDCameraMenu::restoreWebcamCorner() {
    m_corner = parseWebcamCorner(m_store.settings().recordingWebcamPosition).value_or(WebcamCorner::bottomLeft);
}

WebcamShapePreset HUDCameraMenu::storedShape() const {
    return webcamShapeOrCircle(m_store.settings().recordingWebcamShape);
}

// Tests whether a strength is stored, not whether it is nonzero: a stored 0 goes through the clamp
// and does not turn into the default.
int HUDCameraMenu::storedFade() const {
    const auto raw = m_store.settings().recordingWebcamFadeIntensityRaw;
    return raw ? clampedFadeIntensity(*raw) : defaultFadeIntensity;
}

// Asked for again at each use, so a selection that has moved since is taken into account. Without
// the service the result is the zero rectangle.
Rect HUDCameraMenu::captureRect() const {
    return m_services.currentCaptureScreenRect ? m_services.currentCaptureScreenRect() : Rect{};
}

// Callers go on to read the new values through m_store.settings(), so a failed write must still
// put them there. The failure is not reported to the caller, and an exception not derived from
// std::exception passes through.
void HUDCameraMenu::save(const AppSettings& settings) {
    try {
        m_store.save(settings);
    } catch (const std::exception&) {
        // Not saved: the values stay in memory for this run.
        m_store.setSettings(settings);
    }
}

// Writes m_corner as it stands, so set the member before calling.
void HUDCameraMenu::saveCorner() {
    AppSettings settings = m_store.settings();
    settings.recordingWebcamPosition = std::string(positionText(m_corner));
    save(settings);
}

void HUDCameraMenu::show(QWidget* anchor) {
    assertMainThread();
    // The worker captures this pointer and not the menu, which may be destroyed while the request
    // is still running.
    auto* permissions = m_services.permissions;
    if (permissions->status(platform::PermissionKind::camera).state == platform::PermissionState::notDetermined) {
        // Asking may open the device: off the main thread, and the menu opens once the answer is in.
        const QPointer<QWidget> target(anchor);
        // The answer itself is ignored: entries() runs after it and reads the status again, so a
        // refusal shows up as the "Open Camera Settings" row.
        WorkerPool::shared().runThen(
            this, [permissions] { return permissions->request(platform::PermissionKind::camera); },
            [this, target](Outcome<platform::PermissionStatus>) {
                if (target) HUDPopoverPresenter::show(entries(), target, menuWidth);
            });
        // Nothing is shown while the question is open; the callback above shows the menu later.
        return;
    }
    HUDPopoverPresenter::show(entries(), anchor, menuWidth);
}

std::vector<HUDPopoverEntry> HUDCameraMenu::entries() {
    const AppSettings& settings = m_store.settings();
    const std::string storedID = settings.recordingWebcamDeviceId;
    const WebcamShapePreset shape = storedShape();
    const bool fade = shape == WebcamShapePreset::screenSideFade;
    const QPointer<HUDCameraMenu> self(this);

    std::vector<HUDPopoverEntry> rows;
    rows.push_back(HUDPopoverEntry::header(QStringLiteral("Camera"), QStringLiteral("Webcam")));
    // An empty id and "default" both count as the system default, but choosing this row writes
    // "default".
    rows.push_back(HUDPopoverEntry::action({.title = QStringLiteral("System Default"),
                                            .symbol = QStringLiteral("video.fill"),
                                            .subtitle = QStringLiteral("Automatic"),
                                            .isSelected = storedID.empty() || storedID == "default",
                                            .action = [self] {
                                                if (self) self->selectCameraDevice("default");
                                            }}));
    const auto cameras = m_services.cameras();
    // When the stored camera is not in the list, no camera row is selected, and the default row is
    // not selected in its place. The id is copied into each action because the list is local to
    // this call.
    for (const auto& camera : cameras)
        rows.push_back(HUDPopoverEntry::action({.title = QString::fromStdString(camera.localizedName),
                                                .symbol = QStringLiteral("web.camera.fill"),
                                                .subtitle = cameraKindTitle(camera.kind),
                                                .isSelected = camera.uniqueID == storedID,
                                                .action = [self, id = camera.uniqueID] {
                                                    if (self) self->selectCameraDevice(id);
                                                }}));
    if (cameras.empty())
        rows.push_back(HUDPopoverEntry::action({.title = QStringLiteral("No cameras found"),
                                                .symbol = QStringLiteral("video.slash"),
                                                .isEnabled = false,
                                                .action = [] {}}));
    // An access state still undetermined adds no row here, since show() asks before it builds the
    // menu.
    const auto access = m_services.permissions->status(platform::PermissionKind::camera).state;
    if (access == platform::PermissionState::denied || access == platform::PermissionState::restricted)
        rows.push_back(HUDPopoverEntry::action({.title = QStringLiteral("Open Camera Settings"),
                                                .symbol = QStringLiteral("gearshape.fill"),
                                                .action = [self] {
                                                    if (self && self->m_services.openCameraSettings)
                                                        self->m_services.openCameraSettings();
                                                }}));

    rows.push_back(HUDPopoverEntry::section(fade ? QStringLiteral("Fade Side") : QStringLiteral("Position")));
    for (const auto& row : kCornerRows) {
        // Keeps the rows whose kind matches the shape. With the fade on, topLeft gives false !=
        // true and is skipped, while leftEdge gives true != true and stays; with it off, the four
        // corners remain.
        if (isScreenEdge(row.corner) != fade) continue;
        rows.push_back(HUDPopoverEntry::action({.title = QString::fromLatin1(row.title),
                                                .symbol = QString::fromLatin1(row.symbol),
                                                .isSelected = row.corner == m_corner,
                                                .action = [self, corner = row.corner] {
                                                    if (self) self->selectCameraCorner(corner);
                                                }}));
    }
    rows.push_back(HUDPopoverEntry::section(QStringLiteral("Format")));
    for (const auto& row : kShapeRows)
        rows.push_back(HUDPopoverEntry::action({.title = QString::fromLatin1(row.title),
                                                .symbol = QString::fromLatin1(row.symbol),
                                                .isSelected = row.shape == shape,
                                                .action = [self, value = row.shape] {
                                                    if (self) self->selectCameraShape(value);
                                                }}));
    rows.push_back(HUDPopoverEntry::section(QStringLiteral("Size")));
    // The maximum uses the same bound as updateWebcamSize, so the slider's range agrees with what
    // gets stored. It is fixed when the rows are built, whereas updateWebcamSize works it out
    // again for the capture area of that moment.
    rows.push_back(HUDPopoverEntry::slider({.value = static_cast<double>(settings.recordingWebcamSize),
                                            .minValue = menuMinimumSize,
                                            .maxValue = static_cast<double>(storedSizeUpperBound(shape, captureRect())),
                                            .onChange = [self](double value) {
                                                if (self) self->updateWebcamSize(roundedSliderValue(value));
                                            }}));
    // The strength matters only to the fade shape, so other shapes get no slider, though their
    // stored strength is kept.
    if (fade) {
        rows.push_back(HUDPopoverEntry::section(QStringLiteral("Fade Strength")));
        rows.push_back(HUDPopoverEntry::slider({.value = static_cast<double>(storedFade()),
                                                .minValue = 0,
                                                .maxValue = 100,
                                                .onChange = [self](double value) {
                                                    if (self) self->updateWebcamFadeIntensity(roundedSliderValue(value));
                                                }}));
    }
    return rows;
}

// Takes the strength from the store, so save a new value before calling.
void HUDCameraMenu::applyFade(WebcamBubbleWindow& bubble) { bubble.setFadeIntensity(storedFade()); }

void HUDCameraMenu::selectCameraDevice(const std::string& id) {
    assertMainThread();
    AppSettings settings = m_store.settings();
    settings.recordingWebcamDeviceId = id;
    save(settings);
    // The bubble takes no device as the system default, while the settings keep the text.
    // "default" is stored as it is and becomes nullopt here; another id is passed on unchanged.
    const std::optional<std::string> device =
        (id.empty() || id == "default") ? std::nullopt : std::optional<std::string>(id);
    if (WebcamBubbleWindow* bubble = WebcamBubbleWindow::shared()) {
        // Set again on a bubble that already exists, so that its changes reach this menu whoever
        // created it.
        configureWebcamPreviewCallbacks(*bubble);
        bubble->setDevice(device);
        bubble->setShape(m_store.settings().recordingWebcamShape);
        applyFade(*bubble);
    } else {
        const AppSettings& stored = m_store.settings();
        // No pointer is kept here; the later steps find the bubble through
        // WebcamBubbleWindow::shared(). The callbacks are set before show() so that no change made
        // on screen goes unrecorded.
        auto* created = new WebcamBubbleWindow(device, static_cast<double>(stored.recordingWebcamSize),
                                               stored.recordingWebcamShape, storedFade());
        configureWebcamPreviewCallbacks(*created);
        created->show();
    }
    repositionWebcamWithinCaptureArea();
}

void HUDCameraMenu::selectCameraCorner(WebcamCorner corner) {
    assertMainThread();
    m_corner = corner;
    saveCorner();
    repositionWebcamWithinCaptureArea();
}

void HUDCameraMenu::selectCameraShape(WebcamShapePreset shape) {
    assertMainThread();
    AppSettings settings = m_store.settings();
    // Takes the current size and corner and returns the pair to use with the new shape. Shape,
    // size and position then go into one save, so the settings never hold a new shape with the old
    // placement.
    const ShapeChoice choice = choosingShape(shape, settings.recordingWebcamSize, m_corner);
    settings.recordingWebcamShape = shapeText(shape);
    settings.recordingWebcamSize = choice.size;
    m_corner = choice.corner;
    settings.recordingWebcamPosition = std::string(positionText(m_corner));
    save(settings);
    if (WebcamBubbleWindow* bubble = WebcamBubbleWindow::shared()) {
        bubble->setShape(shapeText(shape));
        applyFade(*bubble);
        // The bubble applies its own clamp, so the size on screen can differ from the stored one.
        bubble->setBaseSize(bubble->clampedBaseSize(static_cast<double>(choice.size)));
    }
    repositionWebcamWithinCaptureArea();
}

void HUDCameraMenu::updateWebcamSize(std::int64_t size) {
    assertMainThread();
    AppSettings settings = m_store.settings();
    // The limit depends on the stored shape as well as on the capture area, so a new shape has to
    // be saved before its size is clamped.
    settings.recordingWebcamSize = clampedStoredSize(size, storedSizeUpperBound(storedShape(), captureRect()));
    save(settings);
    if (WebcamBubbleWindow* bubble = WebcamBubbleWindow::shared())
        bubble->setBaseSize(bubble->clampedBaseSize(static_cast<double>(m_store.settings().recordingWebcamSize)));
    repositionWebcamWithinCaptureArea();
}

void HUDCameraMenu::updateWebcamFadeIntensity(std::int64_t value) {
    assertMainThread();
    AppSettings settings = m_store.settings();
    settings.recordingWebcamFadeIntensityRaw = clampedFadeIntensity(value);
    save(settings);
    // The strength does not affect the bubble's place, so no reposition follows.
    if (WebcamBubbleWindow* bubble = WebcamBubbleWindow::shared()) applyFade(*bubble);
}

// Assigning replaces the handlers set before, so calling this again does not stack them. The
// handlers only record: the bubble already shows the change, and none of them calls back into it.
void HUDCameraMenu::configureWebcamPreviewCallbacks(WebcamBubbleWindow& bubble) {
    const QPointer<HUDCameraMenu> self(this);
    bubble.onScreenFadeSideChanged = [self](WebcamCorner corner) {
        if (!self) return;
        self->m_corner = corner;
        self->saveCorner();
    };
    bubble.onFadeIntensityChanged = [self](int value) {
        if (!self) return;
        AppSettings settings = self->m_store.settings();
        settings.recordingWebcamFadeIntensityRaw = clampedFadeIntensity(value);
        self->save(settings);
    };
    bubble.onBaseSizeChanged = [self](double size) {
        if (!self) return;
        AppSettings settings = self->m_store.settings();
        const int upper = storedSizeUpperBound(self->storedShape(), self->captureRect());
        // An empty result means there is nothing to store, and the settings are left alone.
        if (const auto stored = storedSizeFromBubble(size, settings.recordingWebcamSize, upper)) {
            settings.recordingWebcamSize = *stored;
            self->save(settings);
        }
    };
}

// Call this after a size or shape change, since it reads the stored shape and the bubble's current
// frame. It may change m_corner to suit the shape, but does not save it.
void HUDCameraMenu::repositionWebcamWithinCaptureArea() {
    WebcamBubbleWindow* bubble = WebcamBubbleWindow::shared();
    if (!bubble || !bubble->window()) return;
    if (storedShape() == WebcamShapePreset::screenSideFade) {
        // A corner left over from another shape is turned into a side first, because the fade
        // layout is given an edge.
        m_corner = fadeEdge(m_corner);
        bubble->applyScreenFadeLayout(captureRect(), m_corner);
        return;
    }
    m_corner = roundCorner(m_corner);
    const Rect frame = bubble->frame();
    // Only the origin moves here; the frame's size just read is used to work out the place and
    // stays as it is.
    bubble->setFrameOrigin(originInCaptureArea(m_corner, captureRect(), Size{frame.width, frame.height}));
}

Rect HUDCameraMenu::captureScreenRect(const std::optional<Rect>& overlaySelection,
                                      const std::optional<CaptureRect>& recordingRegion,
                                      const std::optional<Rect>& mainScreenFrame,
                                      const std::optional<Rect>& mainVisibleFrame) {
    if (overlaySelection) return *overlaySelection;
    // The flip needs the full height of the main screen. When that frame is absent the region is
    // passed over, and the visible frame is used if there is one.
    if (recordingRegion && mainScreenFrame) return screenRectFromRegion(*recordingRegion, mainScreenFrame->height);
    if (mainVisibleFrame) return *mainVisibleFrame;
    return {};
}

} // namespace brimlark
