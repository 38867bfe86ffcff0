/*
 * Paints the share sheet's controls by hand with QPainter and turns mouse releases into calls on
 * the callbacks their owner sets. The shared base keeps the hover flag and accepts presses; a left
 * release inside goes through activate() to onClick, except that a destination tile has its own
 * press state and chooses between two callbacks through tileRelease. Event handlers change a flag
 * or index and ask for a repaint, and the paint code reads that state back. The channel list is
 * one widget, so it finds rows by arithmetic on a fixed row pitch, which its sizing, hit test and
 * painting share.
 */
#include "ShareSheetControls.h"

#include "app/controls/SymbolIcons.h"
#include "app/controls/Theme.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace brimlark {

namespace {

// Draws a symbol centred in `box`, `size` points square.
void drawSymbol(QPainter& painter, const QString& symbol, const QRectF& box, int size, const QColor& tint,
                qreal devicePixelRatio) {
    // A null pixmap leaves the box without a symbol. Otherwise the pixel size is divided by the
    // pixmap's own ratio before centring: 36 pixels at ratio 2 count as 18, which puts the icon 11
    // in from the edge of a 40 badge.
    const QPixmap icon = symbolPixmap(symbol, {size, size}, tint, devicePixelRatio);
    if (icon.isNull()) return;
    const QSizeF logical = QSizeF(icon.size()) / icon.devicePixelRatio();
    painter.drawPixmap(QPointF(box.center().x() - logical.width() / 2, box.center().y() - logical.height() / 2),
                       icon);
}

// Leaves its brush, pen and antialiasing set on the painter, so callers set their own pen before
// drawing text. A border with zero alpha, the default, means no outline.
void fillRounded(QPainter& painter, const QRectF& box, double radius, const QColor& fill,
                 const QColor& border = Qt::transparent) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(fill);
    if (border.alpha() > 0)
        painter.setPen(QPen(border, 0.5));
    else
        painter.setPen(Qt::NoPen);
    // The inset is half the 0.5 pen width, so the stroke's outer edge falls exactly on the box
    // instead of being cut off at the widget's edge.
    painter.drawRoundedRect(box.adjusted(0.25, 0.25, -0.25, -0.25), radius, radius);
}

// Accepts the event whichever button it was, so a release is not passed on to the parent widget
// even when it does not count as a click.
bool isLeftRelease(QMouseEvent* event) {
    event->accept();
    return event->button() == Qt::LeftButton;
}

} // namespace

// The primary pill, the Connect chip and the selected channel rows all take their colour here, so
// a change recolours them together.
QColor shareSheetAccent() { return brimlarkFixedOrange(); }

// ---- SheetPressControl --------------------------------------------------------

SheetPressControl::SheetPressControl(QWidget* parent) : AccessibleActionControl(parent) {
    setCursor(Qt::PointingHandCursor);
}

void SheetPressControl::activate() {
    // Calling an empty std::function throws, so a control with no handler set must be tested
    // first.
    if (onClick) onClick();
}

void SheetPressControl::enterEvent(QEnterEvent* event) {
    m_hovering = true;
    update();
    AccessibleActionControl::enterEvent(event);
}

void SheetPressControl::leaveEvent(QEvent* event) {
    m_hovering = false;
    update();
    AccessibleActionControl::leaveEvent(event);
}

// Accepting the press makes this widget the one that receives the release, and keeps a press on a
// child, such as the Connect chip, from also reaching its tile.
void SheetPressControl::mousePressEvent(QMouseEvent* event) { event->accept(); }

void SheetPressControl::mouseReleaseEvent(QMouseEvent* event) {
    if (isLeftRelease(event) && isEnabled() && rect().contains(event->position().toPoint())) activate();
}

// ---- SharePillButton ---------------------------------------------------------------

SharePillButton::SharePillButton(const QString& title, bool primary, QWidget* parent)
    : SheetPressControl(parent), m_primary(primary) {
    setTitle(title);
}

// The size hint is measured from the title, so the layout has to be told as well as the pixels
// refreshed.
void SharePillButton::setTitle(const QString& title) {
    m_title = title;
    setAccessibleName(title);
    updateGeometry();
    update();
}

// At the hinted height of 32 the cap applies and gives 12, not 16; a height of 20 gives 10, a full
// half circle.
double SharePillButton::cornerRadius(double height) { return std::min(height / 2, 12.0); }

QSize SharePillButton::sizeHint() const {
    // Leaves 16 on each side of the title. The font must stay the same as the one in paintControl,
    // or the padding no longer matches the drawn text.
    return {QFontMetrics(controlFont(13, QFont::DemiBold)).horizontalAdvance(m_title) + 32, 32};
}

