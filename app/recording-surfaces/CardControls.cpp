/*
 * Paints the cards' buttons and spinner and turns mouse input into their callbacks. The event
 * handlers record hover and press state and give an eased value a new target; the paint methods
 * read that value as it stands, so a change of state fades in. CardButton acts on release,
 * CardCloseButton on press. CardSpinner draws from its own angle and running flag, and can sit
 * inside a CardButton, which then keeps it in position.
 */
#include "CardControls.h"

#include "app/controls/EasedValue.h"
#include "app/controls/SymbolIcons.h"
#include "app/controls/Theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace brimlark {

namespace {
constexpr int kColourChangeMs = 120;
constexpr double kPrimaryRadius = 12, kSecondaryRadius = 10;
constexpr int kHintTrailing = 12;
constexpr int kSpinnerLeading = 14;
constexpr double kDisabledOpacity = 0.45;
} // namespace

double cardButtonFillAlpha(CardButtonKind kind, bool hovering, bool pressed) {
    if (kind == CardButtonKind::primary) return pressed ? 1.0 : hovering ? 0.95 : 0.88;
    return pressed ? 0.18 : hovering ? 0.10 : 0.05;
}

CardButton::CardButton(CardButtonKind kind, QString title, QString keyHint, QWidget* parent)
    : AccessibleActionControl(parent), m_kind(kind), m_title(std::move(title)), m_keyHint(std::move(keyHint)) {
    // Reads the member, since the parameter was moved from in the initialiser list.
    setAccessibleName(m_title);
    setCursor(Qt::PointingHandCursor);
    m_fill = new EasedValue(cardButtonFillAlpha(m_kind, false, false), kColourChangeMs, this);
}

void CardButton::activate() {
    // Calling an empty std::function throws, so a button without a callback does nothing instead.
    if (onClick) onClick();
}

void CardButton::setTitle(const QString& title) {
    if (title == m_title) return;
    m_title = title;
    setAccessibleName(title);
    update();
}

void CardButton::setSpinnerSlot(QWidget* spinner) {
    m_spinnerSlot = spinner;
    // Qt hides a widget when it gets a new parent, so a spinner must be started after this call to
    // be visible. The spinner must not be null.
    spinner->setParent(this);
    // No resize is happening; the null event asks just for the placement step.
    resizeEvent(nullptr);
}

void CardButton::refresh() { m_fill->setTarget(cardButtonFillAlpha(m_kind, m_hovering, m_pressed)); }

void CardButton::enterEvent(QEnterEvent*) {
    m_hovering = true;
    refresh();
}

void CardButton::leaveEvent(QEvent*) {
    m_hovering = false;
    m_pressed = false;
    refresh();
}

void CardButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return AccessibleActionControl::mousePressEvent(event);
    m_pressed = true;
    refresh();
}

void CardButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return AccessibleActionControl::mouseReleaseEvent(event);
    m_pressed = false;
    refresh();
    // Releasing outside the button cancels the press. activate() comes last, after the pressed
    // look is dropped, so nothing here touches the button once the callback has run.
    if (rect().contains(event->position().toPoint()) && canBePressed()) activate();
}

void CardButton::changeEvent(QEvent* event) {
    AccessibleActionControl::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
    }
}

void CardButton::resizeEvent(QResizeEvent* event) {
    if (event) AccessibleActionControl::resizeEvent(event);
    if (m_spinnerSlot)
        m_spinnerSlot->move(kSpinnerLeading, (height() - m_spinnerSlot->height()) / 2);
}

