#include "KeyableBorderlessWindow.h"

#include <QGuiApplication>
#include <QVBoxLayout>
#include <QWindow>

#include <utility>

namespace brimlark {

namespace {

bool bypassesWindowManager(int level) { return level >= OverlayLevel::screenSaver; }

// Between tries while the keyboard is held elsewhere: short against a user's first key, and one
// round trip to the server each.
constexpr int kKeyboardRetryMs = 50;

Qt::WindowFlags flagsFor(int level) {
    Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    if (bypassesWindowManager(level)) flags |= Qt::X11BypassWindowManagerHint;
    return flags;
}

} // namespace

KeyableBorderlessWindow::KeyableBorderlessWindow(int level) : QWidget(nullptr, flagsFor(level)), m_level(level) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_keyboardRetry.setSingleShot(true);
    connect(&m_keyboardRetry, &QTimer::timeout, this, &KeyableBorderlessWindow::tryToTakeKeyboard);
}

void KeyableBorderlessWindow::setContentView(QWidget* view) {
    if (m_contentView) delete m_contentView;
    m_contentView = view;
    layout()->addWidget(view);
    setFocusProxy(view);
}

void KeyableBorderlessWindow::orderFrontAndMakeKey() {
    show();
    raise();
    activateWindow();
    if (m_contentView) m_contentView->setFocus(Qt::ActiveWindowFocusReason);
}

void KeyableBorderlessWindow::orderOut() { hide(); }

bool KeyableBorderlessWindow::takesKeyboardItself() const {
    return bypassesWindowManager(m_level) && QGuiApplication::platformName() == QLatin1String("xcb");
}

// Qt sends the show event before it maps the window, so the first try waits for the next turn.
void KeyableBorderlessWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (takesKeyboardItself()) m_keyboardRetry.start(0);
}

void KeyableBorderlessWindow::tryToTakeKeyboard() {
    if (!isVisible() || m_holdsKeyboard) return;
    QWindow* window = windowHandle();
    m_holdsKeyboard = window && window->setKeyboardGrabEnabled(true);
    if (!m_holdsKeyboard) m_keyboardRetry.start(kKeyboardRetryMs);
}

void KeyableBorderlessWindow::hideEvent(QHideEvent* event) {
    m_keyboardRetry.stop();
    if (std::exchange(m_holdsKeyboard, false)) {
        if (QWindow* window = windowHandle()) window->setKeyboardGrabEnabled(false);
    }
    QWidget::hideEvent(event);
}

} // namespace brimlark
