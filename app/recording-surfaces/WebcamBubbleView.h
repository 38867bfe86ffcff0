#pragma once
// The content of the floating webcam bubble: the live camera picture cut to
// the bubble's shape (a circle, a rounded 3:4 card, or a strip whose inner
// side fades into the screen), a "No camera" symbol when there is no picture,
// moving and resizing the window by dragging, and two controls shown while the
// pointer is over it: a close chip and, for the fade, a fade-strength slider.
//
// The camera session starts and stops on the view's own serial queue through
// WebcamSessionStarter; pictures come back to the main thread, guarded by the
// view. Geometry is the y-up arithmetic of WebcamGeometry; Qt positions are
// flipped by SurfaceSpace only.

#include "app/core/CaptureModel.h"
#include "app/core/WebcamCorner.h"
#include "platform/camera/Camera.h"
#include "platform/foundation/Geometry.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace brimlark {

class BrimlarkSlider;
class SerialQueue;

class WebcamBubbleView final : public QWidget {
    Q_OBJECT
public:
    WebcamBubbleView(QSize size, WebcamShapePreset shape, int fadeIntensity, QWidget* parent = nullptr);
    ~WebcamBubbleView() override;

    // Reports, main thread, while set. None fires for changes made by the window's owner.
    std::function<void()> onClose;
    std::function<void(double)> onResizeBaseSizeChanged;
    std::function<void(WebcamCorner)> onScreenFadeSideChanged;
    std::function<void(int)> onFadeIntensityChanged;
    // The window's frame in the y-up screen space, and setting it: filled by the bubble window.
    std::function<Rect()> windowFrame;
    std::function<void(const Rect&)> setWindowFrame;

    // Written by the bubble window; call refreshChrome() and update() after.
    WebcamShapePreset shapePreset = WebcamShapePreset::circle;
    WebcamCorner fadeCorner = WebcamCorner::rightEdge;
    std::optional<Rect> screenFadeLayoutFrame;
    double screenFadeMinWidth = 120;
    double screenFadeMaxWidth = 4096;

    int fadeIntensity() const { return m_fadeIntensity; }
    // Stores the strength (0 … 100) and moves the slider to it, reporting nothing.
    void setFadeIntensity(int value);

    // Shows that camera (none, "" or "default": the default camera); the same
    // camera again only hides the placeholder.
    void setDevice(const std::optional<std::string>& deviceID);
    // Stops the camera and shows the placeholder.
    void teardown();

    // The close chip at the top left for a strip docked left, else at the top right.
    void updateClosePlacement();
    // Shows the fade control only while hovering a fade strip, and the chip while hovering.
    void refreshChrome();
    void setHovering(bool hovering);

    bool isPlaceholderVisible() const { return !m_session; }
    const std::optional<std::string>& currentDeviceID() const { return m_currentDeviceID; }
    bool hasPicture() const { return !m_picture.isNull(); }
    QWidget* closeChip() const { return m_closeChip; }
    QWidget* fadeControl() const { return m_fadeControl; }
    BrimlarkSlider* fadeSlider() const { return m_slider; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void acceptPicture(std::uint64_t sessionID, QImage picture);
    void sliderChanged(double value);
    Point toViewSpace(QPointF local) const;
    Point globalPoint(QPointF global) const;
    void updateCursor(QPointF local);

    int m_fadeIntensity = 40;
    std::shared_ptr<platform::CameraSession> m_session;
    std::optional<std::string> m_currentDeviceID;
    std::shared_ptr<SerialQueue> m_captureQueue;
    QImage m_picture;

    QWidget* m_closeChip;
    QWidget* m_fadeControl;
    BrimlarkSlider* m_slider;
    bool m_hovering = false;
    bool m_settingSlider = false;

    bool m_dragging = false, m_resizing = false;
    Point m_dragStart, m_resizeStart;
    Rect m_dragStartFrame, m_resizeStartFrame;
};

} // namespace brimlark
