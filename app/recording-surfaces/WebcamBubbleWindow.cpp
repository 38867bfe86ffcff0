/*
 * Owns the floating window and the camera view inside it, and keeps the bubble's shape, base size,
 * fade side and y-up frame. Changes of geometry end in setFrame(), which stores the frame, moves
 * the native window and renews its outline. The user's gestures come the other way: the view calls
 * the hooks installed in the constructor, which store the new value and then pass it to the
 * owner's callback. One weak pointer names the current bubble. The close chip, the window system
 * and the owner all end a bubble through close(), which runs once and leaves the deletion to the
 * event loop.
 */
#include "WebcamBubbleWindow.h"

#include "FloatingSurface.h"
#include "SurfaceGeometry.h"
#include "app/controls/Theme.h"
#include "app/controls/WindowShape.h"
#include "app/core/WebcamGeometry.h"
#include "RecordingCore/WebcamBubbleShape.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace brimlark {

namespace {

using namespace WebcamGeometry;

// The weak pointer turns null by itself when the bubble is destroyed. It is returned by reference
// because the constructor, close() and the destructor write to it.
QPointer<WebcamBubbleWindow>& sharedBubble() {
    static QPointer<WebcamBubbleWindow> bubble;
    return bubble;
}

// Closing the window by any route (the window system included) closes the bubble.
class BubbleSurface final : public FloatingSurface {
public:
    explicit BubbleSurface(std::function<void()> closed)
        : FloatingSurface(FloatingSurfaceOptions{.level = SurfaceLevel::floating}), m_closed(std::move(closed)) {}

protected:
    // The callback ends in WebcamBubbleWindow::close(), which only schedules the deletion, so this
    // window still exists when the call returns.
    void closeEvent(QCloseEvent* event) override {
        FloatingSurface::closeEvent(event);
        if (m_closed) m_closed();
    }

private:
    std::function<void()> m_closed;
};

WebcamShapePreset parsedShape(const std::optional<std::string>& text) { return webcamShapeOrCircle(text); }

// Tries the primary screen, then the first one in the list. With no usable screen there is no
// frame, and callers leave the bubble undocked and where it is.
std::optional<Rect> mainVisibleFrame() {
    if (auto frame = designFrame(QGuiApplication::primaryScreen(), ScreenArea::visible)) return frame;
    const auto screens = QGuiApplication::screens();
    if (!screens.isEmpty()) return designFrame(screens.front(), ScreenArea::visible);
    return std::nullopt;
}

} // namespace

WebcamBubbleWindow::WebcamBubbleWindow(std::optional<std::string> deviceID, double initialDiameter,
                                       const std::optional<std::string>& shape, int fadeIntensity) {
    assertMainThread();
    m_shape = parsedShape(shape);
    m_baseSize = initialBaseSize(m_shape, initialDiameter);
    // A fade strip gets its size from the frame it is docked to, and none is known yet, so the
    // window starts at the circle's size until a fade layout is applied.
    const Size size = roundWindowSize(m_shape == WebcamShapePreset::screenSideFade ? WebcamShapePreset::circle : m_shape,
                                      m_baseSize);
    m_frame = {0, 0, size.width, size.height};

    // The hooks below hold this weak pointer and test it, so a call that comes after the bubble is
    // gone does nothing, and windowFrame then gives an empty rectangle.
    const QPointer<WebcamBubbleWindow> self(this);
    m_window = new BubbleSurface([self] {
        if (self) self->close();
    });
    // The destructor deletes the window. If Qt deleted it on close, m_bubble, a plain pointer to
    // its child, would dangle while the methods here still use it.
    m_window->setAttribute(Qt::WA_DeleteOnClose, false);
    m_bubble = new WebcamBubbleView(QSize(int(std::lround(size.width)), int(std::lround(size.height))), m_shape,
                                    fadeIntensity, m_window);
    auto* layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_bubble);
    m_bubble->windowFrame = [self] { return self ? self->m_frame : Rect{}; };
    m_bubble->setWindowFrame = [self](const Rect& frame) {
        if (self) self->setFrame(frame);
    };

    m_bubble->setDevice(deviceID);
    // Only the size is kept here; the frame arrives separately through setWindowFrame. It is
    // stored before the owner is told, so baseSize() already gives the new value inside the
    // callback.
    m_bubble->onResizeBaseSizeChanged = [self](double size) {
        if (!self) return;
        self->m_baseSize = size;
        if (self->onBaseSizeChanged) self->onBaseSizeChanged(size);
    };
    m_bubble->onScreenFadeSideChanged = [self](WebcamCorner side) {
        if (!self) return;
        self->m_fadeCorner = side;
        if (self->onScreenFadeSideChanged) self->onScreenFadeSideChanged(side);
    };
    m_bubble->onFadeIntensityChanged = [self](int value) {
        if (self && self->onFadeIntensityChanged) self->onFadeIntensityChanged(value);
    };
    m_bubble->onClose = [self] {
        if (self) self->close();
    };
    m_window->setScreensChangedHandler([self] {
        if (!self || !self->m_window) return;
        // The frame is kept in the y-up space, which the primary screen's bottom edge anchors: the
        // window is where it was, so its frame is read again before it is kept on a screen.
        self->m_frame = SurfaceSpace::current().fromScreen(self->m_window->geometry());
        self->setFrame(keptOnScreens(self->m_frame, visibleScreenFrames()));
    });

    if (const auto visible = mainVisibleFrame()) {
        const Point origin = bottomRightPlacement(*visible, Size{m_frame.width, m_frame.height});
        m_frame.x = origin.x;
        m_frame.y = origin.y;
    }
    setFrame(m_frame);
    sharedBubble() = this;  // a bubble shared before is only dropped from the registry
}

