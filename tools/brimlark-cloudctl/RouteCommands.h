#pragma once
// The share, integration, AI and branding commands of brimlark-cloudctl, each
// one call of CloudClient with the stored session against cloudEndpoint().

#include "platform/desktop/WebLink.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace brimlark::cloudctl {

// Server text for a terminal: control characters but line feeds and tabs
// become "?", so a reply cannot move the cursor or retitle the window.
std::string printable(std::string text);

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
// The words after arguments[0] (the command); none on an unknown option or flag, or
// an option without its value.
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
