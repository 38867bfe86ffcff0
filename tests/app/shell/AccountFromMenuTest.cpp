// The application object signs in from its menu against the fake service, with
// the real session store on the test keyring: the opener fetches the page as a
// browser would, and the menu model then says who is signed in.

#include "app/cloud/CloudAccount.h"
#include "app/home/HomeWindow.h"
#include "app/shell/BrimlarkApp.h"

#include "AppOnFakeCloud.h"
#include "NoHotKeys.h"
#include "app/core/MainThreadTestSupport.h"
#include "support/ScriptedPrompts.h"
#include "support/TemporaryFolder.h"
#include "tools/fake-cloud/FakeCloudService.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace brimlark;
using namespace brimlark::testing;

namespace {

// The events-serving wait of the main-thread tests; here the test main owns the QApplication.
// A browser that loads each page it is given (off the main thread, as a browser would).
class FetchingOpener final : public platform::LinkOpener {
public:
    bool open(const QUrl& url) override {
        opened.push_back(url);
        WorkerPool::shared().run([link = url.toString(QUrl::FullyEncoded).toStdString()] {
            CloudClient().request("GET", link, std::nullopt, {});
        });
        return true;
    }
    std::vector<QUrl> opened;
};

std::string accountTitle(const BrimlarkApp& app) { return accountMenuItem(app.menuState()).title; }

// The application launched on the fake service, signed out, with a browser that finishes each sign-in.
struct LaunchedApp : AppOnFakeCloud<FetchingOpener> {
    using AppOnFakeCloud::AppOnFakeCloud;
    // Signs in from the menu; true once the menu names the account and no alert came.
    bool signIn() {
        app.perform("signInToCloud", "");
        return MainThreadWait::waitUntil([&] { return accountTitle(app) != "Account" || !prompts.alerts.empty(); }) &&
               prompts.alerts.empty();
    }
};

} // namespace

TEST(AccountFromMenu, SignsInShowsWhoOpensTheDashboardAndSignsOut) {
    fakecloud::FakeCloudService service;
    service.start();
    setenv("BRIMLARK_CLOUDFLARE_ENDPOINT", service.baseURL().c_str(), 1);
    TemporaryFolder home{"account-from-menu"};
    FetchingOpener opener;
    ScriptedPrompts prompts;
    BrimlarkApp app({.dataFolder = home / "data",
                     .hotKeys = std::make_shared<NoHotKeys>(),
                     .linkOpener = &opener,
                     .alerts = &prompts});
    app.launch({"brimlark-test"});
    app.perform("signOut", "");  // whatever an earlier run left in the keyring
    ASSERT_EQ(accountTitle(app), "Account");

    app.perform("signInToCloud", "");
    ASSERT_TRUE(MainThreadWait::waitUntil([&] { return accountTitle(app) != "Account" || !prompts.alerts.empty(); }));
    ASSERT_TRUE(prompts.alerts.empty()) << prompts.alerts[0].informativeText.toStdString();
    const auto menu = app.buildStatusMenu();
    const MenuItem* account = findMenuItem(menu, "Signed in: you@brimlark.test");
    ASSERT_NE(account, nullptr);
    EXPECT_NE(findMenuItem(account->children, "Open Cloud Library"), nullptr);
    EXPECT_TRUE(findMenuItem(account->children, "Sign Out")->enabled);
    EXPECT_TRUE(findMenuItem(menu, "Cloud library")->enabled);

    app.perform("openCloudLibrary", "");
    ASSERT_EQ(opener.opened.size(), 2u);
    const std::string token = app.cloudAccount()->currentAuthSession()->token;
    EXPECT_EQ(opener.opened[1].toString(QUrl::FullyEncoded).toStdString(),
              service.baseURL() + "/dashboard#session=" + token);

    app.perform("signOut", "");
    EXPECT_EQ(accountTitle(app), "Account");
    WorkerPool::shared().waitForDone();
    EXPECT_EQ(service.requests().back().path, "/v1/auth/revoke");
    EXPECT_EQ(service.requests().back().headers.at("authorization"), "Bearer " + token);
    unsetenv("BRIMLARK_CLOUDFLARE_ENDPOINT");
}

// A home window open before the sign-in follows it: its tile names the account and opens the
// account settings instead of the sign-in pane, and turns back to "Sign in" on sign-out.
TEST(AccountFromMenu, TheOpenHomeWindowFollowsSignInAndOut) {
    LaunchedApp launched("account-home-window");
    BrimlarkApp& app = launched.app;
    app.perform("openHomeDashboard", "");
    HomeWindow* window = HomeWindow::shared();
    ASSERT_NE(window, nullptr);
    window->selectTab(HomeTab::home);
    ASSERT_NE(window->avatarTile(), nullptr);
    EXPECT_FALSE(window->avatarTile()->isSignedIn());
    EXPECT_EQ(window->avatarTile()->title(), "Sign in");

    ASSERT_TRUE(launched.signIn());
    ASSERT_TRUE(window->authSession().has_value());
    EXPECT_TRUE(window->avatarTile()->isSignedIn());
    EXPECT_EQ(window->avatarTile()->title(), "you@brimlark.test");
    window->avatarTile()->activate();
    EXPECT_FALSE(window->isShowingSignIn());
    EXPECT_EQ(window->selectedTab(), HomeTab::settings);

    app.perform("signOut", "");
    EXPECT_FALSE(window->authSession().has_value());
    EXPECT_FALSE(window->avatarTile()->isSignedIn());
    EXPECT_EQ(window->avatarTile()->title(), "Sign in");
    window->avatarTile()->activate();
    EXPECT_TRUE(window->isShowingSignIn());
    window->close();
    WorkerPool::shared().waitForDone();
}

// The tray's "Connect AI Tools…" shows the AI-tools alert the review window shows, titled and with
// the service's server address (the endpoint's trailing slashes dropped).
TEST(AccountFromMenu, ConnectAIToolsShowsTheAIToolsAlert) {
    LaunchedApp launched("account-ai-tools", "//");
    BrimlarkApp& app = launched.app;
    const auto menu = app.buildStatusMenu();
    const MenuItem* item = findMenuItem(menu, "Connect AI Tools…");
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->enabled);
    app.perform(item->action, item->represented);
    const auto& alerts = launched.prompts.alerts;
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, "Connect your AI tools");
    const QString server = QString::fromStdString(launched.service.baseURL() + "/mcp");
    EXPECT_TRUE(alerts[0].informativeText.contains("      " + server + "\n")) << alerts[0].informativeText.toStdString();
    EXPECT_EQ(alerts[0].buttons, (QStringList{"Copy Server URL", "Open Dashboard", "Done"}));
}
