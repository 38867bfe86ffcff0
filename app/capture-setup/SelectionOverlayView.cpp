/*
 * Paints the selection overlay and passes Qt's input on to the model, flipping y between Qt's
 * downward axis and the model's upward one. After a left press or release, the handler applies the
 * cursor the model returns, lets syncActionRow() bring the button row or aspect sheet into line
 * with the model, and repaints. The row and the sheet are child widgets whose callbacks go back
 * into the model, so a click on them takes the same confirm and cancel path as the keys. Painting
 * reads the model and changes nothing in it.
 */
#include "SelectionOverlayView.h"

#include "app/controls/DarkSurfaceLook.h"
#include "app/controls/Theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace brimlark {

namespace {

QColor black(double alpha) { return QColor::fromRgbF(0, 0, 0, static_cast<float>(alpha)); }
QColor white(double alpha) { return QColor::fromRgbF(1, 1, 1, static_cast<float>(alpha)); }

QFont semiboldFont(int pixelSize) { return controlFont(pixelSize, QFont::DemiBold); }

} // namespace

SelectionOverlayView::SelectionOverlayView(SelectionMode mode, bool showButtons, RecordingOverlayStyle style,
                                           AspectRatioPreset aspectPreset, std::optional<Rect> initialRect,
                                           QWidget* parent)
    : QWidget(parent), m_model(mode, showButtons, style, aspectPreset, initialRect) {
    // Without tracking, Qt sends moves only while a button is held, and the hover cursors would
    // never appear.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::CrossCursor);
    // The dimmed screen is a dark surface: the island, the sheet and the button row on it are dark.
    applyDarkSurfaceLook(this);
}

void SelectionOverlayView::setBackdrop(QPixmap backdrop) {
    m_backdrop = std::move(backdrop);
    update();
}

// In a view 1000 high, a pointer at Qt y 200 is at 800 in the model's space.
Point SelectionOverlayView::toView(QPointF position) const { return {position.x(), height() - position.y()}; }

QRectF SelectionOverlayView::toQt(const Rect& rect) const {
    const Rect r = rect.standardized();
    // Qt wants the top edge, the model stores the bottom one: in a view 1000 high, a rectangle at
    // y 100 with height 300 gets the Qt top 600.
    return {r.x, height() - r.y - r.height, r.width, r.height};
}

