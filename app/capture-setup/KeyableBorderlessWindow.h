#pragma once
// A frameless top-level window that still takes the keyboard, so its content can receive Escape.
// At the screenshot level (1000) it bypasses the window manager: nothing may stack above it and no
// panel or decoration may move it, and because a window outside the manager's care is never given
// the focus, it takes the keyboard itself once it is on screen. Lower levels stay managed, above
// normal windows.
//
// The keyboard is taken with an X grab on this window only, not with Qt's widget grab: the keys
// then go to the focused widget inside (the content view, or a control the user clicked), and what
// that widget leaves unhandled goes up to the view. A grab fails while the window is not yet mapped
// or while another client holds the keyboard — the global hot key that opened the overlay holds it
// until its keys are released — so it is tried again until it holds or the window goes.

#include <QTimer>
#include <QWidget>

namespace brimlark {

namespace OverlayLevel {
constexpr int floating = 3;
constexpr int screenSaver = 1000;
} // namespace OverlayLevel

class KeyableBorderlessWindow : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int windowLevel READ level)
public:
    explicit KeyableBorderlessWindow(int level);

    int level() const { return m_level; }
    // Fills the window with `view` and gives it the focus.
    void setContentView(QWidget* view);
    QWidget* contentView() const { return m_contentView; }

    // Shows the window over everything of its level, active, its content focused.
    void orderFrontAndMakeKey();
    void orderOut();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool takesKeyboardItself() const;
    void tryToTakeKeyboard();

    int m_level;
    QWidget* m_contentView = nullptr;
    QTimer m_keyboardRetry;
    bool m_holdsKeyboard = false;
};

} // namespace brimlark
