// The account on this machine, driven with a fake clock, store, opener and
// alerts against the in-process fake service.

#include "AccountTestSupport.h"
#include "CloudTestSupport.h"

#include "app/core/MainThreadTestSupport.h"
#include "support/ScriptedPrompts.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace brimlark;
using namespace brimlark::testing;

namespace {

const Date kStart = *parseISO8601("2030-01-01T00:00:00Z");

CloudAuthSession sessionExpiringAt(Date expiry, std::string token = "stored-token") {
    return {.token = std::move(token), .userId = "u", .accountKey = "k", .email = "sam@brimlark.test",
            .displayName = "Sam", .provider = CloudAuthProvider::github, .expiresAt = expiry};
}

class CloudAccountTest : public MainThreadTest {
protected:
    void SetUp() override {
        service.start();
        endpoint = service.baseURL();
    }

    CloudAccount& account() {
        if (!account_) {
            account_ = std::make_unique<CloudAccount>(CloudAccount::Services{
                .store = store,
                .opener = opener,
                .prompts = prompts,
                .clock = clock,
                .endpoint = [this] { return endpoint; },
                .http = http,
                .refreshSurfaces = [this](const std::optional<CloudAuthSession>& s) { refreshed.push_back(s); },
                .clipboard = clipboard});
        }
        return *account_;
    }

    std::vector<fakecloud::ReceivedRequest> requestsTo(const std::string& path) const {
        std::vector<fakecloud::ReceivedRequest> found;
        for (auto& request : service.requests())
            if (request.path == path) found.push_back(request);
        return found;
    }
    // What the user does in the browser: loads the page the opener was given.
    void approveInBrowser(const QUrl& page) {
        CloudClient(http).request("GET", page.toString().toStdString(), std::nullopt, {});
    }
    // Serves the main thread until every wait is held and no request is out.
    bool settle(std::size_t opened) {
        return waitUntil([&] { return opener.opened.size() >= opened && clock.hasLiveWait(); });
    }
    std::vector<QString> alertTexts() const {
        std::vector<QString> texts;
        for (const auto& alert : prompts.alerts) texts.push_back(alert.message + ": " + alert.informativeText);
        return texts;
    }
    void scriptStart(const std::string& expiresAt, const std::string& authUrl = "") {
        json::Json reply = {{"authUrl", authUrl.empty() ? service.baseURL() + "/device/abc" : authUrl},
                            {"pollToken", "poll-1"}};
        if (!expiresAt.empty()) reply["expiresAt"] = expiresAt;
        service.script("POST", "/v1/auth/device/start", {.status = 200, .body = json::dumpCompact(reply)});
    }

    fakecloud::FakeCloudService service;
    std::string endpoint;
    HTTPSession http{.timeoutSeconds = 10};
    MemorySessionStorage store;
    platform::FakeLinkOpener opener;
    platform::FakeClipboard clipboard;
    ScriptedPrompts prompts;
    FakeSignInClock clock{kStart};
    std::vector<std::optional<CloudAuthSession>> refreshed;
    std::unique_ptr<CloudAccount> account_;
};

} // namespace

