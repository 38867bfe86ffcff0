#pragma once
// Dates as people read them: ICU's date and time styles for a locale, the forms the library's day
// titles and the review window's details show.

#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace brimlark {

enum class DateTextStyle { none, shortStyle, mediumStyle };

// The instant `msSinceEpoch` seen in `timeZone`, in `locale`'s date style and time style ("Jan 31,
// 2025, 4:05 PM" for medium and short in English). None when ICU knows neither the locale nor the
// zone well enough to format.
std::optional<QString> localeDateText(double msSinceEpoch, DateTextStyle date, DateTextStyle time,
                                      const QLocale& locale, const QTimeZone& timeZone);

} // namespace brimlark
