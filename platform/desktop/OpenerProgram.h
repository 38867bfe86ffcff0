#pragma once
// Whether the desktop's opener program (`xdg-open` and its kind) opened anything. Started
// detached, it always seemed to: on a desktop with no browser or file manager registered it
// prints "no method available" and exits 3 or 4 while the caller went on waiting for a window
// that never comes. So its answer is waited for, for a short while.

#include <QString>
#include <QStringList>

#include <chrono>

namespace brimlark::platform {

// How long an opener may take to answer before it counts as having opened the thing. `xdg-open`
// runs some browsers in the foreground and only returns when they close: one still running then
// has started something.
inline constexpr std::chrono::milliseconds kOpenerAnswerWait{2000};

// Runs `program` with `arguments` (an argument list, never a shell line), its output passed on
// to ours and its input empty. False when it cannot be started or ends with a failure within
// `answerWait`; true when it ends with status 0 or is still running then (it is left to run and
// reaped when it ends). Main thread (or a thread with an event loop) only.
bool runOpenerProgram(const QString& program, const QStringList& arguments,
                      std::chrono::milliseconds answerWait = kOpenerAnswerWait);

} // namespace brimlark::platform
