#pragma once
// When this process was last continued after being stopped (SIGSTOP, a shell's ^Z, a
// whole session frozen), on CLOCK_MONOTONIC: what tells a stop of the process from a
// thread that only waited long (on a busy X server, say). The handler notes the time
// and nothing else; calls it interrupts restart where they can (SA_RESTART).

#include <cstdint>

namespace brimlark {

// Starts noting continuations, unless SIGCONT already has a handler of someone else's.
// Idempotent; any thread.
void watchForContinuation();

// The last continuation's moment in CLOCK_MONOTONIC nanoseconds; 0 before any.
std::int64_t lastContinuedNanoseconds();

} // namespace brimlark
