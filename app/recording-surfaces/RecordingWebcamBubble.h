#pragma once
// The capture manager's four webcam-bubble calls carried out with the floating
// bubble (WebcamBubbleWindow::shared()), for whoever implements the manager's
// CaptureSurfaces: show it or re-target it, stop its camera, close it.
//
//     bool webcamBubbleExists() override { return RecordingWebcamBubble::exists(); }
//     void showWebcamBubble(const WebcamBubbleLook& look, bool stopped) override {
//         RecordingWebcamBubble::show(look, stopped);
//     }

#include "app/capture/CaptureManagerServices.h"

namespace brimlark::RecordingWebcamBubble {

bool exists();
// Creates and shows the bubble for the look, or re-targets the one shown
// (camera, shape, fade). With `previewStopped` its camera is stopped at once,
// so the separate webcam track can have it.
void show(const WebcamBubbleLook& look, bool previewStopped);
void stopPreview();
void close();

} // namespace brimlark::RecordingWebcamBubble
