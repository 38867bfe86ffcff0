/*
 * Drives the cloud client's integration calls over HTTP against the fake service and checks both
 * what was sent and how each reply is read. A test either connects a provider and takes the fake's
 * own answer, or scripts a status and body for one method and path just before calling. Results
 * then come back as values, or as a CloudClientError caught by cloudErrorOf. The recurring
 * question is which malformed parts of a reply are dropped quietly, which void a whole list, and
 * which count as failure. The fixture holds the connected providers and recorded requests, so
 * calls and checks must keep their order.
 */
#include "CloudTestSupport.h"

#include <variant>

using namespace brimlark;
using brimlark::testing::cloudErrorOf;
using brimlark::testing::FakeCloudTest;
using Case = CloudClientError::Case;

TEST_F(FakeCloudTest, IntegrationStatusListsConnectionsWithProviders) {
    EXPECT_TRUE(client.integrationStatus(endpoint, session).empty());
    service.connectIntegration("slack");
    EXPECT_EQ(client.integrationStatus(endpoint, session),
              (std::vector<CloudIntegrationConnection>{{"slack", "Brimlark Test Slack", "slack-account", "T-slack"}}));
    auto sent = lastRequest();
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.path, "/v1/integrations/status");
    EXPECT_EQ(sent.headers["accept"], "application/json");
    EXPECT_EQ(sent.headers["authorization"], "Bearer token-for-tests");

    // Entries are judged one by one here. The first keeps its provider although its numeric teamId
    // is discarded, while an empty or absent provider drops the whole entry, so three entries
    // yield one connection.
    service.script("GET", "/v1/integrations/status",
                   {.body = R"({"connections":[{"provider":"github","teamId":5},{"provider":""},{"accountName":"x"}]})"});
    EXPECT_EQ(client.integrationStatus(endpoint, session),
              (std::vector<CloudIntegrationConnection>{{.provider = "github"}}));
    // An element that is not an object voids the entire list, including the valid github entry
    // beside it, and this is not an error.
    service.script("GET", "/v1/integrations/status", {.body = R"({"connections":[{"provider":"github"}, 1]})"});
    EXPECT_TRUE(client.integrationStatus(endpoint, session).empty());
    // Status 200 with "ok" false is a failure just as 500 is. The reply's own error text wins, and
    // the fixed sentence is used when there is none.
    for (const auto& [status, body, text] : {std::tuple{500, "", "Could not load integrations."},
                                             std::tuple{200, R"({"ok":false,"error":"Later."})", "Later."}}) {
        service.script("GET", "/v1/integrations/status", {.status = status, .body = body});
        EXPECT_EQ(cloudErrorOf([&] { client.integrationStatus(endpoint, session); })->message(), text);
    }
}

