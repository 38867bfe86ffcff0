#pragma once
// How the application writes a time or a length as a clock: the player's time, the trim editor's
// time label, the lengths on capture cards and in the library all read the same for one movie.
//
//     clockText(5.83)                     // "0:06"
//     clockText(3725)                     // "1:02:05"
//     clockText(3725, HourField::none)    // "62:05"

#include <optional>
#include <string>

namespace brimlark {

enum class HourField {
    shown,  // from an hour on "h:mm:ss"
    none,   // the minutes go on counting: "62:05"
};

// Rounded to the nearest whole second, halves away from zero, then "m:ss" (minutes without
// padding, seconds in two digits), with the hours as `hours` says. None for a negative or not
// finite number; a huge one reads as 10^12 s, so the conversion stays defined.
std::optional<std::string> clockText(double seconds, HourField hours = HourField::shown);

} // namespace brimlark
