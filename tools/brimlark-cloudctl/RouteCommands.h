#pragma once
// The share, integration, AI and branding commands of brimlark-cloudctl, each
// one call of CloudClient with the stored session against cloudEndpoint().

#include "platform/desktop/WebLink.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace brimlark::cloudctl {

// Whether a text printed may hold line breaks: a field of one line (a name, an address, a
// message) must not, or a service could print a line that reads as one of ours.
enum class Lines { one, many };

// Outside text (the service's, a file's) for a terminal, as plain text: every control
// character but the tab (C0, DEL and C1, line feeds too unless `lines` is many) and every
// bidirectional control (U+061C, U+200E, U+200F, U+202A-U+202E, U+2066-U+2069) becomes "?",
// so that a reply can neither move the cursor, retitle the window, add a line of its own nor
// turn what follows it on the line around. Bytes that are not UTF-8 become U+FFFD first.
std::string printable(std::string_view text, Lines lines = Lines::one);

// Positional words, "--name value" options and "--name" flags of one command.
struct Arguments {
    std::vector<std::string> words;
    std::map<std::string, std::string> options;
    std::set<std::string> flags;

    std::string option(const std::string& name, std::string fallback = {}) const {
        const auto it = options.find(name);
        return it != options.end() ? it->second : fallback;
    }
};
// The words after arguments[0] (the command), as toolMain hands them: the operands, then the
// options; none on an unknown option or flag, or an option without its value.
std::optional<Arguments> parse(const std::vector<std::string>& arguments, std::set<std::string> optionNames,
                               std::set<std::string> flagNames = {});

// The usage lines of these commands.
extern const char* const kRouteCommandsUsage;

// Runs the command named by arguments[0] (the words after the program's name);
// none when it is not one of these commands. `opener` is asked for only when a
// page is to be opened.
std::optional<int> runRouteCommand(const std::vector<std::string>& arguments,
                                   const std::function<platform::LinkOpener&()>& opener);

} // namespace brimlark::cloudctl
