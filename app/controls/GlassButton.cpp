#include "GlassButton.h"

#include "SymbolIcons.h"
#include "Theme.h"

#include <QEnterEvent>
#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QRadialGradient>
#include <QVariantAnimation>

#include <cmath>

namespace brimlark {

double GlassButtonLook::overlayAlpha() const {
    if (isOn) return 1.0;
    if (pressed) return 0.22;
    if (hovering) return 0.10;
    return 0;
}

QColor GlassButtonLook::overlayColor() const {
    return isOn ? withAlpha(brimlarkFixedOrange(), 0.35) : QColor(Qt::white);
}

QColor GlassButtonLook::iconTint() const { return isOn ? brimlarkFixedOrange() : QColor(Qt::white); }

GlassButton::GlassButton(const QString& symbol, const QString& toolTip, int diameter, QWidget* parent)
    : QAbstractButton(parent), m_diameter(diameter) {
    assertMainThread();
    setFixedSize(diameter, diameter);
    setToolTip(toolTip);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(withAlpha(Qt::black, 0.22));
    shadow->setOffset(0, 1);
    shadow->setBlurRadius(10); // Qt's radius spreads half as far as the 5-point blur it stands for
    setGraphicsEffect(shadow);

    m_scaleAnimation = new QVariantAnimation(this);
    m_scaleAnimation->setDuration(120);
    m_scaleAnimation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_scaleAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_drawnScale = v.toDouble();
        update();
    });

    updateSymbol(symbol);
}

void GlassButton::setOn(bool on) {
    assertMainThread();
    GlassButtonLook look = m_look;
    look.isOn = on;
    setLook(look);
    update(); // every assignment restyles, also one that keeps the value
}

void GlassButton::updateSymbol(const QString& symbol) {
    assertMainThread();
    m_symbol = symbol;
    // The icon is the button's only content, so its description is the button's accessible name.
    setAccessibleName(toolTip());
    update();
}

void GlassButton::setLook(GlassButtonLook look) {
    const double oldScale = m_look.scale();
    m_look = look;
    if (m_look.scale() != oldScale) {
        m_scaleAnimation->stop();
        if (reduceMotion()) {
            m_drawnScale = m_look.scale();
        } else {
            m_scaleAnimation->setStartValue(m_drawnScale);
            m_scaleAnimation->setEndValue(m_look.scale());
            m_scaleAnimation->start();
        }
    }
    update();
}

void GlassButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPointF centre = QRectF(rect()).center();
    painter.translate(centre);
    painter.scale(m_drawnScale, m_drawnScale);
    painter.translate(-centre);

    const QRectF disc(0, 0, m_diameter, m_diameter);
    // The frosted disc: without a compositor nothing behind the window can be blurred, so the HUD
    // material is a translucent dark glass with a faint light from the top.
    QRadialGradient glass(QPointF(disc.center().x(), disc.top()), m_diameter);
    glass.setColorAt(0, QColor(78, 80, 88, 215));
    glass.setColorAt(1, QColor(38, 39, 44, 225));
    painter.setPen(Qt::NoPen);
    painter.setBrush(glass);
    painter.drawEllipse(disc);

    const double overlayAlpha = m_look.overlayAlpha();
    if (overlayAlpha > 0) {
        QColor overlay = m_look.overlayColor();
        overlay.setAlphaF(static_cast<float>(overlay.alphaF() * overlayAlpha));
        painter.setBrush(overlay);
        painter.drawEllipse(disc);
    }

    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(whiteAlpha(0.18), 0.5));
    painter.drawEllipse(disc.adjusted(0.25, 0.25, -0.25, -0.25));

    if (hasFocus()) {
        painter.setPen(QPen(withAlpha(palette().color(QPalette::Highlight), 0.85), 2));
        painter.drawEllipse(disc.adjusted(1, 1, -1, -1));
    }

    // The symbol at 0.42 of the diameter, as a glyph box of that point size.
    const int box = static_cast<int>(std::lround(m_diameter * 0.42 * 1.2));
    const QPixmap icon = symbolPixmap(m_symbol, QSize(box, box), m_look.iconTint(), devicePixelRatioF());
    if (!icon.isNull()) {
        const QSizeF logical = QSizeF(icon.size()) / icon.devicePixelRatio();
        painter.drawPixmap(QPointF(centre.x() - logical.width() / 2, centre.y() - logical.height() / 2), icon);
    }
}

void GlassButton::enterEvent(QEnterEvent* event) {
    GlassButtonLook look = m_look;
    look.hovering = true;
    setLook(look);
    QAbstractButton::enterEvent(event);
}

void GlassButton::leaveEvent(QEvent* event) {
    GlassButtonLook look = m_look;
    look.hovering = false;
    look.pressed = false;
    setLook(look);
    QAbstractButton::leaveEvent(event);
}

void GlassButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        GlassButtonLook look = m_look;
        look.pressed = true;
        setLook(look);
    }
    QAbstractButton::mousePressEvent(event);
}

void GlassButton::mouseReleaseEvent(QMouseEvent* event) {
    // The platform button sends clicked() when released inside; either way the press is over.
    const QPointer<GlassButton> alive(this); // a clicked() handler may delete the button
    const bool left = event->button() == Qt::LeftButton;
    QAbstractButton::mouseReleaseEvent(event);
    if (alive && left) {
        GlassButtonLook look = m_look;
        look.pressed = false;
        setLook(look);
    }
}

} // namespace brimlark
