/*
 * Builds errors that share one domain string and differ in code and text. The functions return the
 * error instead of throwing it, so the caller writes the throw, as the number readers do with
 * invalidArgument.
 */
#pragma once
// The helper's own errors. Every case prints as "message (main.RecorderError code)".

#include "platform/foundation/Error.h"

#include <string>

namespace brimlark {

inline constexpr const char* kRecorderErrorDomain = "main.RecorderError";

namespace RecorderError {
// The numbers appear in the printed error, so renumbering a case changes what readers of that text
// see.
enum Code { missingArgumentCode = 0, invalidArgumentCode = 1, unavailableCode = 2, noDisplaysCode = 3,
            noDisplayForRegionCode = 4 };

inline Error missingArgument(const std::string& flag) {
    return Error(kRecorderErrorDomain, missingArgumentCode, "Missing " + flag + ".");
}
inline Error invalidArgument(const std::string& word) {
    return Error(kRecorderErrorDomain, invalidArgumentCode, "Invalid " + word + ".");
}
// Takes the message whole, whereas the two functions above add a word and a full stop around
// theirs.
inline Error unavailable(const std::string& message) {
    return Error(kRecorderErrorDomain, unavailableCode, message);
}
inline Error noDisplays() {
    return Error(kRecorderErrorDomain, noDisplaysCode, "No recordable displays were found.");
}
inline Error noDisplayForRegion() {
    return Error(kRecorderErrorDomain, noDisplayForRegionCode, "The selected region is not on a recordable display.");
}
} // namespace RecorderError

} // namespace brimlark