// Stops the camera here too, for a bubble deleted without close(). The registry is cleared only if
// it still names this bubble, since a newer one may have taken the place. The view goes with the
// window, its parent.
WebcamBubbleWindow::~WebcamBubbleWindow() {
    if (m_bubble) m_bubble->teardown();
    if (sharedBubble() == this) sharedBubble() = nullptr;
    delete m_window.data();
}

WebcamBubbleWindow* WebcamBubbleWindow::shared() { return sharedBubble().data(); }

void WebcamBubbleWindow::show() {
    assertMainThread();
    if (m_closed || !m_window) return;
    m_window->orderFront();
    // Has to follow orderFront(), because applyOutline() skips a window that is not visible.
    applyOutline();
}

void WebcamBubbleWindow::close() {
    assertMainThread();
    if (m_closed) return;
    // Set before anything else, so that a close event or a second request arriving during the
    // steps below returns at once.
    m_closed = true;
    m_bubble->teardown();  // the camera stops with its window, whoever closes it
    if (sharedBubble() == this) sharedBubble() = nullptr;
    if (m_window) m_window->orderOut();
    // close() can be running inside a callback of the chip or of the window's own close event;
    // deleting at once would destroy objects whose code is still on the stack.
    deleteLater();
}

void WebcamBubbleWindow::setFrame(const Rect& frame) {
    m_frame = frame;
    if (!m_window) return;
    m_window->setGeometry(SurfaceSpace::current().toScreen(frame));
    m_bubble->updateClosePlacement();
    applyOutline();
}

void WebcamBubbleWindow::setFrameOrigin(Point origin) { setFrame({origin.x, origin.y, m_frame.width, m_frame.height}); }

void WebcamBubbleWindow::applyOutline() {
    // Without a compositing manager the window is cut to the bubble's outline.
    if (!m_window || !m_window->isVisible()) return;
    // The radius follows from the frame's size, so it is worked out again after each setFrame(). A
    // fade strip gets 0, which means square corners.
    const double radius = m_shape == WebcamShapePreset::circle
                              ? WebcamBubbleShape::circleRadius(m_frame.width, m_frame.height)
                          : m_shape == WebcamShapePreset::roundedPortrait3x4
                              ? WebcamBubbleShape::roundedPortraitRadius(m_frame.width, m_frame.height)
                              : 0;
    shapeRoundedWindow(m_window, radius);
}

double WebcamBubbleWindow::clampedBaseSize(double value) const {
    return WebcamGeometry::clampedBaseSize(m_shape, value, m_fadeFrame);
}

// A fade strip docks to the frame it was last given, or to the main screen's visible area, which
// applyScreenFadeLayout() then remembers for the next call. With neither, and for the other
// shapes, the window is resized with its top left corner kept.
void WebcamBubbleWindow::applyCurrentGeometry() {
    if (m_shape == WebcamShapePreset::screenSideFade) {
        const auto frame = m_fadeFrame ? m_fadeFrame : mainVisibleFrame();
        if (frame) {
            applyScreenFadeLayout(*frame, m_fadeCorner);
            return;
        }
    }
    setFrame(keepingTopLeft(m_frame, roundWindowSize(m_shape, m_baseSize)));
}

void WebcamBubbleWindow::applyScreenFadeLayout(const Rect& screenFrame, WebcamCorner corner) {
    if (!m_window) return;
    m_fadeFrame = screenFrame;
    m_fadeCorner = dockSide(corner);
    m_bubble->fadeCorner = m_fadeCorner;
    m_bubble->screenFadeLayoutFrame = screenFrame;
    m_bubble->screenFadeMaxWidth = fadeMaximumWidth(screenFrame);
    m_bubble->updateClosePlacement();
    m_bubble->update();
    // clampedBaseSize() reads m_fadeFrame, so the size is clamped only after the new frame is
    // stored; earlier it would be held to the limits of the previous frame.
    m_baseSize = clampedBaseSize(m_baseSize);
    setFrame(dockedFrame(screenFrame, m_fadeCorner, m_baseSize));
}

void WebcamBubbleWindow::setShape(const std::optional<std::string>& shape) {
    const WebcamShapePreset next = parsedShape(shape);
    if (next == m_shape) return;
    m_shape = next;
    m_bubble->shapePreset = next;
    m_bubble->updateClosePlacement();
    m_bubble->refreshChrome();
    m_bubble->update();
    // The size is adapted to the new shape before the geometry is applied. Text that names no
    // shape counts as the circle, so on a circle bubble it returns above without any change.
    m_baseSize = baseSizeForNewShape(next, m_baseSize);
    if (m_window) applyCurrentGeometry();
}

void WebcamBubbleWindow::setBaseSize(double size) {
    m_baseSize = clampedBaseSize(size);
    if (m_window) applyCurrentGeometry();
}

void WebcamBubbleWindow::setFadeIntensity(int value) { m_bubble->setFadeIntensity(value); }

} // namespace brimlark
