// The Actions tab's runs through the real cloud client against the in-process fake service, with
// the session in the test keyring: results shown and saved, the service's failures and hostile
// replies shown as plain text and never saved, and the signed-out message.

#include "ReviewTestSupport.h"

#include "app/cloud/CloudAuthSession.h"
#include "app/review/ReviewAIActions.h"
#include "app/review/ReviewReportCard.h"
#include "app/review/ReviewResultsStore.h"
#include "support/TemporaryFolder.h"
#include "support/WaitFor.h"
#include "tools/fake-cloud/FakeCloudService.h"

#include <QLabel>

using namespace brimlark;
using brimlark::testing::document;
using brimlark::testing::ReviewTest;
using brimlark::testing::segment;

namespace {

const ReviewReportKind kSummary = ReviewReportKind::text("summary", "Summary", "Summarize");

std::string repeated(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

class ActionsThroughTheCloud : public ReviewTest {
protected:
    void SetUp() override {
        service.start();
        sessions.remove();
        CloudAuthSession session{.token = "token-for-tests",
                                 .userId = "user-1",
                                 .email = "sam@brimlark.test",
                                 .expiresAt = std::chrono::time_point_cast<Date::duration>(
                                     std::chrono::system_clock::now() + std::chrono::hours(1))};
        sessions.save(session);
    }
    void TearDown() override {
        closeAll();
        sessions.remove();
    }

    ReviewWindowController& open() {
        ReviewServices tabServices = services();
        tabServices.readTranscript = [](const std::string&) -> std::optional<TranscriptDocument> {
            return document({segment(0, 900, "The save button does nothing.")});
        };
        ReviewAIServices ai = ReviewAIServices::system();
        ai.endpoint = [url = service.baseURL()] { return url; };
        ai.http.timeoutSeconds = 2;  // the endless reply fails by then
        ReviewWindowController::Callbacks callbacks = logging();
        callbacks.onRunAction = [this, ai](const ReviewReportKind& kind, const std::string& transcript,
                                           std::function<void(const ReviewReportState&)> completion) {
            runReviewAIAction(capture, kind, transcript, std::move(completion), QCoreApplication::instance(), ai);
        };
        return ReviewWindowController::present(capture, {}, std::move(callbacks), tabServices);
    }

    // Runs the event loop until no card is loading.
    static bool finished(const ReviewWindowController& controller) {
        return brimlark::testing::waitFor(
            [&] {
                QCoreApplication::processEvents();
                for (auto* card : controller.resultCards())
                    if (card->state().which == ReviewReportState::Case::loading) return false;
                return true;
            },
            std::chrono::seconds(30));
    }

    std::vector<SavedAIResult> saved() const { return ReviewResultsStore::shared().results(capture.path); }

    fakecloud::FakeCloudService service;
    AuthSessionStore sessions;
    brimlark::testing::TemporaryFolder folder;
    Capture capture = [this] {
        Capture c = recording((folder / "Talk.final.mp4").string());
        c.systemInfo = SystemInfo{.osVersion = "Debian GNU/Linux 12"};
        return c;
    }();
};

} // namespace

TEST_F(ActionsThroughTheCloud, ASummaryAndABugReportAreShownAndSaved) {
    ReviewWindowController& controller = open();
    // One after the other: results are saved as they complete, newest first, and two running at
    // once may complete in either order.
    controller.runQuickAction(kSummary);
    ASSERT_TRUE(finished(controller));
    controller.runQuickAction(ReviewReportKind::bugReport());
    ASSERT_TRUE(finished(controller));

    const auto cards = controller.resultCards();
    ASSERT_EQ(cards.size(), 2);
    EXPECT_EQ(cards[0]->statusLabel()->text(), "1 issue");
    EXPECT_EQ(cards[0]->currentIssues().at(0).title, "Talk.final: the button does nothing");
    EXPECT_EQ(cards[1]->statusLabel()->text(), "Summarize");
    EXPECT_EQ(cards[1]->currentCopyText(), "## Talk.final\n\nResult of \"summary\" from the fake service.");

    const auto results = saved();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].shape, SavedAIResult::Shape::bugReport);
    EXPECT_EQ(results[1].shape, SavedAIResult::Shape::text);
    EXPECT_TRUE(std::filesystem::exists(folder / "Talk.final.airesults.json"));

    // What went out: the template, the transcript lines, the title, and a bug report's snapshot.
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2u);
    const auto first = json::parseDocument(requests[0].body);
    EXPECT_EQ(first["templateId"], "summary");
    EXPECT_EQ(first["transcript"], "[0:00] The save button does nothing.");
    EXPECT_EQ(first["title"], "Talk.final");
    EXPECT_FALSE(first.contains("technicalDetails"));
    EXPECT_EQ(json::parseDocument(requests[1].body)["technicalDetails"], json::Json(capture.systemInfo->uploadDictionary()));
    EXPECT_EQ(requests[1].headers.at("authorization"), "Bearer token-for-tests");
}

