#include "PostCaptureActions.h"

#include "app/controls/Theme.h"

namespace brimlark {

std::multiset<std::string>& RunningUploads::paths() {
    static std::multiset<std::string> running;
    return running;
}

bool RunningUploads::isRunning(const std::string& path) {
    assertMainThread();
    return paths().count(path) > 0;
}

RunningUploads::Mark::Mark(std::string path) : m_path(std::move(path)) {
    assertMainThread();
    paths().insert(m_path);
}

RunningUploads::Mark::~Mark() {
    auto& running = paths();
    if (const auto it = running.find(m_path); it != running.end()) running.erase(it);
}

} // namespace brimlark