TEST_F(FakeCloudTest, PickListsReadTheirEntriesOrSayConnectFirst) {
    // Against the fake's own answers: not connected, then connected.
    EXPECT_EQ(client.listGitHubRepos(endpoint, session), (CloudGitHubRepoList{.needsConnection = true}));
    EXPECT_EQ(client.listLinearMeta(endpoint, session), (CloudLinearMeta{.needsConnection = true}));
    EXPECT_EQ(client.listJiraProjects(endpoint, session), (CloudJiraProjectList{.needsConnection = true}));
    // Connecting all three at once flips the same calls from needsConnection to real lists, with
    // no change on the client's side.
    for (const char* provider : {"github", "linear", "jira"}) service.connectIntegration(provider);
    EXPECT_EQ(client.listGitHubRepos(endpoint, session),
              (CloudGitHubRepoList{{{"brimlark/demo", false}, {"brimlark/internal", true}}, "brimlark/demo"}));
    EXPECT_EQ(client.listLinearMeta(endpoint, session),
              (CloudLinearMeta{{{"team-1", "Product", "PRD"}}, {{"user-1", "Sam Tester"}}}));
    // "Bug" is the fake's own default issue type. It differs from the client's fallback "Task", so
    // this shows that the reply's value is used.
    EXPECT_EQ(client.listJiraProjects(endpoint, session), (CloudJiraProjectList{{{"BRIM", "Brimlark"}}, "BRIM", "Bug"}));

    // A repository needs a non-empty fullName, and a numeric 1 counts as private: four entries
    // become a/b and c/d. A bare string among the entries empties the list but leaves defaultRepo
    // intact. An object in place of the array, or a number as default, reads as absent. In the
    // last body needsConnection is ignored because the reply did not fail.
    const std::pair<const char*, CloudGitHubRepoList> repos[] = {
        {R"({"repos":[{"fullName":"a/b"},{"fullName":""},{"private":true},{"fullName":"c/d","private":1}]})",
         {{{"a/b", false}, {"c/d", true}}}},
        {R"({"repos":[{"fullName":"a/b"},"c/d"],"defaultRepo":"a/b"})", {{}, "a/b"}},
        {R"({"repos":{"fullName":"a/b"},"defaultRepo":3})", {}},
        {R"({"ok":true,"needsConnection":true,"repos":[{"fullName":"a/b"}]})", {{{"a/b", false}}}},
    };
    for (const auto& [body, expected] : repos) {
        service.script("GET", "/v1/integrations/github/repos", {.body = body});
        EXPECT_EQ(client.listGitHubRepos(endpoint, session), expected) << body;
    }
    // Absent and empty differ for the issue type: a missing defaultIssueType becomes "Task", while
    // an explicit empty string stays empty.
    const std::pair<const char*, CloudJiraProjectList> projects[] = {
        {R"({"projects":[{"key":"A","name":"Alpha"},{"name":"no key"}]})", {{{"A", "Alpha"}}, "", "Task"}},
        {R"({"projects":[],"defaultProject":"A","defaultIssueType":""})", {{}, "A", ""}},
    };
    for (const auto& [body, expected] : projects) {
        service.script("GET", "/v1/integrations/jira/projects", {.body = body});
        EXPECT_EQ(client.listJiraProjects(endpoint, session), expected) << body;
    }
    // Only the id is required for teams and users. The team without an id and the user with an
    // empty one are dropped, while a missing key or name is kept as an empty string.
    service.script("GET", "/v1/integrations/linear/meta",
                   {.body = R"({"teams":[{"id":"t","name":"T"},{"name":"x"}],"users":[{"id":""},{"id":"u"}]})"});
    EXPECT_EQ(client.listLinearMeta(endpoint, session), (CloudLinearMeta{{{"t", "T", ""}}, {{"u", ""}}}));
}

// The order of decisions matters: a reply must first count as failed, by status or by "ok" false,
// and only then does needsConnection turn the failure into an ordinary result.
TEST_F(FakeCloudTest, FailedPickListsAreErrorsUnlessTheyNeedAConnection) {
    struct Row {
        int status;
        const char* body;
        // The rows wrap their texts in std::string explicitly, since a bare character pointer can
        // also convert to bool.
        std::variant<bool, std::string> expected;  // true: needs connection; text: the failure
    };
    // A 401 fails even when its body carries a usable list. The connection flag works under 200,
    // 409 and 403 alike, accepts a numeric 1, and needs no "ok" field when the status already says
    // failure.
    const Row rows[] = {
        {401, "", std::string("Could not load GitHub repositories.")},
        {401, R"({"repos":[{"fullName":"a/b"}]})", std::string("Could not load GitHub repositories.")},
        {500, R"({"error":"Service down."})", std::string("Service down.")},
        {200, R"({"ok":false})", std::string("Could not load GitHub repositories.")},
        {200, R"({"ok":false,"needsConnection":true})", true},
        {409, R"({"ok":false,"needsConnection":1})", true},
        {403, R"({"needsConnection":true})", true},
    };
    for (const auto& row : rows) {
        service.script("GET", "/v1/integrations/github/repos", {.status = row.status, .body = row.body});
        // Stays empty if the call throws, so comparing it with the expected list also proves that
        // no error was raised.
        std::optional<CloudGitHubRepoList> list;
        const auto error = cloudErrorOf([&] { list = client.listGitHubRepos(endpoint, session); });
        // The bool alternative is used only with true, so its presence alone decides and the value
        // is not read.
        if (std::holds_alternative<bool>(row.expected)) {
            EXPECT_EQ(list, (CloudGitHubRepoList{.needsConnection = true})) << row.body;
            continue;
        }
        ASSERT_TRUE(error) << row.status << row.body;
        EXPECT_EQ(error->kind(), Case::httpFailure);
        // The error keeps the HTTP status as received, so the row with "ok" false reports 200
        // although its kind is httpFailure.
        EXPECT_EQ(error->statusCode(), row.status);
        EXPECT_EQ(error->message(), std::get<std::string>(row.expected));
    }
    // Linear and Jira have fallback sentences of their own, reached here by a bad status with no
    // body and by "ok" false without a text.
    service.script("GET", "/v1/integrations/linear/meta", {.status = 502});
    EXPECT_EQ(cloudErrorOf([&] { client.listLinearMeta(endpoint, session); })->message(),
              "Could not load Linear teams.");
    service.script("GET", "/v1/integrations/jira/projects", {.status = 200, .body = R"({"ok":false})"});
    EXPECT_EQ(cloudErrorOf([&] { client.listJiraProjects(endpoint, session); })->message(),
              "Could not load Jira projects.");
}

