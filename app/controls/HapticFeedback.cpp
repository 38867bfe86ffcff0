/*
 * Holds one hook for the whole process, which performAlignment calls and Counter replaces for its
 * lifetime.
 */
#include "HapticFeedback.h"

#include "Theme.h"

namespace brimlark {

namespace {

void noFeedback() {}

} // namespace

HapticFeedback::Hook& HapticFeedback::current() {
    static Hook hook = noFeedback;
    return hook;
}

void HapticFeedback::performAlignment() {
    assertMainThread();
    current()();
}

void HapticFeedback::install(Hook hook) {
    assertMainThread();
    // Calling an empty std::function throws, so an empty hook becomes the one that does nothing.
    current() = hook ? std::move(hook) : Hook(noFeedback);
}

HapticFeedback::Counter::Counter() : m_previous(current()) {
    install([this] { ++m_count; });
}

// Nested counters must end in reverse order, or a hook pointing at a destroyed counter is put
// back.
HapticFeedback::Counter::~Counter() { install(std::move(m_previous)); }

} // namespace brimlark
