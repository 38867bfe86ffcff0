#pragma once
// The 3-2-1 countdown before an area recording: a dark disc in the middle of the screen whose digit
// changes once a second, after which the completion starts the recording. The capture manager owns
// one controller for its whole life; every cancel or failure path calls close(), after which the
// completion never runs. The disc is left out of capture and lets clicks through. Main thread only.

#include "FloatingSurface.h"

#include "app/core/CaptureModel.h"
#include "app/core/MainThread.h"

#include <QObject>

#include <functional>
#include <memory>

class QScreen;

namespace brimlark {

class SurfaceClock;
class SurfaceTimer;

// The disc's content: the digit on a dark circle.
class CountdownView final : public QWidget {
    Q_OBJECT
public:
    explicit CountdownView(QWidget* parent = nullptr);
    QString digit() const { return m_digit; }
    void setDigit(const QString& digit);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_digit = QStringLiteral("3");
};

class CountdownWindowController final : public QObject {
    Q_OBJECT
public:
    static constexpr int side = 180;
    static constexpr int startCount = 3;

    explicit CountdownWindowController(SurfaceClock* clock = nullptr);
    ~CountdownWindowController() override;

    // Cancels a countdown in progress, then shows the disc centred on `screen` (else the primary
    // screen, else the first, else an 800 x 600 rectangle) and counts 3, 2, 1. `region` does not
    // move the disc. The completion runs 3 s later, right after the disc has closed.
    void show(QScreen* screen, const CaptureRect& region, std::function<void()> completion);
    // Cancels: the disc goes at once and the completion is dropped without being called.
    void close();

    // The disc while shown, else null.
    FloatingSurface* window() const { return m_window.get(); }
    // The digit shown, empty when nothing is.
    QString digit() const;
    int remaining() const { return m_remaining; }
    std::size_t retiredWindowCount() const { return m_retired.count(); }

private:
    void tick();

    SurfaceClock& m_clock;
    std::unique_ptr<FloatingSurface> m_window;
    CountdownView* m_label = nullptr;
    RetiredWindows m_retired;
    int m_remaining = 0;
    Generation m_generation;
    std::function<void()> m_completion;
    std::unique_ptr<SurfaceTimer> m_tickTimer;
};

} // namespace brimlark
