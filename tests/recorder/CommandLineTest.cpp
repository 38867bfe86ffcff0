// The helper as a program: exit statuses and the exact lines it prints.
#include "platform/system/Process.h"

#include <gtest/gtest.h>

#include <cstdlib>

using brimlark::platform::runProcess;

namespace {
// Lets the environment name the built helper; without it the bare name is left for runProcess to
// look up, as it does for "sh".
std::string recorderPath() {
    const char* path = std::getenv("BRIMLARK_RECORDER");
    return path ? path : "brimlark-recorder";
}
} // namespace

TEST(RecorderCommandLine, FailuresPrintOneLineAndExitOne) {
    struct Case {
        std::vector<std::string> args;
        std::string standardError;
    };
    // Running without words and misspelling a command fail alike, and capitals count as a
    // misspelling. The last row has its output path, so parsing gets as far as the region, whose
    // height of 5 is too small.
    const Case cases[] = {
        {{}, "Invalid command. (main.RecorderError 1)\n"},
        {{"--CAPABILITIES"}, "Invalid command. (main.RecorderError 1)\n"},
        {{"List-Sources"}, "Invalid command. (main.RecorderError 1)\n"},
        {{"record", "--width", "10", "--height", "10"}, "Missing --output. (main.RecorderError 0)\n"},
        {{"record", "--output", "/tmp/x.mp4", "--width", "100", "--height", "5"},
         "Invalid region. (main.RecorderError 1)\n"},
    };
    for (const auto& c : cases) {
        // Failures go to standard error alone; standard output must stay empty.
        auto result = runProcess(recorderPath(), c.args);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.standardError, c.standardError);
        EXPECT_EQ(result.standardOutput, "");
    }
}
