// The appends of library entries that wait: tried again after a wait or when the network comes
// back until the service takes them, kept through every failure but a final refusal, stopped by a
// quit, and said once per pass.
#include "CloudTestSupport.h"

#include "app/cloud/PendingLibraryAppender.h"
#include "app/core/SettingsStore.h"
#include "app/core/StopAtQuit.h"
#include "support/LogCapture.h"
#include "support/TemporaryFolder.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace brimlark;
using namespace brimlark::testing;
using namespace std::chrono_literals;

namespace {

// Adds to the fake cloud what an appender needs. The store and the pending entries are opened on
// the same data folder, and the appender is given the store but not `pending`. It also holds plain
// pointers to the store and the queue, so it must be destroyed before the fixture's members, as
// the tests' local appenders are.
class PendingLibraryAppenderTest : public FakeCloudTest {
protected:
    std::unique_ptr<PendingLibraryAppender> makeAppender(PendingLibraryAppender::Retry retry = {}) {
        return std::make_unique<PendingLibraryAppender>(PendingLibraryAppender::Services{
            .settings = &store,
            .session = [this] { return std::optional<CloudAuthSession>(session); },
            .endpoint = [this] { return endpoint; },
            .retry = retry,
            .queue = &queue});
    }
    // Leaves an entry waiting as if its upload had gone through but its library append had not;
    // nothing is sent to the service.
    void keep(const std::string& shareId) {
        Capture capture;
        capture.fileName = shareId + ".png";
        pending.add(endpoint, libraryItem(capture, {.shareId = shareId, .shareUrl = "https://cloud.test/v/" + shareId},
                                          session, std::chrono::system_clock::now()));
    }
    // Asks the service itself, which adds to its recorded requests, so count requests before
    // calling this.
    std::vector<std::string> library() const {
        std::vector<std::string> ids;
        for (const auto& item : client.readCloudLibrary(endpoint, session, store.settings().dashboardKey))
            ids.push_back(item.value("shareId", ""));
        return ids;
    }
    std::size_t requestsTo(const std::string& path) const {
        const auto requests = service.requests();
        return std::count_if(requests.begin(), requests.end(), [&](const auto& r) { return r.path == path; });
    }
    // The tests wait on this count to learn that a pass has ended with an outcome.
    static std::size_t saidLines() { return LogCapture::startingWith("Brimlark: ").size(); }

    TemporaryFolder folder{"pending-appender"};
    SettingsStore store{folder / "data", UserFolders::current()};
    PendingLibraryAppends pending{folder / "data"};
    CloudLibraryQueue queue{httpSession};
    LogCapture log;
};

const fakecloud::ScriptedReply kBusy{.status = 503, .body = R"({"ok":false,"error":"The service is busy."})"};

} // namespace

TEST_F(PendingLibraryAppenderTest, TriesAgainAfterAWaitUntilTheServiceTakesThemAndSaysEachOutcomeOnce) {
    auto appender = makeAppender({.first = 1ms, .longest = 4ms});
    keep("share-a");
    keep("share-b");
    fakecloud::ScriptedReply busyTwice = kBusy;
    busyTwice.times = 2;
    service.script("POST", "/v1/library/read", busyTwice);

    appender->appendAtStart();
    ASSERT_TRUE(serveEventsUntil([&] { return pending.all().empty(); }));
    // Two reads answered 503 and a third that succeeds; both entries then go in a single write.
    EXPECT_EQ(requestsTo("/v1/library/read"), 3u);
    EXPECT_EQ(requestsTo("/v1/library/write"), 1u);
    // The entry kept last comes first in the library.
    EXPECT_EQ(library(), (std::vector<std::string>{"share-b", "share-a"}));
    // Two passes failed for the same reason, but the delay is reported once, followed by the
    // success.
    EXPECT_EQ(LogCapture::startingWith("Brimlark: "),
              (std::vector<std::string>{
                  "Brimlark: 2 uploads are not in your cloud library yet (The service is busy.); Brimlark tries again "
                  "later. Their links work meanwhile.",
                  "Brimlark: added 2 uploads to your cloud library; they had waited since their upload."}));
}

