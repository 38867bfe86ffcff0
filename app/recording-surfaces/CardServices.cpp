/*
 * Completes a set of card services by copying it and replacing fields left empty with the
 * application's defaults, leaving the caller's own set as it was.
 */
#include "CardServices.h"

#include "SurfaceClock.h"

#include "app/core/NotificationCenter.h"
#include "platform/desktop/Clipboard.h"

namespace brimlark {

CardServices CardServices::resolved() const {
    // One static instance outlives the returned copies, which hold only a pointer to it.
    static NoPostCaptureActions nothing;
    CardServices filled = *this;
    if (!filled.actions) filled.actions = &nothing;
    if (!filled.clock) filled.clock = &SurfaceClock::system();
    if (!filled.clipboard) filled.clipboard = &platform::systemClipboard();
    if (!filled.notifications) filled.notifications = &NotificationCenter::shared();
    if (!filled.makePlayer) filled.makePlayer = defaultPlayerFactory();
    if (!filled.now) filled.now = [] { return std::chrono::system_clock::now(); };
    if (!filled.locale) filled.locale = QLocale();
    if (!filled.timeZone) filled.timeZone = QTimeZone::systemTimeZone();
    return filled;
}

} // namespace brimlark
