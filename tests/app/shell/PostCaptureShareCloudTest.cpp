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
// Forty lower-case hex digits, the form of id that the /key/ and /acct/ links below carry. A link
// with the same digits in upper case must also come out as this text.
const std::string kHexId = "0123456789abcdef0123456789abcdef01234567";

// Joins the workflow fixture to a running fake service. The endpoint has to be set before a test
// calls makeWorkflow, and tests that need a session call signedIn themselves, so the signed-out
// cases can use the same base.
class PostCaptureCloud : public PostCaptureWorkflowFixture {
protected:
    // Set in the constructor because the base SetUp runs after it and must already find the flag.
    PostCaptureCloud() { inKeyring = true; }
    void SetUp() override {
        PostCaptureWorkflowFixture::SetUp();
        service.start();
        endpoint = service.baseURL();
    }
    // The session lives in the test keyring and not in this object, so it is removed here lest the
    // next test start signed in.
    void TearDown() override { signedOut(); }

    // The requests the service heard from the `from`th on, as "METHOD path".
    Strings requests(std::size_t from = 0) const {
        Strings lines;
        // Copied once, so the loop's bound and its items belong to the same list even if another
        // request arrives meanwhile.
        const auto heard = service.requests();
        // With three requests heard, from = 2 gives one line and from = 3 gives none.
        for (std::size_t i = from; i < heard.size(); ++i) lines.push_back(heard[i].method + " " + heard[i].path);
        return lines;
    }

    fakecloud::FakeCloudService service;
};

TEST_F(PostCaptureCloud, AIReportsSendTheFieldsOfTheirKind) {
    Capture take = addRecording("Sprint demo.mp4");
    SystemInfo info;
    info.appVersion = "1.2";
    info.locale = "en_GB";
    // A copy, so the two bug report rows differ in the system information alone.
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
    // The title is the file name without its extension: "Sprint demo.mp4" is sent as "Sprint
    // demo". A custom report has an empty templateId and carries its text in customInstruction.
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
        // The service keeps the requests of earlier rows, so each row counts from here.
        const std::size_t before = service.requests().size();
        // Empty until the callback has run, which is how the wait tells no answer yet from a
        // report that failed.
        std::optional<ReviewReportState> state;
        workflow.generateReport(row.capture, row.kind, "[0:01] hello", [&](const ReviewReportState& s) { state = s; });
        ASSERT_TRUE(waitUntil([&] { return state.has_value(); }));
        EXPECT_EQ(state->which, row.state) << state->text;
        // Exactly one request must have been heard, which also keeps the index before in range
        // below.
        ASSERT_EQ(requests(before), (Strings{"POST /v1/ai/action"}));
        json::Json body = json::parseDocument(service.requests()[before].body);
        EXPECT_EQ(body["transcript"], "[0:01] hello");
        // The transcript is the same in each row, so it is checked once and taken out. The
        // remaining body must then match exactly: a technicalDetails field in the row without
        // system information would fail.
        body.erase("transcript");
        EXPECT_EQ(body, row.body);
    }
}

TEST_F(PostCaptureCloud, AKnownLinkIsCopiedOrOpensItsSettingsWithoutARequest) {
    Capture take = addRecording("take.mp4");
    // The link goes both into the manager's record and into the copy handed to the window, so the
    // two agree.
    manager->updateUploadStatus(take.path, "uploaded", endpoint + "/v/abc123", "");
    take.shareUrl = endpoint + "/v/abc123";
    PostCaptureWorkflow& workflow = makeWorkflow();
    workflow.openReviewWindow(take, std::nullopt);
    signedIn();

    reviews.last().onCopyLink();
    reviews.last().onShareSettings();

    // Checked without a wait, since both actions finish inside their calls when the link is known.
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

    // The alert is there when the call returns, while the sign-in page opens only after the
    // service has answered, hence the wait that follows.
    EXPECT_EQ(alertLines(), (Strings{"Sign in to continue: Sign in to Brimlark, then choose CTA & end screen again to "
                                     "set up your share page."}));
    ASSERT_TRUE(waitUntil([&] { return !opener.opened.empty(); }));  // the browser sign-in's page
    // The device sign-in is the only request, so no upload was started on the way.
    EXPECT_EQ(requests(), (Strings{"POST /v1/auth/device/start"}));
    EXPECT_EQ(manager->recentCaptures()[0].uploadStatus, "idle");
    // The window was never marked busy, so there is nothing to release if the user leaves the
    // sign-in undone.
    EXPECT_TRUE(reviews.windows.at(take.path)->calls.empty());
}

