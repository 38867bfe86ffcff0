#pragma once
// How the helper reports: a result is one compact JSON document with sorted keys
// on one line of standard output; a failure is one line on standard error and
// exit status 1.

#include "platform/foundation/Json.h"

#include <exception>
#include <string>
#include <string_view>

namespace brimlark::recorder {

// "message (domain code)" and, for a wrapped error, " underlying: message (domain code)".
std::string failureLine(const std::exception& error);

// Writes the failure line to standard error and exits with status 1.
[[noreturn]] void fail(const std::exception& error);

// Writes the document and a newline to standard output. A document that cannot
// be encoded writes {"error":"Could not encode JSON."} to standard error instead
// and exits with status 1.
void writeJSON(const json::Json& document);

// Writes the whole text to a file descriptor, retrying short writes; errors are ignored.
void writeAll(int fd, std::string_view text);

} // namespace brimlark::recorder