TEST_F(CloudAccountTest, EntryPointsJoinOneSignInThatStoresShowsThenHandsOverTheSession) {
    clock.current = std::chrono::system_clock::now();  // the fake service dates its hand-offs by the real clock
    auto first = account().beginSignIn();
    std::vector<Outcome<CloudAuthSession>> results;
    account().requireAuthSessionForCloud([&](Outcome<CloudAuthSession> r) { results.push_back(r); });
    EXPECT_EQ(account().beginSignIn(CloudAuthProvider::apple), first) << "a second entry point starts its own";
    first->then([&](Outcome<CloudAuthSession> r) {
        // By the time a caller hears of the session it is stored and shown.
        EXPECT_TRUE(store.stored.has_value());
        EXPECT_EQ(refreshed.size(), 1u);
        results.push_back(r);
    });

    ASSERT_TRUE(settle(1));
    EXPECT_EQ(clock.passWaits(), 1);  // pending: nobody has finished in the browser yet
    ASSERT_TRUE(settle(1));
    approveInBrowser(opener.opened.at(0));
    EXPECT_EQ(clock.passWaits(), 1);
    ASSERT_TRUE(waitUntil([&] { return results.size() == 2; }));

    EXPECT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(requestsTo("/v1/auth/device/start").size(), 1u);
    EXPECT_EQ(requestsTo("/v1/auth/device/start")[0].body, "{}") << "entry points pass no provider";
    EXPECT_EQ(requestsTo("/v1/auth/device/poll").size(), 2u);
    for (auto& result : results) EXPECT_EQ(result.get().email, "you@brimlark.test");
    ASSERT_EQ(refreshed.size(), 1u);
    EXPECT_EQ(refreshed[0], store.stored);
    EXPECT_EQ(account().currentAuthSession(), store.stored);
    EXPECT_EQ(account().currentSignInTask(), nullptr);
    EXPECT_TRUE(prompts.alerts.empty());
}

// No browser on this desktop: the page's address is shown at once with "Copy Link", and the
// sign-in waits on, so it can be finished on another device.
TEST_F(CloudAccountTest, PageNoBrowserOpensIsShownAtOnceAndTheSignInStillFinishes) {
    clock.current = std::chrono::system_clock::now();  // the fake service dates its hand-offs by the real clock
    opener.succeeds = false;
    prompts.alertAnswers = {0};  // Copy Link
    std::optional<Outcome<CloudAuthSession>> result;
    account().beginSignIn()->then([&](Outcome<CloudAuthSession> r) { result = r; });
    ASSERT_TRUE(settle(1));

    ASSERT_EQ(prompts.alerts.size(), 1u);
    const AlertRequest& alert = prompts.alerts[0];
    const QString page = opener.opened.at(0).toString(QUrl::FullyEncoded);
    EXPECT_EQ(alert.message, "Open the Sign-In Page");
    EXPECT_TRUE(alert.informativeText.contains("\n\n" + page + "\n\n")) << alert.informativeText.toStdString();
    EXPECT_EQ(alert.buttons, (QStringList{"Copy Link", "OK", "Stop Signing In"}));
    EXPECT_EQ(clipboard.text, page);
    EXPECT_TRUE(requestsTo("/v1/auth/device/poll").empty()) << "the alert comes before the first poll";

    approveInBrowser(opener.opened.at(0));  // in a browser elsewhere
    EXPECT_EQ(clock.passWaits(), 1);
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->get().email, "you@brimlark.test");
    EXPECT_EQ(store.stored, result->get());
    EXPECT_EQ(prompts.alerts.size(), 1u);
}

// "Stop Signing In" ends the sign-in like a cancellation: no failure alert, no further poll, and the
// next entry point starts afresh.
TEST_F(CloudAccountTest, StopSigningInFromTheAlertEndsTheWaitSilently) {
    scriptStart("2030-01-01T00:10:00Z");
    service.script("POST", "/v1/auth/device/poll", {.body = R"({"pending":true})"});
    opener.succeeds = false;
    prompts.alertAnswers = {2};  // Stop Signing In
    std::optional<Outcome<CloudAuthSession>> result;
    const auto task = account().beginSignIn();
    task->then([&](Outcome<CloudAuthSession> r) { result = r; });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_THROW(result->get(), SignInCancelled);
    EXPECT_EQ(clock.passWaits(), 0) << "the wait was dropped";
    EXPECT_TRUE(requestsTo("/v1/auth/device/poll").empty());
    EXPECT_EQ(prompts.alerts.size(), 1u) << "no \"Sign In Failed\"";
    EXPECT_TRUE(clipboard.text.isNull());
    EXPECT_EQ(account().currentSignInTask(), nullptr);
    EXPECT_NE(account().beginSignIn(), task);
}

