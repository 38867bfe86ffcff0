/*
 * Formats an instant as text through ICU's C date API: a formatter is opened for the locale, the
 * zone and the two styles, used once and closed. ICU's status after each step decides between text
 * and nullopt.
 */
#include "LocaleDates.h"

#include <unicode/udat.h>

namespace brimlark {

namespace {
UDateFormatStyle icuStyle(DateTextStyle style) {
    switch (style) {
    case DateTextStyle::none: return UDAT_NONE;
    case DateTextStyle::shortStyle: return UDAT_SHORT;
    case DateTextStyle::mediumStyle: return UDAT_MEDIUM;
    }
    return UDAT_NONE;
}
} // namespace

std::optional<QString> localeDateText(double msSinceEpoch, DateTextStyle date, DateTextStyle time,
                                      const QLocale& locale, const QTimeZone& timeZone) {
    UErrorCode status = U_ZERO_ERROR;
    // An invalid zone falls back to UTC instead of failing the call.
    const QString zone = QString::fromUtf8(timeZone.isValid() ? timeZone.id() : QByteArray("UTC"));
    // udat_open takes the time style before the date style, the reverse of this function's
    // parameters; swapping them would still compile.
    UDateFormat* format = udat_open(icuStyle(time), icuStyle(date), locale.name().toUtf8().constData(),
                                    reinterpret_cast<const UChar*>(zone.utf16()), static_cast<int32_t>(zone.size()),
                                    nullptr, 0, &status);
    if (U_FAILURE(status) || !format) return std::nullopt;
    UChar text[256];
    // A text longer than 256 UTF-16 units sets a failing status and gives nullopt. One of exactly
    // 256 has no terminator, so the length goes to QString.
    const int32_t length = udat_format(format, static_cast<UDate>(msSinceEpoch), text, 256, nullptr, &status);
    udat_close(format);
    if (U_FAILURE(status)) return std::nullopt;
    return QString(reinterpret_cast<const QChar*>(text), length);
}

} // namespace brimlark
