/*
 * Gathers Qt's screen signals and the X server's own events into one changed signal, and keeps the
 * root window's size for cutting rectangles. Each source ends in schedule, which leaves the work
 * to a later turn of the event loop. There refresh rereads the root before it emits, so a receiver
 * that calls onScreen is answered with the new size.
 */
#include "ScreenChanges.h"

#include "X11.h"

#include "platform/display/PrimaryScreen.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>

namespace brimlark {

ScreenChanges& ScreenChanges::shared() {
    static QPointer<ScreenChanges> instance;
    // The pointer empties itself when the application deletes the object, so it cannot dangle.
    if (!instance) instance = new ScreenChanges(QCoreApplication::instance());
    return *instance;
}

ScreenChanges::ScreenChanges(QObject* parent) : QObject(parent) {
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(gui, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
            watch(screen);
            schedule();
        });
        connect(gui, &QGuiApplication::screenRemoved, this, &ScreenChanges::schedule);
        connect(gui, &QGuiApplication::primaryScreenChanged, this, &ScreenChanges::schedule);
        for (QScreen* screen : QGuiApplication::screens()) watch(screen);
    }
    m_connection = x11::connection();
    if (m_connection) {
        QCoreApplication::instance()->installNativeEventFilter(this);
        readRoot();
    }
}

ScreenChanges::~ScreenChanges() {
    // While the application deletes its children, instance() is already null.
    if (QCoreApplication* application = QCoreApplication::instance()) application->removeNativeEventFilter(this);
}

// With a 1920×1080 root, a 2560×1440 rectangle at the origin becomes 1920×1080.
QRect ScreenChanges::onScreen(const QRect& rect) const { return m_root ? rect.intersected(*m_root) : rect; }

void ScreenChanges::watch(QScreen* screen) {
    connect(screen, &QScreen::geometryChanged, this, &ScreenChanges::schedule);
    connect(screen, &QScreen::availableGeometryChanged, this, &ScreenChanges::schedule);
}

bool ScreenChanges::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    // Every X event the application reads passes here: the test asks the server nothing.
    if (eventType == "xcb_generic_event_t" && platform::isScreenConfigurationEvent(m_connection, message))
        schedule();
    // False leaves the event to Qt.
    return false;
}

void ScreenChanges::schedule() {
    if (m_scheduled) return;
    m_scheduled = true;
    // After the toolkit has handled the same events, so its screens are as new as they get.
    QTimer::singleShot(0, this, [this] {
        // Cleared first, so that a change during refresh schedules another round.
        m_scheduled = false;
        refresh();
    });
}

void ScreenChanges::refresh() {
    if (m_connection) readRoot();
    emit changed();
}

void ScreenChanges::readRoot() {
    // A failed query keeps the last known size.
    if (const auto root = platform::allScreensPixels()) m_root = QRect(0, 0, root->width, root->height);
}

} // namespace brimlark