// Unlike the pick lists, this call reports refusals inside its result instead of throwing, so no
// row needs cloudErrorOf.
TEST_F(FakeCloudTest, SlackChannelsTurnEveryReplyIntoAResult) {
    service.connectIntegration("slack");
    // The blanks and newline around the team id must be trimmed before it goes into the query, as
    // the recorded request confirms.
    EXPECT_EQ(client.slackChannels(endpoint, session, " T-slack\n"),
              CloudSlackChannelsResult::channels({{"C001", "general", false}, {"C002", "bugs", true}}));
    EXPECT_EQ(lastRequest().query, (std::map<std::string, std::string>{{"teamId", "T-slack"}}));
    // A team id of blanks sends no query; one with "&", "=" or "#" stays one value.
    client.slackChannels(endpoint, session, " \t ");
    EXPECT_TRUE(lastRequest().query.empty());
    // Without escaping, this id would split into two parameters and lose everything from "#" on.
    // The inner space survives because only the ends are trimmed.
    client.slackChannels(endpoint, session, "T 1&teamId=2#x");
    EXPECT_EQ(lastRequest().query, (std::map<std::string, std::string>{{"teamId", "T 1&teamId=2#x"}}));

    struct Row {
        int status;
        const char* body;
        CloudSlackChannelsResult expected;
    };
    // Three fallback texts are told apart. A failed object without an error field gives the
    // channel sentence, one with an empty error gives the generic HTTP 500 text, and an HTML page
    // gives the channel sentence again. A channel without a name shows its id, as C1 does, and one
    // without an id is dropped. A bare string among the channels empties the list but still counts
    // as success.
    const Row rows[] = {
        {200, R"({"ok":false,"needsConnection":true})", CloudSlackChannelsResult::needsConnection()},
        {200, R"({"ok":false,"error":"Reconnect Slack."})", CloudSlackChannelsResult::error("Reconnect Slack.")},
        {409, R"({"ok":false})", CloudSlackChannelsResult::error("Could not load Slack channels.")},
        {500, R"({"error":"Slack is down."})", CloudSlackChannelsResult::error("Slack is down.")},
        {500, R"({"error":""})", CloudSlackChannelsResult::error("Upload failed with HTTP 500.")},
        {502, "<html>Bad gateway</html>", CloudSlackChannelsResult::error("Could not load Slack channels.")},
        {200, R"({"channels":[{"id":"C1"},{"name":"no id"},{"id":"C2","name":"dev","isPrivate":1}]})",
         CloudSlackChannelsResult::channels({{"C1", "C1", false}, {"C2", "dev", true}})},
        {200, R"({"channels":[{"id":"C1"},"C2"]})", CloudSlackChannelsResult::channels({})},
    };
    for (const auto& row : rows) {
        service.script("GET", "/v1/integrations/slack/channels", {.status = row.status, .body = row.body});
        EXPECT_EQ(client.slackChannels(endpoint, session, ""), row.expected) << row.body;
    }
}

