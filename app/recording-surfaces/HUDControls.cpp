/*
 * Draws the HUD bar's buttons and toggles and turns mouse input into callbacks. A left press goes
 * through click or activate to a callback; the toggles pass the state being asked for and leave
 * their own unchanged, so the owner writes the new state and then calls the control's refresh
 * method. Hovering changes stored flags and opacities and asks for a repaint, and paintControl
 * draws from them. The record button also runs two animations, one for the shape of its dot and
 * one for its pulse.
 */
#include "HUDControls.h"

#include "app/controls/SymbolIcons.h"
#include "app/controls/Theme.h"

#include <QEasingCurve>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace brimlark {

namespace {

const QColor systemRed = QColor::fromRgbF(1.0f, 0.271f, 0.227f, 1.0f);
const QColor meterLit = QColor::fromRgbF(0.36f, 0.85f, 0.42f, 1.0f);

// Centres a white symbol in the zone. The caller's alpha is scaled by 0.72, so a fully lit icon is
// drawn at 0.72 and a switched-off one, at 0.5, comes out at 0.36. With no pixmap nothing is
// drawn.
void drawSymbol(QPainter& painter, const QWidget* widget, const QString& symbol, const QRectF& zone, QSize size,
                double alpha) {
    const QPixmap pixmap = symbolPixmap(symbol, size, whiteAlpha(0.72 * alpha), widget->devicePixelRatioF());
    if (pixmap.isNull()) return;
    // Measured in widget units, not pixels: at a device pixel ratio of 2 a pixmap 40 pixels wide
    // takes 20 units, and centring by pixels would shift it.
    const QSizeF drawn = pixmap.deviceIndependentSize();
    painter.drawPixmap(QPointF(zone.center().x() - drawn.width() / 2, zone.center().y() - drawn.height() / 2), pixmap);
}

void drawChevron(QPainter& painter, const QWidget* widget, const QRectF& zone, double alpha) {
    const QPixmap pixmap = symbolPixmap(QStringLiteral("chevron.down"), QSize(10, 10), whiteAlpha(0.7 * alpha),
                                        widget->devicePixelRatioF());
    if (pixmap.isNull()) return;
    // 5 is half of the 10 by 10 size asked for above; the two change together.
    painter.drawPixmap(QPointF(zone.center().x() - 5, zone.center().y() - 5), pixmap);
}

// A child widget marking a click zone: it gives the zone a geometry and serves as a menu anchor;
// the control itself takes the mouse.
QWidget* zoneView(QWidget* parent, const QRect& frame) {
    auto* zone = new QWidget(parent);
    zone->setAttribute(Qt::WA_TransparentForMouseEvents);
    zone->setGeometry(frame);
    return zone;
}

bool isLeftPress(QMouseEvent* event) { return event->button() == Qt::LeftButton; }

} // namespace

StopRecordButtonLook StopRecordButtonLook::of(bool recordingActive, bool stopping, bool hovering, bool reduceMotion) {
    StopRecordButtonLook look;
    look.background = stopping ? whiteAlpha(0.22) : withAlpha(systemRed, hovering ? 1.0 : 0.95);
    look.dotOpacity = stopping ? 0.5 : 1.0;
    look.dotRadius = recordingActive ? 3.0 : 5.5;
    look.pulses = recordingActive && !stopping && !reduceMotion;
    return look;
}

StopRecordButton::StopRecordButton(QWidget* parent) : AccessibleActionControl(parent) {
    setFixedSize(side, side);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("Record"));
    setAttribute(Qt::WA_Hover);
    refresh();
}

StopRecordButtonLook StopRecordButton::look() const {
    return StopRecordButtonLook::of(isRecordingActive, isStopping, m_hovering, reduceMotion());
}

