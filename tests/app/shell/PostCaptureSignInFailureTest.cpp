// One failure, one alert: an action that needs a sign-in, taken signed out while the service cannot
// be reached, shows the sign-in's own alert only, and its text says what to do next.

#include "PostCaptureWorkflowFixture.h"

#include "app/cloud/CloudAccount.h"

#include <gtest/gtest.h>

using namespace brimlark;
using namespace brimlark::testing;

namespace {

using Strings = std::vector<std::string>;

// Port 9 of this machine refuses the connection, as a service out of reach does.
const std::string kOffline = "Could not connect to the server. Check your internet connection and try again.";

class SignInFailure : public PostCaptureWorkflowFixture {};

} // namespace

TEST_F(SignInFailure, AnActionThatNeedsTheSignInShowsOnlyTheSignInsAlert) {
    const Capture take = addRecording("take.mp4");
    manager->updateUploadStatus(take.path, "uploaded", "https://cloud.example/v/abc123", "",
                                "0123456789abcdef0123456789abcdef01234567");
    PostCaptureWorkflow& workflow = makeWorkflow();
    workflow.openReviewWindow(*workflow.latestCopy(take.path), std::nullopt);
    const auto fresh = addRecording("fresh.mp4");

    const struct {
        const char* action;
        std::function<void()> act;
    } rows[] = {
        {"Send to Slack", [&] { workflow.runOrConnectIntegration("slack", take, std::nullopt); }},
        {"copy link of a capture without one", [&] {
             workflow.openReviewWindow(fresh, std::nullopt);
             reviews.last().onCopyLink();
         }},
        {"card upload", [&] { workflow.uploadRecentCapture(fresh.path); }},
        {"visibility", [&] {
             workflow.openReviewWindow(*workflow.latestCopy(take.path), std::nullopt);
             reviews.last().onVisibilityChanged("public");
         }},
        {"re-share", [&] {
             workflow.openReviewWindow(*workflow.latestCopy(take.path), std::nullopt);
             reviews.last().onUpdateSharedVersion();
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.action);
        prompts.alerts.clear();
        row.act();
        ASSERT_TRUE(waitUntil([&] { return !prompts.alerts.empty() && !account->currentSignInTask(); }));
        // Whatever else might still come would have come by now: its completions are already posted.
        waitUntil([] { return false; }, std::chrono::seconds(1));
        EXPECT_EQ(alertLines(), (Strings{"Sign In Failed: " + kOffline}));
    }
    // The card still records why its upload failed.
    EXPECT_EQ(workflow.latestCopy(fresh.path)->uploadError, kOffline);
}

// Signed in and offline: the action's own alert, once, with the same next step.
TEST_F(SignInFailure, AnActionThatFailsOfflineSaysToCheckTheConnection) {
    const Capture take = addRecording("take.mp4");
    signedIn();
    PostCaptureWorkflow& workflow = makeWorkflow();
    workflow.openReviewWindow(take, std::nullopt);
    reviews.last().onCopyLink();
    ASSERT_TRUE(waitUntil([&] { return !prompts.alerts.empty(); }));
    waitUntil([] { return false; }, std::chrono::seconds(1));
    EXPECT_EQ(alertLines(), (Strings{"Upload Unavailable: " + kOffline}));
}
