/*
 * Paints and drives two clickable controls whose colours come from small look structs, computed
 * from flags and, for the row, a style. The row changes at once: enter and leave set the hover
 * flag, a repaint reads the new colours, and a left release inside it runs onClick. The round
 * button instead hands each new look's fill to an eased value and paints whatever that value
 * holds. Its click begins at the press and runs onClick after a short delay. An empty onClick is
 * skipped by both.
 */
#include "ReviewActionRow.h"

#include "EasedValue.h"
#include "ReviewTheme.h"
#include "SymbolIcons.h"
#include "Theme.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

namespace brimlark {

namespace {

// Draws a symbol fitted into `box`, centred on `centre`; an unknown symbol draws nothing.
void drawSymbol(QPainter& painter, const QWidget* widget, const QString& symbol, QSizeF box, QPointF centre,
                const QColor& tint) {
    // Asking at the widget's device pixel ratio keeps symbols sharp on scaled screens. toSize()
    // rounds, so the chevron's 13.2 box asks for 13.
    const QPixmap icon = symbolPixmap(symbol, box.toSize(), tint, widget->devicePixelRatioF());
    if (icon.isNull()) return;
    // Pixmap sizes count device pixels while the painter works in logical units: a 34 pixel wide
    // icon at ratio 2 takes 17 units. Centring by the raw size would shift it up and left.
    const QSizeF logical = QSizeF(icon.size()) / icon.devicePixelRatio();
    painter.drawPixmap(QPointF(centre.x() - logical.width() / 2, centre.y() - logical.height() / 2), icon);
}

} // namespace

// The one colour of the row that depends on hovering; tile, icon, title and chevron follow the
// style alone. Hovering raises the alpha, for example from 0.05 to 0.09 for neutral.
QColor ReviewActionRowLook::rowFill() const {
    switch (style) {
    case ReviewActionRowStyle::primary: return withAlpha(ReviewTheme::accent(), hovering ? 1.0 : 0.9);
    case ReviewActionRowStyle::neutral: return whiteAlpha(hovering ? 0.09 : 0.05);
    case ReviewActionRowStyle::destructive: return withAlpha(ReviewTheme::destructive(), hovering ? 0.16 : 0.07);
    }
    // Reached only when style holds none of the three enumerators; the result is then an invalid
    // QColor.
    return {};
}

QColor ReviewActionRowLook::tileFill() const {
    switch (style) {
    case ReviewActionRowStyle::primary: return whiteAlpha(0.18);
    case ReviewActionRowStyle::neutral: return withAlpha(ReviewTheme::accent(), 0.14);
    case ReviewActionRowStyle::destructive: return withAlpha(ReviewTheme::destructive(), 0.16);
    }
    return {};
}

QColor ReviewActionRowLook::iconTint() const {
    switch (style) {
    case ReviewActionRowStyle::primary: return Qt::white;
    case ReviewActionRowStyle::neutral: return ReviewTheme::accent();
    case ReviewActionRowStyle::destructive: return ReviewTheme::destructive();
    }
    return {};
}

QColor ReviewActionRowLook::titleColor() const {
    return style == ReviewActionRowStyle::destructive ? ReviewTheme::destructive() : QColor(Qt::white);
}

QColor ReviewActionRowLook::chevronTint() const {
    return whiteAlpha(style == ReviewActionRowStyle::primary ? 0.7 : 0.35);
}

ReviewActionRow::ReviewActionRow(const QString& symbol, const QString& title, const QString& subtitle,
                                 ReviewActionRowStyle style, QWidget* parent)
    : AccessibleActionControl(parent) {
    m_look.style = style;
    setFixedHeight(rowHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    // The subtitle has no field of its own: paintControl reads it back from the accessible
    // description, so changing that description also changes the drawn text.
    setAccessibleDescription(subtitle);
    setContent(symbol, title);
}

void ReviewActionRow::setContent(const QString& symbol, const QString& title) {
    assertMainThread();
    m_symbol = symbol;
    m_title = title;
    setAccessibleName(title);
    update();
}

void ReviewActionRow::setSubtitleShown(bool shown) {
    assertMainThread();
    m_subtitleShown = shown;
    update();
}

void ReviewActionRow::activate() {
    if (onClick) onClick();
}

QSize ReviewActionRow::sizeHint() const {
    // Tile, gaps and chevron around the title; the container usually makes the row wider.
    const int titleWidth = QFontMetrics(controlFont(13.5, QFont::DemiBold)).horizontalAdvance(m_title);
    // A title 100 wide gives 189. The subtitle is not counted, so a long one is elided instead of
    // asking for a wider row.
    return {10 + 34 + 12 + titleWidth + 8 + 11 + 14, rowHeight};
}

void ReviewActionRow::paintControl(QPainter& painter) {
    const QRectF bounds = rect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_look.rowFill());
    painter.drawRoundedRect(bounds, 12, 12);

    const QRectF tile(10, (bounds.height() - 34) / 2, 34, 34);
    painter.setBrush(m_look.tileFill());
    painter.drawRoundedRect(tile, 9, 9);
    // Primary icons are drawn a little larger and bolder than the others.
    const double iconBox = m_look.style == ReviewActionRowStyle::primary ? 17 : 16;
    drawSymbol(painter, this, m_symbol, {iconBox, iconBox}, tile.center(), m_look.iconTint());

    constexpr double chevronBox = 11 * 1.2;
    const QPointF chevronCentre(bounds.width() - 14 - chevronBox / 2, bounds.center().y());
    drawSymbol(painter, this, "chevron.right", {chevronBox, chevronBox}, chevronCentre, m_look.chevronTint());

    const QFont font = controlFont(13.5, QFont::DemiBold);
    const double titleLeft = tile.right() + 12;
    // In a row 300 wide the title runs from 56 to 264.8, which leaves 208.8 for the text.
    const double titleRight = chevronCentre.x() - chevronBox / 2 - 8;
    // Rows narrower than 91.2 would give a negative width, so it stops at zero.
    const double textWidth = std::max(0.0, titleRight - titleLeft);
    // A hidden subtitle and an empty one look the same from here on: both take the path of a title
    // alone.
    const QString subtitle = m_subtitleShown ? accessibleDescription() : QString();
    const QFont subtitleFont = controlFont(11.5, QFont::Normal);
    // Title and subtitle stacked 2 apart, the pair centred on the row; a title alone is centred.
    const double titleHeight = QFontMetricsF(font).height();
    const double subtitleHeight = subtitle.isEmpty() ? 0 : QFontMetricsF(subtitleFont).height();
    // With a title 17 high and a subtitle 14 high, top is (48 - 17 - 2 - 14) / 2 = 7.5 and the
    // subtitle starts at 26.5. The title alone would start at 15.5.
    const double top = (bounds.height() - titleHeight - (subtitle.isEmpty() ? 0 : 2 + subtitleHeight)) / 2;
    const QRectF titleRect(titleLeft, top, textWidth, titleHeight);
    painter.setFont(font);
    painter.setPen(m_look.titleColor());
    const QString shown = QFontMetricsF(font).elidedText(m_title, Qt::ElideRight, titleRect.width());
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    if (subtitle.isEmpty()) return;
    const QRectF subtitleRect(titleLeft, titleRect.bottom() + 2, textWidth, subtitleHeight);
    painter.setFont(subtitleFont);
    painter.setPen(whiteAlpha(0.55));
    painter.drawText(subtitleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QFontMetricsF(subtitleFont).elidedText(subtitle, Qt::ElideRight, subtitleRect.width()));
}

void ReviewActionRow::setHovering(bool hovering) {
    m_look.hovering = hovering;
    update();
}

void ReviewActionRow::enterEvent(QEnterEvent* event) {
    setHovering(true);
    AccessibleActionControl::enterEvent(event);
}

void ReviewActionRow::leaveEvent(QEvent* event) {
    setHovering(false);
    AccessibleActionControl::leaveEvent(event);
}

// Taking the press makes the release come here too; the row has no pressed look.
void ReviewActionRow::mousePressEvent(QMouseEvent* event) { event->accept(); }

void ReviewActionRow::mouseReleaseEvent(QMouseEvent* event) {
    // The release position decides the click, so dragging off the row before letting go cancels
    // it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) activate();
    event->accept();
}

QColor ReviewCircleGlassButtonLook::fill() const {
    if (pressed) return whiteAlpha(0.26);
    if (hovering) return whiteAlpha(0.18);
    return whiteAlpha(0.1);
}

ReviewCircleGlassButton::ReviewCircleGlassButton(const QString& symbol, QWidget* parent)
    : AccessibleActionControl(parent), m_symbol(symbol),
      m_fill(new EasedValue(QColor(Qt::transparent), 120, this)) {
    setCursor(Qt::PointingHandCursor);
    // Only "xmark" gets a translated name. Any other symbol is announced by its raw symbol name
    // unless the owner sets a better one.
    setAccessibleName(symbol == "xmark" ? tr("Close") : symbol);
    // The first fill eases in like every later one.
    m_fill->setTarget(m_look.fill());
}

// The eased value travels as a variant, so m_fill must be given only QColor targets for this
// conversion to work.
QColor ReviewCircleGlassButton::drawnFill() const { return m_fill->value().value<QColor>(); }

void ReviewCircleGlassButton::activate() {
    if (onClick) onClick();
}

void ReviewCircleGlassButton::setLook(ReviewCircleGlassButtonLook look) {
    m_look = look;
    m_fill->setTarget(m_look.fill());
}

void ReviewCircleGlassButton::paintControl(QPainter& painter) {
    const QRectF bounds = rect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(drawnFill());
    painter.drawRoundedRect(bounds, 12, 12);
    drawSymbol(painter, this, m_symbol, {11, 11}, bounds.center(), Qt::white);
}

void ReviewCircleGlassButton::enterEvent(QEnterEvent* event) {
    // The pressed flag is carried over, so entering while a click is pending does not drop the
    // pressed fill.
    setLook({.hovering = true, .pressed = m_look.pressed});
    AccessibleActionControl::enterEvent(event);
}

void ReviewCircleGlassButton::leaveEvent(QEvent* event) {
    setLook({.hovering = false, .pressed = m_look.pressed});
    setLook({});
    AccessibleActionControl::leaveEvent(event);
}

void ReviewCircleGlassButton::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    // The pressed look is set first and the click waits clickDelayMs. Calling activate() directly
    // runs onClick at once, without the look or the delay.
    setLook({.hovering = m_look.hovering, .pressed = true});
    // The timer belongs to the button: a button destroyed in the meantime never clicks.
    QTimer::singleShot(clickDelayMs, this, [this] {
        // The hover flag is read when the timer fires, not at the press, so a pointer that has
        // left by then does not bring the hover fill back.
        setLook({.hovering = m_look.hovering, .pressed = false});
        activate();
    });
}

} // namespace brimlark
