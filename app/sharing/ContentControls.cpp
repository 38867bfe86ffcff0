/*
 * Paints the clickable rows, pill and cards of the content windows, along with three display-only
 * widgets: a badge, a placeholder and a task row. A left press goes to activate(), which calls the
 * owner's callback at once for rows, or through pressThenRelease() for the pill and cards so the
 * pressed look is seen first. The hover and pressed flags live in ContentClickable, and the paint
 * code turns them into a fill opacity through ContentLooks. Callbacks may stay unset, since they
 * are tested before the call. Clicking never changes the selection here; the owner answers the
 * callback with setSelected().
 */
#include "ContentControls.h"

#include "ContentWindowLooks.h"
#include "app/composition/PlayerView.h"
#include "app/controls/SymbolIcons.h"
#include "app/controls/Theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>

namespace brimlark {

namespace {

// Centres the symbol in the box at its own logical size, so a glyph narrower than the box is not
// stretched. The device pixel ratio is passed on to keep it sharp on dense screens: at ratio 2 a
// pixmap of 28 by 16 pixels measures 14 by 8, and in a 16 by 16 box it is drawn 1 to the right and
// 4 down.
void drawSymbol(QPainter& painter, const QString& name, QRectF box, const QColor& tint) {
    const QPixmap pixmap = symbolPixmap(name, box.size().toSize(), tint, painter.device()->devicePixelRatioF());
    if (pixmap.isNull()) return;
    const QSizeF shown = pixmap.deviceIndependentSize();
    painter.drawPixmap(QPointF(box.center().x() - shown.width() / 2, box.center().y() - shown.height() / 2), pixmap);
}

// A fully transparent colour returns before the painter is touched, which is the normal case for
// rows at rest. Otherwise the pen and brush stay changed afterwards, so code that follows must set
// its own.
void fillContentRounded(QPainter& painter, QRectF rect, double radius, const QColor& color) {
    if (color.alphaF() <= 0) return;
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(rect, radius, radius);
}

// Text on one line in `box`, cut with an ellipsis where it does not fit; drawn as plain text.
void drawLine(QPainter& painter, const QString& text, QRectF box, const QFont& font, const QColor& color,
              Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter) {
    // The font has to be set before the metrics are read, because the text is cut to the width it
    // has in that font.
    painter.setFont(font);
    painter.setPen(color);
    const QString shown = painter.fontMetrics().elidedText(text, Qt::ElideRight, static_cast<int>(box.width()));
    painter.drawText(box, static_cast<int>(alignment | Qt::TextSingleLine), shown);
}

// One source for the text that is measured, painted and given as the accessible name, so the
// pill's width cannot drift from its label.
QString exportLabel() { return QStringLiteral("Export to\u2026"); }

} // namespace

ContentClickable::ContentClickable(QWidget* parent) : AccessibleActionControl(parent) {
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

void ContentClickable::enterEvent(QEnterEvent* event) {
    m_hovering = true;
    update();
    AccessibleActionControl::enterEvent(event);
}

// Leaving drops the pressed look early but does not cancel a timer started by pressThenRelease();
// the action still runs.
void ContentClickable::leaveEvent(QEvent* event) {
    m_hovering = false;
    m_pressed = false;
    update();
    AccessibleActionControl::leaveEvent(event);
}

// Each call starts its own timer, so two quick presses run their actions twice, and the first
// timer to fire clears the pressed look for both.
void ContentClickable::pressThenRelease(int delayMs, std::function<void()> then) {
    m_pressed = true;
    update();
    // Passing the widget as context makes Qt drop the call once the widget is destroyed, which
    // keeps the captured pointer valid. The action comes last, after the look is reset, so a
    // window it opens does not leave the control looking pressed.
    QTimer::singleShot(delayMs, this, [this, then = std::move(then)] {
        m_pressed = false;
        update();
        if (then) then();
    });
}

// --- StatusBadge

StatusBadge::StatusBadge(ContentAssetStatus status, QWidget* parent)
    : QWidget(parent), m_text(ContentLooks::statusBadgeText(status)), m_tint(ContentLooks::statusBadgeTint(status)) {
    setFixedSize(sizeHint());
}

// The 12 extra pixels are the 6 on either side that paintEvent() takes off again, so the text fits
// without an ellipsis. Both places must use the same font.
QSize StatusBadge::sizeHint() const {
    const QFontMetrics metrics(controlFont(10, QFont::DemiBold));
    return {metrics.horizontalAdvance(m_text) + 12, 16};
}

void StatusBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Fill and text derive from one tint by scaling its alpha. An opaque tint gives a fill of 0.22
    // and text capped at 1; the coming-soon tint of 0.35 gives a fill of 0.077 and text of 0.84.
    QColor fill = m_tint;
    fill.setAlphaF(fill.alphaF() * 0.22f);
    fillContentRounded(painter, rect(), 6, fill);
    QColor text = m_tint;
    text.setAlphaF(std::min(1.0, text.alphaF() * 2.4));
    drawLine(painter, m_text, QRectF(rect()).adjusted(6, 0, -6, 0), controlFont(10, QFont::DemiBold), text,
             Qt::AlignCenter);
}

// --- AssetRow

AssetRow::AssetRow(ContentAsset asset, QWidget* parent)
    : ContentClickable(parent), m_asset(std::move(asset)), m_badge(new StatusBadge(m_asset.status, this)) {
    // The badge is built from m_asset, not from the parameter, which has been moved from by then.
    // That relies on m_asset being declared before m_badge.
    setFixedHeight(36);
    setAccessibleName(ContentLooks::assetTitle(m_asset.kind));
    setAccessibleDescription(m_badge->text());
}

void AssetRow::setSelected(bool selected) {
    m_selected = selected;
    update();
}

double AssetRow::fillOpacity() const { return ContentLooks::assetRowFill(m_selected, m_hovering); }

void AssetRow::activate() {
    if (onClick) onClick();
}

// Acts on the press, not the release; other buttons go to the base class.
void AssetRow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return ContentClickable::mousePressEvent(event);
    activate();
}

