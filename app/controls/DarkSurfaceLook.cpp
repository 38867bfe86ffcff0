#include "DarkSurfaceLook.h"

#include "Theme.h"

#include <QApplication>
#include <QChildEvent>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionButton>
#include <QToolTip>
#include <QWidget>

namespace brimlark {

namespace {

constexpr const char* kAdopted = "brimlarkDarkSurfaceLook";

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

} // namespace

void DarkLookStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                  const QWidget* widget) const {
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
    const QRectF bounds = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(chosen ? accent : whiteAlpha(0.12), 1));
    painter->setBrush(fill);
    painter->drawRoundedRect(bounds, 6, 6);
    painter->restore();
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
