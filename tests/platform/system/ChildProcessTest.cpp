/*
 * Runs real programs through ChildProcess and checks how their ends are reported. The termination
 * handler fulfils a promise and the test blocks on its future, so no sleep has to guess when the
 * child has gone. Handle, handler and waitForExit() must agree on one ExitStatus.
 */
#include "platform/system/ChildProcess.h"

#include "platform/foundation/Error.h"

#include <gtest/gtest.h>

#include <csignal>
#include <future>

using namespace brimlark::platform;

TEST(ChildProcess, ReportsHowTheChildEndedOnceAndSignalsOnlyWhileItIsUnreaped) {
    ChildProcess sleeper("/bin/sleep", {"30"});
    std::promise<ExitStatus> ended;
    sleeper.setTerminationHandler([&](const ExitStatus& status) { ended.set_value(status); });
    EXPECT_FALSE(sleeper.sendSignal(SIGTERM));  // not launched
    sleeper.launch();
    EXPECT_GT(sleeper.processIdentifier(), 0);
    EXPECT_TRUE(sleeper.isRunning());
    EXPECT_TRUE(sleeper.sendSignal(SIGINT));
    // A promise takes one value, and a second set_value would throw, so a repeated report could
    // not pass as the first.
    const ExitStatus status = ended.get_future().get();
    EXPECT_EQ(status.signal, SIGINT);
    // SIGINT is 2, so this is 130, the status a shell would give.
    EXPECT_EQ(status.status(), 128 + SIGINT);
    EXPECT_EQ(sleeper.waitForExit(), status);
    EXPECT_FALSE(sleeper.isRunning());
    EXPECT_FALSE(sleeper.sendSignal(SIGKILL));  // reaped: its id may belong to someone else now

    ChildProcess failing("/bin/sh", {"-c", "exit 7"});
    failing.launch();
    EXPECT_EQ(failing.waitForExit().exitCode, 7);
    EXPECT_THROW(failing.launch(), brimlark::Error);

    ChildProcess missing("/nonexistent/brimlark-recorder", {});
    EXPECT_THROW(missing.launch(), brimlark::Error);
}

TEST(ChildProcess, AChildOutlivingItsHandleIsStillReapedAndReported) {
    // Declared outside the block because the handler may use it after the handle is destroyed.
    std::promise<ExitStatus> ended;
    {
        ChildProcess child("/bin/sh", {"-c", "read line"});  // ends when its input closes
        auto input = Pipe::create();
        child.setStandardInput(std::move(input.readEnd));
        child.setTerminationHandler([&](const ExitStatus& status) { ended.set_value(status); });
        child.launch();
        input.writeEnd.reset();
    }
    EXPECT_EQ(ended.get_future().get().exitCode, 1);
}
