#include "PostCaptureActions.h"

#include "app/controls/Theme.h"

#include <mutex>

namespace brimlark {

namespace {
// A mark may be let go on the worker that ran the upload's last step.
std::mutex& runningLock() {
    static std::mutex lock;
    return lock;
}
} // namespace

std::multiset<std::string>& RunningUploads::paths() {
    static std::multiset<std::string> running;
    return running;
}

bool RunningUploads::isRunning(const std::string& path) {
    assertMainThread();
    const std::lock_guard held(runningLock());
    return paths().count(path) > 0;
}

RunningUploads::Mark::Mark(std::string path) : m_path(std::move(path)) {
    assertMainThread();
    const std::lock_guard held(runningLock());
    paths().insert(m_path);
}

RunningUploads::Mark::~Mark() {
    const std::lock_guard held(runningLock());
    auto& running = paths();
    if (const auto it = running.find(m_path); it != running.end()) running.erase(it);
}

} // namespace brimlark
