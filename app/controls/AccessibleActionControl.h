#pragma once
// The base of every clickable widget the application draws itself (rows, cards, pills, chips, tiles,
// tab and icon buttons, the toggle). It gives them one keyboard and accessibility behaviour:
// reachable with Tab, pressed with Return, keypad Enter or Space, a rounded focus ring, and one
// accessible leaf that assistive technology can press. Every non-mouse way of triggering the control
// ends in activate(); mouse handling stays with each subclass.

#include <QAccessible>
#include <QWidget>

#include <optional>

namespace brimlark {

// What a key press does to a control; kept apart from the widget so the rule reads as a table.
enum class ControlKeyAction { press, focusNext, focusPrevious, passOn };
ControlKeyAction controlKeyAction(int key, Qt::KeyboardModifiers modifiers);

// Corner radius of the focus ring: a capsule up to 20 px high, corners of 10 above.
double focusRingRadius(double height);

class AccessibleActionControl : public QWidget {
    Q_OBJECT
public:
    explicit AccessibleActionControl(QWidget* parent = nullptr);

    // The control's action. The base does nothing.
    virtual void activate() {}

    // Presses the control when it can be pressed (enabled, not hidden itself or through an ancestor);
    // returns whether it did. Keys and assistive technology both come through here.
    virtual bool accessibilityPerformPress();

    // Enabled and not hidden, itself or through an ancestor.
    bool canBePressed() const;

    QAccessible::Role accessibleRole() const { return m_role; }
    // Check-box-like controls report their state; others have none.
    virtual std::optional<Qt::CheckState> accessibleCheckState() const { return std::nullopt; }
    // Tab-like controls report whether they are the selected one; others are never selected.
    virtual bool accessibleSelected() const { return false; }
    // Tiles that show a selected look report it as their value ("Selected"); others have none.
    virtual QString accessibleValue() const { return {}; }

protected:
    void setAccessibleRole(QAccessible::Role role) { m_role = role; }

    // Subclasses draw here; the base then adds the focus ring while the control has focus.
    virtual void paintControl(QPainter& painter);

    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QAccessible::Role m_role = QAccessible::Button;
};

} // namespace brimlark
