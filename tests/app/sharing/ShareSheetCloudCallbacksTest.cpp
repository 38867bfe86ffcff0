// The demo's share-sheet callbacks against the fake cloud service, with the real client and the
// real sheet: what the service says reaches the panes, and the post reaches the service.

#include "app/cloud/CloudTestSupport.h"
#include "app/core/WorkerPool.h"
#include "app/sharing/ShareRecordingSheet.h"
#include "tools/sharing-demo/ShareSheetCloudCallbacks.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace brimlark;

namespace {

// FakeCloudTest brings the service, its endpoint and the session; this class adds the sheet and
// the lines that the callbacks log.
class ShareSheetCloudTest : public brimlark::testing::FakeCloudTest {
protected:
    // Integrations have to be connected on the service before this call, because it waits for the
    // first status answer. When it returns, an initial destination has been dealt with and its
    // pane can be checked.
    ShareRecordingSheet& open(std::optional<ShareDestination> initial = std::nullopt) {
        Capture capture;
        capture.shareUrl = endpoint + "/v/abc123";
        const sharingdemo::ShareSheetCloud cloud{endpoint, session, capture.shareUrl, "Demo"};
        sheet = std::make_unique<ShareRecordingSheet>(nullptr, capture, initial, std::vector<ShareAttachment>{},
                                                      sharingdemo::cloudShareCallbacks(cloud, [this](const std::string& line) {
                                                          log.push_back(line);
                                                      }));
        // The wait runs the event loop for at most ten seconds. A timeout is recorded and the test
        // goes on, because ASSERT_TRUE needs a function that returns void.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !sheet->model().isLoadingStatus(); }, 10'000));
        return *sheet;
    }

    // Requests still on a worker log into this fixture: they finish before it goes.
    void TearDown() override {
        // The sheet goes first, then the workers finish, and last the events they may have posted
        // run while the fixture still exists.
        sheet.reset();
        WorkerPool::shared().waitForDone();
        QCoreApplication::processEvents();
    }

    std::vector<std::string> log;
    std::unique_ptr<ShareRecordingSheet> sheet;
};

} // namespace

TEST_F(ShareSheetCloudTest, AConnectedSlackListsItsChannelsAndTakesThePost) {
    service.connectIntegration("slack");
    open();
    sheet->model().openDestination(ShareDestination::slack);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->model().isLoadingChannels(); }, 10'000));
    const auto& rows = sheet->channelList()->rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, "general");
    EXPECT_FALSE(rows[0].isPrivate);
    EXPECT_EQ(rows[1].name, "bugs");
    EXPECT_TRUE(rows[1].isPrivate);

    // Row 0 is "general", which the posted target must name as C001.
    sheet->model().selectChannel(0);
    sheet->model().setSlackMessage("Have a look");
    sheet->model().shareToSlack();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->model().pane().kind == SharePaneKind::confirmation; }, 10'000));
    // This must be read before anything else is sent, or the last request would no longer be the
    // post.
    const auto post = lastRequest();
    EXPECT_EQ(post.path, "/v1/integrations/share");
    const auto body = json::Json::parse(post.body);
    EXPECT_EQ(body["provider"], "slack");
    EXPECT_EQ(body["message"], "Have a look");
    EXPECT_EQ(body["target"]["teamId"], "T-slack");
    EXPECT_EQ(body["target"]["channelId"], "C001");
    ASSERT_TRUE(sheet->model().slackExternalUrl());
    EXPECT_TRUE(sheet->model().slackExternalUrl()->toString().startsWith(QString::fromStdString(endpoint)));
}

TEST_F(ShareSheetCloudTest, WithoutSlackTheSheetShowsItsConnectPane) {
    // With Jira connected the status answer is not empty, so the last check can tell that it
    // arrived and that only Slack is missing.
    service.connectIntegration("jira");
    open(ShareDestination::slack);
    EXPECT_EQ(sheet->model().pane(), SharePane::connect(ShareDestination::slack));
    EXPECT_TRUE(sheet->model().isConnected(ShareDestination::jira));
    // Nothing was started in the browser on the way.
    for (const auto& request : service.requests()) EXPECT_NE(request.path, "/v1/integrations/oauth/start");
}