void SharePillButton::paintControl(QPainter& painter) {
    // Set before anything is drawn, so fill, border and title all fade together.
    if (!isEnabled()) painter.setOpacity(0.5);
    const QRectF box = rect();
    if (m_primary)
        fillRounded(painter, box, cornerRadius(box.height()), shareSheetAccent());
    else
        fillRounded(painter, box, cornerRadius(box.height()), whiteAlpha(0.1), whiteAlpha(0.08));
    painter.setFont(controlFont(13, QFont::DemiBold));
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, m_title);
}

void SharePillButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) update();
    SheetPressControl::changeEvent(event);
}

// ---- CircularIconButton -------------------------------------------------------

CircularIconButton::CircularIconButton(const QString& symbol, int pointSize, int side, const QString& accessibleName,
                                       QWidget* parent)
    : SheetPressControl(parent), m_symbol(symbol), m_pointSize(pointSize) {
    setFixedSize(side, side);
    setAccessibleName(accessibleName);
}

void CircularIconButton::paintControl(QPainter& painter) {
    const QRectF box = rect();
    fillRounded(painter, box, std::min(box.width(), box.height()) / 2, whiteAlpha(0.08), whiteAlpha(0.08));
    drawSymbol(painter, m_symbol, box, m_pointSize, whiteAlpha(0.85), devicePixelRatioF());
}

// ---- ConnectChipButton --------------------------------------------------------

ConnectChipButton::ConnectChipButton(QWidget* parent) : SheetPressControl(parent) {
    // At least 58 wide, growing when the font needs more than 38 for the word, with 10 of padding
    // on each side. The height of 20 matches the radius of 10 used in painting, which gives round
    // ends.
    setFixedSize(std::max(58, QFontMetrics(controlFont(10, QFont::DemiBold)).horizontalAdvance("Connect") + 20), 20);
    setAccessibleName(QStringLiteral("Connect"));
}

void ConnectChipButton::paintControl(QPainter& painter) {
    fillRounded(painter, rect(), 10, shareSheetAccent());
    painter.setFont(controlFont(10, QFont::DemiBold));
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, QStringLiteral("Connect"));
}

// ---- DestinationTile ----------------------------------------------------------

TileRelease tileRelease(bool insideTile, bool insideConnectChip, bool connected, ShareDestination destination) {
    // The chip test comes first: a press that starts on the tile and is released over the chip
    // does nothing. More never leads to connect, so it opens even when it is marked unconnected.
    if (!insideTile || insideConnectChip) return TileRelease::nothing;
    return !connected && destination != ShareDestination::more ? TileRelease::connect : TileRelease::open;
}

DestinationTile::DestinationTile(ShareDestination destination, bool connected, QWidget* parent)
    : SheetPressControl(parent), m_destination(destination), m_connected(connected) {
    setFixedHeight(100);
    setMinimumWidth(90);
    setAccessibleName(destinationTitle(destination));
    // The same condition under which tileRelease answers connect; keep the two in step, or a tile
    // could connect without showing a chip.
    if (!connected && destination != ShareDestination::more) {
        m_connectButton = new ConnectChipButton(this);
        // Looks up onConnect at click time, so the owner can set it after construction. The chip
        // is a child of the tile, so the captured pointer does not outlive it.
        m_connectButton->onClick = [this] {
            if (onConnect) onConnect();
        };
    }
}

// There is no pointer position here, so the rule is asked as if the release were on the tile and
// off the chip. A tile reports through onOpen or onConnect, not through onClick.
void DestinationTile::activate() {
    const TileRelease action = tileRelease(true, false, m_connected, m_destination);
    if (action == TileRelease::connect && onConnect) onConnect();
    if (action == TileRelease::open && onOpen) onOpen();
}

// The chip is placed by hand, so it is centred again whenever the width changes. Its top comes to
// 78 and its height is 20, so it ends at 98 within the tile's fixed 100. The offsets must follow
// the badge and title positions in paintControl.
void DestinationTile::resizeEvent(QResizeEvent* event) {
    // Badge 12 from the top (40), title 6 below it (about 14), chip 6 below the title.
    if (m_connectButton) m_connectButton->move((width() - m_connectButton->width()) / 2, 12 + 40 + 6 + 14 + 6);
    SheetPressControl::resizeEvent(event);
}