TEST_F(FakeCloudTest, IntegrationConnectionStartsWithThePageToOpen) {
    // A team id of blanks is left out of the request altogether. The exact text comparison of the
    // body below proves that no empty teamId is sent.
    EXPECT_EQ(client.startIntegrationOAuth(endpoint, session, "github", "  "), endpoint + "/oauth/github");
    auto sent = lastRequest();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.path, "/v1/integrations/oauth/start");
    EXPECT_EQ(sent.headers["authorization"], "Bearer token-for-tests");
    EXPECT_EQ(sent.body, R"({"provider":"github"})");
    client.startIntegrationOAuth(endpoint, session, "slack", " T-slack ");
    // Both sides are parsed before comparing, so the order of keys in the sent text does not
    // matter. The team id arrives trimmed.
    EXPECT_EQ(json::Json::parse(lastRequest().body), json::Json::parse(R"({"provider":"slack","teamId":"T-slack"})"));

    struct Row {
        int status;
        const char* body;
        Case kind;
        const char* text;
    };
    const Row rows[] = {
        {200, R"({"ok":true})", Case::invalidHTTPResponse, nullptr},
        {200, R"({"authUrl":42})", Case::invalidHTTPResponse, nullptr},
        {200, R"({"authUrl":"http://[x"})", Case::invalidHTTPResponse, nullptr},
        {400, "", Case::httpFailure, "Could not start the connection flow."},
        {200, R"({"ok":false,"authUrl":"https://x.test/","error":"Not allowed."})", Case::httpFailure, "Not allowed."},
    };
    for (const auto& row : rows) {
        service.script("POST", "/v1/integrations/oauth/start", {.status = row.status, .body = row.body});
        const auto error = cloudErrorOf([&] { client.startIntegrationOAuth(endpoint, session, "github", ""); });
        ASSERT_TRUE(error) << row.body;
        EXPECT_EQ(error->kind(), row.kind) << row.body;
        if (row.text) {
            EXPECT_EQ(error->message(), row.text);
        }
    }
}

// Whether the body has text is tested on its trimmed form, but what is sent is the original.
TEST_F(FakeCloudTest, PublishingSendsTheBodyOnlyWhenItHasText) {
    service.connectIntegration("github");
    service.connectIntegration("linear");
    const auto result = client.shareToIntegration(endpoint, session, "github", "https://s.test/v/abc", "Title", "",
                                                  {{"repo", "a/b"}, {"labels", ""}}, " \n\t\n");
    EXPECT_EQ(result.externalUrl, endpoint + "/external/github/1");
    auto sent = lastRequest();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.path, "/v1/integrations/share");
    EXPECT_EQ(sent.headers["authorization"], "Bearer token-for-tests");
    // The expected object has no "body" key, since the argument held only whitespace. The empty
    // message and the empty label are still sent: leaving out blanks applies to the body alone.
    EXPECT_EQ(json::Json::parse(sent.body), json::Json::parse(R"({"provider":"github","shareUrl":"https://s.test/v/abc",
        "title":"Title","message":"","target":{"repo":"a/b","labels":""}})"));

    client.shareToIntegration(endpoint, session, "linear", "https://s.test/v/abc", "T", "", {{"teamId", "team-1"}},
                              "\n\n## Steps\n1. Open  \n\n");
    // Leading newlines and trailing spaces arrive untouched, so the text keeps its Markdown
    // layout.
    EXPECT_EQ(json::Json::parse(lastRequest().body)["body"], "\n\n## Steps\n1. Open  \n\n");
    EXPECT_EQ(json::Json::parse(lastRequest().body)["target"], json::Json::parse(R"({"teamId":"team-1"})"));
}

