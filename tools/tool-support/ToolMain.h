#pragma once
// The outer frame of every tool's main: an exception nothing else caught ends the program
// with its message on the standard error and status 1, never with an abort and a core dump.
// One thrown where no catch can reach it (out of a thread's function, through a noexcept
// frame) ends the same way, from the terminate handler.
//
//     int main(int argc, char** argv) {
//         return brimlark::tools::guardedMain("review-demo", [&] { return run(argc, argv); });
//     }

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace brimlark::tools {

namespace detail {

inline const char*& toolName() {
    static const char* name = "tool";
    return name;
}

// The message of the exception in flight, or none.
inline void printUncaught(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", toolName(), e.what());
    } catch (...) {
        std::fprintf(stderr, "%s: stopped by an error of unknown kind\n", toolName());
    }
}

[[noreturn]] inline void terminateWithMessage() {
    if (const std::exception_ptr error = std::current_exception()) {
        printUncaught(error);
        std::fflush(stderr);
        std::_Exit(1);
    }
    std::abort();  // a fault of the program itself, not an error to report
}

} // namespace detail

template <class Body>
int guardedMain(const char* tool, Body&& body) {
    detail::toolName() = tool;
    std::set_terminate(detail::terminateWithMessage);
    try {
        return body();
    } catch (...) {
        detail::printUncaught(std::current_exception());
        return 1;
    }
}

} // namespace brimlark::tools
