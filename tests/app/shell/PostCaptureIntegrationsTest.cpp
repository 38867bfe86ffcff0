// Publishing to connected tools against the in-process fake service with the real client: which
// way run-or-connect goes, the share sheet's callbacks, the issue composers' callbacks, and the
// home window's callbacks.

#include "PostCaptureWorkflowFixture.h"
#include "ReviewContentFake.h"

#include "app/cloud/ClientUpdateCheck.h"
#include "app/cloud/CloudAccount.h"
#include "app/home/HomeWindow.h"
#include "app/shell/IntegrationRules.h"
#include "platform/foundation/Json.h"
#include "tools/fake-cloud/FakeCloudService.h"

#include <gtest/gtest.h>

#include <fstream>

#include <QSettings>

using namespace brimlark;
using namespace brimlark::testing;

namespace {

using Strings = std::vector<std::string>;

// What a sheet sits on: the fakes below never draw it, so any distinct address will do.
int sheetParentTag = 0;
QWidget* const kSheetParent = reinterpret_cast<QWidget*>(&sheetParentTag);

struct PresentedSheet {
    Capture capture;
    std::optional<ShareDestination> destination;
    std::vector<ShareAttachment> attachments;
    ShareSheetCallbacks callbacks;
};
struct PresentedComposer {
    IssueTracker tracker;
    QString title;
    QString body;
    IssueComposerCallbacks callbacks;
};

class Integrations : public PostCaptureWorkflowFixture {
protected:
    void SetUp() override {
        PostCaptureWorkflowFixture::SetUp();
        service.start();
        endpoint = service.baseURL();
    }

    PostCaptureWorkflow& makeIntegrationWorkflow() {
        return makeWorkflow([this](PostCaptureServices& services) {
            services.reviewContent = contents.lookup();
            services.linkOpener = &opener;
            services.presentShareSheet = [this](QWidget*, const Capture& capture, std::optional<ShareDestination> first,
                                                std::vector<ShareAttachment> attachments, ShareSheetCallbacks callbacks) {
                events.push_back("share sheet " + capture.fileName + " " +
                                 (first ? std::string(rawValue(*first)) : "none"));
                sheets.push_back({capture, first, std::move(attachments), std::move(callbacks)});
            };
            services.presentIssueComposer = [this](IssueTracker tracker, QWidget*, const QString& title,
                                                   const QString& body, IssueComposerCallbacks callbacks) {
                events.push_back(std::string("composer ") + (tracker == IssueTracker::github   ? "github"
                                                             : tracker == IssueTracker::linear ? "linear"
                                                                                               : "jira"));
                composers.push_back({tracker, title, body, std::move(callbacks)});
            };
            services.home = {
                .startAreaScreenshot = [this] { events.push_back("screenshot"); },
                .showRecordingHUD = [this](HUDSourcePreset preset) {
                    events.push_back(preset == HUDSourcePreset::area ? "hud area" : "hud other");
                },
                .ensureSettings = [this] { events.push_back("ensureSettings"); },
                .showAccountSettings = [this](const std::optional<CloudAuthSession>& session) {
                    events.push_back("account " + (session ? session->email : std::string("signed out")));
                },
                .selectTab = [this](HomeTab tab) {
                    events.push_back(tab == HomeTab::settings ? "tab settings" : "tab other");
                }};
        });
    }

    // A recording whose review window is open (for the sheets) with the given share link and visibility.
    Capture openRecording(const std::string& name, const std::string& shareUrl = "",
                          const std::string& visibility = "") {
        const Capture capture = addRecording(name);
        if (!shareUrl.empty()) manager->updateUploadStatus(capture.path, "uploaded", shareUrl, "");
        if (!visibility.empty()) manager->updateVisibility(capture.path, visibility, "");
        auto window = std::make_shared<FakeReviewWindow>();
        window->widget = kSheetParent;
        reviews.windows[capture.path] = window;
        contents.open(capture.path, kSheetParent);
        return *workflow->latestCopy(capture.path);
    }

