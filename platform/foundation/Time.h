#pragma once
// ISO-8601 date text as the stores write it: UTC, whole seconds, trailing "Z".

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace brimlark {

using Date = std::chrono::system_clock::time_point;

// "2026-12-14T13:23:02Z" (fractions of a second are dropped, not rounded).
std::string formatISO8601(Date date);

// Reads "YYYY-MM-DDTHH:MM:SS" followed by "Z" or an offset "+HH:MM"/"-HH:MM"/"+HHMM",
// with optional fractional seconds; nothing else.
std::optional<Date> parseISO8601(std::string_view text);

// Seconds since 1970 as a double (the protocol's wallClock).
double secondsSince1970(Date date);

} // namespace brimlark