// Brings name, dot and pulse in line with the public flags; call it after changing
// isRecordingActive or isStopping. It also runs on hovering, so it has to leave a pulse that is
// already going alone.
void StopRecordButton::refresh() {
    const StopRecordButtonLook target = look();
    setAccessibleName(isRecordingActive ? QStringLiteral("Stop recording") : QStringLiteral("Record"));
    // Compared with the radius as now drawn, which may be partway through a morph; the tolerance
    // keeps rounding from starting a new one.
    if (std::abs(target.dotRadius - m_dotRadius) > 0.01) {
        if (reduceMotion()) {
            // Removed before the radius is set directly, since a morph still under way would write
            // its own values over it.
            m_animations.remove(morphAnimation);
            m_dotRadius = target.dotRadius;
        } else {
            auto* morph = new QVariantAnimation(this);
            // From the present radius, so a change of mode in mid-morph carries on from there
            // without a jump.
            morph->setStartValue(m_dotRadius);
            morph->setEndValue(target.dotRadius);
            morph->setDuration(220);
            morph->setEasingCurve(QEasingCurve::InOutQuad);
            connect(morph, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
                m_dotRadius = value.toDouble();
                update();
            });
            m_animations.start(morphAnimation, morph);
        }
    }
    if (target.pulses) {
        // Only when none runs: a refresh during a recording must not restart the pulse.
        if (!m_animations.isRunning(pulseAnimation)) {
            auto* pulse = new QVariantAnimation(this);
            pulse->setStartValue(0.0);
            // Up to 1 at the middle and back to 0 at the end, so one loop joins the next without a
            // jump.
            pulse->setKeyValueAt(0.5, 1.0);
            pulse->setEndValue(0.0);
            pulse->setDuration(2600);  // 1.3 s each way
            pulse->setLoopCount(-1);
            pulse->setEasingCurve(QEasingCurve::InOutSine);
            connect(pulse, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
                m_pulse = value.toDouble();
                update();
            });
            m_animations.start(pulseAnimation, pulse);
        }
    } else {
        m_animations.remove(pulseAnimation);
        // Otherwise the dot would stay shrunken and dimmed as the last pulse step left it.
        m_pulse = 0;
    }
    update();
}

// Presses during stopping are dropped, so onTap is not called again while a stop is under way.
void StopRecordButton::activate() {
    if (isStopping) return;
    if (onTap) onTap();
}

// Background and opacity come from the flags at the time of painting, but the corner radius from
// m_dotRadius, which the morph moves. At the height of the pulse (m_pulse 1) a recording dot has
// scale 0.9, so half its side is 4.95, its corners 2.7 and its opacity 0.5.
void StopRecordButton::paintControl(QPainter& painter) {
    const StopRecordButtonLook current = look();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(current.background);
    painter.drawRoundedRect(QRectF(rect()), 9, 9);
    const double scale = 1.0 - 0.1 * m_pulse;
    const double opacity = current.dotOpacity * (1.0 - 0.5 * m_pulse);
    const double half = 5.5 * scale;
    const QPointF centre = QRectF(rect()).center();
    painter.setOpacity(opacity);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(centre.x() - half, centre.y() - half, 2 * half, 2 * half), m_dotRadius * scale,
                            m_dotRadius * scale);
    painter.setOpacity(1.0);
}

void StopRecordButton::mousePressEvent(QMouseEvent* event) {
    if (!isLeftPress(event)) return AccessibleActionControl::mousePressEvent(event);
    // An accepted press does not go on to the parent; in the bar it would start dragging the
    // window.
    event->accept();
    activate();
}

void StopRecordButton::enterEvent(QEnterEvent* event) {
    m_hovering = true;
    refresh();
    AccessibleActionControl::enterEvent(event);
}

void StopRecordButton::leaveEvent(QEvent* event) {
    m_hovering = false;
    refresh();
    AccessibleActionControl::leaveEvent(event);
}

MeterDots meterDots(bool enabled, float level) {
    if (!enabled) return {whiteAlpha(0.06), whiteAlpha(0.06), whiteAlpha(0.06)};
    const auto dot = [level](float threshold) { return level > threshold ? meterLit : whiteAlpha(0.1); };
    return {dot(0.4f), dot(0.18f), dot(0.04f)};
}

// Hovering brightens an icon that is on; one that is off stays at 0.5 either way.
double toggleIconAlpha(bool on, bool hoveringIcon) {
    if (!on) return 0.5;
    return hoveringIcon ? 1.0 : 0.92;
}

AudioLevelControl::AudioLevelControl(QString activeSymbol, QString mutedSymbol, bool withChevron, QWidget* parent)
    : AccessibleActionControl(parent),
      m_activeSymbol(std::move(activeSymbol)),
      m_mutedSymbol(std::move(mutedSymbol)),
      m_withChevron(withChevron),
      m_dots{whiteAlpha(0.12), whiteAlpha(0.12), whiteAlpha(0.12)} {
    // The size comes first, because the zones below are cut from width() and height().
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
    // Without tracking, moves would arrive only while a button is held, and hovering could not
    // tell icon from chevron.
    setMouseTracking(true);
    m_iconHit = zoneView(this, QRect(10, 0, 24, height()));
    // Made only with a chevron; zoneAt and paintControl test for it. It takes over where the
    // icon's zone ends, at 10 + 24 = 34, and runs to the right edge.
    if (m_withChevron) m_chevronHit = zoneView(this, QRect(34, 0, width() - 34, height()));
    enabled = true;
    refreshIcon();
}

