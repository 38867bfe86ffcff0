#pragma once
// What a framed recording of the selected area will look like: a floating, click-through window
// over the selection showing a snapshot of that screen area drawn through the still framing
// (FrameStyleRenderer). The selection overlay creates it when it records with an enabled frame
// style and calls update() whenever the selection or the style changes. Main thread.
//
//     auto* preview = FramePreviewWindow::create(style);      // not shown yet
//     preview->update(selectionInScreenSpace, style);          // shown once a preview is composed
//     preview->close();                                        // hides it; the controller deletes itself
//
// Geometry is in the design's y-up space (origin at the bottom-left corner of the primary screen).
// The window is left out of screen capture, so it is never in a recording nor in its own snapshot.
// At most one snapshot is in flight, and the selection updated to meanwhile is taken when it is in
// (a drag is followed, a snapshot at a time); a style change with the same selection reuses the last one.

#include "app/core/FrameStyle.h"
#include "platform/foundation/Geometry.h"

#include <QImage>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace brimlark {

class FloatingSurface;

namespace FramePreviewGeometry {

constexpr double minimumSelectionSide = 8;
constexpr double maxCompositeEdge = 1100;

// The selection plus the style's margin (its padding, clamped to 0…0.18, of the shorter side) all
// round; the layout does not change it.
Size framedSize(Size selection, const FrameStyle& style);
// The composed image's size: the framed size scaled so its longer side is at most 1100, each side
// rounded (halves away from zero) and at least 2.
Size compositeSize(Size framed);
// The selection in display coordinates (root pixels, y down): y is the first screen's height minus
// the selection's top edge, 0 without screens.
Rect displayRect(const Rect& screenRect, std::optional<double> firstScreenHeight);
// The window frame: the framed size, shrunk to fit the screen the selection is on, centred on the
// selection and kept inside that screen. `screens` first is the first screen.
Rect windowFrame(Size framed, const Rect& selection, const std::vector<Rect>& screens, std::optional<Rect> mainScreen);

} // namespace FramePreviewGeometry

class FramePreviewWindow final : public QObject {
    Q_OBJECT
public:
    struct Services {
        // Main thread. Takes a picture of `displayRect` and calls `done` on the main thread with it
        // (none on failure); `done` may never run when the window is gone.
        std::function<void(const Rect& displayRect, std::function<void(std::optional<QImage>)> done)> snapshot;
        // The screens' frames in the y-up space, the first screen first; and the main screen's.
        std::function<std::vector<Rect>()> screens;
        // How far below the root window's top the y-up space's origin lies (the first screen's
        // height when it starts at the top); none without screens.
        std::function<std::optional<double>()> firstScreenHeight;
        std::function<std::optional<Rect>()> mainScreen;
        // The framed picture of `content` at `size`.
        std::function<QImage(const QImage& content, Size size, const FrameStyle& style)> render;
    };
    // The running application's: the snapshot taken on the worker pool from the live screen
    // without our windows left out of capture (nor `alsoLeftOut`), Qt's screens, the still framing.
    static Services systemServices(std::function<std::vector<std::uint32_t>()> alsoLeftOut = {});

    // A new controller and its window, not shown yet; it becomes `shared()`. It deletes itself
    // once closed.
    static FramePreviewWindow* create(const FrameStyle& style, Services services = systemServices());
    // The most recently created preview, until its window is closed.
    static FramePreviewWindow* shared();

    ~FramePreviewWindow() override;

    void update(const Rect& selectionRect, const FrameStyle& style);
    // Hides the window and ends the controller; `shared()` forgets it when it is still this one.
    void close();

    // Orders the window out; the controller keeps its snapshot and style for the next update.
    void orderOut();
    QWidget* window() const;
    bool isVisible() const;

    const FrameStyle& currentStyle() const { return m_currentStyle; }
    const std::optional<QImage>& cachedSnapshot() const { return m_cachedSnapshot; }
    std::optional<Rect> snapshotRect() const { return m_snapshotRect; }
    bool isCapturing() const { return m_capturing; }
    int updateToken() const { return m_updateToken; }
    // The last composed preview image (null before the first).
    QImage previewImage() const;
    // The window's frame in the y-up space as last placed.
    std::optional<Rect> placedFrame() const { return m_placedFrame; }

private:
    FramePreviewWindow(const FrameStyle& style, Services services);
    void captureSnapshot(const Rect& selection);
    void snapshotArrived(const Rect& selection, std::optional<QImage> image);
    void recomposite(const Rect& selection);
    void position(Size framed, const Rect& selection);

    Services m_services;
    QPointer<FloatingSurface> m_window;
    std::optional<QImage> m_cachedSnapshot;
    std::optional<Rect> m_snapshotRect;
    std::optional<Rect> m_wantedSelection;  // the last usable selection updated to; none once unusable
    FrameStyle m_currentStyle;
    bool m_capturing = false;
    int m_updateToken = 0;
    std::optional<Rect> m_placedFrame;
    bool m_closed = false;
};

} // namespace brimlark
