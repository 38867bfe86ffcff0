/*
 * Lays a dimming child widget over the window behind a sheet and paints a shadow around the
 * sheet's place in it. The backdrop filters the events of both the sheet and the window, and
 * follow brings its geometry, stacking and visibility into line with them. It also draws the
 * sheet's hairline from the sheet's own paint event. A property on the sheet points back to the
 * backdrop, so attaching twice yields the same object.
 */
#include "SheetBackdrop.h"

#include "Theme.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace brimlark {

namespace {
constexpr const char* kBackdrop = "brimlarkSheetBackdrop";
} // namespace

SheetBackdrop* SheetBackdrop::attach(QWidget* sheet) {
    return attach(sheet, sheet ? sheet->parentWidget() : nullptr);
}

SheetBackdrop* SheetBackdrop::attach(QWidget* sheet, QWidget* behind) {
    assertMainThread();
    // A sheet embedded in the same window is refused, because the backdrop would lie on top of it.
    if (!sheet || !behind || behind->window() == sheet->window()) return nullptr;
    if (SheetBackdrop* existing = of(sheet)) return existing;
    return new SheetBackdrop(sheet, behind->window());
}

SheetBackdrop* SheetBackdrop::of(const QWidget* sheet) {
    return sheet ? qobject_cast<SheetBackdrop*>(sheet->property(kBackdrop).value<QObject*>()) : nullptr;
}

SheetBackdrop::SheetBackdrop(QWidget* sheet, QWidget* window) : QWidget(window), m_sheet(sheet) {
    setObjectName(QStringLiteral("sheetBackdrop"));
    // Clicks pass through to the widgets below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    sheet->setProperty(kBackdrop, QVariant::fromValue<QObject*>(this));
    sheet->installEventFilter(this);
    window->installEventFilter(this);
    connect(sheet, &QObject::destroyed, this, &QObject::deleteLater);
    hide();
    // A sheet that is already up sends no further Show event, so it is handled here.
    if (sheet->isVisible()) follow();
}

QRect SheetBackdrop::sheetRect() const {
    if (!m_sheet || !parentWidget()) return {};
    // Goes through global coordinates because the sheet is a window of its own.
    return {parentWidget()->mapFromGlobal(m_sheet->mapToGlobal(QPoint(0, 0))), m_sheet->size()};
}

// Covers the window, on top of its other children, while the sheet shows.
void SheetBackdrop::follow() {
    if (!m_sheet || !m_sheet->isVisible()) {
        hide();
        return;
    }
    setGeometry(parentWidget()->rect());
    raise();
    show();
    update();
}

bool SheetBackdrop::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
        follow();
        break;
    case QEvent::ChildAdded:  // a child added to the window later must not cover the dimming
        if (watched == parentWidget() && isVisible()) raise();
        break;
    case QEvent::Paint:
        // The edge, over the sheet's background and under its widgets (which keep clear of it).
        if (watched == m_sheet) {
            QPainter painter(m_sheet);
            painter.setPen(QPen(whiteAlpha(0.16), 1));
            painter.setBrush(Qt::NoBrush);
            // The half pixel inset puts the 1 wide pen on whole pixels: a sheet 400 wide gets its
            // sides in columns 0 and 399.
            painter.drawRect(QRectF(m_sheet->rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        }
        break;
    default: break;
    }
    // Nothing is swallowed, so the sheet's own painting follows the edge.
    return false;
}

void SheetBackdrop::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgbF(0, 0, 0, dimOpacity));
    const QRect sheet = sheetRect();
    if (sheet.isEmpty()) return;
    // The shadow: rings around the sheet growing fainter outwards, a little lower than the sheet.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    for (int d = shadowRadius; d >= 1; --d) {
        // With a reach of 18, the outermost ring has fade 1/19 and almost no opacity, the
        // innermost 18/19 and about 0.2.
        const double fade = 1.0 - double(d) / (shadowRadius + 1);
        painter.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.22 * fade * fade), 1));
        painter.drawRoundedRect(QRectF(sheet).adjusted(-d + 0.5, -d + 3.5, d - 0.5, d + 2.5), d, d);
    }
}

} // namespace brimlark
