/*
 * Runs one named shortcut through an external command in two steps: it asks the command for its
 * list, then runs the shortcut only if the list names it. Both steps go through the function held
 * in m_run, so another runner can stand in for the real process. The reply to each step checks
 * m_alive before touching the object. Only an exit status of 0 from the second step sets the flag
 * that didActivate() reads.
 */
#include "NotificationSuppressor.h"

#include "app/core/SharedUtilities.h"
#include "platform/foundation/Error.h"

#include <QCoreApplication>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace brimlark {

namespace {

Error missingShortcut() {
    return Error(kFocusErrorDomain, 1,
                 "Create a shortcut named ‘Turn On Do Not Disturb’ in Shortcuts, or turn off ‘Run Focus shortcut’ in "
                 "Brimlark settings.");
}

// The exit status becomes the error code, so a run that ends with 3 reaches the caller as code 3.
Error shortcutFailed(std::int32_t status) {
    return Error(kFocusErrorDomain, status,
                 "The Focus shortcut failed. Check it in Shortcuts before relying on notification suppression.");
}

// Compares whole lines, so a longer name that merely contains the shortcut's does not count.
// "A\r\nB" splits into "A", "" and "B"; the empty piece between the two line-end characters
// matches nothing.
bool listsShortcut(const std::string& output) {
    std::size_t start = 0;
    // After a final line break start equals the size, where substr still gives an empty piece; one
    // further it would throw.
    while (start <= output.size()) {
        const auto end = output.find_first_of("\r\n", start);
        const auto piece = output.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (piece == kFocusShortcutName) return true;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return false;
}

template <class E>
Outcome<void> failed(E error) {
    // make_exception_ptr stores the static type it is given, hence the template: a rethrow can be
    // caught as E itself.
    return Outcome<void>::failure(std::make_exception_ptr(std::move(error)));
}

} // namespace

NotificationSuppressor& NotificationSuppressor::shared() {
    static NotificationSuppressor suppressor;
    return suppressor;
}

NotificationSuppressor::NotificationSuppressor(Runner run) : m_run(std::move(run)) {}

std::string NotificationSuppressor::runnerPath() {
    // A variable that is set but empty counts as unset.
    if (const char* configured = std::getenv("BRIMLARK_SHORTCUTS_COMMAND"); configured && *configured)
        return configured;
    std::error_code ec;
    // applicationDirPath needs an application object; without one only the path under the current
    // folder is left.
    if (QCoreApplication::instance()) {
        const std::filesystem::path beside =
            std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) / "brimlark-shortcuts";
        if (std::filesystem::is_regular_file(beside, ec) && ::access(beside.c_str(), X_OK) == 0) return beside;
    }
    return (std::filesystem::current_path(ec) / "scripts" / "brimlark-shortcuts").string();
}

NotificationSuppressor::Runner NotificationSuppressor::defaultRunner() {
    return [](std::vector<std::string> arguments, std::function<void(Outcome<ShortcutRunResult>)> completion) {
        // The suppressor lives for the process; the application object stands for it as the guard.
        runProcess(runnerPath(), std::move(arguments), kShortcutRunnerTimeLimit, QCoreApplication::instance(),
                   [completion = std::move(completion)](Outcome<ProcessOutput> outcome) {
                       if (!outcome.succeeded()) {
                           completion(Outcome<ShortcutRunResult>::failure(outcome.error()));
                           return;
                       }
                       // Success here only means the process finished; activate judges the exit
                       // status.
                       completion(Outcome<ShortcutRunResult>::success(
                           ShortcutRunResult{outcome.get().standardOutput, outcome.get().exitStatus}));
                   });
    };
}

void NotificationSuppressor::activate(bool enabled, Completion completion) {
    // Cleared before anything else, so an earlier success does not outlast a disabled or failed
    // call.
    m_didActivate = false;
    if (!enabled) {
        completion(Outcome<void>::success());
        return;
    }
    const std::weak_ptr<int> alive = m_alive;
    m_run({"list"}, [this, alive, completion = std::move(completion)](Outcome<ShortcutRunResult> listed) mutable {
        // With the suppressor gone the reply is dropped and the completion is not called.
        if (alive.expired()) return;
        if (!listed.succeeded()) return completion(Outcome<void>::failure(listed.error()));
        // A list command that itself exits with an error is reported as a missing shortcut too.
        if (listed.get().exitStatus != 0 || !listsShortcut(listed.get().standardOutput))
            return completion(failed(missingShortcut()));
        m_run({"run", kFocusShortcutName},
              [this, alive, completion = std::move(completion)](Outcome<ShortcutRunResult> ran) {
                  if (alive.expired()) return;
                  if (!ran.succeeded()) return completion(Outcome<void>::failure(ran.error()));
                  if (ran.get().exitStatus != 0) return completion(failed(shortcutFailed(ran.get().exitStatus)));
                  m_didActivate = true;
                  completion(Outcome<void>::success());
              });
    });
}

} // namespace brimlark