void DestinationTile::paintControl(QPainter& painter) {
    const QRectF box = rect();
    fillRounded(painter, box, 12, whiteAlpha(backgroundAlpha()), whiteAlpha(0.06));

    const QRectF badge(box.center().x() - 20, 12, 40, 40);
    QColor badgeFill = destinationTint(m_destination);
    // More's own tint is already translucent white; the tools fade when not connected.
    if (m_destination != ShareDestination::more) badgeFill.setAlphaF(m_connected ? 0.9f : 0.3f);
    fillRounded(painter, badge, 10, badgeFill);
    drawSymbol(painter, destinationSymbol(m_destination), badge, 18, m_connected ? QColor(Qt::white) : whiteAlpha(0.55),
               devicePixelRatioF());

    painter.setFont(controlFont(11, QFont::Medium));
    painter.setPen(m_connected ? QColor(Qt::white) : whiteAlpha(0.6));
    // QRectF's bottom is top plus height, here 52, so the title runs from 58 to 72. At the minimum
    // tile width of 90 it has 82 to fit in.
    const QRectF titleBox(4, badge.bottom() + 6, box.width() - 8, 14);
    // Measured with the painter's current font, so the font has to be set before this.
    const QString title =
        painter.fontMetrics().elidedText(destinationTitle(m_destination), Qt::ElideRight, int(titleBox.width()));
    painter.drawText(titleBox, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, title);
}

void DestinationTile::mousePressEvent(QMouseEvent* event) {
    event->accept();
    // Other buttons leave m_pressed false, and the release handler then ignores them.
    if (event->button() != Qt::LeftButton) return;
    m_pressed = true;
    update();
}

void DestinationTile::mouseReleaseEvent(QMouseEvent* event) {
    if (!isLeftRelease(event) || !m_pressed) return;
    // Cleared before a callback runs, so the pressed look ends wherever the release lands,
    // including outside the tile.
    m_pressed = false;
    update();
    const QPoint point = event->position().toPoint();
    // The chip's geometry is in the tile's coordinates, as the point is. Without a chip the second
    // argument is false.
    const TileRelease action = tileRelease(rect().contains(point),
                                           m_connectButton && m_connectButton->geometry().contains(point),
                                           m_connected, m_destination);
    if (action == TileRelease::connect && onConnect) onConnect();
    if (action == TileRelease::open && onOpen) onOpen();
}

// ---- QuickActionRow -----------------------------------------------------------

QuickActionRow::QuickActionRow(const QString& title, const QString& symbol, QWidget* parent)
    : SheetPressControl(parent), m_title(title), m_symbol(symbol) {
    setFixedHeight(44);
    setAccessibleName(title);
}

void QuickActionRow::paintControl(QPainter& painter) {
    const QRectF box = rect();
    fillRounded(painter, box, 10, whiteAlpha(isHovering() ? 0.08 : 0.04));
    drawSymbol(painter, m_symbol, QRectF(14, (box.height() - 18) / 2, 18, 18), 14, whiteAlpha(0.85),
               devicePixelRatioF());
    painter.setFont(controlFont(13, QFont::Medium));
    painter.setPen(Qt::white);
    // The title starts at 44, after the 14 margin, the 18 symbol and a 12 gap, and stops 40 short
    // of the right edge. The chevron begins 25 from that edge, which leaves 15 between them.
    painter.drawText(QRectF(14 + 18 + 12, 0, box.width() - 44 - 40, box.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_title);
    drawSymbol(painter, QStringLiteral("chevron.right"), QRectF(box.width() - 14 - 11, (box.height() - 11) / 2, 11, 11),
               11, whiteAlpha(0.4), devicePixelRatioF());
}

// ---- SymbolBadge --------------------------------------------------------------

SymbolBadge::SymbolBadge(const QString& symbol, QColor fill, int side, double radius, int symbolSize, QWidget* parent)
    : QWidget(parent), m_symbol(symbol), m_fill(fill), m_radius(radius), m_symbolSize(symbolSize) {
    setFixedSize(side, side);
}

void SymbolBadge::setNumber(int number) {
    m_number = number;
    update();
}

void SymbolBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    fillRounded(painter, rect(), m_radius, m_fill);
    // Zero or less means no number, and the symbol is drawn instead.
    if (m_number > 0) {
        painter.setFont(controlFont(12, QFont::Bold));
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, QString::number(m_number));
        return;
    }
    drawSymbol(painter, m_symbol, rect(), m_symbolSize, Qt::white, devicePixelRatioF());
}

// ---- ChannelListView ----------------------------------------------------------

ChannelListView::ChannelListView(QWidget* parent) : QWidget(parent) {
    // Without tracking, Qt sends move events only while a button is held, and hover would not
    // follow the pointer.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ChannelListView::setRows(std::vector<Row> rows) {
    m_rows = std::move(rows);
    // Both are indices into the old rows. Clearing them also means that a press begun before the
    // rows changed cannot click a different row afterwards.
    m_hovered = m_pressed = -1;
    // Must follow the assignment of m_rows, because sizeHint counts them.
    setFixedHeight(sizeHint().height());
    update();
}