TEST_F(PendingLibraryAppenderTest, WhenTheNetworkComesBackWhatWaitsGoesAtOnce) {
    auto appender = makeAppender();  // the wait alone would take 30 s
    // Nothing waits: no request.
    appender->networkCameBack();
    keep("share-a");
    // An entry waits now, but appendAtStart has not run yet, so the network's return must still
    // send nothing.
    appender->networkCameBack();
    QCoreApplication::processEvents();
    EXPECT_TRUE(service.requests().empty());

    fakecloud::ScriptedReply busyOnce = kBusy;
    busyOnce.times = 1;
    service.script("POST", "/v1/library/read", busyOnce);
    appender->appendAtStart();
    ASSERT_TRUE(serveEventsUntil([&] { return saidLines() == 1; }));
    EXPECT_EQ(pending.all().size(), 1u);
    // The failed pass has left a long wait behind it; the entry arriving within the test's
    // patience shows that this call cut the wait short.
    appender->networkCameBack();
    ASSERT_TRUE(serveEventsUntil([&] { return pending.all().empty(); }));
    EXPECT_EQ(library(), (std::vector<std::string>{"share-a"}));
}

TEST_F(PendingLibraryAppenderTest, OnlyAFinalRefusalLetsAnEntryGo) {
    // The flag says whether the entry must still be waiting afterwards. A 4xx status is not final
    // in itself: 400, 401, 408 and 429 keep the entry, while 403, 404 and 410 drop it.
    const std::pair<int, bool> statuses[] = {{400, true}, {401, true}, {408, true}, {429, true}, {500, true},
                                             {502, true}, {503, true}, {403, false}, {404, false}, {410, false}};
    for (const auto& [status, kept] : statuses) {
        SCOPED_TRACE(status);
        const std::string shareId = "share-" + std::to_string(status);
        keep(shareId);
        service.script("POST", "/v1/library/write", {.status = status, .body = R"({"ok":false,"error":"No."})"});
        auto appender = makeAppender();
        // The log keeps the lines of earlier rounds, so the wait is for one line more than before.
        const std::size_t before = saidLines();
        appender->appendAtStart();
        ASSERT_TRUE(serveEventsUntil([&] { return saidLines() == before + 1; }));
        const std::string said = LogCapture::startingWith("Brimlark: ").back();
        EXPECT_EQ(said, kept ? "Brimlark: \"" + shareId + ".png\" is not in your cloud library yet (No.); Brimlark "
                               "tries again later. Its link works meanwhile."
                             : "Brimlark: \"" + shareId + ".png\" could not be added to your cloud library (No.). "
                               "Its link still works.");
        EXPECT_EQ(pending.all().size(), kept ? 1u : 0u);
        // A kept entry would join the next round's pass, which would then report two uploads
        // instead of naming one file.
        pending.remove(shareId);
    }
}

TEST_F(PendingLibraryAppenderTest, AQuitStopsAPassAndItsEntriesStayForTheNextStart) {
    auto appender = makeAppender({.first = 1ms, .longest = 1ms});
    keep("share-a");
    // The stalled reply holds the pass open, so the quit arrives while a request is under way.
    service.script("POST", "/v1/library/read", {.kind = fakecloud::ScriptedReply::Kind::stalled});
    appender->appendAtStart();
    ASSERT_TRUE(serveEventsUntil([&] { return requestsTo("/v1/library/read") == 1; }));
    ASSERT_EQ(StopAtQuit::shared().running(StopAtQuit::Kind::atOnce), 1u);

    StopAtQuit::shared().stop(StopAtQuit::Kind::atOnce);
    ASSERT_TRUE(serveEventsUntil([&] { return StopAtQuit::shared().running(StopAtQuit::Kind::atOnce) == 0; }));
    // With a retry wait of 1 ms, a wrongly scheduled try would now meet a working service and show
    // up in the request count or as a missing entry.
    service.clearScripts();
    // No word, and no later try in this run: the next start appends it.
    QCoreApplication::processEvents();
    EXPECT_EQ(saidLines(), 0u);
    EXPECT_EQ(requestsTo("/v1/library/read"), 1u);
    EXPECT_EQ(pending.all().size(), 1u);
}