// Keeps the badge 10 from the right edge and centred in height: in a row 240 wide, a badge 60 wide
// lands at x 170, y 10. paintControl() reads this position to end the title.
void AssetRow::resizeEvent(QResizeEvent*) {
    m_badge->move(width() - m_badge->width() - 10, (height() - m_badge->height()) / 2);
}

void AssetRow::paintControl(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    fillContentRounded(painter, rect(), 8, whiteAlpha(fillOpacity()));
    drawSymbol(painter, ContentLooks::assetSymbol(m_asset.kind), QRectF(12, (height() - 16) / 2.0, 16, 16),
               whiteAlpha(ContentLooks::assetIconOpacity(m_asset.status)));
    // The title stops 8 before the badge. With the badge at x 170 it runs from 36 to 162; in a
    // very narrow row the width is held at 0 instead of turning negative.
    const double textRight = m_badge->x() - 8;
    drawLine(painter, ContentLooks::assetTitle(m_asset.kind), QRectF(36, 0, std::max(0.0, textRight - 36), height()),
             controlFont(13, QFont::Medium), whiteAlpha(ContentLooks::assetTitleOpacity(m_asset.status)));
}

// --- ExportPillButton

ExportPillButton::ExportPillButton(QWidget* parent) : ContentClickable(parent) {
    setAccessibleName(exportLabel());
    setFixedSize(sizeHint());
}

QString ExportPillButton::label() const { return exportLabel(); }

QSize ExportPillButton::sizeHint() const {
    const QFontMetrics metrics(controlFont(12, QFont::DemiBold));
    // Left inset, symbol, gap, label and right inset, but at least 124. The first three add up to
    // 32, where paintControl() starts the label, so a label 90 wide gives 134 and is left exactly
    // 90.
    return {std::max(124, 12 + 14 + 6 + metrics.horizontalAdvance(exportLabel()) + 12), 30};
}

double ExportPillButton::fillOpacity() const { return ContentLooks::exportPillFill(m_pressed, m_hovering); }

void ExportPillButton::activate() {
    // The owner's callback is looked up when the timer fires, so one replaced during the delay is
    // the one that runs.
    pressThenRelease(kReleaseDelayMs, [this] {
        if (onClick) onClick();
    });
}

void ExportPillButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return ContentClickable::mousePressEvent(event);
    activate();
}

void ExportPillButton::paintControl(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 14, 14);
    painter.setClipPath(clip);
    fillContentRounded(painter, rect(), 14, whiteAlpha(fillOpacity()));
    // The clip is for the fill only and is lifted before the symbol and label are drawn.
    painter.setClipping(false);
    drawSymbol(painter, QStringLiteral("square.and.arrow.up.fill"), QRectF(12, (height() - 14) / 2.0, 14, 14),
               Qt::white);
    drawLine(painter, exportLabel(), QRectF(32, 0, width() - 32 - 12, height()), controlFont(12, QFont::DemiBold),
             Qt::white);
}