QSize ChannelListView::sizeHint() const {
    // The cap keeps the height within int: a million rows come to 31,999,998. Three rows give 94,
    // and an empty list is handled apart because the spacing term would make it -2.
    const int count = static_cast<int>(std::min<std::size_t>(m_rows.size(), 1'000'000));
    return {200, count == 0 ? 0 : count * rowHeight + (count - 1) * rowSpacing};
}

QRect ChannelListView::rowRect(int row) const { return {0, row * (rowHeight + rowSpacing), width(), rowHeight}; }

int ChannelListView::rowAt(QPoint point) const {
    // A negative y has to be refused here: integer division rounds toward zero, so -5 would
    // otherwise count as row 0.
    if (point.x() < 0 || point.x() >= width() || point.y() < 0) return -1;
    const int row = point.y() / (rowHeight + rowSpacing);
    // The remainder finds the gaps: with a pitch of 32, y 29 is in row 0, y 30 and 31 are between
    // rows, and y 32 starts row 1.
    if (row >= static_cast<int>(m_rows.size()) || point.y() % (rowHeight + rowSpacing) >= rowHeight) return -1;
    return row;
}

void ChannelListView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const int step = rowHeight + rowSpacing;
    // Limits the work to rows touching the exposed area: from y 100 to 400 that is rows 3 to 12.
    // With no rows, last is -1 and the loop does not run.
    const int first = std::max(0, event->rect().top() / step);
    const int last = std::min(static_cast<int>(m_rows.size()) - 1, event->rect().bottom() / step);
    const QFont prefixFont = controlFont(13, QFont::DemiBold);
    const QFont nameFont = controlFont(13, QFont::Normal);
    for (int index = first; index <= last; ++index) {
        const Row& row = m_rows[static_cast<std::size_t>(index)];
        const QRectF box = rowRect(index);
        if (row.selected)
            fillRounded(painter, box, 6, withAlpha(shareSheetAccent(), 0.18));
        else if (index == m_hovered)
            fillRounded(painter, box, 6, whiteAlpha(0.06));
        const QString prefix = row.isPrivate ? QStringLiteral("🔒") : QStringLiteral("#");
        painter.setFont(prefixFont);
        painter.setPen(whiteAlpha(0.55));
        // The lock and the hash differ in width, so the name's left edge is worked out for each
        // row.
        const int prefixWidth = QFontMetrics(prefixFont).horizontalAdvance(prefix);
        painter.drawText(QRectF(10, box.top(), prefixWidth + 2, box.height()), Qt::AlignLeft | Qt::AlignVCenter, prefix);
        const double nameLeft = 10 + prefixWidth + 6;
        // A selected row gives up 29 on the right for the checkmark, its margin and a gap, so a
        // long name is shortened sooner there. In a very narrow view the result can fall left of
        // nameLeft, hence the clamps to zero below.
        const double nameRight = box.width() - (row.selected ? 10 + 11 + 8 : 10);
        painter.setFont(nameFont);
        painter.setPen(Qt::white);
        const QString name =
            QFontMetrics(nameFont).elidedText(row.name, Qt::ElideRight, int(std::max(0.0, nameRight - nameLeft)));
        // Each name is laid out on its own, so a right-to-left name reads right to left.
        painter.drawText(QRectF(nameLeft, box.top(), std::max(0.0, nameRight - nameLeft), box.height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);
        if (row.selected)
            drawSymbol(painter, QStringLiteral("checkmark"), QRectF(box.width() - 10 - 11, box.top() + 9.5, 11, 11), 11,
                       shareSheetAccent(), devicePixelRatioF());
    }
}

void ChannelListView::setHovered(int row) {
    // Moves within one row stop here, so they cost no repaint.
    if (row == m_hovered) return;
    m_hovered = row;
    update();
}

void ChannelListView::mouseMoveEvent(QMouseEvent* event) { setHovered(rowAt(event->position().toPoint())); }

void ChannelListView::leaveEvent(QEvent*) { setHovered(-1); }

void ChannelListView::mousePressEvent(QMouseEvent* event) {
    event->accept();
    // Pressing another button while the left one is held resets this to -1 and so cancels the
    // click.
    m_pressed = event->button() == Qt::LeftButton ? rowAt(event->position().toPoint()) : -1;
}

void ChannelListView::mouseReleaseEvent(QMouseEvent* event) {
    if (!isLeftRelease(event)) return;
    const int row = rowAt(event->position().toPoint());
    // Taken and cleared before the callback, which may itself replace the rows. The click counts
    // only when press and release hit the same row; a drag to another row or into a gap reports
    // nothing.
    const int pressed = std::exchange(m_pressed, -1);
    if (row >= 0 && row == pressed && onRowClicked) onRowClicked(row);
}

} // namespace brimlark