// Whatever is not chevron counts as icon, the level dots and the space beside them included.
ToggleZone AudioLevelControl::zoneAt(QPoint point) const {
    return m_chevronHit && m_chevronHit->geometry().contains(point) ? ToggleZone::chevron : ToggleZone::icon;
}

// The two zones have separate locks: menuEnabled for the chevron, isInteractive for the icon. A
// press on a locked chevron does nothing and does not fall through to the toggle.
void AudioLevelControl::click(QPoint point) {
    if (zoneAt(point) == ToggleZone::chevron) {
        if (menuEnabled && onChevronTap) onChevronTap(m_chevronHit);
        return;
    }
    if (isInteractive && onTap) onTap(!enabled);
}

// Acts as a click in the middle of the icon, so it toggles, obeys isInteractive and never opens
// the menu.
void AudioLevelControl::activate() { click(m_iconHit->geometry().center()); }

// Call after changing enabled: the icon's opacity and the spoken state are stored here, not worked
// out while painting. With nothing hovered m_hovered is empty and equals neither zone.
void AudioLevelControl::refreshIcon() {
    m_iconAlpha = toggleIconAlpha(enabled, m_hovered == ToggleZone::icon);
    setAccessibleDescription(enabled ? QStringLiteral("On") : QStringLiteral("Off"));
    update();
}

// The dots' colours are settled here with enabled as it stands at the call; refreshIcon does not
// touch them.
void AudioLevelControl::setLevel(float level) {
    m_dots = meterDots(enabled, level);
    update();
}

void AudioLevelControl::paintControl(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double middleTop = (height() - 5) / 2.0;
    // Steps of 7 with dots 5 high leave gaps of 2. At a height of 35 the tops would be 8, 15 and
    // 22.
    const std::array<double, 3> tops{middleTop - 7, middleTop, middleTop + 7};
    for (std::size_t i = 0; i < 3; ++i) {
        painter.setBrush(m_dots[i]);
        painter.drawRoundedRect(QRectF(0, tops[i], 4, 5), 1.5, 1.5);
    }
    drawSymbol(painter, this, currentSymbol(), m_iconHit->geometry(), QSize(20, 20), m_iconAlpha);
    if (m_chevronHit) drawChevron(painter, this, m_chevronHit->geometry(), m_chevronAlpha);
}

void AudioLevelControl::mousePressEvent(QMouseEvent* event) {
    if (!isLeftPress(event)) return AccessibleActionControl::mousePressEvent(event);
    event->accept();
    click(event->position().toPoint());
}

void AudioLevelControl::mouseMoveEvent(QMouseEvent* event) {
    hover(zoneAt(event->position().toPoint()));
    AccessibleActionControl::mouseMoveEvent(event);
}

void AudioLevelControl::leaveEvent(QEvent* event) {
    hover(std::nullopt);
    AccessibleActionControl::leaveEvent(event);
}

// Takes the zone now under the pointer, or none. The early return spares a repaint for moves
// within one zone. Leaving the chevron, for the icon or for outside, puts it back to 0.85; the
// icon's opacity follows from m_hovered in refreshIcon, so that is set first.
void AudioLevelControl::hover(std::optional<ToggleZone> zone) {
    if (zone == m_hovered) return;
    if (m_hovered == ToggleZone::chevron) m_chevronAlpha = 0.85;
    if (zone == ToggleZone::chevron) m_chevronAlpha = 1.0;
    m_hovered = zone;
    refreshIcon();
}

ChevronToggleControl::ChevronToggleControl(QString activeSymbol, QString mutedSymbol, QWidget* parent)
    : AccessibleActionControl(parent), m_activeSymbol(std::move(activeSymbol)), m_mutedSymbol(std::move(mutedSymbol)) {
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
    setMouseTracking(true);
    // Icon and chevron split the control at 24 with no space between; both zones are made here
    // without condition, so zoneAt needs no null test.
    m_iconHit = zoneView(this, QRect(0, 0, 24, height()));
    m_chevronHit = zoneView(this, QRect(24, 0, width() - 24, height()));
    refresh();
}

ToggleZone ChevronToggleControl::zoneAt(QPoint point) const {
    return m_chevronHit->geometry().contains(point) ? ToggleZone::chevron : ToggleZone::icon;
}

// Unlike AudioLevelControl, one lock covers both zones: with isInteractive off the chevron does
// not answer either. onTap gets the state wanted, and active stays as it is until the owner sets
// it and calls refresh.
void ChevronToggleControl::click(QPoint point) {
    if (!isInteractive) return;
    if (zoneAt(point) == ToggleZone::chevron) {
        if (onChevronTap) onChevronTap(m_chevronHit);
    } else if (onTap) {
        onTap(!active);
    }
}

