// A later start meets a copy that has begun to quit: the copy shows nothing and says it is
// quitting, and the later start waits for its lock and then runs, or says the copy is still quitting.
#include "app/shell/BrimlarkApp.h"
#include "app/shell/SecondStart.h"

#include "NoHotKeys.h"
#include "support/ScriptedPrompts.h"
#include "support/TemporaryFolder.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace brimlark;
using namespace brimlark::testing;
using namespace std::chrono_literals;

namespace {

// Runs claimOrHandOver on a thread of its own while this thread serves the running copy's socket.
class LaterStart {
public:
    LaterStart(const std::filesystem::path& data, HandOverPatience patience)
        : thread_([this, data, patience] {
              outcome_ = claimOrHandOver(data, LaunchSwitch{}, patience);
              done_ = true;
          }) {}
    ~LaterStart() { thread_.join(); }
    // Serves events until `condition` holds; false after a minute (a hang).
    static bool serveUntil(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }
    bool done() const { return done_; }
    SecondStartOutcome& outcome() { return outcome_; }

private:
    SecondStartOutcome outcome_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

} // namespace

TEST(SecondStartQuitting, ALaterStartWaitsForAQuittingCopyAndThenRuns) {
    TemporaryFolder home{"second-start-quitting"};
    const auto data = home / "data";
    std::atomic<int> asked{0};
    auto running = std::make_unique<SecondStartListener>(
        platform::SingleInstance::claim(platform::SingleInstance::pathsFor(data)), [&asked](const std::string&) {
            ++asked;
            return std::string(kQuittingReply);
        });

    LaterStart later(data, {.unanswered = 1500ms, .quitting = 60s});
    ASSERT_TRUE(LaterStart::serveUntil([&] { return asked >= 3 || later.done(); }));
    EXPECT_FALSE(later.done()) << later.outcome().line;
    running.reset();  // the old copy ends, and its lock with it
    ASSERT_TRUE(LaterStart::serveUntil([&] { return later.done(); }));
    EXPECT_FALSE(later.outcome().exitStatus) << later.outcome().line;
    ASSERT_TRUE(later.outcome().instance);
    EXPECT_FALSE(later.outcome().instance->isRunningElsewhere());
}

TEST(SecondStartQuitting, ACopyThatNeverEndsIsSaidToBeStillQuitting) {
    TemporaryFolder home{"second-start-quitting"};
    const auto data = home / "data";
    SecondStartListener running(platform::SingleInstance::claim(platform::SingleInstance::pathsFor(data)),
                                [](const std::string&) { return std::string(kQuittingReply); });
    LaterStart later(data, {.unanswered = 200ms, .quitting = 1s});
    ASSERT_TRUE(LaterStart::serveUntil([&] { return later.done(); }));
    EXPECT_EQ(later.outcome().exitStatus, 1);
    EXPECT_EQ(later.outcome().line, "Brimlark is still quitting. Start it again in a moment, once it has ended.\n");
}

TEST(SecondStartQuitting, TheApplicationAnswersQuittingOnceItsQuitHasBegun) {
    TemporaryFolder home{"second-start-quitting"};
    ScriptedPrompts prompts;
    BrimlarkApp app({.dataFolder = home / "data", .hotKeys = std::make_shared<NoHotKeys>(), .alerts = &prompts});
    app.launch({"brimlark-test"});
    EXPECT_EQ(app.answerSecondStart(kShowRequest), kShownReply);
    app.requestQuit();
    EXPECT_EQ(app.answerSecondStart(kShowRequest), kQuittingReply);
    EXPECT_EQ(app.answerSecondStart(kShowSettingsRequest), kQuittingReply);
}
