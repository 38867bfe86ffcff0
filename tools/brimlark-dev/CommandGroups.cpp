/*
 * Keeps the registry of command groups and the helpers their handlers share: usage text, argument
 * parsing and two ways to run the Qt event loop. Registrars fill the registry during static
 * initialisation, and the tool's main later looks up the first command-line word in it. The
 * parsers return nullopt on bad input and leave the exit status to the caller. The event loop
 * helpers need a live QCoreApplication, which main creates before it runs a group.
 */
#include "tools/brimlark-dev/CommandGroups.h"
#include "tools/tool-support/ToolMain.h"

#include <QTimer>

#include <charconv>
#include <chrono>
#include <cmath>
#include <iostream>

namespace brimlark::dev {
namespace {
// A function-local map, so registrars in other files may run first during static initialisation.
std::map<std::string, CommandGroup>& registry() {
    static std::map<std::string, CommandGroup> groups;
    return groups;
}
} // namespace

CommandRegistrar::CommandRegistrar(CommandGroup group) {
    const std::string name = group.name;
    // emplace keeps the first group under a name; a later one with the same name is dropped.
    registry().emplace(name, std::move(group));
}

const std::map<std::string, CommandGroup>& commandGroups() { return registry(); }

std::string usageText() {
    std::string text;
    const char* lead = "usage: ";
    for (const auto& [name, group] : commandGroups())
        for (const auto& form : group.forms) {
            text += lead + ("brimlark-dev " + form) + "\n";
            lead = "       ";
        }
    return text;
}

int usage() { return tools::refuseWithUsage(usageText()); }

std::optional<std::map<std::string, std::string>> options(int argc, char** argv, int first) {
    std::map<std::string, std::string> out;
    for (int i = first; i < argc; i += 2) {
        const std::string name = argv[i];
        // With an odd word count the last name has no partner, so "--seconds 5 --output" gives
        // nullopt.
        if (name.rfind("--", 0) != 0 || i + 1 >= argc) return std::nullopt;
        // A repeated name keeps its last value, so the map's size counts distinct names.
        out[name] = argv[i + 1];
    }
    return out;
}

std::optional<double> secondsFrom(const std::string& text, bool zeroAllowed) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    const bool tooSmall = zeroAllowed ? value < 0 : value <= 0;
    // The whole text must be consumed: "5s" stops at the "s" and is refused. "nan" parses and
    // passes both range comparisons, so isfinite has to catch it.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || tooSmall ||
        value > 3600) {
        std::cerr << "brimlark-dev: \"" << text << "\" is not a number of seconds ("
                  << (zeroAllowed ? "0" : "more than 0") << ", at most 3600)\n";
        return std::nullopt;
    }
    return value;
}

std::optional<SideTrackRun> sideTrackRun(int argc, char** argv) {
    const auto named = options(argc, argv, 2);
    if (!named) return std::nullopt;
    const auto seconds = named->find("--seconds");
    const auto output = named->find("--output");
    if (seconds == named->end() || output == named->end() || named->size() != 2) return std::nullopt;
    const auto value = secondsFrom(seconds->second);
    if (!value) return std::nullopt;
    return SideTrackRun{*value, output->second};
}

int runFor(double seconds, std::function<void()> then) {
    QTimer::singleShot(std::chrono::milliseconds(static_cast<long long>(seconds * 1000)), qApp, std::move(then));
    // exec returns once something calls exit, so `then` must do that; its argument becomes the
    // status returned here.
    return QCoreApplication::exec();
}

void waitUntil(const std::function<bool()>& condition) {
    while (!condition()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void PrintingDelegate::captureManagerDidFail(CaptureManager&, const std::string& title, const std::string& message) {
    std::cerr << title << ": " << message << "\n";
    failed = true;
}

} // namespace brimlark::dev
