#pragma once
// The outer frame of every tool's main: an exception nothing else caught ends the program
// with its message on the standard error and status 1, never with an abort and a core dump.
// One thrown where no catch can reach it (out of a thread's function, through a noexcept
// frame) ends the same way, from the terminate handler.
//
// A tool's usage answers -h and --help, wherever an option may stand on the command line (after
// a command word too: "review-demo play --help"), on the standard output with status 0, before
// the tool's own code runs: no display is opened and no Qt application made for it. A command
// line the tool cannot run gets the same text on the standard error, with status 2.
//
// The command line is read against the usage (CommandLine.h): an option the usage does not name
// for the command given, an option without its value, a value given to a switch, an operand
// missing or one too many, are refused just as early, by name, with that command's lines of
// the usage: so a mistyped option is never taken for a file name or a value, and no display is
// needed to hear about it. The usage is therefore the full list of what a tool takes, and says
// which options take values. The tool's own code reads the line in one order: its operands,
// then its options, each with its values.
//
//     std::string usageText() { return "usage: review-demo gallery [--png FILE]\n"; }
//     int usage() { return brimlark::tools::refuseWithUsage(usageText()); }
//     int main(int argc, char** argv) {
//         return brimlark::tools::toolMain("review-demo", argc, argv, usageText, [&] { return run(argc, argv); });
//     }

#include "tools/tool-support/CommandLine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <vector>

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

// The usage on the standard error, for a command line the tool cannot run; the status to end with.
inline int refuseWithUsage(const std::string& text, int status = 2) {
    std::fputs(text.c_str(), stderr);
    return status;
}

namespace detail {

// The command line handed to the tool's own code; it lives as long as the process.
struct HandedCommandLine {
    std::vector<std::string> words;
    std::vector<char*> pointers;
};

inline HandedCommandLine& handedCommandLine() {
    static HandedCommandLine line;
    return line;
}

} // namespace detail

// How many words of the command line the tool was handed are its program's name and its operands;
// the options follow them. None outside toolMain (a test calling a tool's parser directly).
inline std::optional<std::size_t>& leadingOperandWords() {
    static std::optional<std::size_t> count;
    return count;
}

// guardedMain, with the command line read against `usageText()` first (see CommandLine.h): -h and
// --help are answered on the standard output, a line the usage cannot read is refused by name
// with the command's usage, and the tool's own code gets the line in the order it reads, through
// `argc` and `argv` (main's own, which its body sees).
template <class UsageText, class Body>
int toolMain(const char* tool, int& argc, char**& argv, UsageText&& usageText, Body&& body) {
    return guardedMain(tool, [&]() -> int {
        const std::string text = usageText();
        const std::vector<std::string> given(argv + std::min(argc, 1), argv + argc);
        const CommandLineReading reading = readCommandLine(text, tool, given);
        if (reading.asksForHelp) {
            std::fputs(text.c_str(), stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        if (reading.problem) {
            std::fprintf(stderr, "%s: %s\n", tool, reading.problem->c_str());
            return refuseWithUsage(commandUsage(text, tool, given));
        }
        detail::HandedCommandLine& handed = detail::handedCommandLine();
        handed.words = reading.orderedWords();
        handed.words.insert(handed.words.begin(), argc > 0 ? argv[0] : tool);
        for (std::string& word : handed.words) handed.pointers.push_back(word.data());
        handed.pointers.push_back(nullptr);
        argc = static_cast<int>(handed.words.size());
        argv = handed.pointers.data();
        leadingOperandWords() = 1 + reading.operands.size();
        return body();
    });
}

} // namespace brimlark::tools
