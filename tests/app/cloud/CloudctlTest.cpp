#include "CloudTestSupport.h"

#include "platform/system/Process.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

using namespace brimlark;

namespace {

platform::ProcessResult cloudctl(const std::vector<std::string>& arguments, const std::string& endpoint) {
    platform::ProcessOptions options;
    options.timeout = std::chrono::seconds(60);
    options.environment = {{"BRIMLARK_CLOUDFLARE_ENDPOINT", endpoint}};
    return platform::runProcess(std::getenv("BRIMLARK_CLOUDCTL"), arguments, options);
}

} // namespace

TEST(Cloudctl, SavesShowsUsesAndDeletesTheSessionWithoutPrintingTheToken) {
    fakecloud::FakeCloudService service;
    service.start();
    const std::string endpoint = service.baseURL();
    const std::string token = "secret-token-value-123";

    auto run = cloudctl({"session", "save", "--token", token, "--expires", "+1h"}, endpoint);
    ASSERT_TRUE(run.succeeded()) << run.standardError;
    run = cloudctl({"session", "show"}, endpoint);
    ASSERT_TRUE(run.succeeded()) << run.standardError;
    EXPECT_EQ(run.standardOutput.find(token), std::string::npos);
    EXPECT_NE(run.standardOutput.find("<hidden, 22 characters>"), std::string::npos) << run.standardOutput;
    EXPECT_NE(run.standardOutput.find("usable       yes"), std::string::npos) << run.standardOutput;

    run = cloudctl({"request", "GET", "/v1/integrations/status"}, endpoint);
    ASSERT_TRUE(run.succeeded()) << run.standardError;
    EXPECT_EQ(run.standardOutput.rfind("HTTP 200\n", 0), 0u) << run.standardOutput;
    EXPECT_EQ(service.requests().back().headers["authorization"], "Bearer " + token);

    run = cloudctl({"request", "GET", "/v1/integrations/jira/projects"}, endpoint);
    EXPECT_EQ(run.status(), 1);
    EXPECT_NE(run.standardError.find("Connect Jira first."), std::string::npos) << run.standardError;
    run = cloudctl({"request", "GET", "/v1/integrations/status"}, "http://cloud.example.com");
    EXPECT_EQ(run.status(), 1);
    EXPECT_NE(run.standardError.find("Cloudflare upload endpoint must use HTTPS."), std::string::npos);

    ASSERT_TRUE(cloudctl({"session", "delete"}, endpoint).succeeded());
    run = cloudctl({"session", "show"}, endpoint);
    EXPECT_NE(run.standardOutput.find("Signed out"), std::string::npos);
    for (const std::string& output : {run.standardOutput, run.standardError})
        EXPECT_EQ(output.find(token), std::string::npos);
}

// A reply nested two million deep once overflowed the stack as it was printed.
TEST(Cloudctl, ReplyNestedTooDeepIsPrintedAsTextWithTheReason) {
    fakecloud::FakeCloudService service;
    service.start();
    const std::size_t depth = 2'000'000;
    service.script("GET", "/v1/integrations/status",
                   {.body = "{\"a\":" + std::string(depth, '[') + std::string(depth, ']') + "}"});
    const auto run = cloudctl({"request", "GET", "/v1/integrations/status"}, service.baseURL());
    EXPECT_EQ(run.status(), 0) << run.standardError.substr(0, 2000);
    EXPECT_EQ(run.standardOutput.rfind("HTTP 200\n{\"a\":[[[", 0), 0u) << run.standardOutput.substr(0, 200);
    EXPECT_NE(run.standardError.find("the reply is not read as JSON: Malformed JSON: arrays and objects nest deeper "
                                     "than 128 levels."),
              std::string::npos)
        << run.standardError.substr(0, 2000);
}

TEST(Cloudctl, SignsInThroughThePageShowsTheDashboardHiddenAndSignsOut) {
    fakecloud::FakeCloudService service;
    service.start();
    const std::string endpoint = service.baseURL();
    platform::ProcessResult signIn;
    std::thread running([&] { signIn = cloudctl({"signin"}, endpoint); });
    // The user finishes in the browser once the command has started polling.
    std::string pollToken;
    const bool polling = brimlark::testing::waitFor(
        [&] {
            for (const auto& request : service.requests())
                if (request.path == "/v1/auth/device/poll")
                    pollToken = json::parseDocument(request.body).value("pollToken", "");
            return !pollToken.empty();
        },
        std::chrono::seconds(60));
    EXPECT_TRUE(polling && service.approveSignIn(pollToken));
    running.join();
    ASSERT_TRUE(signIn.succeeded()) << signIn.standardOutput << signIn.standardError;
    EXPECT_NE(signIn.standardOutput.find("Open this page to sign in: " + endpoint + "/device/"), std::string::npos)
        << signIn.standardOutput;
    EXPECT_NE(signIn.standardOutput.find("Signed in: you@brimlark.test (Email)"), std::string::npos);

    auto run = cloudctl({"dashboard", "--tab", "branding"}, endpoint);
    ASSERT_TRUE(run.succeeded()) << run.standardError;
    EXPECT_EQ(run.standardOutput, endpoint + "/dashboard#session=<hidden>&tab=branding\n");

    run = cloudctl({"signout"}, endpoint);
    ASSERT_TRUE(run.succeeded()) << run.standardError;
    EXPECT_EQ(service.requests().back().path, "/v1/auth/revoke");
    run = cloudctl({"dashboard"}, endpoint);
    EXPECT_EQ(run.status(), 1);
    EXPECT_NE(run.standardError.find("signed out"), std::string::npos) << run.standardError;

    // A failed start is the account's alert, printed, and a failing status.
    run = cloudctl({"signin"}, "http://cloud.brimlark.test");
    EXPECT_EQ(run.status(), 1);
    EXPECT_NE(run.standardError.find("Sign In Failed: Cloudflare upload endpoint must use HTTPS."), std::string::npos)
        << run.standardError;
}
