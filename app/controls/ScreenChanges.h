#pragma once
// The screens' extent as the X server has it now, and word when the screens change. Qt follows a
// display's own changes (a new mode, a display plugged in), but a screen on which no display is lit
// (a virtual screen whose size was set by hand, as Xvfb's) keeps the size Qt first saw, and Qt says
// nothing when it changes. No screen reaches past the root window, whose size RandR announces: so
// every screen rectangle the surfaces are placed on is cut to it. Main thread.
//
//     const QRect visible = ScreenChanges::shared().onScreen(screen->availableGeometry());
//     connect(&ScreenChanges::shared(), &ScreenChanges::changed, this, [this] { keepOnScreen(); });

#include "platform/display/ToolkitWindows.h"

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QRect>

#include <optional>

class QScreen;

namespace brimlark {

class ScreenChanges final : public QObject, private QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // The one instance, made with the application object and gone with it.
    static ScreenChanges& shared();

    // `rect` (Qt's coordinates) as far as the screen reaches now; as it is when nothing is known
    // of the X server (another platform, offscreen).
    QRect onScreen(const QRect& rect) const;

signals:
    // Once after a burst of changes, on a later turn of the event loop: a screen added, removed,
    // resized or given other panels, or the X server's screen resized.
    void changed();

private:
    explicit ScreenChanges(QObject* parent);
    ~ScreenChanges() override;
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    void watch(QScreen* screen);
    void schedule();
    void refresh();
    void readRoot();

    platform::BorrowedXConnection m_connection;  // the toolkit's; none off X11
    std::optional<QRect> m_root;                 // the X server's screen, at the origin
    bool m_scheduled = false;
};

} // namespace brimlark
