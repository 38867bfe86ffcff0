/*
 * Counts down on a disc window and then runs a callback. show() builds the window and makes the
 * first tick(), which shows a number and starts the timer for the next one; the tick that finds
 * nothing left closes the disc and calls the completion. close() breaks this chain from outside by
 * making the pending timer's token stale.
 */
#include "CountdownWindowController.h"

#include "SurfaceClock.h"
#include "SurfaceGeometry.h"

#include "app/controls/Theme.h"

#include <QPainter>
#include <QVBoxLayout>

namespace brimlark {

CountdownView::CountdownView(QWidget* parent) : QWidget(parent) {
    setFixedSize(CountdownWindowController::side, CountdownWindowController::side);
}

void CountdownView::setDigit(const QString& digit) {
    m_digit = digit;
    update();
}

void CountdownView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(Qt::NoPen);
    // The frosted disc of other platforms is a dark fill here.
    painter.setBrush(QColor::fromRgbF(0.08f, 0.085f, 0.1f, 0.88f));
    painter.drawEllipse(QRectF(rect()));
    painter.setPen(Qt::white);
    painter.setFont(controlFont(72, QFont::Bold));
    painter.drawText(rect(), Qt::AlignCenter, m_digit);
}

// m_retired is built from m_clock, which works because the header declares m_clock first.
CountdownWindowController::CountdownWindowController(SurfaceClock* clock)
    : m_clock(clock ? *clock : SurfaceClock::system()), m_retired(m_clock) {}

CountdownWindowController::~CountdownWindowController() = default;

QString CountdownWindowController::digit() const { return m_label ? m_label->digit() : QString(); }

void CountdownWindowController::show(QScreen* screen, const CaptureRect&, std::function<void()> completion) {
    assertMainThread();
    close();
    // Stored after close(), which clears m_completion and would drop the new one.
    m_completion = std::move(completion);
    m_remaining = startCount;

    m_window = std::make_unique<FloatingSurface>(FloatingSurfaceOptions{.level = SurfaceLevel::screenSaver,
                                                                        .excludedFromCapture = true,
                                                                        .clickThrough = true,
                                                                        .takesKeyboard = false,
                                                                        .cornerRadius = side / 2.0});
    m_window->setWindowTitle(QStringLiteral("Brimlark Countdown"));
    m_label = new CountdownView;
    m_label->setDigit(QString::number(startCount));
    auto* content = new QVBoxLayout(m_window.get());
    content->setContentsMargins(0, 0, 0, 0);
    content->addWidget(m_label);
    m_window->setFixedSize(side, side);
    const Rect frame = surfaceFrame(screen, ScreenArea::full);
    m_window->move(SurfaceSpace::current().toScreen(centred(frame, {side, side})).topLeft());
    m_window->orderFront();
    tick();
}

void CountdownWindowController::tick() {
    // With a start count of 3, the ticks at 0, 1 and 2 s show 3, 2 and 1, and the tick at 3 s
    // finds 0 and finishes.
    if (m_remaining < 1) {
        // Moved to a local because close() clears the member, and the disc has to be closed before
        // the completion runs.
        auto completion = std::move(m_completion);
        close();
        if (completion) completion();
        return;
    }
    if (m_label) m_label->setDigit(QString::number(m_remaining));
    --m_remaining;
    const Generation::Token token = m_generation.advance();
    m_tickTimer = m_clock.start(1.0, false, [this, token] {
        // The timer dies with the controller; the token fences a countdown closed or replaced since.
        if (m_generation.isCurrent(token)) tick();
    });
}

void CountdownWindowController::close() {
    assertMainThread();
    // Makes a tick that is still pending do nothing, as the timer itself is left to fire.
    m_generation.advance();
    if (m_window) m_retired.retire(std::move(m_window));
    // The label belongs to the window just handed over, so this pointer must not outlast it;
    // digit() then reports an empty string.
    m_label = nullptr;
    m_completion = nullptr;
}

} // namespace brimlark