    Strings requests(std::size_t from = 0) const {
        Strings lines;
        const auto heard = service.requests();
        for (std::size_t i = from; i < heard.size(); ++i) lines.push_back(heard[i].method + " " + heard[i].path);
        return lines;
    }
    std::optional<json::Json> lastShareBody() const {
        const auto heard = service.requests();
        for (auto it = heard.rbegin(); it != heard.rend(); ++it)
            if (it->path == "/v1/integrations/share") return json::Json::parse(it->body);
        return std::nullopt;
    }
    bool heard(const std::string& line, std::size_t from = 0) const {
        const auto lines = requests(from);
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    fakecloud::FakeCloudService service;
    FakeReviewContents contents;
    std::vector<PresentedSheet> sheets;
    std::vector<PresentedComposer> composers;
};

BugReportIssue issue(std::string title) { return {.title = std::move(title), .summary = "It breaks."}; }

TEST_F(Integrations, RunOrConnectOpensAComposerTheSheetOrTheConnectFlow) {
    makeIntegrationWorkflow();
    const Capture take = openRecording("take.mp4", "https://s.test/v/abc123");

    // Signed out: the issue trackers still open their composer; any other tool starts the connect
    // flow (and with it the sign-in) without asking for the connection status.
    workflow->runOrConnectIntegration("github", take, std::nullopt);
    workflow->runOrConnectIntegration("jira", take, std::nullopt);
    workflow->runOrConnectIntegration("slack", take, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return heard("POST /v1/auth/device/start"); }));
    EXPECT_FALSE(heard("GET /v1/integrations/status"));
    EXPECT_EQ(events, (Strings{"composer github", "composer jira"}));

    signedIn();
    service.connectIntegration("slack");
    service.connectIntegration("notion");
    events.clear();
    for (const char* provider : {"slack", "notion"}) {
        workflow->runOrConnectIntegration(provider, take, std::nullopt);
        ASSERT_TRUE(waitUntil([&] { return sheets.size() == (std::string(provider) == "slack" ? 1u : 2u); }));
    }
    EXPECT_EQ(events, (Strings{"share sheet take.mp4 slack", "share sheet take.mp4 none"}));

    // "GitHub" is no issue tracker: it is checked, is not connected, and is connected in the browser.
    const auto before = service.requests().size();
    workflow->runOrConnectIntegration("GitHub", take, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return heard("POST /v1/integrations/oauth/start", before); }));
    EXPECT_EQ(requests(before), (Strings{"GET /v1/integrations/status", "POST /v1/integrations/oauth/start"}));
}

// "Send to Slack" in the review window while Slack is not connected: the connect alert says what to
// do once access is approved, in words that fit the window it came from (which has no Refresh
// button), whether a browser opened the page or not.
TEST_F(Integrations, ConnectingSlackFromTheReviewWindowSaysToSendAgain) {
    makeIntegrationWorkflow();
    signedIn();
    const Capture take = openRecording("take.mp4", "https://s.test/v/abc123");
    for (const bool browser : {true, false}) {
        SCOPED_TRACE(browser ? "a browser opened the page" : "no browser");
        opener.succeeds = browser;
        prompts.alerts.clear();
        workflow->runOrConnectIntegration("slack", take, std::nullopt);
        ASSERT_TRUE(waitUntil([&] { return !prompts.alerts.empty(); }));
        const std::string text = prompts.alerts.back().informativeText.toStdString();
        EXPECT_EQ(text.find("Refresh"), std::string::npos) << text;
        EXPECT_NE(text.find("then come back and send to Slack again."), std::string::npos) << text;
    }
    EXPECT_TRUE(sheets.empty());
}

