#pragma once
// brimlark::Error — the one error value of the project: a domain, a code and a
// user-readable message, optionally wrapping the error that caused it.
// Modules either throw it or return it (std::expected-style) — one way per module.

#include <exception>
#include <memory>
#include <string>

namespace brimlark {

class Error : public std::exception {
public:
    Error(std::string domain, long code, std::string message);
    Error(std::string domain, long code, std::string message, const Error& underlying);

    const std::string& domain() const noexcept { return domain_; }
    long code() const noexcept { return code_; }
    const std::string& message() const noexcept { return message_; }
    const Error* underlying() const noexcept { return underlying_.get(); }

    const char* what() const noexcept override { return message_.c_str(); }

    // "message (domain code)", then " underlying: message (domain code)" when wrapped.
    std::string describe() const;

    bool operator==(const Error& other) const;

    // An error from errno, in the domain "POSIX", with strerror's text after `context`.
    static Error fromErrno(int errnoValue, const std::string& context);

private:
    std::string domain_;
    long code_;
    std::string message_;
    std::shared_ptr<const Error> underlying_;
};

} // namespace brimlark