void ChevronToggleControl::activate() { click(m_iconHit->geometry().center()); }

void ChevronToggleControl::refresh() {
    m_iconAlpha = toggleIconAlpha(active, m_hovered == ToggleZone::icon);
    setAccessibleDescription(active ? QStringLiteral("On") : QStringLiteral("Off"));
    update();
}

void ChevronToggleControl::paintControl(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    drawSymbol(painter, this, currentSymbol(), m_iconHit->geometry(), QSize(22, 22), m_iconAlpha);
    drawChevron(painter, this, m_chevronHit->geometry(), m_chevronAlpha);
}

void ChevronToggleControl::mousePressEvent(QMouseEvent* event) {
    if (!isLeftPress(event)) return AccessibleActionControl::mousePressEvent(event);
    event->accept();
    click(event->position().toPoint());
}

void ChevronToggleControl::mouseMoveEvent(QMouseEvent* event) {
    hover(zoneAt(event->position().toPoint()));
    AccessibleActionControl::mouseMoveEvent(event);
}

void ChevronToggleControl::leaveEvent(QEvent* event) {
    hover(std::nullopt);
    AccessibleActionControl::leaveEvent(event);
}

// The same steps as in AudioLevelControl: the chevron's opacity is set on crossing its edge, the
// icon's by refresh once m_hovered is updated.
void ChevronToggleControl::hover(std::optional<ToggleZone> zone) {
    if (zone == m_hovered) return;
    if (m_hovered == ToggleZone::chevron) m_chevronAlpha = 0.85;
    if (zone == ToggleZone::chevron) m_chevronAlpha = 1.0;
    m_hovered = zone;
    refresh();
}

SimpleToggleControl::SimpleToggleControl(QString activeSymbol, QString mutedSymbol, QWidget* parent)
    : AccessibleActionControl(parent), m_activeSymbol(std::move(activeSymbol)), m_mutedSymbol(std::move(mutedSymbol)) {
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    refresh();
}

// Call after changing active. The symbol is picked while painting, but the opacity is stored here.
void SimpleToggleControl::refresh() {
    m_iconAlpha = toggleIconAlpha(active, m_hovering);
    update();
}

// Passes the opposite of the present state without storing it; a click with no handler changes
// nothing.
void SimpleToggleControl::activate() {
    if (onTap) onTap(!active);
}

void SimpleToggleControl::paintControl(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    drawSymbol(painter, this, active ? m_activeSymbol : m_mutedSymbol, QRectF(rect()), QSize(20, 20), m_iconAlpha);
}

void SimpleToggleControl::mousePressEvent(QMouseEvent* event) {
    if (!isLeftPress(event)) return AccessibleActionControl::mousePressEvent(event);
    event->accept();
    activate();
}

void SimpleToggleControl::enterEvent(QEnterEvent* event) {
    m_hovering = true;
    refresh();
    AccessibleActionControl::enterEvent(event);
}

void SimpleToggleControl::leaveEvent(QEvent* event) {
    m_hovering = false;
    refresh();
    AccessibleActionControl::leaveEvent(event);
}

HUDIconButton::HUDIconButton(QString symbol, QString accessibleTitle, QSize buttonSize, QSize iconSize, QWidget* parent)
    : AccessibleActionControl(parent), m_symbol(std::move(symbol)), m_buttonSize(buttonSize), m_iconSize(iconSize) {
    setFixedSize(buttonSize);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(accessibleTitle);
    setAttribute(Qt::WA_Hover);
}

void HUDIconButton::activate() {
    if (onTap) onTap();
}

void HUDIconButton::paintControl(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    // The opacity is picked while painting, so entering and leaving need just a repaint. After
    // drawSymbol's scaling the resting icon is at about 0.61 and the hovered one at 0.72.
    drawSymbol(painter, this, m_symbol, QRectF(rect()), m_iconSize, m_hovering ? 1.0 : 0.85);
}

void HUDIconButton::mousePressEvent(QMouseEvent* event) {
    if (!isLeftPress(event)) return AccessibleActionControl::mousePressEvent(event);
    event->accept();
    activate();
}

void HUDIconButton::enterEvent(QEnterEvent* event) {
    m_hovering = true;
    update();
    AccessibleActionControl::enterEvent(event);
}

void HUDIconButton::leaveEvent(QEvent* event) {
    m_hovering = false;
    update();
    AccessibleActionControl::leaveEvent(event);
}

HUDDividerView::HUDDividerView(QWidget* parent) : QWidget(parent) { setFixedSize(1, 22); }

void HUDDividerView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), whiteAlpha(0.16));
}

} // namespace brimlark
