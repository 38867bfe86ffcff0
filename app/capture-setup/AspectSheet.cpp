/*
 * Builds and paints the bar shown under a selection before recording: a Back button, a preset
 * badge and a Record pill. The sheet creates and lays out the three children, and their clicks run
 * through backTapped and recordTapped to the callbacks its owner has set. The badge gets its text
 * and symbol from presetBadgeContent, and the pill its shade from recordPillOpacity and its own
 * hover and press flags. aspectSheetPlacement relies on the sheet's fixed size, so the size and
 * the placement must change together.
 */
#include "AspectSheet.h"

#include "app/controls/DarkSurfaceLook.h"
#include "app/controls/GlassButton.h"
#include "app/controls/SymbolIcons.h"
#include "app/controls/Theme.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace brimlark {

namespace {

QColor systemRed(double alpha) { return QColor::fromRgbF(1.0f, 0.231f, 0.188f, static_cast<float>(alpha)); }

QFont semibold(int pixelSize) { return controlFont(pixelSize, QFont::DemiBold); }

} // namespace

// The switch has no default label, which lets a compiler warn when a new preset has no case; a
// value outside the enum gets empty strings.
PresetBadgeContent presetBadgeContent(AspectRatioPreset preset) {
    switch (preset) {
    case AspectRatioPreset::any: return {"Any Size", "Free", "rectangle.dashed"};
    case AspectRatioPreset::r16x9: return {"Landscape", "16:9", "rectangle"};
    case AspectRatioPreset::r9x16: return {"Portrait", "9:16", "rectangle.portrait"};
    case AspectRatioPreset::r1x1: return {"Square", "1:1", "square"};
    case AspectRatioPreset::r4x5: return {"Feed Portrait", "4:5", "rectangle.portrait"};
    case AspectRatioPreset::r16x10: return {"Laptop", "16:10", "laptopcomputer"};
    case AspectRatioPreset::r3x2: return {"Surface", "3:2", "rectangle.ratio.4.to.3"};
    case AspectRatioPreset::r4x3: return {"Classic", "4:3", "rectangle.ratio.4.to.3"};
    case AspectRatioPreset::r21x9: return {"Ultrawide", "21:9", "rectangle.expand.vertical"};
    }
    return {};
}

AspectSheetPlacement aspectSheetPlacement(const Rect& selection, Size view) {
    const Rect r = selection.standardized();
    // The selection's y runs upwards and the result downwards from the view's top. In a view 900
    // high, a selection whose lower edge is at 300 gives 614; one whose lower edge is at 50 would
    // give 864 and is held at 820, where the 64 high bar ends 16 above the bottom.
    const double top = std::min(view.height - r.minY() + 14, view.height - AspectRatioSheetView::sheetHeight - 16);
    // In a view 1440 wide, a selection centred on 700 gives 440, and the right-hand limit is 900.
    // The left margin is applied last, so it wins when the view is narrower than 560 and both
    // margins cannot be kept.
    const double leading =
        std::max(std::min(view.width - AspectRatioSheetView::sheetWidth - 20, r.midX() - AspectRatioSheetView::sheetWidth / 2.0),
                 20.0);
    return {top, leading};
}

// Pressed is tested first, so it wins while the pointer is also over the pill.
double recordPillOpacity(bool hovering, bool pressed) { return pressed ? 1.0 : hovering ? 0.92 : 0.86; }

// ---- badge ----

PresetBadgeView::PresetBadgeView(QWidget* parent) : QWidget(parent) {
    setFixedHeight(badgeHeight);
    m_iconView = new QLabel(this);
    m_iconView->setFixedSize(14, 14);
    // Fits the pixmap to the 14 by 14 label whatever its pixel size.
    m_iconView->setScaledContents(true);
    m_label = new QLabel(this);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setFont(semibold(12));
    m_label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, 12, 0);
    layout->setSpacing(7);
    layout->addWidget(m_iconView, 0, Qt::AlignVCenter);
    layout->addWidget(m_label, 0, Qt::AlignVCenter);
}

void PresetBadgeView::configure(AspectRatioPreset preset) {
    const PresetBadgeContent content = presetBadgeContent(preset);
    // The symbol is drawn for the pixel ratio the badge has at this call, so it comes out sharp on
    // a dense screen.
    m_iconView->setPixmap(symbolPixmap(content.symbol, {14, 14}, Qt::white, devicePixelRatioF()));
    m_label->setText(content.text());
}

