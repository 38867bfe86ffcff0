/*
 * Keeps a ring window centred on the pointer and makes it swell on left clicks outside this
 * application's windows. A repeating timer moves the window; a global input monitor on its own
 * thread posts presses to the main thread, where handleInput() decides whether to pulse. The pulse
 * animates one scale value that drives both the painting and, without a compositor, the window's
 * mask. setEnabled() creates and retires the shared instance, and a live timer is the sign that
 * the ring has not been stopped.
 */
#include "CursorHighlightWindow.h"

#include "SurfaceClock.h"

#include "app/controls/Theme.h"
#include "app/controls/WindowShape.h"
#include "app/core/DiagnosticLog.h"
#include "app/core/MainThread.h"
#include "platform/foundation/Error.h"

#include <QApplication>
#include <QCursor>
#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace brimlark {

namespace {

CursorHighlightWindow*& sharedRing() {
    static CursorHighlightWindow* ring = nullptr;
    return ring;
}

// The halo and the ring around the centre of a view of CursorHighlightView::size.
void paintRing(QPainter& painter, QColor color, double scale) {
    using View = CursorHighlightView;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(View::size / 2, View::size / 2);
    painter.scale(scale, scale);
    painter.setBrush(Qt::NoBrush);
    QColor halo = color;
    halo.setAlphaF(0.18f);
    // The halo's stroke spans radius 13 to 27 and the ring's 11.5 to 14.5; at the peak scale of
    // 1.3 the halo reaches 35.1, inside the view's half side of 40.
    painter.setPen(QPen(halo, View::haloWidth));
    painter.drawEllipse(QPointF(0, 0), View::haloRadius, View::haloRadius);
    painter.setPen(QPen(color, View::ringWidth, Qt::SolidLine, Qt::RoundCap));
    painter.drawEllipse(QPointF(0, 0), View::ringRadius, View::ringRadius);
}

// Without a compositing manager nothing blends the translucent halo: the window is cut to the
// crisp ring alone (scaled with the pulse), which needs no blending.
void shapeToRing(QWidget* window, QColor color, double scale) {
    if (compositorRunning()) return;
    window->setMask(CursorHighlightView::unblendedShape(color, scale));
}

} // namespace

CursorHighlightView::CursorHighlightView(QColor color, QWidget* parent) : QWidget(parent), m_color(color) {
    setFixedSize(static_cast<int>(size), static_cast<int>(size));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

double CursorHighlightView::scaleAt(double progress) {
    if (progress <= 0 || progress >= 1) return 1;
    // With the peak at 0.45, progress 0.225 is halfway out, where OutQuad gives 0.75 and the scale
    // is 1.225; progress 0.725 is halfway back, where InQuad gives 0.25 and the scale is 1.225
    // again. Both halves meet at 1.3.
    if (progress < pulsePeak)
        return 1 + (pulseScale - 1) * QEasingCurve(QEasingCurve::OutQuad).valueForProgress(progress / pulsePeak);
    return pulseScale -
           (pulseScale - 1) * QEasingCurve(QEasingCurve::InQuad).valueForProgress((progress - pulsePeak) / (1 - pulsePeak));
}

void CursorHighlightView::pulse() {
    ++m_pulses;
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(static_cast<int>(pulseSeconds * 1000));
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setScale(scaleAt(v.toDouble())); });
    connect(animation, &QVariantAnimation::finished, this, [this] { setScale(1); });
    // Under the one name, so a click during a pulse restarts it.
    m_animations.start(pulseAnimation, animation);
}

QRegion CursorHighlightView::unblendedShape(QColor color, double scale) {
    const int side = static_cast<int>(size);
    return opaqueRegion(QRect(0, 0, side, side), [&](QPainter& painter) { paintRing(painter, color, scale); });
}

void CursorHighlightView::setScale(double scale) {
    m_scale = scale;
    // The mask has to follow each step of the pulse, or it would clip the swollen ring. A view not
    // yet placed in a window is its own window() and is left unmasked.
    if (QWidget* top = window(); top && top != this) shapeToRing(top, m_color, scale);
    update();
}

void CursorHighlightView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintRing(painter, m_color, m_scale);
}

QColor CursorHighlightWindow::defaultAccentColor() {
    static const QColor color = QColor::fromRgbF(1.0f, 0.482f, 0.2f, 1.0f);
    return color;
}

void CursorHighlightWindow::setEnabled(bool enabled) { setEnabled(enabled, {}); }