// --- ChapterRow

ChapterRow::ChapterRow(Chapter chapter, QWidget* parent) : ContentClickable(parent), m_chapter(std::move(chapter)) {
    setFixedHeight(32);
    setAccessibleName(QString::fromStdString(m_chapter.title));
    setAccessibleDescription(playerClockText(m_chapter.startSec));
}

double ChapterRow::fillOpacity() const { return ContentLooks::chapterRowFill(m_hovering); }

// Runs at once with the chapter's start in seconds; unlike the pill, a row has no pressed look to
// wait for.
void ChapterRow::activate() {
    if (onClick) onClick(m_chapter.startSec);
}

void ChapterRow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return ContentClickable::mousePressEvent(event);
    activate();
}

void ChapterRow::paintControl(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    fillContentRounded(painter, rect(), 8, whiteAlpha(fillOpacity()));
    const QString times = playerClockText(m_chapter.startSec) + QStringLiteral(" \u2013 ") +
                          playerClockText(m_chapter.endSec);
    // The times are measured in the font they are drawn with, and the 2 spare pixels keep them
    // from being elided. The title gets what is left, minus a gap of 12: in a row 300 wide with
    // times of 82, the title spans 12 to 194 and the times 206 to 288.
    const QFont timeFont = controlFont(12, QFont::Normal, true);
    painter.setFont(timeFont);
    const int timesWidth = painter.fontMetrics().horizontalAdvance(times) + 2;
    drawLine(painter, QString::fromStdString(m_chapter.title),
             QRectF(12, 0, std::max(0, width() - 12 - timesWidth - 24), height()), controlFont(13, QFont::Medium),
             Qt::white);
    drawLine(painter, times, QRectF(width() - timesWidth - 12, 0, timesWidth, height()), timeFont, whiteAlpha(0.55),
             Qt::AlignRight | Qt::AlignVCenter);
}

// --- ComingSoonView

ComingSoonView::ComingSoonView(QString assetTitle, QString statusText, QWidget* parent)
    : QWidget(parent), m_title(std::move(assetTitle)), m_status(std::move(statusText)) {
    setAccessibleName(m_title + QStringLiteral(": ") + m_status);
}

void ComingSoonView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side puts the 1-wide dashed line on pixel centres and inside the
    // widget.
    const QRectF panel = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(whiteAlpha(0.1), 1, Qt::DashLine));
    painter.setBrush(whiteAlpha(0.03));
    painter.drawRoundedRect(panel, 14, 14);
    // Symbol, title and status are stacked around the middle: at a height of 200 they take 44 to
    // 72, 82 to 106 and 108 to 128.
    const double middle = height() / 2.0;
    drawSymbol(painter, QStringLiteral("clock.fill"), QRectF(width() / 2.0 - 14, middle - 56, 28, 28), whiteAlpha(0.4));
    drawLine(painter, m_title, QRectF(16, middle - 18, width() - 32, 24), controlFont(15, QFont::DemiBold), Qt::white,
             Qt::AlignCenter);
    drawLine(painter, m_status, QRectF(16, middle + 8, width() - 32, 20), controlFont(12, QFont::Normal),
             whiteAlpha(0.55), Qt::AlignCenter);
}

// --- IntentCard

IntentCard::IntentCard(IntentSelection selection, QWidget* parent)
    : ContentClickable(parent), m_selection(selection) {
    setFixedSize(260, 76);
    setAccessibleName(ContentLooks::intentTitle(m_selection.intent));
    setAccessibleDescription(ContentLooks::intentTagline(m_selection.intent));
}

void IntentCard::setSelected(bool selected) {
    m_isSelected = selected;
    update();
}

double IntentCard::fillOpacity() const { return ContentLooks::intentCardFill(m_pressed, m_isSelected, m_hovering); }

QString IntentCard::accessibleValue() const { return m_isSelected ? QStringLiteral("Selected") : QString(); }

// Reports the choice without marking the card as selected; the owner calls setSelected() on the
// cards it wants changed.
void IntentCard::activate() {
    pressThenRelease(kReleaseDelayMs, [this] {
        if (onSelect) onSelect(m_selection);
    });
}

void IntentCard::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return ContentClickable::mousePressEvent(event);
    activate();
}

