/*
 * Shows a short text beside a bookmark icon in a click-through card near the bottom of the screen,
 * then takes it away again. Showing builds the window, fades it in and starts a hold timer; when
 * that runs out, a fade-out starts whose end calls dismiss(). While a window exists, a further
 * call reuses it, changing the text and restarting the hold. Showing must happen on the main
 * thread.
 */
#include "MarkerToastWindow.h"

#include "SurfaceClock.h"
#include "SurfaceGeometry.h"
#include "app/controls/SymbolIcons.h"
#include "app/controls/Theme.h"

#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace brimlark {

namespace {
constexpr int iconLeading = 20, iconSize = 18, textGap = 10, textTrailing = 20;
constexpr double cornerRadius = 14;
} // namespace

MarkerToastView::MarkerToastView(QWidget* parent) : QWidget(parent) {
    setFixedSize(MarkerToastWindow::width, MarkerToastWindow::height);
    setFont(controlFont(14, QFont::DemiBold));
}

void MarkerToastView::setText(const QString& text) {
    m_text = text;
    setAccessibleName(text);
    update();
}

void MarkerToastView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The frosted card of other platforms is a dark fill with a faint white edge here.
    painter.setBrush(QColor::fromRgbF(0.08f, 0.085f, 0.1f, 0.92f));
    painter.setPen(QPen(whiteAlpha(0.14), 0.5));
    // The inset is half the 0.5 pen width, so the edge line falls wholly inside the widget instead
    // of being cut off at its bounds.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), cornerRadius, cornerRadius);
    const QRect icon(iconLeading, (height() - iconSize) / 2, iconSize, iconSize);
    painter.drawPixmap(icon, symbolPixmap(QStringLiteral("bookmark.fill"), icon.size(), Qt::white, devicePixelRatioF()));
    // QRect::right() is left + width - 1, hence the + 1: the icon ends at 37, so the text starts
    // at 37 + 1 + 10 = 48.
    const int textLeft = icon.right() + 1 + textGap;
    painter.setPen(Qt::white);
    painter.drawText(QRect(textLeft, 0, width() - textLeft - textTrailing, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     m_text);
}

MarkerToastWindow::MarkerToastWindow(SurfaceClock* clock)
    : m_clock(clock ? *clock : SurfaceClock::system()), m_retired(m_clock) {}

MarkerToastWindow::~MarkerToastWindow() { dismiss(); }

void MarkerToastWindow::show(const std::string& text) {
    assertMainThread();
    if (m_window) {
        // A marker during the fade-out changes the text; the fade still ends the toast.
        m_view->setText(QString::fromStdString(text));
        restartHold();
        return;
    }
    m_window = std::make_unique<FloatingSurface>(FloatingSurfaceOptions{.level = SurfaceLevel::floating,
                                                                        .excludedFromCapture = false,
                                                                        .clickThrough = true,
                                                                        .takesKeyboard = false,
                                                                        .cornerRadius = cornerRadius});
    m_window->setWindowTitle(QStringLiteral("Brimlark Marker"));
    m_view = new MarkerToastView;
    m_view->setText(QString::fromStdString(text));
    auto* content = new QVBoxLayout(m_window.get());
    content->setContentsMargins(0, 0, 0, 0);
    // The layout makes the view a child of the window, which then deletes it; m_view only borrows
    // it.
    content->addWidget(m_view);
    m_window->setFixedSize(width, height);
    const Rect frame = surfaceFrame(nullptr, ScreenArea::visible);
    m_window->move(SurfaceSpace::current().toScreen(bottomCentred(frame, {width, height}, bottomInset)).topLeft());
    // Set before the window is ordered front so that it doesn't flash up opaque, and because
    // fade() starts from the current opacity.
    m_window->setWindowOpacity(0);
    m_window->orderFront();
    fade(1, fadeInSeconds, false);
    restartHold();
}

// Also runs from the destructor and at the end of the fade-out, and does no harm when nothing is
// shown. Timer and animation go first, so neither acts on a window already handed to m_retired. A
// null m_window is what makes the next show() build a new one.
void MarkerToastWindow::dismiss() {
    m_holdTimer.reset();
    m_animations.remove(fadeAnimation);
    m_fading = false;
    if (m_window) m_retired.retire(std::move(m_window));
    m_view = nullptr;
}

void MarkerToastWindow::restartHold() {
    m_holdTimer = m_clock.start(holdSeconds, false, [this] {
        m_holdTimer.reset();
        fade(0, fadeOutSeconds, true);
    });
}

void MarkerToastWindow::fade(double to, double seconds, bool dismissWhenDone) {
    if (!m_window) return;
    m_fading = dismissWhenDone;
    auto* animation = new QVariantAnimation(this);
    // Starting from the present opacity avoids a jump if the previous fade was cut short: at 0.4,
    // a fade-out runs from 0.4 to 0.
    animation->setStartValue(m_window->windowOpacity());
    animation->setEndValue(to);
    animation->setDuration(static_cast<int>(seconds * 1000));
    // A guarded pointer, as the window can be gone while the animation still reports values.
    QPointer<FloatingSurface> window = m_window.get();
    connect(animation, &QVariantAnimation::valueChanged, this, [window](const QVariant& value) {
        if (window) window->setWindowOpacity(value.toDouble());
    });
    if (dismissWhenDone) connect(animation, &QVariantAnimation::finished, this, [this] { dismiss(); });
    m_animations.start(fadeAnimation, animation);
}

} // namespace brimlark
