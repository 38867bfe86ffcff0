#pragma once
// Option lookup shared by every helper command. The argument list starts with
// the command word; options are "flag value" pairs, or "flag=value" words, read
// from the left: the word after a flag is its value whatever it looks like, and
// never a flag itself; "--" ends the options. Only the first occurrence of a flag
// counts, and unknown words (and unknown flags with their values) are ignored.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimlark {

using Arguments = std::vector<std::string>;

// The value of the first occurrence of `flag`: the word after it, whatever it looks like, or
// what follows its "=".
std::optional<std::string> argumentValue(std::string_view flag, const Arguments& args);

// "1", or "true"/"yes" in any capitals.
bool isTruthy(std::string_view text);

// isTruthy of the flag's value; false when the flag or its value is missing.
bool boolArgument(std::string_view flag, const Arguments& args);

// One of "highest", "high", "balanced", "compact" exactly; "highest" otherwise.
std::string normalizedVideoQuality(const std::optional<std::string>& text);

// The number readers: nothing when the flag has no value; a value that does not
// read throws RecorderError::invalidArgument(flag).
std::optional<double> optionalDoubleArgument(std::string_view flag, const Arguments& args);
std::optional<std::uint32_t> optionalUInt32Argument(std::string_view flag, const Arguments& args);
std::optional<std::int32_t> optionalPidArgument(std::string_view flag, const Arguments& args);

// The readers without the lookup, for values that come from elsewhere
// (the exclusion list's pieces): nothing when the text does not read.
std::optional<double> parseFiniteDouble(std::string_view text);
std::optional<std::uint32_t> parseUInt32(std::string_view text);
std::optional<std::int32_t> parseInt32(std::string_view text);

} // namespace brimlark
