#pragma once
// The share, integration, AI and branding commands of brimlark-cloudctl, each
// one call of CloudClient with the stored session against cloudEndpoint().

#include "platform/desktop/WebLink.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brimlark::cloudctl {

// Server text for a terminal: control characters but line feeds and tabs
// become "?", so a reply cannot move the cursor or retitle the window.
std::string printable(std::string text);

// The usage lines of these commands.
extern const char* const kRouteCommandsUsage;

// Runs the command named by arguments[0] (the words after the program's name);
// none when it is not one of these commands. `opener` is asked for only when a
// page is to be opened.
std::optional<int> runRouteCommand(const std::vector<std::string>& arguments,
                                   const std::function<platform::LinkOpener&()>& opener);

} // namespace brimlark::cloudctl
