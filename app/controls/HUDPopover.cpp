/*
 * Shows a menu as a frameless popup window, one at a time, near an anchor widget or the pointer.
 * The presenter closes the open menu, builds a window whose panel turns each entry into a row
 * widget, then places and shows it; a static guarded pointer is all it keeps. Action rows draw
 * themselves from a look worked out from their action and hover state. A left press on an enabled
 * row closes the menu and then runs the action, while a slider passes its values on without
 * closing it. Showing and closing expect the main thread.
 */
#include "HUDPopover.h"

#include "BrimlarkSlider.h"
#include "CaptureExclusion.h"
#include "DarkSurfaceLook.h"
#include "PlainLabel.h"
#include "SymbolIcons.h"
#include "WindowShape.h"

#include <QCursor>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace brimlark {

namespace {

// The top-level window of one open menu: transient (Qt closes a popup when the user clicks outside
// it), always dark, deleted when closed.
class PopoverWindow final : public QWidget {
public:
    PopoverWindow(std::vector<HUDPopoverEntry> entries, int width)
        : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_DeleteOnClose);
        // Dressed while still empty: the view and its rows join the look later, as they are
        // polished.
        applyDarkSurfaceLook(this);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* view = new HUDPopoverView(std::move(entries), width, this);
        layout->addWidget(view);
        setFixedSize(view->sizeHint());
        shapeRoundedWindow(this, HUDPopoverView::cornerRadius);
        if (!reduceMotion() && QGuiApplication::platformName() == QLatin1String("xcb") && compositorRunning()) {
            // Fades in like a platform popover; only a compositor can blend window opacity.
            auto* fade = new QPropertyAnimation(this, "windowOpacity", this);
            fade->setDuration(120);
            fade->setStartValue(0.0);
            fade->setEndValue(1.0);
            fade->setEasingCurve(QEasingCurve::OutCubic);
            // Set before the window is shown, so it does not flash at full opacity ahead of the
            // first animation step.
            setWindowOpacity(0.0);
            fade->start(QAbstractAnimation::DeleteWhenStopped);
        }
    }
};

} // namespace

HUDPopoverSectionLabel::HUDPopoverSectionLabel(const QString& title, int width, QWidget* parent)
    : QLabel(title.toUpper(), parent) {
    // QLabel guesses the format by default; plain text keeps a title with markup in it literal.
    setTextFormat(Qt::PlainText);
    setFont(controlFont(10, QFont::DemiBold));
    setTextColour(this, whiteAlpha(0.48));
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setFixedSize(width, HUDPopoverLayout::sectionHeight);
}

HUDPopoverHeaderView::HUDPopoverHeaderView(const QString& title, const QString& trailing, int width, QWidget* parent)
    : QWidget(parent) {
    setFixedSize(width, HUDPopoverLayout::headerHeight);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->setSpacing(8);
    m_title = plainLabel(title.toUpper(), controlFont(10, QFont::DemiBold, true), whiteAlpha(0.5), this);
    m_trailing = plainLabel(trailing, controlFont(10, QFont::Medium, true), whiteAlpha(0.32), this);
    layout->addWidget(m_title, 0, Qt::AlignVCenter);
    // The stretch takes all the spare width, which pushes the trailing text to the right margin.
    layout->addStretch(1);
    layout->addWidget(m_trailing, 0, Qt::AlignVCenter);
}

QString HUDPopoverHeaderView::titleText() const { return m_title->text(); }
QString HUDPopoverHeaderView::trailingText() const { return m_trailing->text(); }

HUDPopoverSeparator::HUDPopoverSeparator(int width, QWidget* parent) : QWidget(parent) {
    setFixedSize(width, HUDPopoverLayout::separatorHeight);
}

void HUDPopoverSeparator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The line is inset by 8 px at both ends: in a separator 200 px wide it runs from 8 to 192.
    painter.fillRect(QRect(8, height() / 2, width() - 16, 1), whiteAlpha(0.08));
}