TEST_F(Integrations, TheSheetUploadsFirstThenSharesAReachableLinkToSlack) {
    makeIntegrationWorkflow();
    signedIn();
    service.connectIntegration("slack");
    const Capture take = openRecording("take.mp4", "", "private");
    auto& content = *contents.windows[take.path];
    content.report = BugReportDraft{{issue(""), issue("Second")}, {{"OS", "Debian 12"}}};
    content.results = {{"Summary", "Short."}};

    workflow->presentShareSheet(take, std::nullopt, ShareDestination::slack);
    ASSERT_TRUE(waitUntil([&] { return !sheets.empty() || !prompts.alerts.empty(); }));
    ASSERT_EQ(sheets.size(), 1u) << alertLines().front();
    // Busy before the upload (which reports its own steps to the window), idle before the sheet.
    const auto& calls = reviews.windows[take.path]->calls;
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "busy Uploading…");
    EXPECT_EQ(calls.back(), "idle Uploading…");
    const PresentedSheet& sheet = sheets.front();
    // The sheet gets the latest copy, whose visibility its warning line reads.
    EXPECT_FALSE(sheet.capture.shareUrl.empty());
    EXPECT_EQ(sheet.capture.shareVisibility, "private");
    EXPECT_EQ(sheet.attachments, (std::vector<ShareAttachment>{{"Summary", "Short."}}));

    std::optional<SlackShareResult> result;
    const auto before = service.requests().size();
    sheet.callbacks.onSlackShareConfirmed("T-slack", "C001", "general", "Look", [&](SlackShareResult r) { result = r; });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(result->succeeded) << result->error;
    EXPECT_TRUE(result->externalUrl.has_value());
    const auto code = CloudClient::shortCode(sheet.capture.shareUrl);
    ASSERT_TRUE(code);
    EXPECT_EQ(requests(before), (Strings{"PATCH /v1/shares/by-code/" + *code, "POST /v1/integrations/share"}));
    EXPECT_EQ(workflow->latestCopy(take.path)->shareVisibility, "unlisted");
    const auto body = lastShareBody();
    EXPECT_EQ((*body)["title"], "take");  // the first issue has no title
    EXPECT_EQ((*body)["body"], ticketBody(content.report));
    EXPECT_EQ((*body)["message"], "Look");
    EXPECT_EQ((*body)["target"], json::Json::parse(R"({"teamId":"T-slack","channelId":"C001","channel":"general"})"));

    // Slack's success without a link; a tool not connected asks for its connection in the browser.
    service.script("POST", "/v1/integrations/share", {.body = R"({"ok":true})", .times = 1});
    result.reset();
    sheet.callbacks.onSlackShareConfirmed("T-slack", "C001", "general", "", [&](SlackShareResult r) { result = r; });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(result->succeeded);
    EXPECT_FALSE(result->externalUrl.has_value());
    sheet.callbacks.onShareToDestination(ShareDestination::jira);
    sheet.callbacks.onShareToDestination(ShareDestination::more);
    ASSERT_TRUE(waitUntil([&] { return !prompts.alerts.empty(); }));
    EXPECT_EQ(alertLines(), (Strings{"Connect Jira: Connect Jira in your browser, then retry sharing."}));
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(opener.opened.front().toString().toStdString(), endpoint + "/oauth/jira");

    // Once the workflow has gone the sheet's channel list says so.
    std::optional<CloudSlackChannelsResult> channels;
    workflow.reset();
    sheet.callbacks.fetchSlackChannels("T-slack", [&](CloudSlackChannelsResult r) { channels = r; });
    EXPECT_EQ(channels, CloudSlackChannelsResult::error("Brimlark is unavailable."));
}

// The sheet's create-clip opens the clip sheet over the review window; a clip is not uploaded, so
// sharing it or copying its link puts its path on the clipboard, and viewing it (the sheet has already
// opened the file) does nothing more.
TEST_F(Integrations, TheSheetsCreateClipOpensTheClipSheetAndItsCopiesPutTheClipsPath) {
    std::vector<std::pair<QWidget*, CreateClipSheet::Callbacks>> clipSheets;
    makeWorkflow([&](PostCaptureServices& services) {
        services.presentShareSheet = [this](QWidget*, const Capture& capture, std::optional<ShareDestination> first,
                                            std::vector<ShareAttachment> attachments, ShareSheetCallbacks callbacks) {
            sheets.push_back({capture, first, std::move(attachments), std::move(callbacks)});
        };
        services.presentCreateClipSheet = [&](QWidget* parent, const Capture&, CreateClipSheet::Callbacks callbacks) {
            clipSheets.emplace_back(parent, std::move(callbacks));
        };
    });
    const Capture take = openRecording("take.mp4", "https://brimlark.example/v/abc123");
    workflow->presentShareSheet(take, std::nullopt, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !sheets.empty(); }));
    sheets.front().callbacks.onCreateClip();
    ASSERT_EQ(clipSheets.size(), 1u);
    EXPECT_EQ(clipSheets.front().first, kSheetParent);

    const std::filesystem::path clip = std::filesystem::path(take.path).parent_path() / "take.clip.1.2-3.8.mp4";
    const auto& callbacks = clipSheets.front().second;
    callbacks.onShareClip(clip);
    EXPECT_EQ(clipboard.text.toStdString(), clip.string());
    clipboard.text.clear();
    callbacks.onCopyLink(clip);
    EXPECT_EQ(clipboard.text.toStdString(), clip.string());
    const int writes = clipboard.writes;
    callbacks.onViewClip(clip);
    callbacks.onBackToRecording();
    callbacks.onCancel();
    EXPECT_EQ(clipboard.writes, writes);
    EXPECT_TRUE(opener.opened.empty());

    // The clip is in the recents (and so the library) the moment it is written, not after a restart.
    std::ofstream(clip, std::ios::binary) << std::string(300, 'c');
    callbacks.onClipWritten(clip);
    const Capture first = manager->recentCaptures().front();
    EXPECT_EQ(first.path, clip.string());
    EXPECT_EQ(first.kind, CaptureKind::recording);
    EXPECT_EQ(first.source, "clip");
    EXPECT_EQ(first.size, 300);

    // Without an open review window there is nothing to put the sheet on.
    reviews.windows.clear();
    sheets.front().callbacks.onCreateClip();
    EXPECT_EQ(clipSheets.size(), 1u);
}

