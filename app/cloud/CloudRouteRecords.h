#pragma once
// What the share-edit, integration-list and AI routes of CloudClient answer
// beyond the shared cloud records: each list keeps the reply's order, and a
// list answered with "needsConnection" is empty with `needsConnection` set.

#include "app/sharing/BugReportIssue.h"

#include <string>
#include <vector>

namespace brimlark {

struct CloudShareVisibility {
    std::string visibility;
    std::string teamId;
    bool operator==(const CloudShareVisibility&) const = default;
};

struct CloudGitHubRepo {
    std::string fullName;  // never empty
    bool isPrivate = false;
    bool operator==(const CloudGitHubRepo&) const = default;
};

struct CloudGitHubRepoList {
    std::vector<CloudGitHubRepo> repos;
    std::string defaultRepo;
    bool needsConnection = false;
    bool operator==(const CloudGitHubRepoList&) const = default;
};

struct CloudLinearTeam {
    std::string id;  // never empty
    std::string name;
    std::string key;
    bool operator==(const CloudLinearTeam&) const = default;
};

struct CloudLinearUser {
    std::string id;  // never empty
    std::string name;
    bool operator==(const CloudLinearUser&) const = default;
};

struct CloudLinearMeta {
    std::vector<CloudLinearTeam> teams;
    std::vector<CloudLinearUser> users;
    bool needsConnection = false;
    bool operator==(const CloudLinearMeta&) const = default;
};

struct CloudJiraProject {
    std::string key;  // never empty
    std::string name;
    bool operator==(const CloudJiraProject&) const = default;
};

struct CloudJiraProjectList {
    std::vector<CloudJiraProject> projects;
    std::string defaultProject;
    std::string defaultIssueType = "Task";
    bool needsConnection = false;
    bool operator==(const CloudJiraProjectList&) const = default;
};

// The generated text of an AI action and, for a bug report, its issues.
struct CloudAIActionResult {
    std::vector<BugReportIssue> issues;
    std::string output;
};

} // namespace brimlark
