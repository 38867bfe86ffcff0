#pragma once
// Where an issue can be filed, as the issue composers want it: the cloud service's GitHub,
// Linear and Jira lists read with the client and turned into one composer reply. Blocking
// (network): run on a worker. Any failure becomes the reply's error text; a list that needs
// its tracker connected first says so instead.

#include "CloudAuthSession.h"
#include "app/sharing/IssueComposer.h"

#include <string_view>

namespace brimlark {

class CloudClient;

IssueDestinationsReply loadIssueDestinations(IssueTracker tracker, const CloudClient& client,
                                             std::string_view endpoint, const CloudAuthSession& session);

} // namespace brimlark
