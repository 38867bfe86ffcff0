#pragma once
// ISO-8601 date text as the stores write it: UTC, whole seconds, trailing "Z".

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <time.h>

namespace brimlark {

using Date = std::chrono::system_clock::time_point;

// "2026-12-14T13:23:02Z" (fractions of a second are dropped, not rounded).
std::string formatISO8601(Date date);

// "2026-12-14T13:23:02.250Z": UTC with exactly three fractional digits (truncated).
std::string formatISO8601Milliseconds(Date date);

// Reads "YYYY-MM-DDTHH:MM:SS" followed by "Z" or an offset "+HH:MM"/"-HH:MM"/"+HHMM",
// with optional fractional seconds; nothing else.
std::optional<Date> parseISO8601(std::string_view text);

// The date in this computer's time zone, whole seconds, written by strftime's `pattern`
// ("%Y-%m-%d %H-%M-%S": "2026-12-16 21-07-48"), for names of files a person sees.
std::string formatLocalTime(Date date, const char* pattern);

// Seconds since 1970 as a double (the protocol's wallClock).
double secondsSince1970(Date date);

// CLOCK_MONOTONIC in nanoseconds: the one clock that stamps captured video
// frames and audio buffers, so they can be laid side by side.
inline std::int64_t monotonicNanoseconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The processor time this process has used so far, all its threads, in nanoseconds.
inline std::int64_t processorNanoseconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

} // namespace brimlark
