/*
 * Draws and drives two press-activated controls, a pill-shaped tab and a symbol-title-chevron
 * chip. A shared base turns enter and leave events into a hover flag and runs the owner's callback
 * directly from the left press. Each control copies that flag into a small look struct, which
 * computes its colours, and then repaints. The tab also eases its fill: a new target goes to an
 * animation, which writes the drawn colour back on each step. Selection is not changed by a click
 * here; the owner sets it through setSelected().
 */
#include "ReviewPillControls.h"

#include "ReviewTheme.h"
#include "SymbolIcons.h"
#include "Theme.h"

#include <QAccessible>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace brimlark {

namespace {

constexpr int tabHorizontalPadding = 16;
// Wider desktop fonts can leave a tab bar short of room; the padding gives way
// down to this before any title is clipped.
constexpr int tabMinimumHorizontalPadding = 8;
constexpr int tabVerticalPadding = 7;

// Used for both measuring and painting the title; if the two differed, the text would no longer
// fit the size hint.
QFont tabFont() { return controlFont(13, QFont::DemiBold); }
QFont chipTitleFont() { return controlFont(12, QFont::Medium); }

constexpr int chipHeight = 32;
constexpr int chipIconSize = 13;
constexpr int chipChevronSize = 10;
constexpr int chipEdgeInset = 10;
constexpr int chipGap = 8;

// Centres the pixmap in the box by its logical size, so a 26 pixel icon at a device ratio of 2
// counts as 13 and fills a 13 box exactly. A null pixmap draws nothing.
void drawSymbol(QPainter& painter, const QString& symbol, const QRectF& box, const QColor& tint, qreal dpr) {
    const QPixmap icon = symbolPixmap(symbol, box.size().toSize(), tint, dpr);
    if (icon.isNull()) return;
    const QSizeF logical = QSizeF(icon.size()) / icon.devicePixelRatio();
    painter.drawPixmap(QPointF(box.center().x() - logical.width() / 2, box.center().y() - logical.height() / 2), icon);
}

} // namespace

ReviewPressControl::ReviewPressControl(QWidget* parent) : AccessibleActionControl(parent) {
    setCursor(Qt::PointingHandCursor);
}

void ReviewPressControl::activate() {
    if (onClick) onClick();
}

void ReviewPressControl::enterEvent(QEnterEvent* event) {
    // The flag has to change before hoverChanged(), because the overrides read it back through
    // isHovering().
    m_hovering = true;
    hoverChanged();
    AccessibleActionControl::enterEvent(event);
}

void ReviewPressControl::leaveEvent(QEvent* event) {
    m_hovering = false;
    hoverChanged();
    AccessibleActionControl::leaveEvent(event);
}

bool ReviewPressControl::event(QEvent* event) {
    // Handled before QWidget::event, which drops mouse presses on a disabled widget: the press acts
    // at once whatever the enabled state, without waiting for the release.
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        event->accept();
        // Nothing of the control is touched after the callback returns.
        if (onClick) onClick();
        return true;
    }
    return AccessibleActionControl::event(event);
}

QColor ReviewTabLook::labelColor() const {
    // Selection wins over hover, so a selected tab looks the same with or without the pointer on
    // it.
    if (isSelected) return ReviewTheme::accent();
    return whiteAlpha(hovering ? 0.90 : 0.55);
}

QColor ReviewTabLook::pillFill() const {
    if (isSelected) return withAlpha(ReviewTheme::accent(), 0.16);
    // At rest the fill is white with zero alpha rather than no colour, so the pill can fade in and
    // out by animation.
    return whiteAlpha(hovering ? 0.08 : 0.0);
}

ReviewTabButton::ReviewTabButton(const QString& title, QWidget* parent)
    : ReviewPressControl(parent), m_title(title), m_drawnPill(m_look.pillFill()) {
    setAccessibleName(title);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    m_pillAnimation = new QVariantAnimation(this);
    m_pillAnimation->setDuration(150);
    m_pillAnimation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_pillAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_drawnPill = v.value<QColor>();
        update();
    });
    // The drawn fill already equals the target here, so this first call starts no animation.
    refresh();
}

