#pragma once
// Stops one camera session and starts another on the serial queue that owns
// the sessions of a live preview, retrying a start that does not take (a
// camera just released by another session often needs a moment). A session
// handed in to be stopped is superseded for good: a retry pending for it ends
// silently and it is never started again. Sessions are told apart by their
// ids, which are never reused.
//
//     WebcamSessionStarter::transition(old, fresh, "Test Camera", queue, this,
//                                      [this] { showPlaceholder(); });   // main thread, after 3 failed starts

#include "app/core/MainThread.h"

#include "platform/camera/Camera.h"
#include "platform/foundation/SerialQueue.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace brimlark::WebcamSessionStarter {

inline constexpr int kMaximumAttempts = 3;
inline constexpr std::chrono::milliseconds kRetryDelay{800};

// Any thread. Marks `stop` superseded at once, then on `queue`: stops `stop`,
// and starts `start` unless it is superseded by then. `onFailure` runs on the
// main thread while `failureGuard` lives, at most once, after the last failed attempt.
void transition(std::shared_ptr<platform::CameraSession> stop, std::shared_ptr<platform::CameraSession> start,
                std::string deviceName, std::shared_ptr<SerialQueue> queue, Guard failureGuard,
                std::function<void()> onFailure);

// Whether the session with this id was handed in to be stopped.
bool isSuperseded(std::uint64_t sessionID);

} // namespace brimlark::WebcamSessionStarter
