#include "DarkSurfaceLook.h"

#include "Theme.h"

#include <algorithm>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QChildEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStyleOptionButton>
#include <QToolTip>
#include <QWidget>

namespace brimlark {

namespace {

constexpr const char* kAdopted = "brimlarkDarkSurfaceLook";
// Where a button stands in a segmented control: first, middle or last (absent: on its own).
constexpr const char* kSegment = "brimlarkSegment";
enum Segment { firstSegment, middleSegment, lastSegment };

// A rounded rectangle whose corners are rounded only on the sides asked for.
QPainterPath capsulePart(const QRectF& r, double radius, bool roundLeft, bool roundRight) {
    QPainterPath path;
    const double d = 2 * radius;
    path.moveTo(r.left() + (roundLeft ? radius : 0), r.top());
    if (roundRight) {
        path.lineTo(r.right() - radius, r.top());
        path.arcTo(QRectF(r.right() - d, r.top(), d, d), 90, -90);
        path.lineTo(r.right(), r.bottom() - radius);
        path.arcTo(QRectF(r.right() - d, r.bottom() - d, d, d), 0, -90);
    } else {
        path.lineTo(r.right(), r.top());
        path.lineTo(r.right(), r.bottom());
    }
    if (roundLeft) {
        path.lineTo(r.left() + radius, r.bottom());
        path.arcTo(QRectF(r.left(), r.bottom() - d, d, d), 270, -90);
        path.lineTo(r.left(), r.top() + radius);
        path.arcTo(QRectF(r.left(), r.top(), d, d), 180, -90);
    } else {
        path.lineTo(r.left(), r.bottom());
    }
    path.closeSubpath();
    return path;
}

void adopt(QWidget* widget);

// Watches every widget of a dark surface for widgets that join it.
class Keeper final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // Polished: shown for the first time, or moved in after it was; fully built by then.
        if (event->type() == QEvent::ChildPolished)
            if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child())) adopt(child);
        return false;
    }
};

Keeper* keeper() {
    static QPointer<Keeper> instance;
    if (!instance) instance = new Keeper(qApp);
    return instance;
}

void adopt(QWidget* widget) {
    if (!widget->property(kAdopted).toBool()) {
        widget->setProperty(kAdopted, true);
        if (QStyle* style = darkLookStyle()) widget->setStyle(style);
        widget->installEventFilter(keeper());
    }
    // Children that are windows of their own (a combo box's list) do not inherit the palette; the
    // roles they set themselves stay.
    if (widget->isWindow()) widget->setPalette(widget->palette().resolve(darkSurfacePalette()));
    for (QWidget* child : widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) adopt(child);
}

// A line edit drawn with its rim; fields inside spin boxes, combo boxes and wraps have none.
bool framedField(const QStyleOption* option) {
    const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
    return frame && frame->lineWidth > 0;
}

// What the style adds to Fusion's inset (the rim's width, then the line edit's own 2 px) to bring a
// framed field's text to DarkLookStyle::fieldTextInset.
int extraFieldInset(const QStyleOption* option) {
    constexpr int lineEditMargin = 2;  // QLineEdit's own horizontal margin inside the contents
    const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
    return std::max(DarkLookStyle::fieldTextInset - lineEditMargin - (frame ? frame->lineWidth : 0), 0);
}

} // namespace

void DarkLookStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                  const QWidget* widget) const {
    if (element == PE_PanelLineEdit || element == PE_FrameLineEdit) {
        // Fusion edges a field with a darker shade of the window: black on black here.
        const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
        if (element == PE_PanelLineEdit && frame && frame->lineWidth <= 0) return;  // a frameless field
        const bool focused = option->state.testFlag(State_HasFocus);
        const bool enabled = option->state.testFlag(State_Enabled);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(focused ? option->palette.color(QPalette::Highlight) : whiteAlpha(enabled ? 0.16 : 0.08), 1));
        painter->setBrush(element == PE_PanelLineEdit ? whiteAlpha(0.06) : QColor(Qt::transparent));
        painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        painter->restore();
        return;
    }
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (element != PE_PanelButtonCommand || !button || button->features.testFlag(QStyleOptionButton::Flat))
        return ThinScroller::drawPrimitive(element, option, painter, widget);
    // Fusion's bevel barely tells a checked button from the others on a dark palette: the chosen
    // segment and the default button are tinted with the accent and edged with it, the rest a
    // faint white. A tint, not a solid fill: the surface stays dark under the white text.
    const bool enabled = option->state.testFlag(State_Enabled);
    const bool chosen = option->state.testFlag(State_On) ||
                        (button->features.testFlag(QStyleOptionButton::DefaultButton) && enabled);
    const bool pressed = option->state.testFlag(State_Sunken);
    const bool hovering = option->state.testFlag(State_MouseOver) && enabled;
    const QColor accent = option->palette.color(QPalette::Highlight);
    QColor fill = chosen ? withAlpha(accent, pressed ? 0.45 : hovering ? 0.38 : 0.32)
                         : whiteAlpha(pressed ? 0.2 : hovering ? 0.14 : 0.09);
    if (!enabled) fill = withAlpha(fill, fill.alphaF() * 0.5);
    const QVariant segment = widget ? widget->property(kSegment) : QVariant();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (segment.isValid()) {
        // One capsule across the segments: each draws its own part, the hairline on its right
        // divides it from the next, and the left edge of all but the first is its neighbour's.
        const int at = segment.toInt();
        const QRectF part = QRectF(option->rect).adjusted(at == firstSegment ? 0.5 : -0.5, 0.5, -0.5, -0.5);
        painter->setPen(QPen(whiteAlpha(0.14), 1));
        painter->setBrush(fill);
        painter->drawPath(capsulePart(part, 6, at == firstSegment, at == lastSegment));
    } else {
        painter->setPen(QPen(chosen ? accent : whiteAlpha(0.12), 1));
        painter->setBrush(fill);
        painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
    painter->restore();
}

void DarkLookStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                const QWidget* widget) const {
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (element != CE_PushButtonLabel || !button || button->icon.isNull() || button->text.isEmpty() ||
        button->features.testFlag(QStyleOptionButton::HasMenu))
        return ThinScroller::drawControl(element, option, painter, widget);
    // Fusion sets a button's icon 4 px from its title, where they read as one mark: the icon and the
    // title are centred together with a clear gap, the title drawn by Fusion in the rest.
    const QRect inside = option->rect;
    const QSize icon = button->iconSize;
    const int titleWidth = option->fontMetrics.horizontalAdvance(QString(button->text).remove(QLatin1Char('&')));
    const int left = inside.x() + (inside.width() - (icon.width() + iconTitleGap + titleWidth)) / 2;
    const bool enabled = option->state.testFlag(State_Enabled);
    const QIcon::Mode mode = !enabled ? QIcon::Disabled
                             : option->state.testFlag(State_HasFocus) ? QIcon::Active : QIcon::Normal;
    const QIcon::State state = option->state.testFlag(State_On) ? QIcon::On : QIcon::Off;
    button->icon.paint(painter, QRect(QPoint(left, inside.y() + (inside.height() - icon.height()) / 2), icon),
                       Qt::AlignCenter, mode, state);
    QStyleOptionButton title(*button);
    title.icon = QIcon();
    title.rect = QRect(left + icon.width() + iconTitleGap, inside.y(), titleWidth, inside.height());
    ThinScroller::drawControl(element, &title, painter, widget);
}

QSize DarkLookStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                      const QWidget* widget) const {
    QSize measured = ThinScroller::sizeFromContents(type, option, size, widget);
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    // Fusion counts 4 px between the icon and the title, where drawControl leaves iconTitleGap, and
    // keeps the pair about 4 px from the button's ends: 4 px more room each side too.
    if (type == CT_PushButton && button && !button->icon.isNull() && !button->text.isEmpty())
        measured.rwidth() += iconTitleGap - 4 + 2 * 4;
    // A framed field's wider text inset comes on top of what it asked for, so its text keeps its room.
    if (type == CT_LineEdit && framedField(option)) measured.rwidth() += 2 * extraFieldInset(option);
    return measured;
}

QRect DarkLookStyle::subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const {
    QRect area = ThinScroller::subElementRect(element, option, widget);
    if (element == SE_LineEditContents && framedField(option)) {
        const int extra = extraFieldInset(option);
        area.adjust(extra, 0, -extra, 0);
    }
    return area;
}

void showCheckBoxOnDark(QCheckBox* box) {
    QPalette palette = box->palette();
    palette.setColor(QPalette::Base, whiteAlpha(0.08));
    palette.setColor(QPalette::Window, QColor(0x9a, 0x9a, 0x9e));
    palette.setColor(QPalette::Text, Qt::white);
    box->setPalette(palette);
}

void joinSegments(const QList<QAbstractButton*>& buttons) {
    if (buttons.size() < 2) return;
    for (qsizetype i = 0; i < buttons.size(); ++i)
        buttons[i]->setProperty(kSegment, i == 0 ? firstSegment : i + 1 == buttons.size() ? lastSegment : middleSegment);
}

QStyle* darkLookStyle() {
    // One instance for the application and every dressed surface; the application object owns it
    // (and deletes it when it is replaced as the application's style, after which a new one is made).
    static QPointer<QStyle> style;
    if (!style) {
        style = new DarkLookStyle;
        style->setParent(qApp);
    }
    return style;
}

void installDarkLook() {
    assertMainThread();
    QApplication::setStyle(darkLookStyle());
    QApplication::setPalette(darkSurfacePalette());
    QToolTip::setPalette(darkSurfacePalette());
}

void applyDarkSurfaceLook(QWidget* surface) {
    assertMainThread();
    if (!surface) return;
    surface->setPalette(darkSurfacePalette());
    adopt(surface);
}

void applyDarkWindowLook(QWidget* window, const QColor& background) {
    // The surface look sets the whole dark palette, its own background included, so the window's
    // background goes in after it.
    applyDarkSurfaceLook(window);
    window->setAutoFillBackground(true);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, background);
    window->setPalette(palette);
}

} // namespace brimlark