void ReviewTabButton::setSelected(bool selected) {
    assertMainThread();
    // Without this return, setting the same value again would announce a change to assistive
    // technology that did not happen.
    if (m_look.isSelected == selected) return;
    m_look.isSelected = selected;
    refresh();
    QAccessible::State changed;
    // This marks which state bit changed, not its new value; the new value has to be in m_look
    // before the event goes out.
    changed.selected = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

void ReviewTabButton::refresh() {
    const QColor target = m_look.pillFill();
    // The running animation is stopped first, or its next step would overwrite the fill chosen
    // below. A new one starts from the colour on screen, so a hover that ends halfway fades back
    // from there without a jump.
    m_pillAnimation->stop();
    if (reduceMotion() || target == m_drawnPill) {
        m_drawnPill = target;
    } else {
        m_pillAnimation->setStartValue(m_drawnPill);
        m_pillAnimation->setEndValue(target);
        m_pillAnimation->start();
    }
    update(); // the label colour changes at once
}

QSize ReviewTabButton::sizeHint() const { return sizeWithPadding(tabHorizontalPadding); }

QSize ReviewTabButton::minimumSizeHint() const { return sizeWithPadding(tabMinimumHorizontalPadding); }

QSize ReviewTabButton::sizeWithPadding(int horizontalPadding) const {
    const QFontMetricsF metrics(tabFont());
    // The text is rounded up before padding is added. An advance of 60.2 becomes 61, giving 61 +
    // 32 = 93 as the preferred width and 61 + 16 = 77 as the minimum.
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(m_title))) + 2 * horizontalPadding,
            static_cast<int>(std::ceil(metrics.height())) + 2 * tabVerticalPadding};
}

void ReviewTabButton::paintControl(QPainter& painter) {
    const QRectF bounds = rect();
    const double radius = bounds.height() / 2; // a capsule at any height
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_drawnPill);
    painter.drawRoundedRect(bounds, radius, radius);
    painter.setFont(tabFont());
    painter.setPen(m_look.labelColor());
    painter.drawText(bounds, Qt::AlignCenter, m_title);
}

void ReviewTabButton::hoverChanged() {
    m_look.hovering = isHovering();
    refresh();
}

QColor ReviewSelectionChipLook::fill() const { return whiteAlpha(hovering ? 0.12 : 0.08); }

ReviewSelectionChip::ReviewSelectionChip(const QString& symbol, const QString& title, QWidget* parent)
    : ReviewPressControl(parent) {
    setFixedHeight(chipHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed); // the width comes from the container
    updateContent(symbol, title);
}

void ReviewSelectionChip::updateContent(const QString& symbol, const QString& title) {
    assertMainThread();
    m_symbol = symbol;
    m_title = title;
    setAccessibleName(title);
    // The size hint depends on the title, so the layout has to be told to ask for it again.
    updateGeometry();
    update();
}

bool ReviewSelectionChip::hasIcon() const { return isKnownSymbol(m_symbol); }

QSize ReviewSelectionChip::sizeHint() const {
    const int title = static_cast<int>(std::ceil(QFontMetricsF(chipTitleFont()).horizontalAdvance(m_title)));
    // The fixed parts add up to 59 (10 + 13 + 8 before the title, 8 + 10 + 10 after it), so a
    // title 100 wide asks for 159. The icon's space is counted even when the symbol is unknown.
    return {chipEdgeInset + chipIconSize + chipGap + title + chipGap + chipChevronSize + chipEdgeInset, chipHeight};
}

void ReviewSelectionChip::paintControl(QPainter& painter) {
    const QRectF bounds = rect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_look.fill());
    painter.drawRoundedRect(bounds, 10, 10);

    const double centreY = bounds.center().y();
    const QRectF iconBox(chipEdgeInset, centreY - chipIconSize / 2.0, chipIconSize, chipIconSize);
    drawSymbol(painter, m_symbol, iconBox, Qt::white, devicePixelRatioF());
    // The chevron is placed from the right edge and the icon from the left; the title gets what
    // lies between. At a width of 200 the chevron starts at 180 and the title at 31, which leaves
    // 180 - 8 - 31 = 141.
    const QRectF chevronBox(bounds.right() - chipEdgeInset - chipChevronSize, centreY - chipChevronSize / 2.0,
                            chipChevronSize, chipChevronSize);
    drawSymbol(painter, "chevron.down", chevronBox, whiteAlpha(0.55), devicePixelRatioF());

    const double titleLeft = iconBox.right() + chipGap;
    // In a very narrow chip the gap turns negative; zero keeps the text rectangle valid.
    const double titleWidth = std::max(0.0, chevronBox.left() - chipGap - titleLeft);
    const QFont font = chipTitleFont();
    const QString shown = QFontMetricsF(font).elidedText(m_title, Qt::ElideRight, titleWidth);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(titleLeft, 0, titleWidth, bounds.height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
}

void ReviewSelectionChip::hoverChanged() {
    m_look.hovering = isHovering();
    update();
}

} // namespace brimlark