TEST_F(FakeCloudTest, PublishingRepliesAreReadByTheirRules) {
    // The fake's own answer for a tool not connected: connect first, with the page to open.
    const auto unconnected = cloudErrorOf([&] {
        // Nothing has been connected in this test, so the fake refuses the share by itself.
        client.shareToIntegration(endpoint, session, "slack", "https://s.test/v/abc", "T", "m", {}, "");
    });
    ASSERT_TRUE(unconnected);
    EXPECT_EQ(unconnected->kind(), Case::integrationNeedsConnection);
    EXPECT_EQ(unconnected->provider(), "slack");
    EXPECT_EQ(unconnected->authUrl(), endpoint + "/oauth/slack");
    EXPECT_EQ(unconnected->message(), "Connect Slack first.");

    struct Row {
        int status;
        const char* body;
        // An empty optional in the first alternative means the share succeeded without a usable
        // link, which is different from an error.
        std::variant<std::optional<std::string>, std::pair<Case, std::string>> expected;  // link, or the error
    };
    using Link = std::optional<std::string>;
    using Failure = std::pair<Case, std::string>;
    const Row rows[] = {
        {409, R"({"ok":false,"needsConnection":true,"authUrl":"https://auth.test/x"})",
         Failure{Case::integrationNeedsConnection, "Connect github to Brimlark, then retry."}},
        {409, R"({"ok":false,"needsConnection":true})", Failure{Case::invalidHTTPResponse, ""}},
        {409, R"({"ok":false,"needsConnection":true,"authUrl":"file:///etc/passwd"})",
         Failure{Case::invalidHTTPResponse, ""}},
        {409, R"({"ok":false,"needsConnection":true,"authUrl":"brimlark://connect"})",
         Failure{Case::invalidHTTPResponse, ""}},
        // Only JSON booleans ask for a connection; otherwise status and "ok" decide.
        {200, R"({"needsConnection":true})", Link{}},
        {200, R"({"ok":0,"needsConnection":"true","authUrl":"https://auth.test/x"})", Link{}},
        {409, R"({"ok":false,"needsConnection":1,"authUrl":"https://auth.test/x","error":"No."})",
         Failure{Case::httpFailure, "No."}},
        {500, "", Failure{Case::httpFailure, "Share failed with HTTP 500."}},
        {500, R"({"error":7})", Failure{Case::httpFailure, "Share failed with HTTP 500."}},
        {403, R"({"ok":false,"error":""})", Failure{Case::httpFailure, "Upload failed with HTTP 403."}},
        {200, R"({"ok":false,"error":"Channel archived."})", Failure{Case::httpFailure, "Channel archived."}},
        {200, R"({"ok":true})", Link{}},
        {200, R"({"externalUrl":"https://slack.test/p/1"})", Link{"https://slack.test/p/1"}},
        {200, R"({"externalUrl":"http://127.0.0.1:9/p/1"})", Link{"http://127.0.0.1:9/p/1"}},
        {200, R"({"externalUrl":"http://slack.test/p/1"})", Link{}},
        {200, R"({"externalUrl":"javascript:void 0"})", Link{}},
        {200, R"({"externalUrl":["https://slack.test/p/1"]})", Link{}},
    };
    for (const auto& row : rows) {
        service.script("POST", "/v1/integrations/share", {.status = row.status, .body = row.body});
        std::optional<CloudIntegrationShareResult> result;
        const auto error = cloudErrorOf([&] {
            result = client.shareToIntegration(endpoint, session, "github", "https://s.test/v/abc", "T", "", {}, "");
        });
        // get_if gives null for a failure row, so this branch handles successes only, including
        // those that expect no link.
        if (const auto* link = std::get_if<Link>(&row.expected)) {
            ASSERT_TRUE(result) << row.body;
            EXPECT_EQ(result->externalUrl, *link) << row.body;
            continue;
        }
        const auto& [kind, text] = std::get<Failure>(row.expected);
        ASSERT_TRUE(error) << row.body;
        EXPECT_EQ(error->kind(), kind) << row.body;
        // An empty text in a row leaves the message unchecked, as for the invalid responses, where
        // only the kind matters.
        if (!text.empty()) {
            EXPECT_EQ(error->message(), text) << row.body;
        }
    }
}

TEST_F(FakeCloudTest, ConnectedProvidersAreListedOnceInOrderAndEmptyOnError) {
    service.script("GET", "/v1/integrations/status",
                   {.body = R"({"connections":[{"provider":"slack"},{"provider":"github","teamId":"T1"},
                                {"provider":"slack","teamId":"T2"},{"provider":"confluence"}]})"});
    // Two slack connections with different teams collapse into one id, and the result is sorted by
    // name, not by the order of the reply. An id such as confluence passes through although it has
    // no list call in these tests.
    EXPECT_EQ(connectedProviderIds(client, endpoint, session),
              (std::vector<std::string>{"confluence", "github", "slack"}));
    // Errors that integrationStatus would throw are swallowed here, so a caller cannot tell a
    // failed request from having no connections.
    for (const auto& [status, body] : {std::pair{500, ""}, std::pair{200, R"({"ok":false})"}}) {
        service.script("GET", "/v1/integrations/status", {.status = status, .body = body});
        EXPECT_TRUE(connectedProviderIds(client, endpoint, session).empty()) << status << body;
    }
    // An endpoint with a scheme other than HTTP also ends in an empty list rather than an
    // exception.
    EXPECT_TRUE(connectedProviderIds(client, "ftp://nowhere", session).empty());
}
