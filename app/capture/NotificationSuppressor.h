#pragma once
// Keeps desktop notifications out of a recording when the user asks for it
// ("Run Focus shortcut"): runs the shortcut "Turn On Do Not Disturb" through a
// shortcut runner, after checking that the runner knows it. The runner is a
// command taking "list" (one shortcut name per line) and "run <name>"; it is
// $BRIMLARK_SHORTCUTS_COMMAND when set, else our own brimlark-shortcuts, which
// turns notifications off where the desktop allows it. Focus stays on until
// the user turns it off.

#include "app/core/WorkerPool.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace brimlark {

inline constexpr const char* kFocusErrorDomain = "Brimlark.Focus";
inline constexpr const char* kFocusShortcutName = "Turn On Do Not Disturb";
inline constexpr double kShortcutRunnerTimeLimit = 15.0;  // seconds

struct ShortcutRunResult {
    std::string standardOutput;
    std::int32_t exitStatus = 0;
};

class NotificationSuppressor {
public:
    // Runs the runner with `arguments` and calls back on the main thread with its output and
    // status, or the error that kept it from finishing (such as the 15 s time-out).
    using Runner = std::function<void(std::vector<std::string> arguments,
                                      std::function<void(Outcome<ShortcutRunResult>)> completion)>;
    using Completion = std::function<void(Outcome<void>)>;

    static NotificationSuppressor& shared();

    explicit NotificationSuppressor(Runner run = defaultRunner());

    // Main thread. Disabled: completes at once without running anything. Otherwise
    // succeeds only when the shortcut ran and exited with 0; fails with a
    // "Brimlark.Focus" error (code 1: no such shortcut; else the run's status) or
    // the runner's own error. `completion` runs on the main thread.
    void activate(bool enabled, Completion completion);

    bool didActivate() const { return m_didActivate; }
    void clearDidActivate() { m_didActivate = false; }

    // The runner's path: $BRIMLARK_SHORTCUTS_COMMAND, or brimlark-shortcuts beside the
    // executable, or scripts/brimlark-shortcuts under the current folder.
    static std::string runnerPath();
    static Runner defaultRunner();

private:
    Runner m_run;
    bool m_didActivate = false;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace brimlark