// The menu's sign-in starts again with a new page and ends the running one silently; whoever
// waited for that one waits for the new one (a late `then` on the old handle too) and hears of its
// session, never of a cancellation.
TEST_F(CloudAccountTest, MenuSignInStartsANewPageAndTakesTheWaitingCallersAlong) {
    clock.current = std::chrono::system_clock::now();  // the fake service dates its hand-offs by the real clock
    std::vector<Outcome<CloudAuthSession>> results;
    const auto collect = [&](Outcome<CloudAuthSession> r) { results.push_back(std::move(r)); };
    account().requireAuthSessionForCloud(collect);
    const auto first = account().currentSignInTask();
    ASSERT_TRUE(settle(1));

    account().signInFromMenu();
    const auto second = account().currentSignInTask();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    first->then(collect);
    ASSERT_TRUE(settle(2));
    EXPECT_NE(opener.opened[1], opener.opened[0]) << "a new page";
    QCoreApplication::processEvents();
    EXPECT_TRUE(results.empty()) << "nothing ended for the callers";
    EXPECT_TRUE(prompts.alerts.empty());
    EXPECT_EQ(account().currentSignInTask(), second) << "the old watcher left the new sign-in alone";

    approveInBrowser(opener.opened[1]);
    EXPECT_EQ(clock.passWaits(), 1) << "only the new sign-in polls";
    ASSERT_TRUE(waitUntil([&] { return results.size() == 2; }));
    for (auto& result : results) EXPECT_EQ(result.get().email, "you@brimlark.test");
    EXPECT_EQ(requestsTo("/v1/auth/device/poll").size(), 1u);
    EXPECT_TRUE(prompts.alerts.empty());
    EXPECT_EQ(account().currentSignInTask(), nullptr);
}

