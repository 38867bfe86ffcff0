// Every tool, and every command of a tool, answers -h and --help with its usage on the standard
// output and status 0, without a display: no X display, no Qt platform named. A command line the
// usage cannot read (an option none of them takes, a value given to a switch, an operand missing)
// is refused the same way, by name, with the command's own usage.

#include "platform/system/Process.h"
#include "support/ProgramPaths.h"
#include "tools/tool-support/CommandLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace brimlark;

namespace {

// Every program tools/ builds. A new tool is added here, or the last check of the test fails.
const char* const kTools[] = {
    "ai-demo",        "brimlark-cloudctl", "brimlark-dev",       "brimlark-media", "brimlark-screencapture",
    "canvas-demo",    "captions-demo",     "controls-gallery",   "editor-demo",    "editors-demo",
    "export-demo",    "fake-cloud",        "frame-pickers-demo", "mixdown-demo",   "overlay-demo",
    "record-demo",    "review-demo",       "sharing-demo",       "shell-demo",     "surfaces-demo",
};

// Unsets the variables for the test's life; the children inherit the environment without them.
class WithoutVariables {
public:
    explicit WithoutVariables(std::vector<std::string> names) {
        for (const std::string& name : names) {
            const char* value = std::getenv(name.c_str());
            saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name.c_str());
        }
    }
    ~WithoutVariables() {
        for (const auto& [name, value] : saved)
            if (value) setenv(name.c_str(), value->c_str(), 1);
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

platform::ProcessResult run(const std::filesystem::path& tool, const std::vector<std::string>& arguments) {
    platform::ProcessOptions options;
    options.timeout = std::chrono::seconds(60);
    return platform::runProcess(tool.string(), arguments, options);
}

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The commands a usage names: the word after the tool's name on each of its lines, when it is a
// word (not an option, a placeholder in capitals or a file).
std::set<std::string> commandsOf(const std::string& tool, const std::string& usage) {
    std::set<std::string> commands;
    std::istringstream words(usage);
    std::string word, previous;
    while (words >> word) {
        if (previous == tool && std::islower(static_cast<unsigned char>(word[0])) &&
            word.find('.') == std::string::npos)
            commands.insert(word);
        previous = word;
    }
    return commands;
}

TEST(ToolHelp, EveryToolAndCommandAnswersHelpOnStandardOutputWithoutADisplay) {
    const WithoutVariables noDisplay({"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"});
    const std::filesystem::path folder = brimlark::testing::programFromEnvironment("BRIMLARK_TOOLS_DIR", "");
    ASSERT_FALSE(folder.empty()) << "BRIMLARK_TOOLS_DIR names no folder";
    std::size_t commandsSeen = 0;
    for (const std::string tool : kTools) {
        SCOPED_TRACE(tool);
        std::set<std::string> commands;
        for (const char* help : {"--help", "-h"}) {
            const auto answer = run(folder / tool, {help});
            ASSERT_FALSE(answer.signal) << help << " ended by signal " << answer.signal.value_or(0);
            EXPECT_EQ(answer.status(), 0) << help << ": " << answer.standardError;
            EXPECT_NE(lowered(answer.standardOutput).find("usage:"), std::string::npos)
                << help << " printed: " << answer.standardOutput << answer.standardError;
            EXPECT_NE(answer.standardOutput.find(tool), std::string::npos) << answer.standardOutput;
            if (commands.empty()) commands = commandsOf(tool, answer.standardOutput);
        }
        for (const std::string& command : commands) {
            SCOPED_TRACE(command);
            ++commandsSeen;
            const auto answer = run(folder / tool, {command, "--help"});
            ASSERT_FALSE(answer.signal) << "ended by signal " << answer.signal.value_or(0);
            EXPECT_EQ(answer.status(), 0) << answer.standardError;
            EXPECT_NE(lowered(answer.standardOutput).find("usage:"), std::string::npos)
                << "printed: " << answer.standardOutput << answer.standardError;
        }
    }
    // The usages were read: the tools with commands named theirs.
    EXPECT_GT(commandsSeen, 40u);

    // Nothing tools/ builds is left out of the table.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (!entry.is_regular_file() || access(entry.path().c_str(), X_OK) != 0) continue;
        const std::string name = entry.path().filename().string();
        EXPECT_NE(std::find(std::begin(kTools), std::end(kTools), name), std::end(kTools))
            << name << " is built in tools/ but not in the table";
    }
}

// A value given to a switch ("--run=1") is refused by name as well, and so is a missing operand,
// which an option would otherwise have stood in for: record-demo took "--seconds" for its output.
TEST(ToolHelp, AnUnknownOptionIsRefusedByNameWithTheCommandsUsageWithoutADisplay) {
    const WithoutVariables noDisplay({"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"});
    const std::filesystem::path folder = brimlark::testing::programFromEnvironment("BRIMLARK_TOOLS_DIR", "");
    ASSERT_FALSE(folder.empty()) << "BRIMLARK_TOOLS_DIR names no folder";
    // Run where a file named after the option would show.
    char pattern[] = "/tmp/brimlark-options-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::filesystem::path scratch = pattern;
    const auto refused = [&](const std::filesystem::path& program, std::vector<std::string> arguments,
                             const std::string& command, const std::string& named) {
        SCOPED_TRACE(program.filename().string() + " " + ::testing::PrintToString(arguments));
        platform::ProcessOptions options;
        options.timeout = std::chrono::seconds(60);
        options.workingDirectory = scratch.string();
        const auto answer = platform::runProcess(program.string(), arguments, options);
        ASSERT_FALSE(answer.signal) << "ended by signal " << answer.signal.value_or(0) << ": " << answer.standardError;
        EXPECT_EQ(answer.status(), 2) << answer.standardError;
        EXPECT_NE(answer.standardError.find(named), std::string::npos) << answer.standardError;
        EXPECT_EQ(answer.standardError.find("Usage:"), std::string::npos) << answer.standardError;  // no inner names
        if (!command.empty()) {
            // That command's usage, not another's.
            const std::string name = program.filename().string();
            std::istringstream lines(answer.standardError);
            std::string line;
            while (std::getline(lines, line)) {
                const auto at = line.find(name + " ");
                if (at == std::string::npos || line.find(named) != std::string::npos) continue;
                const std::string rest = line.substr(at + name.size() + 1);
                EXPECT_EQ(rest.substr(0, rest.find(' ')), command) << line;
            }
        }
        EXPECT_TRUE(std::filesystem::is_empty(scratch));
    };
    std::size_t switchesSeen = 0;
    for (const std::string tool : kTools) {
        const std::string usage = run(folder / tool, {"--help"}).standardOutput;
        std::set<std::string> commands = commandsOf(tool, usage);
        const bool withoutCommands = commands.empty();
        if (withoutCommands) commands.insert("");
        for (const std::string& command : commands) {
            const std::vector<std::string> words = withoutCommands ? std::vector<std::string>{"out.mp4"}
                                                                    : std::vector<std::string>{command};
            const auto with = [&](std::string word) {
                auto line = words;
                line.push_back(std::move(word));
                return line;
            };
            refused(folder / tool, with("--bogus-option"), command, "unknown option --bogus-option");
            // The usage reads one way: an option named by two forms of a command takes as many values in each.
            const auto forms = tools::commandForms(usage, tool, words);
            const tools::CommandGrammar grammar = tools::commandGrammar(forms);
            for (const tools::UsageForm& form : forms)
                for (const auto& [name, values] : tools::commandGrammar({form}).options)
                    EXPECT_EQ(values, grammar.options.at(name)) << name << " in " << form.text;
            for (const auto& [name, values] : grammar.options) {
                if (values != 0 || !name.starts_with("--")) continue;
                ++switchesSeen;
                refused(folder / tool, with(name + "=1"), command, "option " + name + " takes no value");
            }
        }
    }
    EXPECT_GT(switchesSeen, 20u);
    refused(folder / "record-demo", {"--seconds", "1"}, "", "record-demo: missing OUTPUT.mp4");
    refused(folder / "brimlark-media", {"trim", "--keep=0-1"}, "trim", "brimlark-media: missing rec.mp4");
    refused(brimlark::testing::programFromEnvironment("BRIMLARK_APP", ""), {"--bogus-option"}, "", "--bogus-option");
    std::filesystem::remove_all(scratch);
}

} // namespace
