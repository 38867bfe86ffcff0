/*
 * Puts a small pill with a spinner near the bottom of the screen and takes it down again. The
 * controller builds the window and its view when show() finds none, while a show() with the pill
 * already up just hands the new text to that view. The view paints from two inputs, its text and
 * the angle that a looping animation feeds it. close() passes the window on to the retired
 * windows, so the next show() starts with a fresh one. Both calls assert the main thread.
 */
#include "ProcessingHUDController.h"

#include "SurfaceClock.h"
#include "SurfaceGeometry.h"

#include "app/controls/Theme.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace brimlark {

namespace {

constexpr int spinnerLeading = 18, spinnerSize = 16, textGap = 10, textTrailing = 18;

// The room left for the text beside the spinner: in a pill 320 wide, left is 18 + 16 + 10 = 44 and
// the width is 320 - 44 - 18 = 258. Eliding and painting both use it, so the cut fits what is
// drawn.
QRect textRect(const QRect& bounds) {
    const int left = spinnerLeading + spinnerSize + textGap;
    return {left, 0, bounds.width() - left - textTrailing, bounds.height()};
}

} // namespace

ProcessingPillView::ProcessingPillView(QWidget* parent) : QWidget(parent) {
    setFixedSize(ProcessingHUDController::width, ProcessingHUDController::height);
    setFont(controlFont(13, QFont::DemiBold));
    // One turn a second without end. The arc looks the same at 360 as at 0, so the jump back at
    // each loop does not show.
    auto* spin = new QVariantAnimation(this);
    spin->setStartValue(0.0);
    spin->setEndValue(360.0);
    spin->setDuration(1000);
    spin->setLoopCount(-1);
    connect(spin, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_angle = value.toDouble();
        update();
    });
    m_animations.start(ProcessingHUDController::spinAnimation, spin);
}

void ProcessingPillView::setText(const QString& text) {
    m_text = text;
    setAccessibleName(text);
    update();
}

QString ProcessingPillView::drawnText() const {
    return QFontMetrics(font()).elidedText(m_text, Qt::ElideRight, textRect(rect()).width());
}

bool ProcessingPillView::isSpinning() const { return m_animations.isRunning(ProcessingHUDController::spinAnimation); }

void ProcessingPillView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(Qt::NoPen);
    // The frosted capsule of other platforms is a dark fill here.
    painter.setBrush(QColor::fromRgbF(0.08f, 0.085f, 0.1f, 0.92f));
    const double radius = height() / 2.0;
    painter.drawRoundedRect(QRectF(rect()), radius, radius);

    // The spinner: a faint ring with a bright arc turning around it.
    const QRectF ring(spinnerLeading + 1.5, (height() - spinnerSize) / 2.0 + 1.5, spinnerSize - 3, spinnerSize - 3);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(whiteAlpha(0.2), 2.2));
    painter.drawEllipse(ring);
    painter.setPen(QPen(whiteAlpha(0.9), 2.2, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock. The
    // minus sign makes the arc turn clockwise: an angle of 90 gives a start of -1440. The bright
    // part spans 100 degrees.
    painter.drawArc(ring, static_cast<int>(-m_angle * 16), 100 * 16);

    painter.setPen(Qt::white);
    painter.drawText(textRect(rect()), Qt::AlignLeft | Qt::AlignVCenter, drawnText());
}

ProcessingHUDController::ProcessingHUDController(SurfaceClock* clock)
    : m_retired(clock ? *clock : SurfaceClock::system()) {}

ProcessingHUDController::~ProcessingHUDController() = default;

ProcessingHUDController& ProcessingHUDController::shared() {
    // Lives for the whole process and is never destroyed: its windows must not be deleted after
    // the application object, which a static or an application child would do.
    static auto* instance = new ProcessingHUDController;
    return *instance;
}

void ProcessingHUDController::show(const QString& text) {
    assertMainThread();
    // The window doubles as the "shown" flag. This path leaves the pill where it is, even if the
    // pointer is on another screen by now.
    if (m_window) {
        m_view->setText(text);
        return;
    }
    m_window = std::make_unique<FloatingSurface>(FloatingSurfaceOptions{.level = SurfaceLevel::statusBar,
                                                                        .excludedFromCapture = true,
                                                                        .clickThrough = true,
                                                                        .takesKeyboard = false,
                                                                        .cornerRadius = height / 2.0});
    m_window->setWindowTitle(QStringLiteral("Brimlark Processing"));
    m_view = new ProcessingPillView;
    m_view->setText(text);
    auto* content = new QVBoxLayout(m_window.get());
    content->setContentsMargins(0, 0, 0, 0);
    content->addWidget(m_view);
    m_window->setFixedSize(width, height);
    place();
    // Put back in its place when the screens change under it and it is no longer wholly on one.
    m_window->setScreensChangedHandler([this] {
        if (!m_window->isWhollyOnAScreen()) place();
    });
    m_window->orderFront();
}

// Looks up the screen under the pointer at each call, so after a screen change the pill may land
// on another screen than the one it opened on.
void ProcessingHUDController::place() {
    const Rect frame = surfaceFrame(screenUnderPointer(), ScreenArea::visible);
    m_window->move(SurfaceSpace::current().toScreen(bottomCentred(frame, {width, height}, bottomInset)).topLeft());
}

void ProcessingHUDController::close() {
    assertMainThread();
    if (m_window) m_retired.retire(std::move(m_window));
    // The view belongs to the window through its layout, so this pointer must not outlive the
    // handover.
    m_view = nullptr;
}

} // namespace brimlark
