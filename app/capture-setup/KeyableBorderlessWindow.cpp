#include "KeyableBorderlessWindow.h"

#include <QGuiApplication>
#include <QVBoxLayout>

namespace brimlark {

namespace {

bool bypassesWindowManager(int level) { return level >= OverlayLevel::screenSaver; }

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

void KeyableBorderlessWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (bypassesWindowManager(m_level) && QGuiApplication::platformName() == QLatin1String("xcb")) grabKeyboard();
}

void KeyableBorderlessWindow::hideEvent(QHideEvent* event) {
    if (bypassesWindowManager(m_level)) releaseKeyboard();
    QWidget::hideEvent(event);
}

} // namespace brimlark