TEST_F(CloudAccountTest, HandOffsEndWithTheAlertAndNoFurtherPoll) {
    struct Case {
        const char* name;
        std::string startExpiry;
        std::optional<fakecloud::ScriptedReply> poll;
        std::size_t polls;
        QString text;
    };
    const Case cases[] = {
        {"expiry already past", "2029-12-31T23:59:00Z", std::nullopt, 0,
         "Sign In Failed: Sign-in expired. Start again from Brimlark."},
        {"failing poll", "2030-01-01T00:10:00Z", fakecloud::ScriptedReply{.status = 500, .body = "{}"}, 1,
         "Sign In Failed: Request failed with HTTP 500."},
        {"poll neither pending nor done", "2030-01-01T00:10:00Z",
         fakecloud::ScriptedReply{.body = R"({"pending":false})"}, 1,
         "Sign In Failed: " + QString::fromStdString(CloudClientError(CloudClientError::Case::invalidHTTPResponse).message())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service.clearScripts();
        prompts.alerts.clear();
        opener.opened.clear();
        account_.reset();
        const auto pollsBefore = requestsTo("/v1/auth/device/poll").size();
        scriptStart(c.startExpiry);
        if (c.poll) service.script("POST", "/v1/auth/device/poll", *c.poll);
        clock.passAtOnce = true;
        account().beginSignIn();
        ASSERT_TRUE(waitUntil([&] { return !prompts.alerts.empty(); }));
        EXPECT_EQ(opener.opened.size(), 1u) << "the page opens before the expiry is looked at";
        EXPECT_EQ(alertTexts(), std::vector<QString>{c.text});
        EXPECT_EQ(prompts.alerts[0].style, AlertStyle::warning);
        EXPECT_EQ(requestsTo("/v1/auth/device/poll").size() - pollsBefore, c.polls);
        EXPECT_EQ(account().currentSignInTask(), nullptr);
        EXPECT_FALSE(store.stored.has_value());
    }
}

// A service that keeps the sign-in pending is asked for ten minutes at most, whatever expiry it gave.
TEST_F(CloudAccountTest, TenMinuteHandOffIsPolledAboutThreeHundredTimes) {
    service.script("POST", "/v1/auth/device/poll", {.body = R"({"pending":true})"});
    clock.passAtOnce = true;
    for (const std::string expiry : {"2030-01-01T00:10:00Z", "2200-01-01T00:00:00Z", "9999-12-31T23:59:59Z", ""}) {
        SCOPED_TRACE(expiry);
        prompts.alerts.clear();
        account_.reset();
        clock.current = kStart;
        const auto before = requestsTo("/v1/auth/device/poll").size();
        scriptStart(expiry);
        account().beginSignIn();
        ASSERT_TRUE(waitUntil([&] { return !prompts.alerts.empty(); }));
        const auto polls = requestsTo("/v1/auth/device/poll").size() - before;
        EXPECT_GE(polls, 295u);
        EXPECT_LE(polls, 301u);
        EXPECT_EQ(alertTexts(), std::vector<QString>{"Sign In Failed: Sign-in expired. Start again from Brimlark."});
    }
}

// The expiry ends the hand-off at that instant: the wait before a poll is cut at it, and no poll
// starts after it.
TEST_F(CloudAccountTest, NoPollStartsAfterTheExpiry) {
    scriptStart("2030-01-01T00:00:03Z");
    service.script("POST", "/v1/auth/device/poll", {.body = R"({"pending":true})"});
    account().beginSignIn();
    ASSERT_TRUE(settle(1));
    EXPECT_EQ(clock.passWaits(), 1);  // the first poll, 2 s in: still pending
    ASSERT_TRUE(waitUntil([&] { return requestsTo("/v1/auth/device/poll").size() == 1 && clock.hasLiveWait(); }));
    EXPECT_EQ(clock.passWaits(), 1);  // the last wait: to the expiry
    ASSERT_TRUE(waitUntil([&] { return !prompts.alerts.empty(); }));
    EXPECT_EQ(clock.current, kStart + std::chrono::seconds(3)) << "the last wait outlasted the hand-off";
    EXPECT_EQ(requestsTo("/v1/auth/device/poll").size(), 1u) << "a poll started after the expiry";
    EXPECT_EQ(alertTexts(), std::vector<QString>{"Sign In Failed: Sign-in expired. Start again from Brimlark."});
    EXPECT_FALSE(clock.hasLiveWait());
}

// A poll the service leaves unanswered ends with the hand-off, on the system clock and with
// requests that may otherwise take an hour: the sign-in ends as expired once its expiry has
// passed, and nothing more is asked.
TEST_F(CloudAccountTest, APollInFlightEndsWithTheHandOff) {
    http.timeoutSeconds = 3600;
    // Whole milliseconds, as the service's answer gives the expiry: the instant the sign-in ends at.
    const Date expiry = std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now() +
                                                                                 std::chrono::seconds(5));
    scriptStart(formatISO8601Milliseconds(expiry));
    service.script("POST", "/v1/auth/device/poll", {.kind = fakecloud::ScriptedReply::Kind::stalled});
    SystemSignInClock systemClock;
    CloudAccount account({.store = store, .opener = opener, .prompts = prompts, .clock = systemClock,
                          .endpoint = [this] { return endpoint; }, .http = http});
    account.beginSignIn();
    EXPECT_TRUE(waitUntil([&] { return !prompts.alerts.empty(); })) << "the hand-off outlived its expiry";
    EXPECT_GE(std::chrono::system_clock::now(), expiry);
    EXPECT_EQ(alertTexts(), std::vector<QString>{"Sign In Failed: Sign-in expired. Start again from Brimlark."});
    EXPECT_EQ(requestsTo("/v1/auth/device/poll").size(), 1u);
    EXPECT_EQ(account.currentSignInTask(), nullptr);
    // Whatever happened, nothing of this sign-in outlives the test: the stalled reply ends, and the
    // poll's answer is delivered while the application object still lives.
    service.stop();
    WorkerPool::shared().waitForDone();
    QCoreApplication::processEvents();
}

