// The composers' destination lists over HTTP from the in-process fake with the real client:
// connected, not connected, and a refused list carrying the route's own text.

#include "CloudTestSupport.h"
#include "app/cloud/CloudIssueDestinations.h"

using namespace brimlark;
using brimlark::testing::FakeCloudTest;

// One call serves all three trackers; which fields of the reply are filled depends on the tracker
// asked for.
TEST_F(FakeCloudTest, IssueDestinationsComeConnectedOrAskForAConnection) {
    // Runs before any provider is connected, so each tracker must ask for a connection.
    for (const auto tracker : {IssueTracker::github, IssueTracker::jira, IssueTracker::linear})
        EXPECT_TRUE(loadIssueDestinations(tracker, client, endpoint, session).needsConnection);

    for (const char* provider : {"github", "linear", "jira"}) service.connectIntegration(provider);
    const auto github = loadIssueDestinations(IssueTracker::github, client, endpoint, session);
    EXPECT_FALSE(github.needsConnection);
    EXPECT_FALSE(github.error);
    // Asserted rather than expected, because the next check reads the second element.
    ASSERT_EQ(github.repos.size(), 2u);
    EXPECT_TRUE(github.repos[1].isPrivate);
    EXPECT_EQ(github.defaultRepo, "brimlark/demo");
    const auto jira = loadIssueDestinations(IssueTracker::jira, client, endpoint, session);
    ASSERT_EQ(jira.projects.size(), 1u);
    EXPECT_EQ(jira.defaultIssueType, "Bug");
    const auto linear = loadIssueDestinations(IssueTracker::linear, client, endpoint, session);
    ASSERT_EQ(linear.teams.size(), 1u);
    EXPECT_EQ(linear.members.size(), 1u);
}

// A refusal must land in error and leave needsConnection false, so that the two cases stay
// distinct.
TEST_F(FakeCloudTest, ARefusedIssueListCarriesTheRoutesText) {
    const struct {
        IssueTracker tracker;
        const char* path;
        const char* text;
    } routes[] = {{IssueTracker::github, "/v1/integrations/github/repos", "Could not load GitHub repositories."},
                  {IssueTracker::linear, "/v1/integrations/linear/meta", "Could not load Linear teams."},
                  {IssueTracker::jira, "/v1/integrations/jira/projects", "Could not load Jira projects."}};
    for (const auto& route : routes) {
        // The empty object carries no text, so each tracker's own fallback sentence has to come
        // through.
        service.script("GET", route.path, {.status = 401, .body = "{}"});
        const auto reply = loadIssueDestinations(route.tracker, client, endpoint, session);
        EXPECT_FALSE(reply.needsConnection) << route.path;
        ASSERT_TRUE(reply.error) << route.path;
        EXPECT_EQ(*reply.error, route.text);
    }
    // With an empty session the expected text is taken from the client's own error for the same
    // call. The check therefore holds whatever the wording is, and proves only that
    // loadIssueDestinations passes it on as a QString.
    EXPECT_EQ(*loadIssueDestinations(IssueTracker::github, client, endpoint, CloudAuthSession{}).error,
              QString::fromStdString(
                  brimlark::testing::cloudErrorOf([&] { client.listGitHubRepos(endpoint, CloudAuthSession{}); })->message()));
}
