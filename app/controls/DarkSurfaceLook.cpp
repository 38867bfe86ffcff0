#include "DarkSurfaceLook.h"

#include "Theme.h"

#include <QApplication>
#include <QChildEvent>
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

namespace brimlark {

namespace {

constexpr const char* kAdopted = "brimlarkDarkSurfaceLook";

// Fusion draws every stock control from the palette; the desktop's own style may not.
QStyle* paletteStyle() {
    static QPointer<QStyle> style;
    if (!style) {
        style = QStyleFactory::create(QStringLiteral("Fusion"));
        if (style) style->setParent(qApp);  // lives as long as the widgets that use it
    }
    return style;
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
        if (QStyle* style = paletteStyle()) widget->setStyle(style);
        widget->installEventFilter(keeper());
    }
    // Children that are windows of their own (a combo box's list) do not inherit the palette; the
    // roles they set themselves stay.
    if (widget->isWindow()) widget->setPalette(widget->palette().resolve(darkSurfacePalette()));
    for (QWidget* child : widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) adopt(child);
}

} // namespace

void applyDarkSurfaceLook(QWidget* surface) {
    assertMainThread();
    if (!surface) return;
    surface->setPalette(darkSurfacePalette());
    adopt(surface);
}

void applyDarkWindowLook(QWidget* window, const QColor& background) {
    window->setAutoFillBackground(true);
    QPalette palette = darkSurfacePalette();
    palette.setColor(QPalette::Window, background);
    window->setPalette(palette);
    applyDarkSurfaceLook(window);
}

} // namespace brimlark
