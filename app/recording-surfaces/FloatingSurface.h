#pragma once
// The window every recording-time surface is drawn in: a frameless, translucent top-level window
// that stays above normal windows, appears without taking focus and keeps its level as a property.
//
// Levels order our own floating windows among themselves (floating 3, status bar 25, pop-up menu
// 101, screen saver 1000): X11 has a single "above" layer, so whenever one of them is shown the
// SurfaceStack raises every shown surface in ascending level. A surface that is left out of capture
// is marked through CaptureExclusion before it is first mapped, so no recorded frame can hold it; a
// click-through surface lets the pointer reach whatever is under it. Without a compositing manager
// the window is cut to its rounded outline.

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace brimlark {

class SurfaceClock;
class SurfaceTimer;

namespace SurfaceLevel {
constexpr int floating = 3;
constexpr int statusBar = 25;
constexpr int popUpMenu = 101;
constexpr int screenSaver = 1000;
} // namespace SurfaceLevel

struct FloatingSurfaceOptions {
    int level = SurfaceLevel::floating;
    bool excludedFromCapture = false;
    bool clickThrough = false;       // the pointer goes to the windows below
    bool takesKeyboard = false;      // may become the active window when clicked
    double cornerRadius = 0;         // the outline cut when nothing blends translucent windows
};

class FloatingSurface : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int windowLevel READ windowLevel)
public:
    explicit FloatingSurface(FloatingSurfaceOptions options);
    ~FloatingSurface() override;

    int windowLevel() const { return m_options.level; }
    bool isExcludedFromCapture() const { return m_options.excludedFromCapture; }
    bool isClickThrough() const { return m_options.clickThrough; }
    // Lets the pointer through, or takes it again, while the window stays where it is.
    void setClickThrough(bool clickThrough);

    // Shows the window in front of the other surfaces of lower or equal level, without activating
    // the application.
    void orderFront();
    // Hides the window at once; it can be shown again.
    void orderOut();

    // What the window does when the screens change while it is shown (a screen resized, added or
    // removed, its panels changed). Unset: keepOnScreen().
    void setScreensChangedHandler(std::function<void()> handler) { m_screensChanged = std::move(handler); }
    // Whether the window lies wholly on the visible part of a screen as the screens are now.
    bool isWhollyOnAScreen() const;
    // A window no longer wholly on a screen moves the least that puts it on one (keptOnScreens).
    void keepOnScreen();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class SurfaceStack;
    void followScreens();

    FloatingSurfaceOptions m_options;
    bool m_prepared = false;
    std::function<void()> m_screensChanged;
};

// The shown floating surfaces, raised in ascending level whenever one is shown, and each told when the
// screens change. Main thread.
class SurfaceStack {
public:
    SurfaceStack() = delete;
    // Raises every shown surface: lower levels first, equal levels in the order they were shown.
    static void restack();
    // The shown surfaces in that order (for tests and diagnostics).
    static std::vector<FloatingSurface*> orderedSurfaces();

private:
    friend class FloatingSurface;
    static void didShow(FloatingSurface* surface);
    static void forget(FloatingSurface* surface);
    static void followScreens();
};

// Windows that were ordered out and wait for their final close: a window is never closed in the
// same turn as it is hidden, but 1.0 s later. Destroying the list closes what is still in it.
class RetiredWindows {
public:
    static constexpr double closeDelay = 1.0;

    explicit RetiredWindows(SurfaceClock& clock);
    ~RetiredWindows();
    RetiredWindows(const RetiredWindows&) = delete;
    RetiredWindows& operator=(const RetiredWindows&) = delete;

    // Hides the window now and closes and deletes it after the delay.
    void retire(std::unique_ptr<FloatingSurface> window);
    std::size_t count() const { return m_entries.size(); }

private:
    struct Entry {
        std::unique_ptr<FloatingSurface> window;
        std::unique_ptr<SurfaceTimer> timer;
    };
    void finish(const FloatingSurface* window);

    SurfaceClock& m_clock;
    std::vector<Entry> m_entries;
};

} // namespace brimlark