TEST_F(ActionsThroughTheCloud, FailuresAndEmptyOrHostileRepliesAreShownAsTheyAreAndOnlyContentIsSaved) {
    std::string huge;
    while (huge.size() < 1'000'000)
        huge += "## <h1>Title</h1>\n- <script>alert('x')</script> **bold** " + repeated("word ", 800) + "\n";
    struct Case {
        const char* name;
        ReviewReportKind kind;
        fakecloud::ScriptedReply reply;
        QString status;
        bool savedOne;
    };
    const Case cases[] = {
        {"HTTP 500", kSummary, {.status = 500, .body = R"({"ok":false,"error":"The model is busy."})"},
         "Couldn’t generate result", false},
        {"blank output", kSummary, {.body = R"({"output":"  \n"})"}, "Summarize", false},
        {"no issues", ReviewReportKind::bugReport(), {.body = R"({"output":"","data":{"issues":[]}})"},
         "No issues detected", false},
        {"endless body", kSummary, {.kind = fakecloud::ScriptedReply::Kind::neverEnding}, "Couldn’t generate result",
         false},
        {"1 MB of markup", kSummary, {.body = json::dumpCompact({{"output", huge}})}, "Summarize", true},
    };
    ReviewWindowController& controller = open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(ReviewResultsStore::resultsURL(capture.path));
        service.script("POST", "/v1/ai/action", c.reply);
        controller.runQuickAction(c.kind);
        ReviewReportCard* card = controller.resultCards().at(0);
        EXPECT_EQ(card->statusLabel()->text(), "Analyzing recording…");
        ASSERT_TRUE(finished(controller));
        EXPECT_EQ(card->statusLabel()->text(), c.status);
        EXPECT_EQ(saved().size(), c.savedOne ? 1u : 0u);
        for (auto* label : card->findChildren<QLabel*>()) EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
    const auto cards = controller.resultCards();
    EXPECT_EQ(cards[4]->bodyViews().size(), 1);
    EXPECT_EQ(qobject_cast<QLabel*>(cards[4]->bodyViews()[0])->text(), "The model is busy.");
    EXPECT_EQ(qobject_cast<QLabel*>(cards[3]->bodyViews()[0])->text(),
              "The transcript didn’t contain enough to summarize.");
    EXPECT_EQ(qobject_cast<QLabel*>(cards[0]->bodyViews()[1])->text().left(30), "•  <script>alert('x')</script>");
}

TEST_F(ActionsThroughTheCloud, SignedOutTheCardAsksToSignInAndNothingIsSent) {
    sessions.remove();
    ReviewWindowController& controller = open();
    controller.runQuickAction(kSummary);
    ASSERT_TRUE(finished(controller));
    const auto cards = controller.resultCards();
    EXPECT_EQ(cards.at(0)->state(), ReviewReportState::failed("Sign in to generate this from your recording."));
    EXPECT_TRUE(service.requests().empty());
    EXPECT_TRUE(saved().empty());
}