HUDPopoverRowView::HUDPopoverRowView(HUDPopoverAction action, int width, QWidget* parent)
    : AccessibleActionControl(parent), m_action(std::move(action)) {
    setFixedSize(width, m_action.hasSubtitle() ? HUDPopoverLayout::actionWithSubtitleHeight
                                               : HUDPopoverLayout::actionHeight);
    // One accessible leaf: the title names it; the subtitle and the check mark ("Selected") describe it.
    setAccessibleName(m_action.title);
    QStringList description;
    if (m_action.hasSubtitle()) description << *m_action.subtitle;
    if (m_action.isSelected) description << QStringLiteral("Selected");
    setAccessibleDescription(description.join(QStringLiteral(", ")));
    // A disabled row takes no clicks, keys or focus; the popup keeps them and stays open.
    setEnabled(m_action.isEnabled);
    setAttribute(Qt::WA_Hover);
}

// Worked out afresh on each call and not stored, so a change of hover or appearance shows at the
// next paint.
HUDPopoverRowLook HUDPopoverRowView::look() const { return HUDPopoverRowLook(m_action, m_hovering, appearanceOf(this)); }

void HUDPopoverRowView::activate() {
    assertMainThread();
    // Checked here as well as in mousePressEvent(), so that activate() holds the rule whoever
    // calls it.
    if (!m_action.isEnabled) return;
    // The menu closes first, so an action that opens another menu opens it normally. The row lives
    // on until the closed window is deleted from the event loop, but the action is copied anyway.
    const auto action = m_action.action;
    HUDPopoverPresenter::close();
    if (action) action();
}

// Acts on the press, not on the release. The base handler is skipped for a press that was acted
// on, since the menu is already closing by then.
void HUDPopoverRowView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_action.isEnabled) {
        event->accept();
        activate();
        return;
    }
    AccessibleActionControl::mousePressEvent(event);
}

void HUDPopoverRowView::enterEvent(QEnterEvent* event) {
    m_hovering = true;
    refresh();
    AccessibleActionControl::enterEvent(event);
}

void HUDPopoverRowView::leaveEvent(QEvent* event) {
    m_hovering = false;
    refresh();
    AccessibleActionControl::leaveEvent(event);
}

void HUDPopoverRowView::paintControl(QPainter& painter) {
    const HUDPopoverRowLook l = look();
    // Applies to everything drawn below, so the tile, icon, check mark and texts fade together
    // with the background.
    painter.setOpacity(l.opacity);
    painter.setPen(Qt::NoPen);
    painter.setBrush(l.background);
    painter.drawRoundedRect(QRectF(rect()), 10, 10);

    const QRectF tile(9, (height() - l.tileSize) / 2.0, l.tileSize, l.tileSize);
    painter.setBrush(l.tile);
    painter.drawRoundedRect(tile, 8, 8);
    if (m_action.symbol) {
        const QPixmap icon = symbolPixmap(*m_action.symbol, QSize(16, 16), l.iconTint, devicePixelRatioF());
        if (!icon.isNull()) painter.drawPixmap(QPointF(tile.center().x() - 8, tile.center().y() - 8), icon);
    }

    // The check mark's 14 px box ends 12 px from the right edge. Its place is kept even when no
    // mark is drawn, so a title is shortened at the same point whether or not the row is selected.
    const QRectF check(width() - 12 - 14, (height() - 14) / 2.0, 14, 14);
    if (l.checkAlpha > 0) {
        const QPixmap mark = symbolPixmap("checkmark", QSize(14, 14), withAlpha(brimlarkAccent(this), l.checkAlpha),
                                          devicePixelRatioF());
        painter.drawPixmap(check.topLeft(), mark);
    }

    const double textLeft = tile.right() + 10;
    // In a row 220 px wide the check box starts at 194, so text must end by 186; with a tile of 24
    // px it starts at 9 + 24 + 10 = 43, which leaves 143 px. A very narrow row gives 0, not a
    // negative width.
    const int textWidth = std::max(0, static_cast<int>(check.left() - 8 - textLeft));
    const QFont titleFont = controlFont(13, QFont::Medium);
    const QFontMetrics titleMetrics(titleFont);
    const QString title = titleMetrics.elidedText(m_action.title, Qt::ElideRight, textWidth);
    painter.setFont(titleFont);
    painter.setPen(l.titleColor);
    // The early return also guards the code below, which dereferences the optional subtitle.
    if (!m_action.hasSubtitle()) {
        painter.drawText(QRectF(textLeft, 0, textWidth, height()), Qt::AlignLeft | Qt::AlignVCenter, title);
        return;
    }
    const QRectF titleBox(textLeft, 8, textWidth, titleMetrics.height());
    painter.drawText(titleBox, Qt::AlignLeft | Qt::AlignTop, title);
    const QFont subtitleFont = controlFont(10, QFont::Medium, true);
    const QFontMetrics subtitleMetrics(subtitleFont);
    painter.setFont(subtitleFont);
    painter.setPen(l.subtitleColor);
    painter.drawText(QRectF(textLeft, titleBox.bottom() + 1, textWidth, subtitleMetrics.height()),
                     Qt::AlignLeft | Qt::AlignTop, subtitleMetrics.elidedText(*m_action.subtitle, Qt::ElideRight, textWidth));
}

