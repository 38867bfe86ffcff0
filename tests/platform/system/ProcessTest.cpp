#include "platform/system/Process.h"

#include "platform/foundation/Error.h"

#include <gtest/gtest.h>

using brimlark::platform::ProcessOptions;
using brimlark::platform::runProcess;
using namespace std::chrono_literals;

TEST(Process, ReadsLargeOutputAndErrorWhileTheChildRuns) {
    // 4 MB on each stream: far more than a pipe holds.
    auto result = runProcess("sh", {"-c", "head -c 4000000 /dev/zero; head -c 4000000 /dev/zero >&2; exit 3"},
                             ProcessOptions{.timeout = 20s});
    EXPECT_EQ(result.standardOutput.size(), 4000000u);
    EXPECT_EQ(result.standardError.size(), 4000000u);
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_FALSE(result.timedOut);
}

TEST(Process, ArgumentsAreNeverInterpretedByAShell) {
    auto result = runProcess("printf", {"%s|", "a b", "$(echo x)", ";rm -rf /"});
    EXPECT_EQ(result.standardOutput, "a b|$(echo x)|;rm -rf /|");
    EXPECT_TRUE(result.succeeded());
}

TEST(Process, TimeOutTerminatesThenKillsAndReaps) {
    // The child ignores SIGTERM, so only the SIGKILL after the grace period ends it.
    auto start = std::chrono::steady_clock::now();
    auto result = runProcess("sh", {"-c", "trap '' TERM; echo ready; sleep 30 & wait; sleep 30"},
                             ProcessOptions{.timeout = 300ms, .killGrace = 300ms});
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.signal, SIGKILL);
    EXPECT_EQ(result.standardOutput, "ready\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST(Process, FeedsStandardInputAndSetsEnvironment) {
    auto result = runProcess("sh", {"-c", "cat; printf %s \"$BRIM_X\""},
                             ProcessOptions{.standardInput = std::string(200000, 'y'), .environment = {{"BRIM_X", "z"}}});
    EXPECT_EQ(result.standardOutput, std::string(200000, 'y') + "z");
}

TEST(Process, MissingExecutableThrows) {
    EXPECT_THROW(runProcess("/nonexistent/brimlark-tool", {}), brimlark::Error);
}