// A capture shared through copy link: its window's calls, the link copied, the share made.
class SharedCapture : public PostCaptureCloud {
protected:
    // The window can be looked up only after openReviewWindow has created it, since at() throws
    // for an unknown path. The sign-in comes last, but before any action is taken.
    void SetUp() override {
        PostCaptureCloud::SetUp();
        take = addRecording("take.mp4");
        // Changes this local copy only, which is the one the window is opened with; the visibility
        // test finds the team again in its request.
        take.teamId = "team-7";
        makeWorkflow();
        workflow->openReviewWindow(take, std::nullopt);
        window = reviews.windows.at(take.path);
        signedIn();
    }
    // Copies the link, uploading first; the link.
    std::string share() {
        reviews.last().onCopyLink();
        // An alert ends the wait too, so a failed upload returns an empty link at once and does
        // not run into the time limit. This is an EXPECT because ASSERT cannot be used in a
        // function that returns a value. A second call in one test would end on the link already
        // in the clipboard.
        EXPECT_TRUE(waitUntil([&] { return !clipboard.text.isEmpty() || !prompts.alerts.empty(); }));
        return clipboard.text.toStdString();
    }
    // Looks the capture up anew on each call, because the member take keeps the values it had in
    // SetUp.
    Capture latest() const { return *workflow->latestCopy(take.path); }
    // Bodies come in the order the service heard them. rfind with position 0 matches only at the
    // start, so pathStart works as a prefix.
    std::vector<json::Json> bodiesOf(const std::string& method, const std::string& pathStart) const {
        std::vector<json::Json> bodies;
        for (const auto& request : service.requests())
            if (request.method == method && request.path.rfind(pathStart, 0) == 0)
                bodies.push_back(json::parseDocument(request.body));
        return bodies;
    }

    Capture take;
    std::shared_ptr<FakeReviewWindow> window;
};

TEST_F(SharedCapture, CopyLinkUploadsThenCopiesAndConfirmsAndLaterCopiesWithoutARequest) {
    const std::string link = share();
    ASSERT_EQ(link.rfind(endpoint + "/v/", 0), 0u) << link;
    EXPECT_EQ(latest().shareUrl, link);
    // One busy call and the three closing ones make four; with fewer, the range from end() - 3
    // could overlap the first call or start before the list.
    ASSERT_GE(window->calls.size(), 4u);
    EXPECT_EQ(window->calls.front(), "busy Uploading…");
    // Only the first and the last three calls are fixed, so the number of progress calls between
    // them may vary.
    EXPECT_EQ(Strings(window->calls.end() - 3, window->calls.end()),
              (Strings{"showShareLink " + link, "idle Uploading…", "confirmCopy"}));

    const std::size_t heard = service.requests().size();
    window->calls.clear();
    // Emptied so that a link found afterwards can only come from the second click.
    clipboard.text = QString();
    reviews.last().onCopyLink();
    EXPECT_EQ(clipboard.text.toStdString(), link);
    EXPECT_EQ(window->calls, (Strings{"showShareLink " + link, "confirmCopy"}));
    EXPECT_EQ(requests(heard), Strings{});
    EXPECT_TRUE(prompts.alerts.empty());
}