HUDPopoverSliderView::HUDPopoverSliderView(HUDPopoverSlider model, int width, QWidget* parent)
    : QWidget(parent), m_model(std::move(model)) {
    setFixedSize(width, HUDPopoverLayout::sliderHeight);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, 10, 0);
    m_slider = new BrimlarkSlider(this);
    m_slider->setDoubleRange(m_model.minValue, m_model.maxValue);
    m_slider->setDoubleValue(m_model.value);
    layout->addWidget(m_slider, 1, Qt::AlignVCenter);
    // Connected after the range and value are set, so building the menu does not call onChange.
    connect(m_slider, &BrimlarkSlider::doubleValueChanged, this, &HUDPopoverSliderView::sliderChanged);
}

void HUDPopoverSliderView::sliderChanged(double value) {
    assertMainThread();
    if (m_model.onChange) m_model.onChange(value);
}

// The size is measured from m_entries because the parameter has been moved from by then. Members
// are initialised in the order of their declaration, so m_entries must stay declared before
// m_preferredSize.
HUDPopoverView::HUDPopoverView(std::vector<HUDPopoverEntry> entries, int width, QWidget* parent)
    : QWidget(parent), m_entries(std::move(entries)), m_preferredSize(HUDPopoverLayout::preferredSize(m_entries, width)) {
    assertMainThread();
    setPalette(darkSurfacePalette());
    setFixedWidth(width);
    setMinimumHeight(m_preferredSize.height());
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(HUDPopoverLayout::padding, HUDPopoverLayout::padding, HUDPopoverLayout::padding,
                              HUDPopoverLayout::padding);
    stack->setSpacing(HUDPopoverLayout::spacing);
    stack->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    const int rowWidth = HUDPopoverLayout::rowWidth(width);
    for (const auto& entry : m_entries) {
        // Builds the widget that matches the entry's payload. The rows take actions and sliders by
        // value, so each has its own copy and m_entries stays whole. The last branch takes any
        // payload type not named before it: a new kind of entry needs its own branch, or it
        // appears as a separator.
        QWidget* row = std::visit(
            [&](const auto& payload) -> QWidget* {
                using T = std::decay_t<decltype(payload)>;
                if constexpr (std::is_same_v<T, HUDPopoverEntry::Section>)
                    return new HUDPopoverSectionLabel(payload.title, rowWidth, this);
                else if constexpr (std::is_same_v<T, HUDPopoverEntry::Header>)
                    return new HUDPopoverHeaderView(payload.title, payload.trailing, rowWidth, this);
                else if constexpr (std::is_same_v<T, HUDPopoverAction>)
                    return new HUDPopoverRowView(payload, rowWidth, this);
                else if constexpr (std::is_same_v<T, HUDPopoverSlider>)
                    return new HUDPopoverSliderView(payload, rowWidth, this);
                else
                    return new HUDPopoverSeparator(rowWidth, this);
            },
            entry.payload());
        stack->addWidget(row);
    }
}

