#pragma once
// The floating webcam bubble window: its sizes and limits per shape, docking
// the screen-side fade to one side of a frame, its first place on the screen,
// the three reports back to its owner and the one bubble on screen (shared()).
// An ordinary, captured window at the floating level that takes clicks; its
// content is a WebcamBubbleView. Main thread only.
//
//     auto* bubble = new WebcamBubbleWindow(deviceID, 136, "circle", 40);   // owns itself
//     bubble->show();
//     WebcamBubbleWindow::shared()->close();                             // stops its camera
//
// A bubble deletes itself once it is closed; owners find it through shared().

#include "FloatingSurface.h"
#include "WebcamBubbleView.h"
#include "app/core/CaptureModel.h"
#include "app/core/WebcamCorner.h"
#include "platform/foundation/Geometry.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>
#include <string>

namespace brimlark {

class WebcamBubbleWindow final : public QObject {
    Q_OBJECT
public:
    // Starts the camera (none: the default one) and places the window at the
    // bottom right of the main screen; makes itself shared(). Not shown yet.
    WebcamBubbleWindow(std::optional<std::string> deviceID, double initialDiameter,
                       const std::optional<std::string>& shape, int fadeIntensity);
    ~WebcamBubbleWindow() override;

    // The bubble on screen, if any.
    static WebcamBubbleWindow* shared();

    // Reports of the user's gestures, stored here first; none fires for the operations below.
    std::function<void(double)> onBaseSizeChanged;
    std::function<void(WebcamCorner)> onScreenFadeSideChanged;
    std::function<void(int)> onFadeIntensityChanged;

    void show();
    // Closes the window and stops its camera; the object goes at the next turn.
    void close();
    bool isClosed() const { return m_closed; }

    void setShape(const std::optional<std::string>& shape);
    void applyScreenFadeLayout(const Rect& screenFrame, WebcamCorner corner);
    void setBaseSize(double size);
    void setFadeIntensity(int value);
    void setDevice(const std::optional<std::string>& deviceID) { m_bubble->setDevice(deviceID); }
    void stopCamera() { m_bubble->teardown(); }
    double clampedBaseSize(double value) const;
    void applyCurrentGeometry();
    // Moves the window, its size kept (the capture-area placement).
    void setFrameOrigin(Point origin);

    WebcamShapePreset shapePreset() const { return m_shape; }
    double baseSize() const { return m_baseSize; }
    WebcamCorner fadeCorner() const { return m_fadeCorner; }
    const std::optional<Rect>& screenFadeLayoutFrame() const { return m_fadeFrame; }
    // The window's frame in the y-up screen space.
    Rect frame() const { return m_frame; }
    void setFrame(const Rect& frame);
    WebcamBubbleView* bubble() const { return m_bubble; }
    FloatingSurface* window() const { return m_window; }

private:
    void applyOutline();

    QPointer<FloatingSurface> m_window;
    WebcamBubbleView* m_bubble = nullptr;
    WebcamShapePreset m_shape = WebcamShapePreset::circle;
    double m_baseSize = 0;
    WebcamCorner m_fadeCorner = WebcamCorner::rightEdge;
    std::optional<Rect> m_fadeFrame;
    Rect m_frame;
    bool m_closed = false;
};

} // namespace brimlark
