// The workflow against the in-process fake service with the real client and the session in the
// test keyring: AI reports, share links, share settings, visibility and tags, what reaches the
// service and what comes back into the capture and the alerts.

#include "PostCaptureWorkflowFixture.h"

#include "app/cloud/CloudAccount.h"
#include "app/review/ReviewAIActions.h"
#include "platform/foundation/Json.h"
#include "tools/fake-cloud/FakeCloudService.h"

#include <gtest/gtest.h>

using namespace brimlark;
using namespace brimlark::testing;

namespace {

using Strings = std::vector<std::string>;
const std::string kHexId = "0123456789abcdef0123456789abcdef01234567";

class PostCaptureCloud : public PostCaptureWorkflowFixture {
protected:
    PostCaptureCloud() { inKeyring = true; }
    void SetUp() override {
        PostCaptureWorkflowFixture::SetUp();
        service.start();
        endpoint = service.baseURL();
    }
    void TearDown() override { signedOut(); }

    // The requests the service heard from the `from`th on, as "METHOD path".
    Strings requests(std::size_t from = 0) const {
        Strings lines;
        const auto heard = service.requests();
        for (std::size_t i = from; i < heard.size(); ++i) lines.push_back(heard[i].method + " " + heard[i].path);
        return lines;
    }
    Strings alertLines() const {
        Strings lines;
        for (const AlertRequest& alert : prompts.alerts)
            lines.push_back(alert.message.toStdString() + ": " + alert.informativeText.toStdString());
        return lines;
    }

    fakecloud::FakeCloudService service;
};

TEST_F(PostCaptureCloud, AIReportsSendTheFieldsOfTheirKind) {
    Capture take = addRecording("Sprint demo.mp4");
    SystemInfo info;
    info.appVersion = "1.2";
    info.locale = "en_GB";
    Capture withInfo = take;
    withInfo.systemInfo = info;
    PostCaptureWorkflow& workflow = makeWorkflow();
    signedIn();

    struct Row {
        const char* name;
        Capture capture;
        ReviewReportKind kind;
        json::Json body;  // the request's fields besides the transcript
        ReviewReportState::Case state;
    };
    const Row rows[] = {
        {"text", take, ReviewReportKind::text("summary", "SUMMARY", "Summary"),
         {{"templateId", "summary"}, {"title", "Sprint demo"}}, ReviewReportState::Case::markdown},
        {"custom", take, ReviewReportKind::custom("List the risks"),
         {{"templateId", ""}, {"title", "Sprint demo"}, {"customInstruction", "List the risks"}},
         ReviewReportState::Case::markdown},
        {"bug report without system information", take, ReviewReportKind::bugReport(),
         {{"templateId", "bug-report"}, {"title", "Sprint demo"}}, ReviewReportState::Case::loaded},
        {"bug report", withInfo, ReviewReportKind::bugReport(),
         {{"templateId", "bug-report"}, {"title", "Sprint demo"}, {"technicalDetails", info.uploadDictionary()}},
         ReviewReportState::Case::loaded},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::size_t before = service.requests().size();
        std::optional<ReviewReportState> state;
        workflow.generateReport(row.capture, row.kind, "[0:01] hello", [&](const ReviewReportState& s) { state = s; });
        ASSERT_TRUE(waitUntil([&] { return state.has_value(); }));
        EXPECT_EQ(state->which, row.state) << state->text;
        ASSERT_EQ(requests(before), (Strings{"POST /v1/ai/action"}));
        json::Json body = json::parseDocument(service.requests()[before].body);
        EXPECT_EQ(body["transcript"], "[0:01] hello");
        body.erase("transcript");
        EXPECT_EQ(body, row.body);
    }
}

TEST_F(PostCaptureCloud, AKnownLinkIsCopiedOrOpensItsSettingsWithoutARequest) {
    Capture take = addRecording("take.mp4");
    manager->updateUploadStatus(take.path, "uploaded", endpoint + "/v/abc123", "");
    take.shareUrl = endpoint + "/v/abc123";
    PostCaptureWorkflow& workflow = makeWorkflow();
    workflow.openReviewWindow(take, std::nullopt);
    signedIn();

    reviews.last().onCopyLink();
    reviews.last().onShareSettings();

    EXPECT_EQ(clipboard.text.toStdString(), endpoint + "/v/abc123");
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(opener.opened[0].toString().toStdString(),
              endpoint + "/dashboard#session=tok&tab=media:abc123:settings");
    EXPECT_TRUE(requests().empty());
    EXPECT_TRUE(prompts.alerts.empty());
}

TEST_F(PostCaptureCloud, ShareSettingsSignedOutWithoutALinkAsksToSignInAndUploadsNothing) {
    const Capture take = addRecording("take.mp4");
    PostCaptureWorkflow& workflow = makeWorkflow();
    workflow.openReviewWindow(take, std::nullopt);

    reviews.last().onShareSettings();

    EXPECT_EQ(alertLines(), (Strings{"Sign in to continue: Sign in to Brimlark, then choose CTA & end screen again to "
                                     "set up your share page."}));
    ASSERT_TRUE(waitUntil([&] { return !opener.opened.empty(); }));  // the browser sign-in's page
    EXPECT_EQ(requests(), (Strings{"POST /v1/auth/device/start"}));
    EXPECT_EQ(manager->recentCaptures()[0].uploadStatus, "idle");
    EXPECT_TRUE(reviews.windows.at(take.path)->calls.empty());
}

TEST(PostCaptureShareSettings, TheDashboardTabNamesTheShareByIdOrShortCode) {
    const std::pair<std::string, std::optional<std::string>> rows[] = {
        {"https://cloud.brimlark.app/key/" + kHexId, "media:" + kHexId + ":settings"},
        {"https://cloud.brimlark.app/key/0123456789ABCDEF0123456789ABCDEF01234567#key=s",
         "media:" + kHexId + ":settings"},
        {"https://cloud.brimlark.app/v/abc123", "media:abc123:settings"},
        {"https://cloud.brimlark.app/share/abc123", std::nullopt},
        {"https://cloud.brimlark.app/v/..", std::nullopt},
        {"https://cloud.brimlark.app/v/.", std::nullopt},
        {"", std::nullopt},
        {"http://[broken/v/abc", std::nullopt},
    };
    for (const auto& [link, tab] : rows) EXPECT_EQ(shareSettingsTab(link), tab) << link;
}

} // namespace
