#pragma once
// The outer frame of every tool's main: an exception nothing else caught ends the program
// with its message on the standard error and status 1, never with an abort and a core dump.
// One thrown where no catch can reach it (out of a thread's function, through a noexcept
// frame) ends the same way, from the terminate handler.
//
// A tool's usage answers -h and --help, wherever they stand on the command line (after a
// command word too: "review-demo play --help"), on the standard output with status 0, before
// the tool's own code runs: no display is opened and no Qt application made for it. A command
// line the tool cannot run gets the same text on the standard error, with status 2.
//
//     std::string usageText() { return "usage: review-demo gallery [--png FILE]\n"; }
//     int usage() { return brimlark::tools::refuseWithUsage(usageText()); }
//     int main(int argc, char** argv) {
//         return brimlark::tools::toolMain("review-demo", argc, argv, usageText, [&] { return run(argc, argv); });
//     }

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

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

// Whether the command line asks for the usage.
inline bool asksForHelp(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "-h" || argument == "--help") return true;
    }
    return false;
}

// The usage on the standard error, for a command line the tool cannot run; the status to end with.
inline int refuseWithUsage(const std::string& text, int status = 2) {
    std::fputs(text.c_str(), stderr);
    return status;
}

// guardedMain, with -h and --help answered by `usageText()` first.
template <class UsageText, class Body>
int toolMain(const char* tool, int argc, char** argv, UsageText&& usageText, Body&& body) {
    return guardedMain(tool, [&]() -> int {
        if (!asksForHelp(argc, argv)) return body();
        const std::string text = usageText();
        std::fputs(text.c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    });
}

} // namespace brimlark::tools