void paintHUDPopoverPanel(QPainter& painter, const QRect& bounds, double radius, double fillAlpha) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A 1 px pen is centred on its path, so the half-pixel inset puts the edge on whole pixels:
    // for bounds 200 px wide the path runs from 0.5 to 199.5 and the stroke fills the first and
    // last pixel columns.
    const QRectF panel = QRectF(bounds).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(withAlpha(Qt::black, 0.6), 1));
    painter.setBrush(QColor::fromRgbF(0.102f, 0.110f, 0.125f, static_cast<float>(fillAlpha)));
    painter.drawRoundedRect(panel, radius, radius);
    painter.restore();
}

void HUDPopoverView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintHUDPopoverPanel(painter, rect(), cornerRadius);
}

// Becomes null by itself when the window is deleted, as happens after a click outside closes it
// without going through close().
QPointer<QWidget> HUDPopoverPresenter::s_popover;

void HUDPopoverPresenter::show(std::vector<HUDPopoverEntry> entries, QWidget* anchor, int width) {
    assertMainThread();
    close();
    auto* window = new PopoverWindow(std::move(entries), width);
    // The constructor has fixed the size, so it can be used for placing the window before it is
    // shown.
    window->move(placementNear(anchor, window->size()));
    // Marked before it is first mapped, so no frame of a recording can show it.
    CaptureExclusion::exclude(window);
    s_popover = window;
    window->show();
}

QWidget* HUDPopoverPresenter::current() { return s_popover.data(); }

void HUDPopoverPresenter::close() {
    assertMainThread();
    if (QWidget* popover = s_popover.data()) popover->close();
    // The closed window is deleted later from the event loop; clearing the pointer makes current()
    // return null at once.
    s_popover.clear();
}

// Without an anchor the menu is placed around a 1 × 1 rectangle at the pointer. When the pointer
// is on no screen the primary one is used, and with no screen at all an invalid rectangle tells
// placement() not to clamp.
QPoint HUDPopoverPresenter::placementNear(const QWidget* anchor, QSize size) {
    const QRect anchorRect = anchor ? QRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size())
                                    : QRect(QCursor::pos(), QSize(1, 1));
    QScreen* screen = anchor ? anchor->screen() : QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    return placement(anchorRect, size, screen ? screen->availableGeometry() : QRect());
}

// Prefers the place centred above the anchor, then below it, then the top of the screen. Example:
// a 200 × 120 menu for a 40 × 40 anchor at (100, 20) on a 1920 × 1080 screen at the origin gets x
// = 100 + (40 - 200) / 2 = 20. Above, y would be 20 - 6 - 120 = -106, off the screen, so it goes
// below at 59 + 1 + 6 = 66.
QPoint HUDPopoverPresenter::placement(const QRect& anchor, QSize size, const QRect& screen) {
    constexpr int gap = 6;
    int x = anchor.left() + (anchor.width() - size.width()) / 2;
    int y = anchor.top() - gap - size.height();
    if (screen.isValid()) {
        if (y < screen.top()) {
            const int below = anchor.bottom() + 1 + gap;
            // QRect::bottom() is the last row inside the rectangle, hence the + 1 for the edge
            // just past it. When neither side has room the menu starts at the top of the screen
            // and may cover its anchor.
            y = below + size.height() <= screen.bottom() + 1 ? below : screen.top();
        }
        // The left limit is applied last, so a menu wider than the screen keeps its left edge
        // visible and runs off the right.
        x = std::max(screen.left(), std::min(x, screen.right() + 1 - size.width()));
    }
    return {x, y};
}

} // namespace brimlark