void SelectionOverlayView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF all = rect();
    if (!m_backdrop.isNull()) painter.drawPixmap(rect(), m_backdrop);
    // The window's own 18 % under the 22 % wash.
    painter.fillRect(all, black(0.18));
    // The two layers multiply: 0.82 × 0.78 leaves about 64 % of the light, so the screen is dimmed
    // by some 36 % and not by 40 %.
    painter.fillRect(all, black(0.22));

    const auto selection = m_model.currentSelection();
    if (!selection) {
        const QString text = QString::fromStdString(selection::instructionText(m_model.mode()));
        painter.setFont(semiboldFont(18));
        const QSizeF size = painter.fontMetrics().size(Qt::TextSingleLine, text);
        painter.setPen(white(0.92));
        painter.drawText(QRectF((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(),
                                size.height()),
                         Qt::AlignCenter, text);
        return;
    }

    const QRectF area = toQt(*selection);
    QPainterPath outside;
    // Points inside the selection lie in both rectangles, an even count, and stay unfilled, so the
    // extra dimming falls only around it. A part of the selection beyond the view counts once, but
    // lies outside the widget and is clipped.
    outside.setFillRule(Qt::OddEvenFill);
    outside.addRect(all);
    outside.addRect(area);
    painter.fillPath(outside, black(0.45));
    painter.fillRect(area, white(0.07));
    painter.setPen(QPen(white(0.95), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(area, 4, 4);

    // Handles appear only on a settled selection, since the model offers corners for resizing only
    // then.
    if (m_model.pendingRect()) {
        painter.setPen(QPen(black(0.35), 1));
        painter.setBrush(Qt::white);
        for (const QPointF corner : {area.bottomLeft(), area.bottomRight(), area.topLeft(), area.topRight()})
            painter.drawEllipse(corner, 5, 5);
    }
    drawBadge(painter, *selection);
}

QRectF SelectionOverlayView::sizeBadgeArea(const Rect& selection) const {
    const QString text = QString::fromStdString(selection::sizeBadgeText(selection));
    // Measured with the font drawBadge() paints with; the two must change together, or the text no
    // longer fits its badge.
    const QSizeF size = QFontMetricsF(semiboldFont(12), this).size(Qt::TextSingleLine, text);
    std::optional<Rect> sheet;
    if (m_aspectSheet && m_aspectSheet->isVisible()) {
        const QRect g = m_aspectSheet->geometry();
        // The sheet's geometry is in Qt's axis and is flipped to match the selection: in a view
        // 1000 high, a sheet at y 600 with height 250 has its lower edge at 150.
        sheet = Rect{double(g.x()), double(height() - g.y() - g.height()), double(g.width()), double(g.height())};
    }
    return toQt(selection::badgeRect(selection, {size.width(), size.height()}, sheet));
}

void SelectionOverlayView::drawBadge(QPainter& painter, const Rect& selection) {
    const QString text = QString::fromStdString(selection::sizeBadgeText(selection));
    painter.setFont(semiboldFont(12));
    const QRectF badge = sizeBadgeArea(selection);
    painter.setPen(Qt::NoPen);
    painter.setBrush(black(0.72));
    painter.drawRoundedRect(badge, 8, 8);
    painter.setPen(Qt::white);
    painter.drawText(badge.adjusted(9, 4, -9, -4), Qt::AlignLeft | Qt::AlignVCenter, text);
}

void SelectionOverlayView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Keeps the limits for moving, resizing and fitting equal to the view. A selection already
    // settled is not refitted here.
    m_model.setBounds({double(width()), double(height())});
}

void SelectionOverlayView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    applyCursor(m_model.mouseDown(toView(event->position())));
    // A press outside the settled selection has just cleared it in the model, so the row or sheet
    // must go now and not at the release.
    syncActionRow();
    update();
}

void SelectionOverlayView::mouseMoveEvent(QMouseEvent* event) {
    const Point p = toView(event->position());
    if (event->buttons() & Qt::LeftButton) {
        m_model.mouseDragged(p);
        // The sheet follows the selection while it is moved or resized.
        if (m_model.pendingRect()) positionAspectSheet(*m_model.pendingRect());
        update();
    } else {
        applyCursor(m_model.mouseMoved(p));
    }
}

void SelectionOverlayView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // The model may end the overlay from here (a screenshot without buttons confirms at once).
    QPointer<SelectionOverlayView> self(this);
    const OverlayCursor cursor = m_model.mouseUp(toView(event->position()));
    if (!self) return;
    applyCursor(cursor);
    syncActionRow();
    update();
}

void SelectionOverlayView::keyPressEvent(QKeyEvent* event) {
    // The key's character without Ctrl or Alt: Qt names the key by the keyboard layout's symbol,
    // so Ctrl+. is still the period key.
    const std::string text = event->key() == Qt::Key_Period ? "." : event->text().toStdString();
    const bool confirmKey = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Cancel is tried first, and a key the model took ends the handler at once, since its callback
    // may have ended the overlay. Keys that neither call takes go on to QWidget.
    if (m_model.keyDown(event->key() == Qt::Key_Escape, text)) return;
    if (confirmKey && m_model.confirmKeyDown()) return;
    QWidget::keyPressEvent(event);
}

