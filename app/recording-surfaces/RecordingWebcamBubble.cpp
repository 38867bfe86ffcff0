/*
 * Passes webcam calls on to one shared bubble window, which is looked up afresh on each call; with
 * no bubble open, show() creates one and the stop and close calls do nothing.
 */
#include "RecordingWebcamBubble.h"

#include "WebcamBubbleWindow.h"

namespace brimlark::RecordingWebcamBubble {

namespace {
std::optional<std::string> shapeOf(const WebcamBubbleLook& look) {
    return look.shape.empty() ? std::nullopt : std::optional<std::string>(look.shape);
}
} // namespace

bool exists() { return WebcamBubbleWindow::shared() != nullptr; }

void show(const WebcamBubbleLook& look, bool previewStopped) {
    WebcamBubbleWindow* bubble = WebcamBubbleWindow::shared();
    if (!bubble) {
        bubble = new WebcamBubbleWindow(look.deviceID, look.diameter, shapeOf(look), look.fadeIntensity);
        bubble->show();
    } else {
        // Re-targeting passes no size on: look.diameter counts at creation only.
        bubble->setDevice(look.deviceID);
        bubble->setShape(shapeOf(look));
        bubble->setFadeIntensity(look.fadeIntensity);
    }
    // Comes after the device is set on either path, so the stop applies to the newly chosen
    // camera.
    if (previewStopped) bubble->stopCamera();
}

void stopPreview() {
    if (WebcamBubbleWindow* bubble = WebcamBubbleWindow::shared()) bubble->stopCamera();
}

void close() {
    if (WebcamBubbleWindow* bubble = WebcamBubbleWindow::shared()) bubble->close();
}

} // namespace brimlark::RecordingWebcamBubble
