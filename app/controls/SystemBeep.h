#pragma once
// The one system beep of the application: the short sound for an action that cannot be done
// (a file that does not open as a picture, an undo with nothing left to undo).
//
// The default hook is QApplication::beep. Tests install a counting hook for a scope, so they
// can tell that a beep happened without hearing it.

#include <functional>

namespace brimlark {

class SystemBeep {
public:
    using Hook = std::function<void()>;

    SystemBeep() = delete;

    // Sounds the beep through the installed hook. Main thread.
    static void play();
    // Installs a hook; an empty one restores QApplication::beep. Main thread.
    static void install(Hook hook);

    // Counts the beeps while it lives (none reaches the speaker), then restores the hook that
    // was installed before.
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