void CursorHighlightWindow::setEnabled(bool enabled, Services services) {
    assertMainThread();
    CursorHighlightWindow*& ring = sharedRing();
    if (enabled) {
        // The services count only when a ring is created; for one already running they are
        // ignored.
        if (!ring) ring = new CursorHighlightWindow(defaultAccentColor(), std::move(services));
        return;
    }
    if (!ring) return;
    // Not deleted in the turn that stopped it: a click already posted finds it gone, not half-gone.
    ring->stop();
    ring->deleteLater();
    // Cleared now, not at deletion, so enabling again in the same turn creates a new ring.
    ring = nullptr;
}

CursorHighlightWindow* CursorHighlightWindow::shared() { return sharedRing(); }

CursorHighlightWindow::CursorHighlightWindow(QColor color, Services services) : m_services(std::move(services)) {
    if (!m_services.clock) m_services.clock = &SurfaceClock::system();
    if (!m_services.pointer) m_services.pointer = [] { return QCursor::pos(); };
    m_window = std::make_unique<FloatingSurface>(FloatingSurfaceOptions{.level = SurfaceLevel::statusBar,
                                                                        .excludedFromCapture = false,
                                                                        .clickThrough = true,
                                                                        .takesKeyboard = false});
    m_window->setWindowTitle(QStringLiteral("Brimlark Cursor Highlight"));
    m_view = new CursorHighlightView(color);
    auto* content = new QVBoxLayout(m_window.get());
    content->setContentsMargins(0, 0, 0, 0);
    content->addWidget(m_view);
    m_window->setFixedSize(static_cast<int>(CursorHighlightView::size), static_cast<int>(CursorHighlightView::size));
    shapeToRing(m_window.get(), color, 1);
    start();
}

CursorHighlightWindow::~CursorHighlightWindow() { stop(); }

void CursorHighlightWindow::start() {
    // Placed before it is shown, so the ring does not appear elsewhere and jump to the pointer.
    follow();
    m_window->orderFront();
    m_tickTimer = m_services.clock->start(tickInterval, true, [this] { follow(); });
    if (!m_services.listen) return;
    try {
        // The monitor's thread only hands presses on; they are dropped once this ring is gone.
        m_clickMonitor = std::make_unique<platform::GlobalInputMonitor>(
            platform::InputEventTypes::buttons, [this](const platform::InputEvent& event) {
                // Filtered here so that other button events are not posted to the main thread.
                if (event.kind != platform::InputEventKind::buttonPress || event.detail != platform::kLeftButton) return;
                postToMain(this, [this, event] { handleInput(event); });
            });
    } catch (const Error& e) {
        // Failing to watch clicks is not fatal: the ring keeps following the pointer.
        logDiagnostic("[cursor-highlight] clicks do not pulse the ring: " + e.message());
    }
}

// Runs again from the destructor after setEnabled() has stopped the ring, so each step must bear
// being repeated.
void CursorHighlightWindow::stop() {
    m_tickTimer.reset();
    m_clickMonitor.reset();
    if (m_window) m_window->orderOut();
}

void CursorHighlightWindow::follow() {
    if (!m_window) return;
    const int half = static_cast<int>(CursorHighlightView::size / 2);
    // Half of 80 is 40, so a pointer at (500, 300) puts the window's corner at (460, 260).
    m_window->move(m_services.pointer() - QPoint(half, half));
}

void CursorHighlightWindow::handleInput(const platform::InputEvent& event) {
    assertMainThread();
    if (event.kind != platform::InputEventKind::buttonPress || event.detail != platform::kLeftButton) return;
    // A press posted before stop() can arrive after it; the reset timer keeps it from pulsing. The
    // pointer is read now, not taken from the event, and the signal goes out whether or not the
    // ring pulsed.
    const bool pulses = m_tickTimer && !isOverOwnWindow(m_services.pointer());
    if (pulses) m_view->pulse();
    emit leftPressHandled(pulses);
}

bool isOverOwnWindow(QPoint point) {
    for (const QWidget* window : QApplication::topLevelWidgets()) {
        // The ring itself lies under the pointer, so if click-through windows counted, a press
        // anywhere would seem to hit one of our own.
        if (!window->isVisible() || window->testAttribute(Qt::WA_TransparentForMouseEvents) ||
            window->windowFlags().testFlag(Qt::WindowTransparentForInput))
            continue;
        // The frame counts too, so a press on one of our title bars does not pulse.
        if (window->frameGeometry().contains(point)) return true;
    }
    return false;
}

} // namespace brimlark
