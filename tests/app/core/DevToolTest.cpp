/*
 * Runs the command-line tool as a child process and checks its exit status and both output
 * streams. The path of the executable comes from the BRIMLARK_DEV environment variable, and a test
 * stops at once when that is unset. One test plants a settings file under a temporary home and
 * parses what the tool prints; the other goes through command lines the tool must refuse.
 */
#include "app/core/AppSettings.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/system/Process.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace brimlark;
namespace fs = std::filesystem;

TEST(DevTool, PrintsNormalisedSettingsWithSecretsMasked) {
    const char* tool = std::getenv("BRIMLARK_DEV");
    ASSERT_NE(tool, nullptr);
    const brimlark::testing::TemporaryFolder temporary("brimlark-dev");
    const fs::path& root = temporary.path();
    // The data folder has to agree with the XDG_DATA_HOME passed to the tool below, or the tool
    // would look for its settings somewhere else.
    const UserFolders folders{.home = root.string(), .pictures = (root / "Pictures").string(),
                              .data = (root / "data").string()};
    AppSettings settings = AppSettings::defaults(folders);
    // Both keys contain the word "secret", so one search of the output finds a leak of either. The
    // team's id does not, as it may be printed.
    settings.dashboardKey = "library-secret-123";
    settings.teamWorkspaceKeys = {{"team-a", "team-secret-456"}};
    settings.recordingWebcamSize = 9999;
    fs::create_directories(root / "data/brimlark");
    writeJsonFileAtomically(root / "data/brimlark/settings.json", json::encodeValue(settings));

    // The three variables point into the temporary root, which keeps the user's real settings out
    // of the run.
    const auto result = platform::runProcess(
        tool, {"settings"},
        platform::ProcessOptions{.timeout = std::chrono::seconds(20),
                                 .environment = {{"HOME", root.string()}, {"XDG_DATA_HOME", (root / "data").string()},
                                                 {"XDG_CONFIG_HOME", (root / "config").string()}}});
    ASSERT_TRUE(result.succeeded()) << result.standardError;
    EXPECT_EQ(result.standardOutput.find("secret"), std::string::npos) << result.standardOutput;
    EXPECT_EQ(result.standardError.find("secret"), std::string::npos) << result.standardError;
    const json::Json printed = json::parseDocument(result.standardOutput);
    // The mask gives the length only: "library-secret-123" has 18 characters and "team-secret-456"
    // has 15.
    EXPECT_EQ(printed["dashboardKey"], "<hidden, 18 characters>");
    EXPECT_EQ(printed["teamWorkspaceKeys"]["team-a"], "<hidden, 15 characters>");
    EXPECT_EQ(printed["recordingWebcamSize"], 720);  // normalised
}

// Every command group registers itself from its own file; a group the linker dropped
// would be missing from the usage that a missing or unknown command prints.
TEST(DevTool, MissingOrUnknownCommandPrintsEveryGroupsUsage) {
    const char* tool = std::getenv("BRIMLARK_DEV");
    ASSERT_NE(tool, nullptr);
    // Each entry ends in a newline, so a usage line that gained words at its end no longer
    // matches.
    const std::vector<std::string> lines = {
        "usage: brimlark-dev caps\n",
        "brimlark-dev cursor --seconds S --output DIR/NAME.mp4\n",
        "brimlark-dev hotkeys\n",
        "brimlark-dev index\n",
        "brimlark-dev meter --seconds S [--device ID]\n",
        "brimlark-dev record --seconds S [--microphone] [--system-audio] [--toggle-microphone-at T]\n",
        "brimlark-dev rename PATH NAME\n",
        "brimlark-dev screenshot --full | --area X,Y,W,H\n",
        "brimlark-dev settings\n",
        "brimlark-dev sysinfo [window-id]\n",
        "brimlark-dev transcript convert ENGINE.json --recording MOVIE\n",
        "brimlark-dev transcript edit MOVIE --row N --text TEXT\n",
        "brimlark-dev transcript transcribe MOVIE [--locale ID]\n",
        "brimlark-dev validate FILE\n",
        "brimlark-dev webcam-track --seconds S --output DIR/NAME.mp4\n",
    };
    // No command at all, an unknown command, and a known group with an unknown subcommand.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, {"no-such-command"}, {"transcript", "shred", "a.mp4"}}) {
        SCOPED_TRACE(arguments.empty() ? "(none)" : arguments.front());
        const auto result = platform::runProcess(tool, arguments, {.timeout = std::chrono::seconds(20)});
        EXPECT_EQ(result.status(), 2);
        // Usage belongs on standard error, so a caller reading standard output never takes it for
        // a result.
        EXPECT_EQ(result.standardOutput, "");
        for (const auto& line : lines) EXPECT_NE(result.standardError.find(line), std::string::npos) << line;
    }
    // A command given a word its usage has no room for is refused by name, with its own lines.
    const auto extra = platform::runProcess(tool, {"settings", "extra"}, {.timeout = std::chrono::seconds(20)});
    EXPECT_EQ(extra.status(), 2);
    // Compared whole, to show that the usage of the other groups is not printed here.
    EXPECT_EQ(extra.standardError, "brimlark-dev: unexpected argument extra\nusage: brimlark-dev settings\n");
}
