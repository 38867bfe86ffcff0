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
// An option ("--name" or "--name=value") that the usage does not name for the command given is
// refused just as early, by name, with that command's lines of the usage: so a mistyped option
// is never taken for a file name or a value, and no display is needed to hear about it. The
// usage is therefore the full list of what a tool takes.
//
//     std::string usageText() { return "usage: review-demo gallery [--png FILE]\n"; }
//     int usage() { return brimlark::tools::refuseWithUsage(usageText()); }
//     int main(int argc, char** argv) {
//         return brimlark::tools::toolMain("review-demo", argc, argv, usageText, [&] { return run(argc, argv); });
//     }

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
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

namespace detail {

// One form of a command in the usage: its first line without "usage: " and the lines that continue it.
struct UsageEntry {
    std::string command;  // the word after the tool's name
    std::string text;
};

inline std::vector<UsageEntry> usageEntries(const std::string& usage, std::string_view tool) {
    std::vector<UsageEntry> entries;
    std::istringstream lines(usage);
    std::string line;
    while (std::getline(lines, line)) {
        std::string_view rest = line;
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        if (rest.starts_with("usage: ")) rest.remove_prefix(7);
        if (rest.starts_with(tool) && (rest.size() == tool.size() || rest[tool.size()] == ' ')) {
            std::string_view words = rest.substr(tool.size());
            while (!words.empty() && words.front() == ' ') words.remove_prefix(1);
            entries.push_back({std::string(words.substr(0, words.find(' '))), std::string(rest) + "\n"});
        } else if (!entries.empty() && line.starts_with(' ')) {
            entries.back().text += line + "\n";
        }
    }
    return entries;
}

} // namespace detail

// The lines of `usage` for the command the line starts with ("brimlark-dev record …"), as a usage
// of their own; the whole usage when the first argument names no command in it.
inline std::string commandUsage(const std::string& usage, std::string_view tool, int argc, char** argv) {
    if (argc < 2 || std::string_view(argv[1]).starts_with("-")) return usage;
    std::string chosen;
    for (const detail::UsageEntry& entry : detail::usageEntries(usage, tool))
        if (entry.command == argv[1]) chosen += (chosen.empty() ? "usage: " : "       ") + entry.text;
    return chosen.empty() ? usage : chosen;
}

// The first option on the command line that the command's usage does not name; none when all are
// named. "--" alone and anything not starting with "--" are left to the tool.
inline std::optional<std::string> unknownOption(const std::string& usage, std::string_view tool, int argc,
                                                char** argv) {
    const std::string named = commandUsage(usage, tool, argc, argv);
    static const std::regex optionPattern("--[A-Za-z0-9][A-Za-z0-9-]*");
    std::set<std::string> known;
    for (auto match = std::sregex_iterator(named.begin(), named.end(), optionPattern); match != std::sregex_iterator();
         ++match)
        known.insert(match->str());
    known.insert("--help");
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (!argument.starts_with("--") || argument == "--") continue;
        const std::string name(argument.substr(0, argument.find('=')));
        if (!known.contains(name)) return name;
    }
    return std::nullopt;
}

// guardedMain, with -h and --help answered by `usageText()` first, and an option the usage does
// not name refused before the tool's own code runs.
template <class UsageText, class Body>
int toolMain(const char* tool, int argc, char** argv, UsageText&& usageText, Body&& body) {
    return guardedMain(tool, [&]() -> int {
        const std::string text = usageText();
        if (asksForHelp(argc, argv)) {
            std::fputs(text.c_str(), stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        if (const auto unknown = unknownOption(text, tool, argc, argv)) {
            std::fprintf(stderr, "%s: unknown option %s\n", tool, unknown->c_str());
            return refuseWithUsage(commandUsage(text, tool, argc, argv));
        }
        return body();
    });
}

} // namespace brimlark::tools