void CardButton::paintControl(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn, so it fades fill, text and hint together: a resting primary
    // fill of 0.88 ends up at about 0.40.
    if (!isEnabled()) painter.setOpacity(kDisabledOpacity);
    // Half of the secondary button's 0.5-wide outline falls outside its path, so the 0.25 inset
    // keeps the stroke within the widget.
    const QRectF bounds = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    const double alpha = m_fill->value().toDouble();
    if (m_kind == CardButtonKind::primary) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(brimlarkAccent(Appearance::dark), alpha));
        painter.drawRoundedRect(bounds, kPrimaryRadius, kPrimaryRadius);
        painter.setFont(controlFont(13, QFont::DemiBold));
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, m_title);
        if (!m_keyHint.isEmpty()) {
            painter.setFont(controlFont(11, QFont::Medium, true));
            painter.setPen(whiteAlpha(0.75));
            // The title is centred over the full width; the hint pulls in its own right edge and
            // does not push the title aside.
            painter.drawText(rect().adjusted(0, 0, -kHintTrailing, 0), Qt::AlignRight | Qt::AlignVCenter, m_keyHint);
        }
        return;
    }
    painter.setPen(QPen(whiteAlpha(0.12), 0.5));
    painter.setBrush(whiteAlpha(alpha));
    painter.drawRoundedRect(bounds, kSecondaryRadius, kSecondaryRadius);
    painter.setFont(controlFont(13, QFont::Medium));
    painter.setPen(whiteAlpha(0.85));
    painter.drawText(rect(), Qt::AlignCenter, m_title);
}

CardCloseButton::CardCloseButton(QWidget* parent) : AccessibleActionControl(parent) {
    setFixedSize(24, 24);
    setAccessibleName(QStringLiteral("Close"));
    setCursor(Qt::PointingHandCursor);
    m_look = new EasedValue(0.0, kColourChangeMs, this);
}

void CardCloseButton::enterEvent(QEnterEvent*) {
    m_hovering = true;
    m_look->setTarget(1.0);
}

void CardCloseButton::leaveEvent(QEvent*) {
    m_hovering = false;
    m_look->setTarget(0.0);
}

void CardCloseButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return AccessibleActionControl::mousePressEvent(event);
    activate();
}

void CardCloseButton::paintControl(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    const double hover = m_look->value().toDouble();  // 0 at rest, 1 hovered
    painter.setPen(Qt::NoPen);
    painter.setBrush(whiteAlpha(0.12 + 0.10 * hover));
    painter.drawEllipse(QRectF(rect()));
    const QRect icon(6, 6, 12, 12);
    painter.drawPixmap(icon, symbolPixmap(QStringLiteral("xmark"), icon.size(), whiteAlpha(0.75 + 0.20 * hover),
                                          devicePixelRatioF()));
}

CardSpinner::CardSpinner(int side, QWidget* parent) : QWidget(parent) {
    setFixedSize(side, side);
    // Lets clicks on the spinner reach the button beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void CardSpinner::start() {
    m_running = true;
    show();
    if (reduceMotion()) {
        update();
        return;
    }
    if (!m_turn) {
        m_turn = new QVariantAnimation(this);
        m_turn->setStartValue(0.0);
        // 0 and 360 degrees draw the same arc, so the endless loop has no visible jump.
        m_turn->setEndValue(360.0);
        m_turn->setDuration(900);
        m_turn->setLoopCount(-1);
        connect(m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            m_angle = value.toDouble();
            update();
        });
    }
    m_turn->start();
}

void CardSpinner::stop() {
    m_running = false;
    if (m_turn) m_turn->stop();
    hide();
}

void CardSpinner::paintEvent(QPaintEvent*) {
    if (!m_running) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // An eighth of the width, but at least 1.5: a width of 16 gives 2, while a width of 8 would
    // give 1 and takes 1.5.
    const double pen = std::max(1.5, width() / 8.0);
    const QRectF ring = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    painter.setPen(QPen(whiteAlpha(0.25), pen));
    painter.drawEllipse(ring);
    painter.setPen(QPen(Qt::white, pen, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. So 90 is
    // the top, subtracting m_angle turns the arc clockwise, and the negative span covers 100
    // degrees clockwise: at an m_angle of 90 the arc starts at three o'clock.
    painter.drawArc(ring, int((90 - m_angle) * 16), -100 * 16);
}

} // namespace brimlark
