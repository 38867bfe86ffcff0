#pragma once
// The marker toast: a small dark card near the bottom of the screen saying "Marker  ·  1:05" when
// the user drops a marker during a recording. It fades in, holds 1.2 s after the latest marker and
// fades out; a marker while it shows only changes the text and restarts the hold. The pointer goes
// through it. Main thread.

#include "FloatingSurface.h"
#include "NamedAnimations.h"

#include "app/capture/MarkerRecorder.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace brimlark {

class SurfaceClock;
class SurfaceTimer;

class MarkerToastView final : public QWidget {
    Q_OBJECT
public:
    explicit MarkerToastView(QWidget* parent = nullptr);
    QString text() const { return m_text; }
    void setText(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};

class MarkerToastWindow final : public QObject, public MarkerToast {
    Q_OBJECT
public:
    static constexpr int width = 280, height = 56;
    static constexpr double bottomInset = 80;
    static constexpr double fadeInSeconds = 0.15, holdSeconds = 1.2, fadeOutSeconds = 0.4;
    static inline const QString fadeAnimation = QStringLiteral("brimlark.marker-toast.fade");

    explicit MarkerToastWindow(SurfaceClock* clock = nullptr);
    ~MarkerToastWindow() override;

    void show(const std::string& text) override;
    void dismiss() override;

    FloatingSurface* window() const { return m_window.get(); }
    MarkerToastView* view() const { return m_view; }
    bool isFading() const { return m_fading; }
    std::size_t retiredWindowCount() const { return m_retired.count(); }

private:
    void restartHold();
    void fade(double to, double seconds, bool dismissWhenDone);

    SurfaceClock& m_clock;
    std::unique_ptr<FloatingSurface> m_window;
    MarkerToastView* m_view = nullptr;
    std::unique_ptr<SurfaceTimer> m_holdTimer;
    NamedAnimations m_animations;
    RetiredWindows m_retired;
    bool m_fading = false;
};

} // namespace brimlark
