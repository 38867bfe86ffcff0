/*
 * Drives runProcess with small shell scripts that would hang or lose output if the pipes, the time
 * limit or the stop request were handled in the wrong order. The call blocks until the child is
 * done, so whatever must happen meanwhile comes from the options or from a second thread. Outcomes
 * are read from the returned result; a program that cannot be started throws instead.
 */
#include "platform/system/Process.h"

#include "platform/foundation/Error.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <stop_token>
#include <thread>
#include <unistd.h>

using brimlark::platform::ProcessOptions;
using brimlark::platform::runProcess;
using namespace std::chrono_literals;

// The child fills standard output before it touches standard error, so a caller that read the
// error stream to its end first would leave it blocked on a full pipe. The time limit turns such a
// hang into a failure.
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
    // printf reuses its format for each further word, so every argument shows up separately,
    // closed by a bar.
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

TEST(Process, AStopEndsTheChildAndItsChildren) {
    // Asked once the child runs, and asked before it starts: either way the child and what it started
    // end at once, and the result is no success.
    const std::filesystem::path ready =
        std::filesystem::temp_directory_path() / ("brimlark-process-ready-" + std::to_string(::getpid()));
    for (const bool askedFirst : {false, true}) {
        std::filesystem::remove(ready);
        std::stop_source stop;
        if (askedFirst) stop.request_stop();
        // Waits for the ready file so that the stop arrives while the child is running. When the
        // stop came first the file may not appear, and the asker's own token ends the loop.
        std::jthread asker([&](std::stop_token done) {
            while (!done.stop_requested() && !std::filesystem::exists(ready)) std::this_thread::sleep_for(10ms);
            stop.request_stop();
        });
        // The word after the script becomes $0 and the path $1. The background sleep is started
        // before the file is made, so a grandchild exists by the time the asker acts.
        const auto result = runProcess("sh", {"-c", "sleep 60 & : > \"$1\"; wait", "sh", ready.string()},
                                       ProcessOptions{.stop = stop.get_token()});
        asker.request_stop();
        EXPECT_TRUE(result.stopped) << askedFirst;
        EXPECT_FALSE(result.succeeded()) << askedFirst;
        EXPECT_EQ(result.signal, SIGTERM) << askedFirst;
    }
    std::filesystem::remove(ready);
}

TEST(Process, FeedsStandardInputAndSetsEnvironment) {
    // 200000 bytes exceed a default Linux pipe, so input has to be fed while cat's output is being
    // read.
    auto result = runProcess("sh", {"-c", "cat; printf %s \"$BRIM_X\""},
                             ProcessOptions{.standardInput = std::string(200000, 'y'), .environment = {{"BRIM_X", "z"}}});
    EXPECT_EQ(result.standardOutput, std::string(200000, 'y') + "z");
}

TEST(Process, MissingExecutableThrows) {
    EXPECT_THROW(runProcess("/nonexistent/brimlark-tool", {}), brimlark::Error);
}
