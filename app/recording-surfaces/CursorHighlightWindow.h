#pragma once
// The cursor highlight ring: an orange ring that follows the pointer while the HUD's cursor
// highlight is on and swells briefly on every left click made in another program's window. It is
// an ordinary window, so recordings show it; it never takes clicks, focus or activation.
// At most one runs, CursorHighlightWindow::shared(). Main thread.

#include "FloatingSurface.h"
#include "NamedAnimations.h"

#include "platform/input/GlobalInput.h"

#include <QColor>
#include <QObject>
#include <QPoint>
#include <QRegion>

#include <functional>
#include <memory>

namespace brimlark {

class SurfaceClock;
class SurfaceTimer;

// The ring itself: a soft halo and a crisp ring around the view's centre; `scale` is the pulse.
class CursorHighlightView final : public QWidget {
    Q_OBJECT
public:
    static constexpr double size = 80;
    static constexpr double haloRadius = 20, haloWidth = 14, ringRadius = 13, ringWidth = 3;
    static constexpr double pulseScale = 1.3, pulseSeconds = 0.25, pulsePeak = 0.45;
    static inline const QString pulseAnimation = QStringLiteral("pulse");

    CursorHighlightView(QColor color, QWidget* parent = nullptr);
    QColor accentColor() const { return m_color; }
    // The rings' scale now: 1 at rest, up to pulseScale during a pulse.
    double scale() const { return m_scale; }
    // Plays one pulse, restarting one that runs.
    void pulse();
    // How many pulses were started (for tests).
    int pulseCount() const { return m_pulses; }
    const NamedAnimations& animations() const { return m_animations; }

    // The pulse's scale at `progress` (0…1): out to pulseScale by pulsePeak, easing out, then back
    // to 1, easing in.
    static double scaleAt(double progress);

    // The window's shape where nothing blends translucent windows: the pixels of the crisp ring
    // drawn fully opaque at `scale` (the faint halo and the ring's antialiased edges would come out
    // dark), in the view's coordinates.
    static QRegion unblendedShape(QColor color, double scale);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setScale(double scale);

    QColor m_color;
    double m_scale = 1;
    int m_pulses = 0;
    NamedAnimations m_animations;
};

class CursorHighlightWindow final : public QObject {
    Q_OBJECT
public:
    struct Services {
        SurfaceClock* clock = nullptr;                     // the follow timer; the system clock when null
        std::function<QPoint()> pointer;                   // the pointer in screen coordinates; QCursor::pos() when empty
        bool listen = true;                                // watch global clicks (tests feed handleInput instead)
    };
    static constexpr double tickInterval = 1.0 / 60;

    // sRGB 1.0, 0.482, 0.2: the orange of every ring.
    static QColor defaultAccentColor();

    // True starts a ring when none runs; false stops the running one. Main thread.
    static void setEnabled(bool enabled);
    static void setEnabled(bool enabled, Services services);
    static CursorHighlightWindow* shared();

    CursorHighlightWindow(QColor color, Services services);
    ~CursorHighlightWindow() override;

    // One global input event, on the main thread: a left press outside our own windows pulses.
    void handleInput(const platform::InputEvent& event);

    FloatingSurface* window() const { return m_window.get(); }
    CursorHighlightView* view() const { return m_view; }

signals:
    // After each left press was looked at: whether it pulsed the ring.
    void leftPressHandled(bool pulsed);

private:
    void start();
    void stop();
    void follow();

    Services m_services;
    std::unique_ptr<FloatingSurface> m_window;
    CursorHighlightView* m_view = nullptr;
    std::unique_ptr<SurfaceTimer> m_tickTimer;
    std::unique_ptr<platform::GlobalInputMonitor> m_clickMonitor;
};

// Whether `point` (screen coordinates) lies on one of this application's windows that take
// clicks; surfaces that let clicks through do not count.
bool isOverOwnWindow(QPoint point);

} // namespace brimlark