TEST_F(Integrations, TheSheetLeavesAShareWithoutACodeAsItIsAndReportsFailures) {
    makeIntegrationWorkflow();
    signedIn();
    service.connectIntegration("confluence");
    const Capture linked = openRecording("linked.mp4", "https://s.test/library/abc", "private");
    auto callbacks = workflow->shareSheetCallbacks(linked);

    const auto before = service.requests().size();
    callbacks.onShareToDestination(ShareDestination::confluence);
    ASSERT_TRUE(waitUntil([&] { return !prompts.alerts.empty(); }));
    EXPECT_EQ(requests(before), (Strings{"POST /v1/integrations/share"}));
    EXPECT_EQ(alertLines(), (Strings{"Shared: Your recording was shared to Confluence."}));
    EXPECT_EQ(lastShareBody()->at("target"), json::Json::parse(R"({"destination":"Confluence"})"));
    EXPECT_EQ(workflow->latestCopy(linked.path)->shareVisibility, "private");

    // No movie to upload: the upload's error, and nothing reaches the publishing route.
    Capture gone = openRecording("gone.mp4");
    std::filesystem::remove(gone.path);
    prompts.alerts.clear();
    const auto sent = service.requests().size();
    workflow->shareSheetCallbacks(gone).onShareToDestination(ShareDestination::confluence);
    ASSERT_TRUE(waitUntil([&] { return !prompts.alerts.empty(); }));
    EXPECT_EQ(prompts.alerts.front().message, QStringLiteral("Share Failed"));
    EXPECT_FALSE(heard("POST /v1/integrations/share", sent));
}

