/*
 * Records what the share sheet asks for and hands the answers to the test. callbacks() ties a
 * model to one ShareSheetScript: plain actions add a line to calls, status and channel requests go
 * into lists of their own, and a Slack post goes into both. Nothing is answered until a test calls
 * a stored function, and the functions stay stored, so one can be called twice. The free functions
 * build the values to answer with and run what was queued on the main thread.
 */
#pragma once
// The share sheet's callbacks answered by hand: every call is recorded, and the asynchronous ones
// keep their answer for the test to give when it chooses.

#include "app/sharing/ShareSheetModel.h"

#include <QCoreApplication>

#include <string>
#include <vector>

namespace brimlark::testing {

// The callbacks hold this object's address, so it has to stay in place and outlive the model.
// Assigning an empty script clears the records and keeps the callbacks working.
struct ShareSheetScript {
    struct Post {
        std::string teamId, channelId, channelName, message;
        ShareSheetCallbacks::SlackCompletion completion;
    };
    struct ChannelRequest {
        std::string teamId;
        ShareSheetCallbacks::ChannelsAnswer answer;
    };

    std::vector<ShareSheetCallbacks::StatusAnswer> statusRequests;
    std::vector<ChannelRequest> channelRequests;
    std::vector<Post> posts;
    std::vector<std::string> calls;  // "copyLink", "share jira", "connect linear", "cancel" …

    ShareSheetCallbacks callbacks() {
        ShareSheetCallbacks c;
        c.onCopyLink = [this] { calls.push_back("copyLink"); };
        c.onShareToDestination = [this](ShareDestination d) { calls.push_back("share " + std::string(rawValue(d))); };
        c.onSlackShareConfirmed = [this](const std::string& team, const std::string& id, const std::string& name,
                                         const std::string& message, ShareSheetCallbacks::SlackCompletion done) {
            calls.push_back("slack " + team + " " + id);
            posts.push_back({team, id, name, message, std::move(done)});
        };
        c.onEmbedVideo = [this] { calls.push_back("embed"); };
        c.onCreateClip = [this] { calls.push_back("clip"); };
        c.onDownloadVideo = [this] { calls.push_back("download"); };
        c.onViewInSlack = [this](const std::optional<QUrl>& url) {
            calls.push_back("viewInSlack " + (url ? url->toString().toStdString() : std::string("none")));
        };
        c.onCancel = [this] { calls.push_back("cancel"); };
        // Fetches add no line to calls, so a test can expect calls to be empty right after the
        // model has started.
        c.fetchStatus = [this](ShareSheetCallbacks::StatusAnswer answer) { statusRequests.push_back(std::move(answer)); };
        c.fetchSlackChannels = [this](const std::string& team, ShareSheetCallbacks::ChannelsAnswer answer) {
            channelRequests.push_back({team, std::move(answer)});
        };
        c.connectProvider = [this](const std::string& provider) { calls.push_back("connect " + provider); };
        return c;
    }

    // Compares whole lines, so "connect slack" has to be given in full.
    int count(const std::string& call) const { return static_cast<int>(std::count(calls.begin(), calls.end(), call)); }
};

inline CloudIntegrationConnection connection(std::string provider, std::string teamId = "",
                                             std::string accountName = "") {
    // The fields are not in the order of the parameters: the account name comes second and the
    // team id last.
    return {std::move(provider), std::move(accountName), "account", std::move(teamId)};
}

inline CloudSlackChannel channel(std::string id, std::string name, bool isPrivate = false) {
    return {std::move(id), std::move(name), isPrivate};
}

// Runs what was posted to the main thread.
inline void drainMainThread() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace brimlark::testing
