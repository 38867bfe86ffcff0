#include "WebcamSessionStarter.h"

#include "app/core/DiagnosticLog.h"
#include "platform/foundation/DelayedWork.h"

#include <mutex>
#include <unordered_set>

namespace brimlark::WebcamSessionStarter {

namespace {

// Only ever grows: ids are never reused, so a new session is never taken for an old one.
std::mutex gLock;
std::unordered_set<std::uint64_t> gSupersededSessions;

struct Attempt {
    std::shared_ptr<platform::CameraSession> session;
    std::string deviceName;
    std::weak_ptr<SerialQueue> queue;
    Guard failureGuard;
    std::function<void()> onFailure;
};

void logRetry(const Attempt& attempt, int number) {
    logDiagnostic(QString::asprintf("[webcam] %s: not running after startRunning (attempt %d); retrying in %.1fs",
                                    attempt.deviceName.c_str(), number,
                                    std::chrono::duration<double>(kRetryDelay).count()));
}

void scheduleRetry(std::shared_ptr<Attempt> attempt, int previous);

// On the queue: start attempt number `number` of the session.
void startAttempt(const std::shared_ptr<Attempt>& attempt, int number) {
    if (isSuperseded(attempt->session->id())) return;
    // A blocking call, on the queue; the lock is never held across it.
    if (attempt->session->startRunning() && attempt->session->isRunning()) {
        if (number > 1)
            logDiagnostic(QString::asprintf("[webcam] %s: session started on attempt %d", attempt->deviceName.c_str(),
                                            number));
        return;
    }
    if (number < kMaximumAttempts) {
        logRetry(*attempt, number);
        scheduleRetry(attempt, number);
        return;
    }
    logDiagnostic(QString::asprintf("[webcam] %s: session failed to start after %d attempts; showing placeholder",
                                    attempt->deviceName.c_str(), number));
    postToMain(attempt->failureGuard, attempt->onFailure);
}

void scheduleRetry(std::shared_ptr<Attempt> attempt, int previous) {
    DelayedWork::schedule(kRetryDelay, [attempt = std::move(attempt), previous] {
        // The preview that owned the queue is gone: nothing is left to start for.
        if (const auto queue = attempt->queue.lock())
            queue->async([attempt, previous] { startAttempt(attempt, previous + 1); });
    });
}

} // namespace

bool isSuperseded(std::uint64_t sessionID) {
    std::lock_guard lock(gLock);
    return gSupersededSessions.contains(sessionID);
}

void transition(std::shared_ptr<platform::CameraSession> stop, std::shared_ptr<platform::CameraSession> start,
                std::string deviceName, std::shared_ptr<SerialQueue> queue, Guard failureGuard,
                std::function<void()> onFailure) {
    if (stop) {
        std::lock_guard lock(gLock);
        gSupersededSessions.insert(stop->id());
    }
    auto attempt = start ? std::make_shared<Attempt>(Attempt{std::move(start), std::move(deviceName), queue,
                                                             std::move(failureGuard), std::move(onFailure)})
                         : nullptr;
    queue->async([stop = std::move(stop), attempt = std::move(attempt)] {
        if (stop) stop->stopRunning();
        if (attempt) startAttempt(attempt, 1);
    });
}

} // namespace brimlark::WebcamSessionStarter
