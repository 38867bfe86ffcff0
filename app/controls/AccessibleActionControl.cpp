/*
 * Routes key presses and assistive-technology requests into one press path and draws the focus
 * ring around the focused control. controlKeyAction sorts each key, and a press goes on to
 * accessibilityPerformPress, which doAction calls too, so the enabled and hidden checks sit in one
 * place ahead of activate(). The accessible interface holds no state of its own and asks the
 * control at each query. The control's constructor registers the factory that builds this
 * interface.
 */
#include "AccessibleActionControl.h"

#include "Theme.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace brimlark {

namespace {

// One accessible leaf per control: its labels and icons are not elements of their own, and the
// press action goes through the control's own press rule.
class AccessibleActionControlInterface : public QAccessibleWidget {
public:
    explicit AccessibleActionControlInterface(AccessibleActionControl* control)
        : QAccessibleWidget(control, control->accessibleRole()) {}

    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    // Read live: a subclass sets its role in its own constructor, so the role given to the base
    // class above may be out of date.
    QAccessible::Role role() const override { return control()->accessibleRole(); }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (auto check = control()->accessibleCheckState()) {
            s.checkable = true;
            s.checked = *check == Qt::Checked;
            s.checkStateMixed = *check == Qt::PartiallyChecked;
        }
        if (control()->accessibleSelected()) {
            s.selectable = true;
            s.selected = true;
        }
        return s;
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) {
            // The check state wins over accessibleValue(). A mixed state reads "0" like an
            // unchecked one; checkStateMixed in state() tells them apart.
            if (auto check = control()->accessibleCheckState()) return *check == Qt::Checked ? "1" : "0";
            if (const QString value = control()->accessibleValue(); !value.isEmpty()) return value;
        }
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override { return {pressAction()}; }

    void doAction(const QString& name) override {
        // Other action names are ignored, and a refused press is not reported back.
        if (name == pressAction()) control()->accessibilityPerformPress();
    }

private:
    // The cast holds because the factory creates this interface only after qobject_cast has
    // confirmed the type.
    AccessibleActionControl* control() const { return static_cast<AccessibleActionControl*>(widget()); }
};

QAccessibleInterface* accessibleActionControlFactory(const QString&, QObject* object) {
    if (auto* control = qobject_cast<AccessibleActionControl*>(object))
        return new AccessibleActionControlInterface(control);
    // Null tells Qt that this factory does not handle the object, so it can go on looking
    // elsewhere.
    return nullptr;
}

void installAccessibilityFactoryOnce() {
    static const bool installed = [] {
        QAccessible::installFactory(accessibleActionControlFactory);
        return true;
    }();
    (void)installed;
}

} // namespace

ControlKeyAction controlKeyAction(int key, Qt::KeyboardModifiers modifiers) {
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: // keypad Enter
    case Qt::Key_Space: return ControlKeyAction::press;
    case Qt::Key_Backtab: return ControlKeyAction::focusPrevious;
    case Qt::Key_Tab:
        // Shift+Tab may arrive as Backtab or as Tab with the Shift modifier; both go backwards.
        return modifiers.testFlag(Qt::ShiftModifier) ? ControlKeyAction::focusPrevious : ControlKeyAction::focusNext;
    default: return ControlKeyAction::passOn;
    }
}

double focusRingRadius(double height) { return std::min(height / 2, 10.0); }

AccessibleActionControl::AccessibleActionControl(QWidget* parent) : QWidget(parent) {
    assertMainThread();
    installAccessibilityFactoryOnce();
    // Qt keeps disabled and hidden widgets out of the Tab chain and moves focus off a control that
    // becomes disabled, so one policy covers "accepts focus only while enabled and shown".
    setFocusPolicy(Qt::StrongFocus);
}

// Asks only about hiding below the window, so a control in a window not yet shown can be pressed,
// while one on a hidden page cannot.
bool AccessibleActionControl::canBePressed() const { return isEnabled() && isVisibleTo(window()); }

bool AccessibleActionControl::accessibilityPerformPress() {
    assertMainThread();
    if (!canBePressed()) return false;
    activate();
    return true;
}

void AccessibleActionControl::paintControl(QPainter&) {}

void AccessibleActionControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Keeps a subclass's painter changes, such as the toggle's dimming when disabled, away from
    // the ring.
    painter.save();
    paintControl(painter);
    painter.restore();
    if (!hasFocus()) return;
    // The ring follows the control's rounded shape, drawn just inside its bounds.
    constexpr double ringWidth = 2.5;
    const QRectF ring = QRectF(rect()).adjusted(ringWidth / 2, ringWidth / 2, -ringWidth / 2, -ringWidth / 2);
    // The pen straddles its path, so the path is inset by half the width and the radius shrinks to
    // match: at 40 px high, 10 - 1.25 = 8.75. The clamp matters below 2.5 px of height.
    const double radius = std::max(0.0, focusRingRadius(height()) - ringWidth / 2);
    painter.setOpacity(1.0);
    painter.setPen(QPen(withAlpha(palette().color(QPalette::Highlight), 0.85), ringWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(ring, radius, radius);
}

void AccessibleActionControl::keyPressEvent(QKeyEvent* event) {
    assertMainThread();
    switch (controlKeyAction(event->key(), event->modifiers())) {
    case ControlKeyAction::press:
        // Holding a key down presses once.
        if (!event->isAutoRepeat()) accessibilityPerformPress();
        // Accepted even for an ignored repeat or a refused press, so the key does not travel on to
        // a parent widget.
        event->accept();
        return;
    case ControlKeyAction::focusNext:
        focusNextPrevChild(true);
        event->accept();
        return;
    case ControlKeyAction::focusPrevious:
        focusNextPrevChild(false);
        event->accept();
        return;
    case ControlKeyAction::passOn: QWidget::keyPressEvent(event); return;
    }
}

void AccessibleActionControl::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // paintEvent draws the ring only while hasFocus() holds, so a focus change needs a repaint.
    update();
}

void AccessibleActionControl::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

} // namespace brimlark
