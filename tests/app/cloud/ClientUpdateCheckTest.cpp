// The launch check: the device id, the ping, the configuration and the alert.
#include "CloudTestSupport.h"

#include "app/cloud/ClientUpdateCheck.h"
#include "app/core/WorkerPool.h"
#include "support/ScriptedPrompts.h"
#include "support/TemporaryFolder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace brimlark;
using namespace brimlark::testing;

namespace {

class LaunchCheck : public FakeCloudTest {
protected:
    TemporaryFolder folder{"launch-check"};
    // Must be declared after folder, whose path it uses. Members are destroyed in reverse order,
    // so QSettings writes its pending values while the folder object still exists.
    QSettings settings{QString::fromStdString((folder / "defaults.ini").string()), QSettings::IniFormat};
    ScriptedPrompts prompts;
    platform::FakeLinkOpener opener;
    // Builds a fresh set on each call, so a test can change the version or the origin in its own
    // copy without touching the next one. The version 1.4.0 turns up again in the expected alert
    // text.
    ClientUpdateCheck::Services services() {
        return {.origin = endpoint, .version = "1.4.0", .settings = settings, .prompts = prompts, .opener = opener,
                .session = httpSession};
    }

    // Runs the check as the application does and waits until it has ended.
    void runCheck(const ClientUpdateCheck::Services& check) {
        // The context object lives only as long as this call, so everything the check delivers to
        // it has to arrive before the function returns.
        QObject guard;
        ClientUpdateCheck::runAtLaunch(check, &guard);
        // The order matters: the workers finish first, then processEvents() runs what they posted
        // to this thread. The other way round, a test could look at the alerts before they were
        // asked for.
        WorkerPool::shared().waitForDone();
        QCoreApplication::processEvents();
    }
};

} // namespace

// Runs the check twice with the same settings. Each run sends a ping and then asks for the
// configuration, so requests 0 and 1 belong to the first run, 2 and 3 to the second, and all must
// carry the same id.
TEST_F(LaunchCheck, StoresOneDeviceIdAndSendsItWithTheVersion) {
    auto check = services();
    check.version = "";  // a build without a version says "0"
    runCheck(check);
    const std::string device = settings.value("brimlark.telemetry.deviceId").toString().toStdString();
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")
                    .match(QString::fromStdString(device)).hasMatch())
        << device;
    runCheck(check);
    // Asking for the id directly must return the stored one and not make another.
    EXPECT_EQ(ClientUpdateCheck::deviceId(settings), device);

    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 4u);
    for (std::size_t i : {0u, 2u}) {
        EXPECT_EQ(requests[i].method + " " + requests[i].path, "POST /v1/telemetry");
        // Comparing parsed documents leaves key order and spacing free, but an extra or missing
        // field still fails.
        EXPECT_EQ(json::parseDocument(requests[i].body),
                  (json::Json{{"client", "mac"}, {"clientVersion", "0"}, {"deviceId", device},
                              {"events", {{{"event", "app_launch"}}}}}));
        EXPECT_EQ(requests[i + 1].method + " " + requests[i + 1].path, "GET /v1/client-config");
        EXPECT_EQ(requests[i + 1].query, (std::map<std::string, std::string>{{"client", "mac"}, {"version", "0"}}));
        EXPECT_EQ(requests[i + 1].headers.at("x-brimlark-client"), "mac/0");
        // The check runs without a sign-in, so no token may go along.
        EXPECT_FALSE(requests[i + 1].headers.count("authorization"));
    }
    EXPECT_TRUE(prompts.alerts.empty()) << "the fake's version is supported";
}

// An alert needs a readable answer, with "ok" present and "outdated" a true boolean. The value of
// "ok" and the HTTP status do not decide: the 500 reply with ok false still alerts. A notice that
// is not empty is shown word for word, markup included; otherwise the built-in sentence is used,
// with the minimum version in brackets when one is given.
TEST_F(LaunchCheck, AlertsOnlyForAnOutdatedConfigurationItCanRead) {
    const std::string built = "This version of Brimlark (1.4.0) is older than the minimum supported version";
    const std::string closing = ". Please download the latest build to keep cloud features working.";
    struct Case {
        int status;
        std::string body;
        std::optional<std::string> text;  // none: no alert
    };
    const std::vector<Case> cases = {
        {200, R"({"ok":true,"outdated":false,"notice":"Update now"})", std::nullopt},
        {200, R"({"ok":true,"outdated":true,"notice":"Brimlark 2 is out. <b>Update</b>"})", "Brimlark 2 is out. <b>Update</b>"},
        {200, R"({"ok":true,"outdated":true,"notice":"","minVersion":"2.0"})", built + " (2.0)" + closing},
        {200, R"({"ok":true,"outdated":true})", built + closing},
        {200, R"({"outdated":true,"notice":"no ok"})", std::nullopt},
        {200, R"({"ok":true,"outdated":"yes"})", std::nullopt},
        {500, R"({"ok":false,"outdated":true,"minVersion":"2.0"})", built + " (2.0)" + closing},
        {200, "not json", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        service.script("GET", "/v1/client-config", {.status = c.status, .body = c.body});
        // The prompts outlive each round, so an alert from the row before would be counted again.
        prompts.alerts.clear();
        runCheck(services());
        if (!c.text) {
            EXPECT_TRUE(prompts.alerts.empty());
            continue;
        }
        ASSERT_EQ(prompts.alerts.size(), 1u);
        const AlertRequest& alert = prompts.alerts[0];
        EXPECT_EQ(alert.style, AlertStyle::warning);
        EXPECT_EQ(alert.message, "Update Brimlark");
        EXPECT_EQ(alert.informativeText.toStdString(), *c.text);
        EXPECT_EQ(alert.buttons, (QStringList{"Download Update", "Later"}));
    }
    EXPECT_TRUE(opener.opened.empty()) << "closing the alert opens nothing";
}

// Two runs meet the same outdated reply and differ only in the button pressed. Each run shows one
// alert and uses up one answer, in order.
TEST_F(LaunchCheck, OnlyDownloadUpdateOpensTheDownloadPage) {
    service.script("GET", "/v1/client-config", {.body = R"({"ok":true,"outdated":true})"});
    prompts.alertAnswers = {1, 0};  // "Later", then "Download Update"
    runCheck(services());
    EXPECT_TRUE(opener.opened.empty());
    runCheck(services());
    // One page after two runs: "Later" left nothing behind to be opened afterwards.
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(opener.opened[0].toString().toStdString(), endpoint + "/download");
}

// An origin that is not https (nor this computer's) is never asked.
TEST_F(LaunchCheck, AnOriginThatDoesNotNormaliseIsNeverAsked) {
    auto check = services();
    check.origin = "http://cloud.example.com";
    runCheck(check);
    EXPECT_TRUE(service.requests().empty());
    EXPECT_TRUE(prompts.alerts.empty());
}
