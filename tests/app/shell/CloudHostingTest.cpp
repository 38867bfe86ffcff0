// The settings, home and review windows as the account hosts them, with fakes
// for the windows, the clock, the store, the opener and the alerts.

#include "app/shell/CloudHosting.h"

#include "../cloud/AccountTestSupport.h"
#include "app/core/MainThreadTestSupport.h"
#include "support/ScriptedPrompts.h"
#include "tools/fake-cloud/FakeCloudService.h"

#include <QWidget>
#include <gtest/gtest.h>

using namespace brimlark;
using namespace brimlark::testing;

namespace {

// The fake service dates its hand-offs by the real clock.
// The events-serving wait of the main-thread tests; here the test main owns the QApplication.
const Date kNow = std::chrono::system_clock::now();

struct FakeSettingsController final : SettingsWindowController {
    void setCallbacks(Callbacks given) override { callbacks = std::move(given); }
    void refreshFromSettings() override { calls.push_back("refreshFromSettings"); }
    void refreshAccount(const std::optional<CloudAuthSession>& session) override {
        calls.push_back(session ? "refreshAccount " + session->email : "refreshAccount none");
    }
    void reloadRecent(const std::vector<Capture>& captures) override {
        calls.push_back("reloadRecent " + std::to_string(captures.size()));
    }
    QWidget* pane() override { return &content; }
    Callbacks callbacks;
    std::vector<std::string> calls;
    QWidget content;
};

struct FakeHome final : HomeWindowSurface {
    void setAuthSession(const std::optional<CloudAuthSession>& session) override {
        sessions.push_back(session ? session->email : "none");
    }
    void selectTab(const std::string& tab) override { tabs.push_back(tab); }
    std::vector<std::string> sessions, tabs;
};

struct FakeReviews final : ReviewWindowRegistry {
    QWidget* contentFor(const std::string& path) override { return open.count(path) ? &content : nullptr; }
    void openReviewWindow(const Capture& capture) override {
        ++opened;
        if (capture.path != "/missing.mp4") open.insert(capture.path);
    }
    std::set<std::string> open;
    int opened = 0;
    QWidget content;
};

struct FakeTranscripts final : AITranscriptGenerator {
    void generateAITranscript(const Capture& capture, QWidget* anchor) override { runs.push_back({capture.path, anchor}); }
    std::vector<std::pair<std::string, QWidget*>> runs;
};

class CloudHostingTest : public ::testing::Test {
protected:
    void SetUp() override {
        service.start();
        store.stored = CloudAuthSession{.token = "tok", .email = "sam@brimlark.test",
                                        .expiresAt = kNow + std::chrono::hours(1)};
    }

    fakecloud::FakeCloudService service;
    MemorySessionStorage store;
    platform::FakeLinkOpener opener;
    ScriptedPrompts prompts;
    FakeSignInClock clock{kNow};
    std::string endpoint = "";
    std::vector<std::string> events;  // what the application was asked to do, in order
    FakeHome home;
    bool homeExists = true;
    FakeReviews reviews;
    FakeTranscripts transcripts;
    int controllersMade = 0;
    FakeSettingsController* settings = nullptr;

    std::unique_ptr<CloudHosting> hosting;
    CloudAccount account{{.store = store,
                          .opener = opener,
                          .prompts = prompts,
                          .clock = clock,
                          .endpoint = [this] { return endpoint.empty() ? service.baseURL() : endpoint; },
                          .refreshSurfaces = [this](const auto& s) { if (hosting) hosting->refreshSignedInSurfaces(s); }}};

    CloudHosting& host() {
        if (!hosting) {
            hosting = std::make_unique<CloudHosting>(CloudHosting::Parts{
                .account = account,
                .makeSettingsController =
                    [this] {
                        ++controllersMade;
                        auto made = std::make_unique<FakeSettingsController>();
                        settings = made.get();
                        return made;
                    },
                .homeWindow = [this]() -> HomeWindowSurface* { return homeExists ? &home : nullptr; },
                .reviews = &reviews,
                .transcripts = &transcripts,
                .saveSettingsAndRefresh = [this] { events.push_back("saveSettingsAndRefresh"); },
                .recentCaptures = [] { return std::vector<Capture>(3); },
                .rebuildMenus = [this] { events.push_back("rebuildMenus"); }});
        }
        return *hosting;
    }
    std::vector<std::string> openedLinks() const {
        std::vector<std::string> links;
        for (const auto& url : opener.opened) links.push_back(url.toString(QUrl::FullyEncoded).toStdString());
        return links;
    }
};

} // namespace