TEST_F(CloudAccountTest, PagesThatAreNotWebPagesNeverReachTheOpener) {
    for (const std::string page : {"javascript:alert(1)", "file:///etc/passwd", "brimlark-helper://run", "not a link",
                                   "http://evil.example/device"}) {
        SCOPED_TRACE(page);
        prompts.alerts.clear();
        account_.reset();
        scriptStart("2030-01-01T00:10:00Z", page);
        account().beginSignIn();
        ASSERT_TRUE(waitUntil([&] { return !prompts.alerts.empty(); }));
        // The endpoint answered; what is wrong is the page it named.
        EXPECT_EQ(alertTexts(),
                  std::vector<QString>{"Sign In Failed: The sign-in page Brimlark Cloud gave is not a web page."});
        EXPECT_TRUE(opener.opened.empty());
        EXPECT_EQ(opener.refused, 0);
    }
    EXPECT_TRUE(requestsTo("/v1/auth/device/poll").empty());
}

TEST_F(CloudAccountTest, EndpointsThatAreMissingOrInsecureSendNothing) {
    setenv("TARNWICK_CLOUDFLARE_ENDPOINT", service.baseURL().c_str(), 1);
    setenv("BRIMLARK_CLOUDFLARE_ENDPOINT", "", 1);
    EXPECT_EQ(cloudEndpoint(), "") << "an empty value still wins";
    const struct {
        std::string endpoint;
        CloudClientError::Case error;
    } cases[] = {
        {cloudEndpoint(), CloudClientError::Case::missingEndpoint},
        {"http://cloud.brimlark.test:1", CloudClientError::Case::insecureEndpoint},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.endpoint);
        prompts.alerts.clear();
        account_.reset();
        endpoint = c.endpoint;
        account().beginSignIn();
        ASSERT_TRUE(waitUntil([&] { return !prompts.alerts.empty(); }));
        EXPECT_EQ(alertTexts(), std::vector<QString>{"Sign In Failed: " +
                                                     QString::fromStdString(CloudClientError(c.error).message())});
    }
    unsetenv("BRIMLARK_CLOUDFLARE_ENDPOINT");
    unsetenv("TARNWICK_CLOUDFLARE_ENDPOINT");
    EXPECT_TRUE(service.requests().empty());
    EXPECT_TRUE(opener.opened.empty());
}

TEST_F(CloudAccountTest, FailedSessionWriteEndsTheSignInWithTheStoresText) {
    clock.current = std::chrono::system_clock::now();
    store.failSaving = true;
    account().beginSignIn();
    ASSERT_TRUE(settle(1));
    approveInBrowser(opener.opened.at(0));
    clock.passWaits();
    ASSERT_TRUE(waitUntil([&] { return !prompts.alerts.empty(); }));
    EXPECT_EQ(alertTexts(), std::vector<QString>{"Sign In Failed: The keyring is locked."});
    EXPECT_TRUE(refreshed.empty());
}

TEST_F(CloudAccountTest, OnlyASessionWithMoreThanAMinuteLeftIsCurrent) {
    const struct {
        std::chrono::seconds left;
        bool current;
    } cases[] = {{std::chrono::seconds(-5), false}, {std::chrono::seconds(30), false},
                 {std::chrono::seconds(60), false}, {std::chrono::seconds(61), true}};
    for (const auto& c : cases) {
        store.stored = sessionExpiringAt(kStart + c.left);
        EXPECT_EQ(account().currentAuthSession().has_value(), c.current) << c.left.count();
    }
    // A cloud call with a session about to expire signs in again, though the item is still stored.
    store.stored = sessionExpiringAt(kStart + std::chrono::seconds(30));
    scriptStart("2030-01-01T00:10:00Z");
    account().requireAuthSessionForCloud([](auto) {});
    ASSERT_TRUE(settle(1));
    EXPECT_EQ(requestsTo("/v1/auth/device/start").size(), 1u);
}

