#pragma once
// The one haptic hook of the application: the "alignment" tap a trackpad gives when a dragged
// handle settles. Linux desktops offer no haptic feedback to applications, so the default hook
// does nothing; it exists so the places that would give feedback say so, and tests can count them.
// Same shape as ReduceMotionProvider and SystemBeep.

#include <functional>

namespace brimlark {

class HapticFeedback {
public:
    using Hook = std::function<void()>;

    HapticFeedback() = delete;

    // Gives the alignment feedback at once through the installed hook. Main thread.
    static void performAlignment();
    // Installs a hook; an empty one restores the default (nothing). Main thread.
    static void install(Hook hook);

    // Counts the feedback given while it lives, then restores the hook installed before.
    class Counter {
    public:
        Counter();
        ~Counter();
        Counter(const Counter&) = delete;
        Counter& operator=(const Counter&) = delete;

        int count() const { return m_count; }

    private:
        Hook m_previous;
        int m_count = 0;
    };

private:
    static Hook& current();
};

} // namespace brimlark
