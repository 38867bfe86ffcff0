/*
 * Paints a chip from three eased values, for fill, scale and opacity, that follow one look struct.
 * Mouse events and setEnabledLook copy the current look, change their own flags and pass it to
 * setLook, which retargets all three values and repaints. Painting reads the eased values, not the
 * look, so transitions show partway states. A left release inside an enabled chip runs onClick, if
 * one is set.
 */
#include "ReviewChipButton.h"

#include "EasedValue.h"
#include "ReviewTheme.h"
#include "SymbolIcons.h"
#include "Theme.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

namespace brimlark {

namespace {

constexpr int sidePadding = 12;
constexpr int iconSize = 13;
constexpr int iconGap = 6;

// Shared by sizeHint and paintControl, so the measured title width matches the drawn one.
QFont reviewChipFont() { return controlFont(12, QFont::DemiBold); }

} // namespace

// Hovering raises the alpha in each style, but pressing differs: primary drops below its resting
// value (0.78 against 0.88), while neutral and destructive rise further, neutral from 0.10 to
// 0.22.
QColor ReviewChipLook::fill() const {
    switch (style) {
    case ReviewChipStyle::primary:
        return withAlpha(ReviewTheme::accent(), pressed ? 0.78 : hovering ? 0.95 : 0.88);
    case ReviewChipStyle::neutral: return whiteAlpha(pressed ? 0.22 : hovering ? 0.16 : 0.10);
    case ReviewChipStyle::destructive:
        return withAlpha(ReviewTheme::destructive(), pressed ? 0.34 : hovering ? 0.26 : 0.18);
    }
    return {};
}

ReviewChipButton::ReviewChipButton(const QString& symbol, const QString& title, ReviewChipStyle style, QWidget* parent)
    : AccessibleActionControl(parent) {
    // The style must be set before the eased values are made, as they start from the look. The
    // chip then appears in its final colours with no opening transition.
    m_look.style = style;
    m_fill = new EasedValue(m_look.fill(), 120, this);
    m_scale = new EasedValue(m_look.scale(), 120, this);
    m_opacity = new EasedValue(m_look.opacity(), 150, this);
    setFixedHeight(chipHeight);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    updateContent(symbol, title);
}

void ReviewChipButton::setEnabledLook(bool enabled) {
    assertMainThread();
    setEnabled(enabled);
    ReviewChipLook look = m_look;
    look.enabled = enabled;
    setLook(look);
}

void ReviewChipButton::updateContent(const QString& symbol, const QString& title) {
    assertMainThread();
    m_symbol = symbol;
    m_title = title;
    setAccessibleName(title);
    // The size policy is fixed and sizeHint depends on the title, so the layout must be told to
    // ask again.
    updateGeometry();
    update();
}

QColor ReviewChipButton::drawnFill() const { return m_fill->value().value<QColor>(); }
double ReviewChipButton::drawnScale() const { return m_scale->value().toDouble(); }
double ReviewChipButton::drawnOpacity() const { return m_opacity->value().toDouble(); }

void ReviewChipButton::activate() {
    if (onClick) onClick();
}

QSize ReviewChipButton::sizeHint() const {
    const int titleWidth = QFontMetrics(reviewChipFont()).horizontalAdvance(m_title);
    // A title 50 wide gives 12 + 13 + 6 + 50 + 12 = 93.
    return {sidePadding + iconSize + iconGap + titleWidth + sidePadding, chipHeight};
}

void ReviewChipButton::setLook(ReviewChipLook look) {
    m_look = look;
    m_scale->setTarget(m_look.scale());
    m_fill->setTarget(m_look.fill());
    m_opacity->setTarget(m_look.opacity());
    update();
}

void ReviewChipButton::paintControl(QPainter& painter) {
    const QRectF bounds = rect();
    // The chip shrinks about its centre while pressed.
    const double scale = drawnScale();
    // Moving the origin to the centre and back keeps the centre still: at scale 0.96 a chip 100
    // wide is drawn 96 wide, 2 in from each side.
    painter.translate(bounds.center());
    painter.scale(scale, scale);
    painter.translate(-bounds.center());
    painter.setOpacity(drawnOpacity());

    painter.setPen(Qt::NoPen);
    painter.setBrush(drawnFill());
    painter.drawRoundedRect(bounds, 14, 14);

    const QPixmap icon = symbolPixmap(m_symbol, {iconSize, iconSize}, Qt::white, devicePixelRatioF());
    if (!icon.isNull()) {
        const QSizeF logical = QSizeF(icon.size()) / icon.devicePixelRatio();
        // A symbol narrower than its slot is centred in it. The title's position does not depend
        // on the icon, so it stays put even when no icon is drawn.
        painter.drawPixmap(QPointF(sidePadding + (iconSize - logical.width()) / 2,
                                   (bounds.height() - logical.height()) / 2),
                           icon);
    }
    const double titleLeft = sidePadding + iconSize + iconGap;
    const QRectF titleRect(titleLeft, 0, std::max(0.0, bounds.width() - sidePadding - titleLeft), bounds.height());
    painter.setFont(reviewChipFont());
    painter.setPen(Qt::white);
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_title);
}

void ReviewChipButton::enterEvent(QEnterEvent* event) {
    ReviewChipLook look = m_look;
    look.hovering = true;
    setLook(look);
    AccessibleActionControl::enterEvent(event);
}

void ReviewChipButton::leaveEvent(QEvent* event) {
    ReviewChipLook look = m_look;
    look.hovering = false;
    look.pressed = false;
    setLook(look);
    AccessibleActionControl::leaveEvent(event);
}

void ReviewChipButton::mousePressEvent(QMouseEvent* event) {
    event->accept();
    // The event is already accepted, so presses that do nothing here do not pass on to the parent
    // widget.
    if (event->button() != Qt::LeftButton || !m_look.enabled) return;
    ReviewChipLook look = m_look;
    look.pressed = true;
    setLook(look);
}

void ReviewChipButton::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton || !m_look.enabled) return;
    ReviewChipLook look = m_look;
    look.pressed = false;
    // The pressed look is cleared even when the release falls outside; only the click depends on
    // the position.
    setLook(look);
    if (rect().contains(event->position().toPoint())) activate();
}

} // namespace brimlark