TEST_F(CloudAccountTest, SignOutDeletesShowsSignedOutThenRevokesInTheBackground) {
    const struct {
        const char* name;
        std::optional<CloudAuthSession> stored;
        std::size_t revocations;
    } cases[] = {
        {"nothing stored", std::nullopt, 0},
        {"expired session", sessionExpiringAt(kStart - std::chrono::hours(1), "old-token"), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        refreshed.clear();
        store.stored = c.stored;
        const auto before = requestsTo("/v1/auth/revoke").size();
        const std::string endpointAtSignOut = endpoint;
        account().signOut();
        endpoint = "http://cloud.brimlark.test:1";  // changed after the fact: the revocation keeps the old one
        EXPECT_FALSE(store.stored.has_value());
        EXPECT_EQ(refreshed, std::vector<std::optional<CloudAuthSession>>{std::nullopt});
        WorkerPool::shared().waitForDone();
        const auto revocations = requestsTo("/v1/auth/revoke");
        ASSERT_EQ(revocations.size() - before, c.revocations);
        if (c.revocations) {
            EXPECT_EQ(revocations.back().headers.at("authorization"), "Bearer old-token");
        }
        endpoint = endpointAtSignOut;
    }
    // An unreachable service changes nothing on this machine and says nothing.
    store.stored = sessionExpiringAt(kStart + std::chrono::hours(1));
    endpoint = "http://127.0.0.1:1";
    account().signOut();
    WorkerPool::shared().waitForDone();
    EXPECT_FALSE(store.stored.has_value());
    EXPECT_TRUE(prompts.alerts.empty());
}

TEST_F(CloudAccountTest, FailedDeleteKeepsTheSessionAndSaysSo) {
    store.stored = sessionExpiringAt(kStart + std::chrono::hours(1));
    store.failRemoving = true;
    account().signOut();
    WorkerPool::shared().waitForDone();
    EXPECT_EQ(alertTexts(), std::vector<QString>{"Sign Out Failed: The keyring refused to delete the item."});
    EXPECT_TRUE(refreshed.empty()) << "the surfaces must keep showing the signed-in state";
    EXPECT_TRUE(account().currentAuthSession().has_value());
    EXPECT_TRUE(requestsTo("/v1/auth/revoke").empty());
}

TEST_F(CloudAccountTest, SignOutLeavesARunningSignInToFinish) {
    clock.current = std::chrono::system_clock::now();
    account().beginSignIn();
    ASSERT_TRUE(settle(1));
    account().signOut();
    approveInBrowser(opener.opened.at(0));
    clock.passWaits();
    ASSERT_TRUE(waitUntil([&] { return store.stored.has_value(); }));
    EXPECT_EQ(refreshed.back(), store.stored);
}

TEST_F(CloudAccountTest, CloudLibrarySignedOutOnlySignsInThenOpensTheDashboard) {
    clock.current = std::chrono::system_clock::now();
    account().openCloudLibraryBrowser("");
    ASSERT_TRUE(settle(1));
    approveInBrowser(opener.opened.at(0));
    clock.passWaits();
    ASSERT_TRUE(waitUntil([&] { return account().currentSignInTask() == nullptr; }));
    ASSERT_EQ(opener.opened.size(), 1u) << "the dashboard waits for the user to ask again";

    account().openCloudLibraryBrowser("branding");
    ASSERT_EQ(opener.opened.size(), 2u);
    EXPECT_EQ(opener.opened[1].toString(QUrl::FullyEncoded).toStdString(),
              endpoint + "/dashboard#session=" + store.stored->token + "&tab=branding");

    endpoint = "http://cloud.brimlark.test";
    account().openCloudLibraryBrowser("");
    EXPECT_EQ(opener.opened.size(), 2u);
    EXPECT_EQ(alertTexts(), std::vector<QString>{"Brimlark Cloud: " + QString::fromStdString(CloudClientError(
                                                                         CloudClientError::Case::insecureEndpoint)
                                                                                                   .message())});
}
