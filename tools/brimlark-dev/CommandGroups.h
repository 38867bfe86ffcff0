#pragma once
// Each command group of brimlark-dev lives in a file of its own and registers
// itself with a static CommandRegistrar, so a new group is one new file and no
// shared list changes. The sources are linked straight into the executable
// (not through a static library), so every registrar is kept.
#include "app/capture/CaptureManager.h"

#include <QCoreApplication>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brimlark::dev {

struct CommandGroup {
    // The first word on the command line.
    std::string name;
    // Its forms as the usage shows them, each without the leading "brimlark-dev ".
    std::vector<std::string> forms;
    // Runs with the whole command line; returns the exit status (usage() on bad arguments).
    std::function<int(int argc, char** argv)> run;
};

struct CommandRegistrar {
    explicit CommandRegistrar(CommandGroup group);
};

// Every registered group, by name.
const std::map<std::string, CommandGroup>& commandGroups();

// Every group's forms, one a line.
std::string usageText();
// Prints them to standard error; returns the status for a bad command line.
int usage();

// "--name value" pairs from argv[first] on; none on a stray word or a name without a value.
std::optional<std::map<std::string, std::string>> options(int argc, char** argv, int first);

// A number of seconds up to an hour, above 0 (or from 0 when `zeroAllowed`); none
// (and a line saying why) otherwise.
std::optional<double> secondsFrom(const std::string& text, bool zeroAllowed = false);

// "--seconds S --output PATH" with nothing else, S a number of seconds from more than 0 to an hour.
struct SideTrackRun {
    double seconds = 0;
    std::filesystem::path output;
};
std::optional<SideTrackRun> sideTrackRun(int argc, char** argv);

// Runs the event loop and calls `then` after `seconds`; returns the loop's exit status.
int runFor(double seconds, std::function<void()> then);

// Handles events until `condition` holds.
void waitUntil(const std::function<bool()>& condition);

// Prints the manager's failure reports and counts its state changes.
class PrintingDelegate final : public CaptureManagerDelegate {
public:
    void captureManagerDidChangeState(CaptureManager&) override { ++changes; }
    void captureManagerDidFail(CaptureManager&, const std::string& title, const std::string& message) override;
    void captureManagerNeedsLocalTranscriptionSettings(CaptureManager&, const Capture&, const std::string&) override {}
    int changes = 0;
    bool failed = false;
};

} // namespace brimlark::dev
