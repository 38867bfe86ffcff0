#pragma once
// The one place that says whether motion should be reduced. Every animation of the application asks
// reduceMotion() (Theme.h), which asks the provider installed here.
//
// Linux desktops have no common reduce-motion setting that Qt 6.4 reads, so the default provider
// answers BRIMLARK_REDUCE_MOTION=1 from the environment. Tests and demo tools install their own
// answer for a scope; a desktop setting can later be read by another provider without touching the
// controls.

#include <functional>

namespace brimlark {

class ReduceMotionProvider {
public:
    using Provider = std::function<bool()>;

    ReduceMotionProvider() = delete;

    // What the installed provider answers now. Main thread.
    static bool isOn();
    // Installs a provider; an empty one restores the environment default. Main thread.
    static void install(Provider provider);

    // Answers `on` while it lives, then restores the provider that was installed before.
    class Override {
    public:
        explicit Override(bool on);
        ~Override();
        Override(const Override&) = delete;
        Override& operator=(const Override&) = delete;

    private:
        Provider m_previous;
    };

private:
    static Provider& current();
};

} // namespace brimlark
