#pragma once
// What the post-capture cards are given. An empty field takes the application's own, so the
// application passes only the post-capture actions and tests replace what they watch (the clock,
// the clipboard, the beep through SystemBeep, the actions).

#include "CardMedia.h"
#include "PostCaptureActions.h"

#include "platform/foundation/Time.h"

#include <QLocale>
#include <QTimeZone>

#include <functional>

namespace brimlark {

namespace platform {
class Clipboard;
}
class NotificationCenter;
class Prompts;
class SurfaceClock;

struct CardServices {
    PostCaptureActions* actions = nullptr;         // none: every action is shown disabled
    SurfaceClock* clock = nullptr;                 // none: the system clock
    platform::Clipboard* clipboard = nullptr;      // none: the desktop's clipboard
    Prompts* prompts = nullptr;                    // none: dialogs over the card
    NotificationCenter* notifications = nullptr;   // none: the application's centre
    PlayerFactory makePlayer;                      // none: the application's player
    std::function<Date()> now;                     // none: the system clock (the card's date text)
    std::optional<QLocale> locale;                 // none: the user's locale
    std::optional<QTimeZone> timeZone;             // none: the system's zone

    // The same with every empty field filled from the application's own.
    CardServices resolved() const;
};

} // namespace brimlark