// The two share actions report a failed upload under the one title every upload alert has.
TEST_F(SharedCapture, AFailedUploadReleasesTheWindowAndSaysSoInTheActionsOwnWords) {
    // Scripted once for both rows. The error text in the body is what the alert must show.
    service.script("POST", "/v1/uploads", {.status = 500, .body = R"({"ok":false,"error":"Storage is full."})"});
    const std::pair<std::function<void()>, std::string> rows[] = {
        {[&] { reviews.last().onCopyLink(); }, "copy link"},
        {[&] { reviews.last().onShareSettings(); }, "share settings"},
    };
    for (const auto& [act, action] : rows) {
        SCOPED_TRACE(action);
        // Without this the second row's wait would end at once on the first row's alert.
        prompts.alerts.clear();
        window->calls.clear();
        act();
        ASSERT_TRUE(waitUntil([&] { return !prompts.alerts.empty(); }));
        EXPECT_EQ(prompts.alerts[0].message.toStdString(), "Upload Unavailable");
        EXPECT_EQ(prompts.alerts[0].informativeText.toStdString(), "Storage is full.");
        EXPECT_EQ(window->calls.front(), "busy Uploading…");
        // The window must be released on failure as well, or it would stay busy after the alert.
        EXPECT_EQ(window->calls.back(), "idle Uploading…");
        EXPECT_EQ(latest().uploadStatus, "failed");
        EXPECT_EQ(latest().shareUrl, "");
    }
    EXPECT_TRUE(clipboard.text.isEmpty());
    EXPECT_TRUE(opener.opened.empty());
}

TEST_F(SharedCapture, VisibilityOfASharedCaptureSendsItsTeamAndStoresWhatTheServiceConfirms) {
    const std::string link = share();
    const std::string code = *CloudClient::shortCode(link);
    // The reply differs from the request in both fields: public and team-7 are sent, unlisted and
    // team-9 come back. The values read at the end therefore show that the reply is stored and not
    // the request.
    service.script("PATCH", "/v1/shares/by-code/" + code,
                   {.body = R"({"ok":true,"visibility":"unlisted","teamId":"team-9"})"});
    int stored = 0;
    QObject observing;
    // Registered after share(), so the updates made by the upload are not counted and the first
    // one seen belongs to the visibility change.
    notifications.addObserver(kCaptureManagerDidUpdate, &observing, [&](const Notification&) { ++stored; });

    reviews.last().onVisibilityChanged("public");
    ASSERT_TRUE(waitUntil([&] { return stored > 0 || !prompts.alerts.empty(); }));

    EXPECT_EQ(bodiesOf("PATCH", "/v1/shares/by-code/"),
              (std::vector<json::Json>{{{"visibility", "public"}, {"teamId", "team-7"}}}));
    EXPECT_EQ(latest().shareVisibility, "unlisted");
    EXPECT_EQ(latest().teamId, "team-9");
    EXPECT_TRUE(prompts.alerts.empty());
}

TEST_F(SharedCapture, ALinkWithoutAShortCodeCannotChangeVisibility) {
    // Replaces the stored link with one that holds a long id but no short code, which the
    // visibility route needs.
    manager->updateUploadStatus(take.path, "uploaded", endpoint + "/acct/" + kHexId, "");
    reviews.last().onVisibilityChanged("private");
    ASSERT_TRUE(waitUntil([&] { return !prompts.alerts.empty(); }));
    EXPECT_EQ(alertLines(), (Strings{"Visibility: Could not resolve this recording's share link."}));
    // The prefix is shorter than the by-code route, so a PATCH to any other share path would show
    // up as well.
    EXPECT_TRUE(bodiesOf("PATCH", "/v1/shares/").empty());
    EXPECT_EQ(latest().shareVisibility, take.shareVisibility);
}

