#pragma once
// The processing pill: a small dark pill with a spinner and one line of text near the bottom of the
// screen while a stopped recording is finished and processed. One shared instance; a later show()
// while the pill is up only changes its text. Left out of capture, lets clicks through. Main thread.

#include "FloatingSurface.h"
#include "NamedAnimations.h"

#include <QObject>

#include <memory>

namespace brimlark {

class SurfaceClock;

// The pill's content: the dark capsule, the spinner and the text cut short with an ellipsis.
class ProcessingPillView final : public QWidget {
    Q_OBJECT
public:
    explicit ProcessingPillView(QWidget* parent = nullptr);
    QString text() const { return m_text; }
    void setText(const QString& text);
    // The text as drawn (elided to the room it has).
    QString drawnText() const;
    bool isSpinning() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    double m_angle = 0;
    NamedAnimations m_animations;
};

class ProcessingHUDController final : public QObject {
    Q_OBJECT
public:
    static constexpr int width = 320, height = 52;
    static constexpr double bottomInset = 96;
    static inline const QString spinAnimation = QStringLiteral("brimlark.pill.spin");

    explicit ProcessingHUDController(SurfaceClock* clock = nullptr);
    ~ProcessingHUDController() override;

    // The application's pill, made on first use.
    static ProcessingHUDController& shared();

    // Shows the pill on the screen under the pointer with `text`, or only replaces the text when it
    // is already shown.
    void show(const QString& text);
    // Hides the pill at once; nothing when it is not shown.
    void close();

    FloatingSurface* window() const { return m_window.get(); }
    ProcessingPillView* view() const { return m_view; }
    std::size_t retiredWindowCount() const { return m_retired.count(); }

private:
    void place();

    std::unique_ptr<FloatingSurface> m_window;
    ProcessingPillView* m_view = nullptr;
    RetiredWindows m_retired;
};

} // namespace brimlark