// The second press of a double click arrives here instead of mousePressEvent.
void IntentCard::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return ContentClickable::mouseDoubleClickEvent(event);
    // The first press has already scheduled onSelect, so a double click reports the selection as
    // well as the commit. Owners must cope with both.
    pressThenRelease(kReleaseDelayMs, [this] {
        if (onCommit) onCommit(m_selection);
    });
}

void IntentCard::paintControl(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    const auto border = ContentLooks::intentCardBorder(m_isSelected, m_hovering);
    // A stroke is centred on its path, so the card shrinks by half the border width to keep it
    // inside the widget: 0.75 when selected, 0.25 otherwise.
    const QRectF card = QRectF(rect()).adjusted(border.width / 2, border.width / 2, -border.width / 2, -border.width / 2);
    painter.setPen(QPen(border.color, border.width));
    painter.setBrush(whiteAlpha(fillOpacity()));
    painter.drawRoundedRect(card, 12, 12);

    const QRectF tile(14, (height() - 36) / 2.0, 36, 36);
    fillContentRounded(painter, tile, 9, m_isSelected ? withAlpha(brimlarkFixedOrange(), 0.22) : whiteAlpha(0.08));
    drawSymbol(painter, ContentLooks::intentSymbol(m_selection.intent), tile.adjusted(9, 9, -9, -9),
               m_isSelected ? brimlarkFixedOrange() : Qt::white);

    // The tile ends at 50, so text starts at 62 and is 186 wide on the 260-wide card.
    const double textLeft = tile.right() + 12, textWidth = width() - textLeft - 12;
    drawLine(painter, ContentLooks::intentTitle(m_selection.intent), QRectF(textLeft, 16, textWidth, 20),
             controlFont(13, QFont::DemiBold), Qt::white);
    // The tagline bypasses drawLine() because it may wrap, whereas drawLine() keeps to one line
    // and elides.
    painter.setFont(controlFont(11, QFont::Normal));
    painter.setPen(whiteAlpha(0.6));
    painter.drawText(QRectF(textLeft, 36, textWidth, 30), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                     ContentLooks::intentTagline(m_selection.intent));
}

// --- TransformationTaskRow

TransformationTaskRow::TransformationTaskRow(QString title, QWidget* parent)
    : QWidget(parent), m_title(std::move(title)), m_spinner(new QTimer(this)) {
    setFixedHeight(48);
    setAccessibleName(m_title);
    // A step of 30 degrees every 40 ms makes a full turn in 12 ticks, about half a second. The
    // timer stays idle until setState() starts it.
    m_spinner->setInterval(40);
    connect(m_spinner, &QTimer::timeout, this, [this] {
        m_spinnerAngle = (m_spinnerAngle + 30) % 360;
        update();
    });
}

// Replaces the detail too, so leaving it out clears the earlier text. With reduced motion the
// running state still shows its ring and arc, only without turning.
void TransformationTaskRow::setState(State state, QString detail) {
    m_state = state;
    m_detail = std::move(detail);
    setAccessibleDescription(m_detail);
    if (state == State::running && !reduceMotion()) m_spinner->start();
    else m_spinner->stop();
    update();
}

void TransformationTaskRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF status(14, (height() - 20) / 2.0, 20, 20);
    switch (m_state) {
    case State::pending:
        painter.setPen(QPen(whiteAlpha(0.35), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(status.adjusted(2, 2, -2, -2));
        break;
    case State::running:
        painter.setPen(QPen(whiteAlpha(0.15), 2));
        painter.drawEllipse(status.adjusted(2, 2, -2, -2));
        painter.setPen(QPen(brimlarkFixedOrange(), 2, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock.
        // Negating the angle turns the spinner clockwise: at 30 the 100-degree arc starts at -480
        // and spans 1600.
        painter.drawArc(status.adjusted(2, 2, -2, -2), -m_spinnerAngle * 16, 100 * 16);
        break;
    case State::done:
        drawSymbol(painter, QStringLiteral("checkmark.circle.fill"), status, QColor::fromRgbF(0.2f, 0.78f, 0.35f));
        break;
    case State::failed:
        drawSymbol(painter, QStringLiteral("xmark.circle.fill"), status, QColor::fromRgbF(1.0f, 0.27f, 0.23f));
        break;
    }
    const double left = status.right() + 12;
    drawLine(painter, m_title, QRectF(left, 6, width() - left - 14, 20), controlFont(13, QFont::Medium),
             Qt::white);
    drawLine(painter, m_detail, QRectF(left, 25, width() - left - 14, 17), controlFont(11, QFont::Normal),
             whiteAlpha(0.55));
}

} // namespace brimlark
