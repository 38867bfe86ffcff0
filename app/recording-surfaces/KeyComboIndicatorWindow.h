#pragma once
// The key-combination chips: while the HUD's key indicator is on, every key pressed with Ctrl,
// Alt or Super held shows as a row of chips naming the keys (Ctrl Shift A) in a dark plate near
// the bottom centre of the main screen, fading out 1.4 s after the last combination. Keys are watched only while the
// indicator is on, and never logged or kept. The plate lets clicks through and is left out of
// capture. At most one indicator, KeyComboIndicatorWindow::shared(). Main thread.

#include "FloatingSurface.h"
#include "NamedAnimations.h"

#include "platform/input/GlobalInput.h"

#include <QHBoxLayout>
#include <QObject>
#include <QStringList>

#include <memory>

namespace brimlark {

class SurfaceClock;
class SurfaceTimer;

// One key's name on a light rounded chip, 36 high and at least 36 wide.
class KeyComboGlyphChip final : public QWidget {
    Q_OBJECT
public:
    explicit KeyComboGlyphChip(const QString& text, QWidget* parent = nullptr);
    QString text() const { return m_text; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};

class KeyComboIndicatorWindow final : public QObject {
    Q_OBJECT
public:
    struct Services {
        SurfaceClock* clock = nullptr;  // the hide timer; the system clock when null
        bool listen = true;             // watch global keys (tests feed handle() instead)
    };
    static constexpr double hideDelay = 1.4, fadeInSeconds = 0.1, fadeOutSeconds = 0.35;
    static constexpr double bottomInset = 32 + 48 + 18;
    static inline const QString fadeAnimation = QStringLiteral("brimlark.keys.fade");

    static void setEnabled(bool enabled);
    static void setEnabled(bool enabled, Services services);
    static KeyComboIndicatorWindow* shared();

    explicit KeyComboIndicatorWindow(Services services);
    ~KeyComboIndicatorWindow() override;

    // One global key event, on the main thread.
    void handle(const platform::InputEvent& event);
    // Replaces the chips with `keys`, shows the plate and restarts the hide delay.
    void show(const QStringList& keys);

    FloatingSurface* window() const { return m_window.get(); }
    // The glyphs of the chips shown now, in order.
    QStringList chips() const;
    // The plate's opacity as animated (1 shown, 0 faded).
    double alpha() const { return m_alpha; }
    bool isListening() const { return m_globalMonitor != nullptr; }
    const NamedAnimations& animations() const { return m_animations; }

private:
    void buildWindowIfNeeded();
    void startListening();
    void positionBottomCenter();
    void animateAlpha(double to, double seconds, std::function<void()> done);
    void fadeOut();
    void tearDown();

    Services m_services;
    std::unique_ptr<FloatingSurface> m_window;
    QHBoxLayout* m_stack = nullptr;
    std::unique_ptr<platform::GlobalInputMonitor> m_globalMonitor;
    std::unique_ptr<SurfaceTimer> m_hideTimer;
    NamedAnimations m_animations;
    double m_alpha = 0;
    std::uint64_t m_shown = 0;  // advances with every combination shown
};

} // namespace brimlark