TEST_F(CloudHostingTest, OneControllerWhoseSixCallbacksReachTheAccount) {
    auto* controller = host().ensureSettingsController();
    ASSERT_EQ(controller, settings);
    EXPECT_EQ(host().ensureSettingsController(), controller);

    auto& callbacks = settings->callbacks;
    callbacks.onSettingsChanged();
    callbacks.onOpenCloudLibrary();
    callbacks.onOpenBrandKit();
    callbacks.onOpenAITools();
    const std::string dashboard = service.baseURL() + "/dashboard#session=tok";
    EXPECT_EQ(openedLinks(), (std::vector<std::string>{dashboard, dashboard + "&tab=branding",
                                                       dashboard + "&tab=integrations"}));
    EXPECT_EQ(events, std::vector<std::string>{"saveSettingsAndRefresh"});

    // Both sign-in buttons join one sign-in and pass no provider.
    store.stored.reset();
    callbacks.onSignIn(CloudAuthProvider::apple);
    const auto running = account.currentSignInTask();
    callbacks.onSignIn(CloudAuthProvider::google);
    host().homeSignIn();
    EXPECT_EQ(account.currentSignInTask(), running);
    ASSERT_TRUE(MainThreadWait::waitUntil([&] { return opener.opened.size() == 4 && clock.hasLiveWait(); }));
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(service.requests()[0].body, "{}");

    store.stored = CloudAuthSession{.token = "tok", .email = "sam@brimlark.test", .expiresAt = kNow + std::chrono::hours(1)};
    settings->calls.clear();
    events.clear();
    callbacks.onSignOut();
    EXPECT_FALSE(store.stored.has_value());
    EXPECT_EQ(settings->calls, std::vector<std::string>{"refreshAccount none"});
    EXPECT_EQ(home.sessions, std::vector<std::string>{"none"});
    EXPECT_EQ(events, std::vector<std::string>{"rebuildMenus"});
    EXPECT_EQ(controllersMade, 1);

    // A callback that outlives its host does nothing.
    auto orphan = callbacks.onOpenCloudLibrary;
    hosting.reset();
    orphan();
    EXPECT_EQ(opener.opened.size(), 4u);
    WorkerPool::shared().waitForDone();
}

TEST_F(CloudHostingTest, SettingsPaneIsTheOneControllersRefreshedEachTime) {
    for (int i = 0; i < 2; ++i) {
        QWidget* pane = host().embeddedSettingsContentView();
        EXPECT_EQ(pane, &settings->content);
        EXPECT_EQ(settings->calls, (std::vector<std::string>{"refreshFromSettings", "refreshAccount sam@brimlark.test",
                                                             "reloadRecent 3"}));
        settings->calls.clear();
    }
    EXPECT_EQ(controllersMade, 1);

    // Without a settings window in the build there is nothing to show, and nothing fails.
    CloudHosting bare({.account = account});
    EXPECT_EQ(bare.embeddedSettingsContentView(), nullptr);
    bare.refreshSignedInSurfaces(std::nullopt);
}

TEST_F(CloudHostingTest, SurfacesRefreshInOrderWhetherOrNotTheWindowsExist) {
    host().refreshSignedInSurfaces(store.stored);
    EXPECT_EQ(home.sessions, std::vector<std::string>{"sam@brimlark.test"});
    EXPECT_EQ(events, std::vector<std::string>{"rebuildMenus"});
    host().ensureSettingsController();
    homeExists = false;
    host().refreshSignedInSurfaces(std::nullopt);
    EXPECT_EQ(settings->calls, std::vector<std::string>{"refreshAccount none"});
    EXPECT_EQ(home.sessions.size(), 1u);
    EXPECT_EQ(events.size(), 2u);
}

TEST_F(CloudHostingTest, BadEndpointShowsTheCloudAlertAndOpensNothing) {
    endpoint = "http://cloud.brimlark.test";
    host().ensureSettingsController()->pane();
    settings->callbacks.onOpenBrandKit();
    EXPECT_TRUE(opener.opened.empty());
    ASSERT_EQ(prompts.alerts.size(), 1u);
    EXPECT_EQ(prompts.alerts[0].message, "Brimlark Cloud");
    EXPECT_EQ(prompts.alerts[0].style, AlertStyle::warning);
    EXPECT_EQ(prompts.alerts[0].informativeText.toStdString(),
              CloudClientError(CloudClientError::Case::insecureEndpoint).message());
}

TEST_F(CloudHostingTest, CloudTranscriptUsesTheOpenReviewWindowOrOpensOne) {
    const struct {
        const char* path;
        bool alreadyOpen;
        int opens;
        bool runs;
    } cases[] = {
        {"/take.mp4", true, 0, true},
        {"/new.mp4", false, 1, true},
        {"/missing.mp4", false, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        reviews.opened = 0;
        transcripts.runs.clear();
        if (c.alreadyOpen) reviews.open.insert(c.path);
        host().runAITranscriptFromPrompt(Capture{.path = c.path});
        EXPECT_EQ(reviews.opened, c.opens);
        EXPECT_EQ(transcripts.runs.size(), c.runs ? 1u : 0u);
        if (c.runs) {
            EXPECT_EQ(transcripts.runs[0], (std::pair<std::string, QWidget*>{c.path, &reviews.content}));
        }
    }
}
