#pragma once
// The camera bubble drawn inside a recording selection: the live picture at
// the options' corner, size and shape, a "Webcam" symbol until a picture runs.
// Clicks pass through it to the overlay beneath, so the selection can still be
// moved and resized over it. The camera starts off the main thread; the
// overlay never waits for it. Main thread.

#include "app/core/CaptureModel.h"
#include "platform/camera/Camera.h"

#include <QImage>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

namespace brimlark {

class SerialQueue;

class SelectionWebcamBubble final : public QWidget {
    Q_OBJECT
public:
    explicit SelectionWebcamBubble(QWidget* parent = nullptr);
    ~SelectionWebcamBubble() override;

    WebcamShapePreset shapePreset = WebcamShapePreset::circle;

    // Starts the camera for the id (none, "" or "default": the default one) and returns at once.
    // A Continuity or desk-view camera is not started: the symbol stays.
    void startCamera(const std::optional<std::string>& selectedID);
    void stopCamera();

    bool isPlaceholderVisible() const { return m_picture.isNull(); }
    bool isRunning() const { return m_running; }
    // The corner radius for the current size and shape.
    double cornerRadius() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Mailbox;
    void showPicture(QImage picture);

    std::shared_ptr<SerialQueue> m_queue;
    std::shared_ptr<Mailbox> m_mailbox;
    std::uint64_t m_startToken = 0;
    bool m_running = false;
    QImage m_picture;
};

} // namespace brimlark
