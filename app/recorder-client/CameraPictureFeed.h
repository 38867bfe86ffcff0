#pragma once
// A live camera session's pictures for a preview on screen: each frame becomes
// a QImage on the session's thread, and the newest one is handed to the main
// thread, one hand-over at a time (a slow main thread skips pictures, never
// queues them).
//
//     feedPictures(*session, this, [self = QPointer(this)](QImage picture) {   // main thread
//         if (self) self->show(std::move(picture));
//     });

#include "app/core/MainThread.h"
#include "platform/camera/Camera.h"

#include <QImage>

#include <functional>

namespace brimlark {

// Installs the session's frame handler; call before it starts. `show` runs on
// the main thread while `guard` lives.
void feedPictures(platform::CameraSession& session, Guard guard, std::function<void(QImage)> show);

} // namespace brimlark