TEST_F(Integrations, ComposersLoadGenerateAndPublishThroughTheirCallbacks) {
    makeIntegrationWorkflow();
    Capture take = openRecording("take.mp4", "https://s.test/v/abc123");
    contents.windows[take.path]->report = BugReportDraft{{issue(""), issue("Flicker")}, {}};
    workflow->runOrConnectIntegration("github", take, std::nullopt);
    ASSERT_EQ(composers.size(), 1u);
    EXPECT_EQ(composers[0].title, "");  // the report's untitled first issue
    const auto github = composers[0].callbacks;
    const auto jira = workflow->issueComposerCallbacks(IssueTracker::jira, take);

    // Signed out: connect first, Jira's type "Task"; nothing is generated or published.
    std::vector<IssueDestinationsReply> loaded;
    github.load([&](IssueDestinationsReply r) { loaded.push_back(r); });
    jira.load([&](IssueDestinationsReply r) { loaded.push_back(r); });
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_TRUE(loaded[0].needsConnection && !loaded[0].error && loaded[0].repos.empty());
    EXPECT_EQ(loaded[1].defaultIssueType, "Task");
    std::vector<QString> errors;
    github.onGenerate([&](GeneratedIssueReply r) { errors.push_back(r.error.value_or("")); });
    github.onPublish({.destination = "a/b", .title = "T"}, [&](PublishedIssueReply r) { errors.push_back(r.error.value_or("")); });
    EXPECT_EQ(errors, (std::vector<QString>{"Sign in to generate this from your recording.", "Sign in to publish."}));

    signedIn();
    service.connectIntegration("github");
    service.connectIntegration("linear");
    // Only a transcript with nothing at all is refused; spaces go to the service, under "Capture"
    // for a file name that leaves no title.
    errors.clear();
    github.onGenerate([&](GeneratedIssueReply r) { errors.push_back(r.error.value_or("")); });
    EXPECT_EQ(errors, (std::vector<QString>{"No narration was found yet. Re-record with the mic on to describe the bug."}));
    Capture untitled = take;
    untitled.fileName = "";
    contents.windows[take.path]->transcript = "  ";
    std::optional<GeneratedIssueReply> generated;
    workflow->generateIssueFromRecording(untitled, [&](GeneratedIssueReply r) { generated = r; });
    ASSERT_TRUE(waitUntil([&] { return generated.has_value(); }));
    const auto action = service.requests().back();
    EXPECT_EQ(action.path, "/v1/ai/action");
    EXPECT_EQ(json::Json::parse(action.body)["transcript"], "  ");
    EXPECT_EQ(json::Json::parse(action.body)["title"], "Capture");

    // Targets: GitHub's labels always, Linear's assignee only when there is one.
    struct Row {
        IssueTracker tracker;
        IssuePublishRequest request;
        const char* target;
    };
    const Row rows[] = {
        {IssueTracker::github, {.destination = "brimlark/demo", .title = "Bug", .body = "\n  \n"},
         R"({"repo":"brimlark/demo","labels":""})"},
        {IssueTracker::github, {.destination = "brimlark/demo", .title = "Bug", .labels = {"ui", "crash"}},
         R"({"repo":"brimlark/demo","labels":"ui,crash"})"},
        {IssueTracker::linear, {.destination = "team-1", .title = "Bug", .assigneeId = ""}, R"({"teamId":"team-1"})"},
    };
    for (const Row& row : rows) {
        std::optional<PublishedIssueReply> published;
        workflow->issueComposerCallbacks(row.tracker, take).onPublish(row.request, [&](PublishedIssueReply r) {
            published = r;
        });
        ASSERT_TRUE(waitUntil([&] { return published.has_value(); })) << row.target;
        EXPECT_FALSE(published->error) << published->error->toStdString();
        EXPECT_TRUE(published->address) << row.target;
        const auto body = lastShareBody();
        EXPECT_EQ((*body)["target"], json::Json::parse(row.target));
        EXPECT_FALSE(body->contains("body")) << row.target;
        EXPECT_EQ((*body)["message"], "");
    }
    // A composer never touches the share's visibility.
    EXPECT_FALSE(heard("PATCH /v1/shares/by-code/abc123"));

    // No movie to upload: the upload's error in the composer, nothing published.
    Capture gone = openRecording("gone.mp4");
    std::filesystem::remove(gone.path);
    const auto sent = service.requests().size();
    std::optional<PublishedIssueReply> failed;
    workflow->issueComposerCallbacks(IssueTracker::jira, gone).onPublish(
        {.destination = "BRIM", .title = "Bug", .issueType = "Bug"}, [&](PublishedIssueReply r) { failed = r; });
    ASSERT_TRUE(waitUntil([&] { return failed.has_value(); }));
    EXPECT_TRUE(failed->error && !failed->error->isEmpty());
    EXPECT_FALSE(heard("POST /v1/integrations/share", sent));
}

TEST_F(Integrations, HomeWindowCallbacks) {
    makeIntegrationWorkflow();
    const Capture take = addRecording("take.mp4");
    Capture shot = take;
    shot.kind = CaptureKind::screenshot;
    shot.fileName = "shot.png";
    signedIn();
    const HomeWindowCallbacks home = workflow->homeWindowCallbacks();
    events.clear();

    home.onOpenCapture(shot);
    home.onOpenCapture(take);
    home.onTakeScreenshot();
    home.onStartRecording();
    home.onStartRecordingPreset(HUDSourcePreset::window);
    home.onOpenSettings();
    home.onOpenAccountSettings();
    EXPECT_FALSE(home.onShowLibrary);
    EXPECT_EQ(events, (Strings{"editor shot.png", "metadata take.mp4", "review take.mp4", "screenshot", "hud area",
                               "hud other", "ensureSettings", "home", "tab settings", "ensureSettings",
                               "account sam@brimlark.test", "tab settings"}));
    ASSERT_FALSE(reviews.presented.empty());
    EXPECT_EQ(reviews.presented.back().capture.path, take.path);

    // Both sign-in buttons start the one browser sign-in, where the user picks the provider.
    signedOut();
    home.onSignInWithApple();
    const auto task = account->currentSignInTask();
    ASSERT_TRUE(task);
    home.onSignInWithGoogle();
    EXPECT_EQ(account->currentSignInTask(), task);
    ASSERT_TRUE(waitUntil([&] { return heard("POST /v1/auth/device/start"); }));
    EXPECT_EQ(requests(), (Strings{"POST /v1/auth/device/start"}));
}

} // namespace