void PresetBadgeView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(1, 1, 1, 0.10f));
    painter.drawRoundedRect(QRectF(rect()), 12, 12);
}

// ---- pill ----

RecordPillButton::RecordPillButton(QWidget* parent) : QAbstractButton(parent) {
    setFixedHeight(pillHeight);
    setCursor(Qt::PointingHandCursor);
    // Asks Qt for a repaint when the pointer enters or leaves.
    setAttribute(Qt::WA_Hover);
    m_dot = new QWidget(this);
    m_dot->setFixedSize(10, 10);
    m_dot->setStyleSheet(QStringLiteral("background: white; border-radius: 5px;"));
    m_labelView = new QLabel(QStringLiteral("Record"), this);
    m_labelView->setTextFormat(Qt::PlainText);
    m_labelView->setFont(semibold(13));
    m_labelView->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    // Lets a press on the word reach the button underneath instead of stopping at the label.
    m_labelView->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 0, 16, 0);
    layout->setSpacing(8);
    layout->addWidget(m_dot, 0, Qt::AlignVCenter);
    layout->addWidget(m_labelView, 0, Qt::AlignVCenter);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(systemRed(0.3));
    shadow->setOffset(0, 2);
    shadow->setBlurRadius(12);
    // The widget takes ownership of the effect and can hold only one at a time.
    setGraphicsEffect(shadow);
}

QColor RecordPillButton::background() const { return systemRed(recordPillOpacity(m_hovering, m_pressed)); }

void RecordPillButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background());
    painter.drawRoundedRect(QRectF(rect()), 18, 18);
}

void RecordPillButton::enterEvent(QEnterEvent* event) {
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

// Both flags are cleared, so the pill goes back to its resting 0.86 even if no release has
// arrived.
void RecordPillButton::leaveEvent(QEvent* event) {
    m_hovering = false;
    m_pressed = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void RecordPillButton::mousePressEvent(QMouseEvent* event) {
    m_pressed = true;
    update();
    QAbstractButton::mousePressEvent(event);
}

void RecordPillButton::mouseReleaseEvent(QMouseEvent* event) {
    // The standard tracking sends the click when released inside.
    QAbstractButton::mouseReleaseEvent(event);
    // Cleared after the base class has handled the release, so pressed() is still true while the
    // handlers of clicked run.
    m_pressed = false;
    update();
}

// ---- sheet ----

AspectRatioSheetView::AspectRatioSheetView(AspectRatioPreset current, QWidget* parent)
    : QWidget(parent), m_current(current) {
    setAttribute(Qt::WA_TranslucentBackground);
    applyDarkSurfaceLook(this);
    m_back = new GlassButton(QStringLiteral("chevron.left"), QStringLiteral("Back to recording options"), 32, this);
    m_badge = new PresetBadgeView(this);
    m_badge->configure(current);
    m_pill = new RecordPillButton(this);
    // The size its placement is worked out for: centred under the selection.
    setFixedSize(sheetWidth, sheetHeight);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(12);
    layout->addWidget(m_back, 0, Qt::AlignVCenter);
    // Two equal stretches put the badge midway between the Back button and the pill. As those
    // differ in width, that is not the exact middle of the bar.
    layout->addStretch(1);
    layout->addWidget(m_badge, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    layout->addWidget(m_pill, 0, Qt::AlignVCenter);
    // The callback is looked up at the time of the click, so the owner may set or replace it after
    // construction.
    connect(m_back, &QAbstractButton::clicked, this, [this] { backTapped(); });
    connect(m_pill, &QAbstractButton::clicked, this, [this] { recordTapped(); });
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor::fromRgbF(0, 0, 0, 0.4f));
    shadow->setOffset(0, 3);
    shadow->setBlurRadius(28);
    setGraphicsEffect(shadow);
}

// Without a callback the tap does nothing.
void AspectRatioSheetView::backTapped() {
    if (onBack) onBack();
}

void AspectRatioSheetView::recordTapped() {
    if (onRecord) onRecord();
}

void AspectRatioSheetView::paintEvent(QPaintEvent*) {
    // The dark material of the application's HUDs, with a faint white edge.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The outline is 0.5 wide and centred on its path, so an inset of 0.25 keeps the whole line
    // inside the widget.
    const QRectF area = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.08f), 0.5));
    painter.setBrush(QColor::fromRgbF(0.11f, 0.11f, 0.12f, 0.92f));
    painter.drawRoundedRect(area, 20, 20);
}

} // namespace brimlark
