/*
 * Draws one selectable tile and passes its layout to the host's callback when it is activated. A
 * press inside the tile goes through activate(), which calls onSelect but leaves m_selected alone:
 * the mark moves only when the host answers with setSelected(). That flag then drives the fill,
 * the icon tint and the accessible value, so picture and spoken state agree.
 */
#include "LayoutPresetButton.h"

#include "app/controls/SymbolIcons.h"
#include "app/controls/Theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace brimlark {

namespace {

constexpr int kTileWidth = 60;
constexpr int kTileHeight = 46;
constexpr int kSymbolSize = 19;
constexpr double kTileCornerRadius = 9;

} // namespace

QString LayoutPresetButton::title(FrameLayout layout) {
    switch (layout) {
    case FrameLayout::centered: return QStringLiteral("Centered");
    case FrameLayout::large: return QStringLiteral("Large");
    case FrameLayout::padded: return QStringLiteral("Padded");
    case FrameLayout::custom: return QStringLiteral("Custom");
    }
    // Reached only by a value outside the enumerators; an empty string then stands for no title.
    return {};
}

QString LayoutPresetButton::symbolName(FrameLayout layout) {
    switch (layout) {
    case FrameLayout::centered: return QStringLiteral("rectangle.center.inset.filled");
    case FrameLayout::large: return QStringLiteral("rectangle.inset.filled");
    case FrameLayout::padded: return QStringLiteral("rectangle.inset.topleft.filled");
    case FrameLayout::custom: return QStringLiteral("slider.horizontal.3");
    }
    return {};
}

LayoutPresetButton::LayoutPresetButton(FrameLayout layout, QWidget* parent)
    : AccessibleActionControl(parent), m_layout(layout) {
    setFixedSize(kTileWidth, kTileHeight);
    setAccessibleName(title(layout));
    setToolTip(title(layout));
    setCursor(Qt::PointingHandCursor);
}

void LayoutPresetButton::setSelected(bool selected) {
    // The host may call this on a whole row of tiles after a pick; only those whose state changes
    // repaint.
    if (selected == m_selected) return;
    m_selected = selected;
    update();
}

QColor LayoutPresetButton::iconTint() const { return whiteAlpha(m_selected ? 1.0 : 0.75); }

QString LayoutPresetButton::accessibleValue() const { return m_selected ? QStringLiteral("Selected") : QString(); }

void LayoutPresetButton::activate() {
    if (onSelect) onSelect(m_layout);
}

void LayoutPresetButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) activate();
    // Accepted for other buttons too, so a press on the tile does not travel on to the parent
    // widget.
    event->accept();
}

void LayoutPresetButton::paintControl(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    // One unit is left free on each side, 58 × 44 in a 60 × 46 tile, so the antialiased outline is
    // not cut at the widget's edge.
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath tile;
    tile.addRoundedRect(r, kTileCornerRadius, kTileCornerRadius);
    if (m_selected) {
        const QColor accent = brimlarkAccent(this);
        painter.fillPath(tile, withAlpha(accent, 0.9));
        QPainterPath ring;
        // Half of the 1.8 pen, 0.9, falls outside its path; the 0.75 inset leaves 0.15 past the
        // tile, still within the free unit.
        ring.addRoundedRect(r.adjusted(0.75, 0.75, -0.75, -0.75), kTileCornerRadius, kTileCornerRadius);
        painter.strokePath(ring, QPen(accent, 1.8));
    } else {
        painter.fillPath(tile, whiteAlpha(0.06));
        painter.strokePath(tile, QPen(whiteAlpha(0.12), 1));
    }
    const qreal ratio = devicePixelRatioF();
    const QPixmap symbol = symbolPixmap(symbolName(m_layout), QSize(kSymbolSize, kSymbolSize), iconTint(), ratio);
    if (symbol.isNull()) return;
    // The pixmap counts device pixels, so its size is divided by its ratio before centring: 38
    // pixels at ratio 2 take 19 units.
    const QSizeF size = QSizeF(symbol.size()) / symbol.devicePixelRatio();
    painter.drawPixmap(QPointF(r.center().x() - size.width() / 2, r.center().y() - size.height() / 2), symbol);
}

} // namespace brimlark
