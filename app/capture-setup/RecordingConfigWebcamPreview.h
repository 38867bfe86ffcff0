#pragma once
// The live camera bubble over the recording configuration window's preview: the chosen camera's
// picture mirrored, cropped to fill and cut to the chosen shape, with a soft shadow; a video glyph
// on a placeholder colour whenever there is no picture (no permission, no camera, the camera busy
// or not starting, torn down). It records nothing. Sessions start and stop on the bubble's own
// serial queue through WebcamSessionStarter; pictures come back to the main thread. Main thread.
//
// The widget is the bubble grown by `shadowMargin` on every side, so the shadow has room;
// setBubbleFrame places the bubble itself.
//
// Also LayoutObservingImageView, the preview's image view: the image fitted and centred in
// rounded corners, reporting each of its layout passes so the bubble can follow it.

#include "app/core/CaptureModel.h"
#include "platform/camera/Camera.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace brimlark {

namespace platform {
class PermissionProvider;
}
class SerialQueue;

class RecordingConfigWebcamPreview final : public QWidget {
    Q_OBJECT
public:
    static constexpr int shadowMargin = 16;

    explicit RecordingConfigWebcamPreview(platform::PermissionProvider& permissions, QWidget* parent = nullptr);
    ~RecordingConfigWebcamPreview() override;

    WebcamShapePreset shapePreset() const { return m_shape; }
    void setShapePreset(WebcamShapePreset shape);

    // Shows that camera (none, "" or "default": the default one; an id naming no camera shows the
    // placeholder), asking for camera access first when it has never been asked. The camera
    // already shown keeps its session.
    void startOrReconfigure(const std::optional<std::string>& deviceID);
    // Stops showing the camera; the placeholder shows.
    void teardown();

    // The bubble's rectangle in the parent's coordinates.
    void setBubbleFrame(const QRect& frame);
    QRect bubbleFrame() const;

    bool isShowingPlaceholder() const { return m_showingPlaceholder; }
    const std::optional<std::string>& currentDeviceID() const { return m_currentDeviceID; }
    // The running session's id; 0 without one.
    std::uint64_t sessionID() const;
    // The newest picture shown (null before the first and after a teardown).
    const QImage& picture() const { return m_picture; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void configureSession(const std::optional<std::string>& deviceID);
    void showPlaceholder();
    void showPreview();
    void acceptPicture(std::uint64_t sessionID, QImage picture);

    platform::PermissionProvider& m_permissions;
    WebcamShapePreset m_shape = WebcamShapePreset::circle;
    std::shared_ptr<platform::CameraSession> m_session;
    std::optional<std::string> m_currentDeviceID;
    bool m_showingPlaceholder = true;
    std::shared_ptr<SerialQueue> m_captureQueue;
    QImage m_picture;
};

class LayoutObservingImageView final : public QWidget {
    Q_OBJECT
public:
    static constexpr double cornerRadius = 8;

    explicit LayoutObservingImageView(QWidget* parent = nullptr);

    // Called after each layout pass (a change of size), while set.
    std::function<void()> onLayout;

    const QImage& image() const { return m_image; }
    void setImage(QImage image);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QImage m_image;
};

} // namespace brimlark