// Every place that opens a page or shows a file, on a desktop where nothing opens anything: an
// alert says where it is at once, the path or address on a line of its own, and for a page "Copy
// Link" puts the address on the clipboard. Nothing goes on as if it had opened.
TEST_F(Integrations, WhatNoBrowserOrFileBrowserOpensIsShownWithItsAddressOrPath) {
    makeIntegrationWorkflow();
    signedIn();
    service.connectIntegration("slack");
    opener.succeeds = false;
    revealSucceeds = false;
    const Capture take = openRecording("take.mp4", "https://s.test/v/abc123");
    QSettings defaults(QString::fromStdString((home / "defaults.ini").string()),
                       QSettings::IniFormat);
    const ClientUpdateCheck::Services launch{
        .origin = endpoint, .version = "1.0", .settings = defaults, .prompts = prompts, .opener = opener,
        .clipboard = clipboard};
    const auto lastOpened = [&] { return opener.opened.back().toString(QUrl::FullyEncoded).toStdString(); };

    struct Case {
        const char* site;
        std::vector<int> answers;  // the alerts before it, then "Copy Link" for a page
        std::function<void()> act;
        std::function<std::string()> where;
        bool page;
    };
    const Case cases[] = {
        {"dashboard", {0}, [&] { account->openCloudLibraryBrowser("branding"); },
         // Without the session: the token never reaches the screen or the clipboard.
         [&] { return endpoint + "/dashboard#tab=branding"; }, true},
        {"connect page", {0}, [&] { workflow->runOrConnectIntegration("notion", take, std::nullopt); }, lastOpened, true},
        {"download page", {0, 0}, [&] { ClientUpdateCheck::presentUpdateAlert(launch, std::nullopt, "2.0"); },
         [&] { return endpoint + "/download"; }, true},
        {"export done", {},
         [&] {
             workflow->openReviewWindow(addRecording("exported.mp4"), std::nullopt);
             reviews.last().onDownload();
             exportCompletion({ExportResult{ExportDestination::file, std::filesystem::path("/out/take.mp4"), std::nullopt}});
         },
         [] { return std::string("/out/take.mp4"); }, false},
        {"card", {},
         [&] {
             workflow->routeFinishedRecordingIntoWorkspace(take, std::nullopt);
             cardActions->reveal(take);
         },
         [&] { return take.path; }, false},
        {"share sheet download", {},
         [&] {
             workflow->runOrConnectIntegration("slack", take, std::nullopt);
             ASSERT_TRUE(waitUntil([&] { return !sheets.empty(); }));
             sheets.back().callbacks.onDownloadVideo();
         },
         [&] { return take.path; }, false},
        {"recent captures", {}, [&] { workflow->revealOrSayWhere(take.path); }, [&] { return take.path; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.site);
        prompts.alerts.clear();
        prompts.alertAnswers.assign(c.answers.begin(), c.answers.end());
        clipboard.text.clear();
        c.act();
        // A page's alert is answered "Copy Link"; a path's alert is the only one.
        ASSERT_TRUE(waitUntil([&] { return prompts.alerts.size() >= std::max<std::size_t>(c.answers.size(), 1); }));
        const AlertRequest& alert = prompts.alerts.back();
        const std::string where = c.where();
        EXPECT_NE(alert.informativeText.toStdString().find("\n\n" + where), std::string::npos)
            << alert.informativeText.toStdString();
        EXPECT_EQ(alert.informativeText.indexOf("session="), -1);
        if (c.page) {
            ASSERT_FALSE(alert.buttons.isEmpty());
            EXPECT_EQ(alert.buttons.front(), "Copy Link");
            EXPECT_EQ(clipboard.text.toStdString(), where);
        } else {
            EXPECT_EQ(alert.buttons, QStringList{"OK"});
        }
        // A page nobody opened is not followed by "We opened … in your browser".
        EXPECT_FALSE(alert.informativeText.contains("We opened"));
    }
}