void SelectionOverlayView::applyCursor(OverlayCursor cursor) {
    // Indexed by the enum's value, so the order must match OverlayCursor: closedHand is 3 and
    // picks the fourth shape.
    static constexpr Qt::CursorShape shapes[] = {Qt::ArrowCursor, Qt::CrossCursor, Qt::OpenHandCursor,
                                                  Qt::ClosedHandCursor};
    setCursor(shapes[static_cast<int>(cursor)]);
}

void SelectionOverlayView::showAspectSheet(const Rect& selection) {
    // deleteLater() leaves the old sheet alive until control is back in the event loop, so
    // replacing it from one of its own callbacks does not destroy it while it runs.
    if (m_aspectSheet) m_aspectSheet->deleteLater();
    auto* sheet = new AspectRatioSheetView(m_model.aspectPreset(), this);
    const QPointer<SelectionOverlayView> self(this);
    sheet->onPresetChanged = [self](AspectRatioPreset preset) {
        if (!self) return;
        // The preset goes in first because it may change the settled rectangle, which the sheet is
        // then placed by. The signal comes last, so listeners find the model and the sheet up to
        // date.
        self->m_model.setAspectPreset(preset);
        if (const auto& settled = self->m_model.pendingRect()) self->positionAspectSheet(*settled);
        self->update();
        emit self->aspectPresetApplied();
    };
    sheet->onBack = [self] {
        if (self && self->m_model.onBack) self->m_model.onBack();
    };
    sheet->onRecord = [self] {
        if (self) self->m_model.confirmSelection();
    };
    m_aspectSheet = sheet;
    positionAspectSheet(selection);
    sheet->show();
}

void SelectionOverlayView::positionAspectSheet(const Rect& selection) {
    if (!m_aspectSheet) return;
    const auto place = aspectSheetPlacement(selection, {double(width()), double(height())});
    m_aspectSheet->adjustSize();
    // The placement counts from the top left, as Qt does, so it is not flipped. The casts drop the
    // fraction: 12.7 becomes 12.
    m_aspectSheet->move(static_cast<int>(place.leading), static_cast<int>(place.top));
}

void SelectionOverlayView::syncActionRow() {
    const auto& placedFor = m_model.actionRowSelection();
    if (!placedFor) {
        if (m_actionRow) m_actionRow->deleteLater();
        if (m_aspectSheet) m_aspectSheet->deleteLater();
        return;
    }
    // The sheet is for recordings only; a screenshot with this style gets the button row.
    if (m_model.style() == RecordingOverlayStyle::aspectSheet && m_model.mode() == SelectionMode::recording) {
        if (m_aspectSheet && m_actionRowGeneration == m_model.actionRowGeneration()) return;
        m_actionRowGeneration = m_model.actionRowGeneration();
        showAspectSheet(*placedFor);
        return;
    }
    // The pointer alone cannot tell whether the row is current: after deleteLater() it stays set
    // until the event loop deletes the row. The generation must match too, or the row is rebuilt.
    if (m_actionRow && m_actionRowGeneration == m_model.actionRowGeneration()) return;
    if (m_actionRow) m_actionRow->deleteLater();
    m_actionRowGeneration = m_model.actionRowGeneration();

    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // Both buttons are children of the row and are destroyed with it, which turns these pointers
    // null.
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), row);
    m_confirmButton = new QPushButton(
        m_model.mode() == SelectionMode::recording ? QStringLiteral("Record") : QStringLiteral("Capture"), row);
    layout->addWidget(m_cancelButton);
    layout->addWidget(m_confirmButton);
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { m_model.cancelSelection(); });
    connect(m_confirmButton, &QPushButton::clicked, this, [this] { m_model.confirmSelection(); });
    // No layout of the view manages the row, so it must be given its size and position by hand.
    row->adjustSize();
    const auto place = selection::actionRowPlacement(*placedFor, {double(width()), double(height())});
    row->move(static_cast<int>(place.leading), static_cast<int>(place.top));
    // Qt does not show a child by itself when it is added to a parent that is already visible.
    row->show();
    m_actionRow = row;
}

} // namespace brimlark
