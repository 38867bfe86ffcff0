/*
 * Builds error values, and prints and compares them recursively along their chain of causes.
 */
#include "Error.h"

#include <cstring>

namespace brimlark {

Error::Error(std::string domain, long code, std::string message)
    : domain_(std::move(domain)), code_(code), message_(std::move(message)) {}

// Keeps its own constant copy of `underlying`, so the caller's object may end first; copies of
// this error share that one cause.
Error::Error(std::string domain, long code, std::string message, const Error& underlying)
    : domain_(std::move(domain)), code_(code), message_(std::move(message)),
      underlying_(std::make_shared<const Error>(underlying)) {}

std::string Error::describe() const {
    std::string line = message_ + " (" + domain_ + " " + std::to_string(code_) + ")";
    if (underlying_) line += " underlying: " + underlying_->describe();
    return line;
}

bool Error::operator==(const Error& other) const {
    if (domain_ != other.domain_ || code_ != other.code_ || message_ != other.message_) return false;
    // With no cause on either side the errors are equal, with a cause on just one they differ;
    // only two causes are compared further.
    if (!underlying_ || !other.underlying_) return !underlying_ && !other.underlying_;
    return *underlying_ == *other.underlying_;
}

Error Error::fromErrno(int errnoValue, const std::string& context) {
    std::string text = std::strerror(errnoValue);
    return Error("POSIX", errnoValue, context.empty() ? text : context + ": " + text);
}

} // namespace brimlark