// Edits go to the share in the order made, an emptied list included; the push never sends an
// empty list, and signed out nothing is sent.
TEST_F(SharedCapture, TagEditsReachTheShareInOrderAndAnEmptyPushSendsNothing) {
    const std::string link = share();
    const std::string tagRoute = "/v1/shares/" + *CloudClient::shortCode(link);
    reviews.last().onTagsChanged({"demo", "q3"});
    // Sent without waiting for the first edit, so the order of arrival is put to the test.
    reviews.last().onTagsChanged({});
    ASSERT_TRUE(waitUntil([&] { return bodiesOf("POST", tagRoute).size() == 2; }));
    // The emptied list must arrive as an explicit empty array, which is what clears the tags on
    // the share.
    EXPECT_EQ(bodiesOf("POST", tagRoute),
              (std::vector<json::Json>{{{"tags", {"demo", "q3"}}}, {{"tags", json::Json::array()}}}));

    // Taken while signed in and kept as a copy, because the push after signing out still needs it.
    const CloudAuthSession session = *account->currentAuthSession();
    bool pushed = false;
    workflow->pushReviewTags(latest(), session, [&] { pushed = true; });
    // The completion runs even when there is nothing to send; a caller waiting on it would
    // otherwise hang.
    ASSERT_TRUE(waitUntil([&] { return pushed; }));
    EXPECT_EQ(bodiesOf("POST", tagRoute).size(), 2u);

    // Signed out an edit stays local; the window's list is what a push sends, behind it.
    signedOut();
    reviews.last().onTagsChanged({"late"});
    reviewMetadata.tagsByPath[take.path] = {"kept"};
    pushed = false;
    workflow->pushReviewTags(latest(), session, [&] { pushed = true; });
    ASSERT_TRUE(waitUntil([&] { return pushed; }));
    EXPECT_EQ(bodiesOf("POST", tagRoute).back(), (json::Json{{"tags", {"kept"}}}));
    // Two edits and this push make three, so the edit "late" was never sent.
    EXPECT_EQ(bodiesOf("POST", tagRoute).size(), 3u);
}

TEST_F(SharedCapture, ReshareUploadsIntoTheSameShareAndAFailedOneKeepsTheLink) {
    const std::string link = share();
    const std::string shareId = *latest().shareId;
    window->calls.clear();

    reviews.last().onUpdateSharedVersion();
    // Success and failure both end in an alert, so the wait covers either and the title tells
    // which it was.
    ASSERT_TRUE(waitUntil([&] { return !prompts.alerts.empty(); }));
    EXPECT_EQ(prompts.alerts[0].message.toStdString(), "Shared version updated");
    ASSERT_EQ(service.uploads().size(), 2u);
    // Entry 0 is the upload made by share() and entry 1 the re-share; the same id means the
    // existing share was updated and no new one made.
    EXPECT_EQ(service.uploads()[1].shareId, shareId);
    EXPECT_EQ(window->calls.front(), "busy Updating shared version…");
    EXPECT_EQ(window->calls.back(), "flashUploadConfirmed");

    service.script("POST", "/v1/uploads", {.status = 500, .body = R"({"ok":false,"error":"Storage is full."})"});
    prompts.alerts.clear();
    reviews.last().onUpdateSharedVersion();
    ASSERT_TRUE(waitUntil([&] { return !prompts.alerts.empty(); }));
    EXPECT_EQ(alertLines(), (Strings{"Update Unavailable: Storage is full."}));
    EXPECT_EQ(window->calls.back(), "idle Uploading…");
    // Unlike a failed first upload, which leaves the link empty, a failed re-share keeps link and
    // id and only records the error.
    EXPECT_EQ(latest().shareUrl, link);
    EXPECT_EQ(latest().shareId, shareId);
    EXPECT_EQ(latest().uploadError, "Storage is full.");
}

TEST_F(SharedCapture, ReshareWithoutAKnownShareIdSaysItCannotAndSendsNothing) {
    // Stores a link but no share id. The short code in the link is not enough to upload into the
    // same share.
    manager->updateUploadStatus(take.path, "uploaded", endpoint + "/v/abc123", "");
    reviews.last().onUpdateSharedVersion();
    ASSERT_EQ(prompts.alerts.size(), 1u);
    EXPECT_EQ(prompts.alerts[0].message.toStdString(), "Can’t update this share in place");
    // Counted from the very first request, which works because this test never calls share().
    EXPECT_TRUE(requests().empty());
}

TEST(PostCaptureShareSettings, TheDashboardTabNamesTheShareByIdOrShortCode) {
    // An id is put in lower case and the #key=s part dropped. Dots are refused as a short code,
    // the /share/ form is not recognised, and an empty or malformed link gives no tab instead of
    // an error.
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
