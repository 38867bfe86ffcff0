/*
 * Checks how a stored camera id is turned into a camera, and how a camera session is started,
 * retried and stopped. The session tests open fake cameras described in an environment variable
 * and hand them to WebcamSessionStarter::transition as an old session to stop, a new one to start,
 * or just one of the two. Starting and retrying happen away from the test's own flow, so each test
 * waits for a condition with processedUntil. It then lets pending retries run out before it
 * compares the log lines and the failure count.
 */
#include "app/recorder-client/CameraDevices.h"
#include "app/recorder-client/WebcamSessionStarter.h"

#include "platform/foundation/DelayedWork.h"

#include "DevicesTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

using namespace brimlark;
using platform::CameraDevice;
using platform::CameraKind;
using brimlark::testing::LogLines;
using brimlark::testing::processedUntil;

// No id, an empty id and "default" all mean the first listed camera that is neither a phone nor a
// desk view, here Camera A in third place. A phone is still returned when its id is asked for by
// name. If only phones and desk views are listed, the default finds nothing instead of taking one
// of them.
TEST(CameraDevices, ResolvesAnIdExactlyAndDefaultSkipsPhones) {
    const CameraDevice phone{"phone", "Phone", CameraKind::continuity};
    const CameraDevice desk{"desk", "Desk View", CameraKind::deskView};
    const CameraDevice a{"a", "Camera A", CameraKind::builtIn};
    const CameraDevice b{"b", "Camera B", CameraKind::external};
    const std::vector<CameraDevice> all{phone, desk, a, b};
    const std::vector<CameraDevice> phonesOnly{phone, desk};
    const struct {
        std::optional<std::string> id;
        std::vector<CameraDevice> listed;
        std::optional<CameraDevice> expected;
    } cases[] = {
        {std::nullopt, all, a}, {"", all, a}, {"default", all, a},
        {"b", all, b}, {"phone", all, phone},
        {"gone", all, std::nullopt},            // never another camera instead
        {"B", all, std::nullopt},               // ids compare exactly
        {std::nullopt, phonesOnly, std::nullopt}, {"phone", phonesOnly, phone},
        {std::nullopt, {}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CameraDevices::resolve(c.id, c.listed), c.expected) << c.id.value_or("<none>") << " of " << c.listed.size();
}

namespace {

class SessionStarter : public ::testing::Test {
protected:
    // Entries are separated by semicolons and give id, name and how many starts fail. 99 outlasts
    // all three attempts, 1 fails only the first, and "good" starts at once. This has to be set
    // before open() looks an id up.
    void SetUp() override { ::setenv(platform::kFakeCamerasVariable, "never:Never:fail=99;second:Second:fail=1;good:Good", 1); }
    // Keeps the fake cameras out of tests that run later in the same process.
    void TearDown() override { ::unsetenv(platform::kFakeCamerasVariable); }

    // The id has to be one listed in SetUp, because the resolved camera is dereferenced without a
    // check.
    static std::shared_ptr<platform::CameraSession> open(const std::string& id) {
        return platform::openCamera(*CameraDevices::resolve(id));
    }
    // Runs after every retry scheduled so far (one timer thread, deadline order; then the queue in order).
    bool retriesSettled() {
        // Atomic because the queue sets it while the test is polling it.
        std::atomic<bool> done{false};
        // Only retries already scheduled are covered. One that is scheduled while this waits has a
        // later deadline, so callers first wait for the state they expect to be final.
        DelayedWork::schedule(WebcamSessionStarter::kRetryDelay + std::chrono::milliseconds(50),
                              [this, &done] { queue->async([&done] { done = true; }); });
        return processedUntil([&] { return done.load(); });
    }

    std::shared_ptr<SerialQueue> queue = std::make_shared<SerialQueue>("test.webcam-preview");
    QObject owner;
    // A count, not a flag, so that a second report of the same failure would show.
    int failures = 0;
    std::function<void()> onFailure = [this] { ++failures; };
};

} // namespace

TEST_F(SessionStarter, RetriesTwiceThenReportsTheFailureOnce) {
    LogLines log("[webcam]");
    auto session = open("never");
    WebcamSessionStarter::transition(nullptr, session, "Never", queue, &owner, onFailure);
    ASSERT_TRUE(processedUntil([&] { return failures > 0; }));
    // Waiting once more after the first report leaves time for a surplus retry or a second report,
    // without which the count of 1 would prove little.
    ASSERT_TRUE(retriesSettled());
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(log.get(), (std::vector<std::string>{
                             "[webcam] Never: not running after startRunning (attempt 1); retrying in 0.8s",
                             "[webcam] Never: not running after startRunning (attempt 2); retrying in 0.8s",
                             "[webcam] Never: session failed to start after 3 attempts; showing placeholder"}));
}

TEST_F(SessionStarter, SessionThatRunsAtTheSecondStartSaysSo) {
    LogLines log("[webcam]");
    auto session = open("second");
    WebcamSessionStarter::transition(nullptr, session, "Second", queue, &owner, onFailure);
    ASSERT_TRUE(processedUntil([&] { return session->isRunning(); }));
    // Lets the queue finish the attempt that got the session running, so the log is complete when
    // it is compared.
    ASSERT_TRUE(retriesSettled());
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(log.get(), (std::vector<std::string>{
                             "[webcam] Second: not running after startRunning (attempt 1); retrying in 0.8s",
                             "[webcam] Second: session started on attempt 2"}));
}

// Follows one fixture through a stop during a pending retry, a stop of a running session and a new
// start. The single log line expected throughout is the first failed attempt of "never"; a session
// that starts at its first attempt logs nothing.
TEST_F(SessionStarter, StoppingStopsAndASupersededSessionIsNeverStartedAgain) {
    LogLines log("[webcam]");
    auto running = open("good");
    WebcamSessionStarter::transition(nullptr, running, "Good", queue, &owner, onFailure);
    ASSERT_TRUE(processedUntil([&] { return running->isRunning(); }));

    // A pending retry ends silently once its session is handed in to be stopped.
    auto never = open("never");
    WebcamSessionStarter::transition(nullptr, never, "Never", queue, &owner, onFailure);
    // The first log line shows that attempt 1 has failed and a retry is pending, which is the
    // moment the stop has to hit.
    ASSERT_TRUE(processedUntil([&] { return log.get().size() == 1; }));
    WebcamSessionStarter::transition(never, nullptr, "Never", queue, &owner, onFailure);
    // Stop only: the running session stops and nothing starts.
    WebcamSessionStarter::transition(running, nullptr, "Good", queue, &owner, onFailure);
    ASSERT_TRUE(retriesSettled());
    EXPECT_FALSE(running->isRunning());
    EXPECT_EQ(log.get().size(), 1u);
    EXPECT_EQ(failures, 0);

    // Handed in as a start again, a superseded session stays stopped; a new one on the same camera starts.
    WebcamSessionStarter::transition(nullptr, running, "Good", queue, &owner, onFailure);
    auto fresh = open("good");
    // Being superseded belongs to the session's id, not to the camera, so a second session on
    // "good" is unaffected by the stop of the first.
    EXPECT_FALSE(WebcamSessionStarter::isSuperseded(fresh->id()));
    WebcamSessionStarter::transition(nullptr, fresh, "Good", queue, &owner, onFailure);
    ASSERT_TRUE(processedUntil([&] { return fresh->isRunning(); }));
    // Checked only after the fresh session runs: the old one was handed to the same serial queue
    // earlier, so its turn has passed by then.
    EXPECT_FALSE(running->isRunning());
}
