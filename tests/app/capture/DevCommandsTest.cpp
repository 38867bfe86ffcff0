// The developer commands "hotkeys" (until interrupted) and "meter" as a user runs them.

#include "platform/system/ChildProcess.h"
#include "platform/system/Pipe.h"
#include "platform/system/Process.h"
#include "support/FakeInput.h"
#include "support/TemporaryFolder.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace brimlark;
using brimlark::testing::FakeInput;
using brimlark::testing::TemporaryFolder;
using brimlark::testing::waitFor;

namespace {

std::string devTool() { return std::getenv("BRIMLARK_DEV"); }

// A file that cannot be opened reads as empty text, so a wait can poll it from the start.
std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

platform::FileDescriptor createFile(const std::filesystem::path& file) {
    return platform::FileDescriptor(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
}

} // namespace

TEST(DevCommands, HotkeysPrintsEachShortcutsNameAsItFires) {
    TemporaryFolder folder;
    platform::ChildProcess tool(devTool(), {"hotkeys"});
    tool.setStandardOutput(createFile(folder / "out"));
    tool.setStandardError(createFile(folder / "err"));
    tool.launch();
    // What it listens for shows at once, before any key.
    ASSERT_TRUE(waitFor([&] { return contents(folder / "out").find("Ctrl+C ends.\n") != std::string::npos; }))
        << contents(folder / "out") << contents(folder / "err");
    // Kept as the exact beginning of the later output: the wait below wants this text plus one
    // "stopRecording" line, so a shortcut that fires twice or a second name printed would fail it.
    const std::string listening = contents(folder / "out");
    EXPECT_NE(listening.find("listening: screenshot = CommandOrControl+Shift+7 (Ctrl+Shift+7)\n"), std::string::npos)
        << listening;

    FakeInput input;
    constexpr unsigned kControl = 37, kShift = 50, kKeycode8 = 17;  // the X server's default keymap
    // The modifiers go down before the 8, because the shortcut fires only if they are already
    // held. All three are released afterwards, in reverse, so that no key stays pressed on the
    // display.
    for (unsigned key : {kControl, kShift, kKeycode8}) input.key(key, true);
    for (unsigned key : {kKeycode8, kShift, kControl}) input.key(key, false);
    EXPECT_TRUE(waitFor([&] { return contents(folder / "out") == listening + "stopRecording\n"; }))
        << contents(folder / "out");
    // The command has no end of its own; the interrupt is what lets the wait below return.
    tool.sendSignal(SIGINT);
    tool.waitForExit();
}

TEST(DevCommands, MeterPrintsTheMicrophonesLevelReports) {
    // Long enough for the test server's sine source, which hands its samples over about every two seconds.
    const auto result = platform::runProcess(devTool(), {"meter", "--seconds", "6"});
    EXPECT_TRUE(result.succeeded()) << result.standardError;
    // Searching backwards from position 0 can match only at the start, so the first thing printed
    // must be a report. The closing count goes to standard error, apart from the reports.
    EXPECT_EQ(result.standardOutput.rfind("level ", 0), 0u) << result.standardOutput;
    EXPECT_NE(result.standardError.find(" level reports"), std::string::npos);
}
