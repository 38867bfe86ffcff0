/*
 * Builds the callbacks through which the share sheet reaches the cloud service. Those that need
 * the service hand the client call to the shared worker pool. For status, channels and connecting,
 * runThen brings the outcome back to the application object, where it is logged and, for the first
 * two, answered to the sheet. The Slack post goes another way: the worker itself judges the reply
 * and calls the completion, and just the log line is posted to the main thread. The callbacks hold
 * copies of the cloud settings and the log function.
 */
#include "ShareSheetCloudCallbacks.h"

#include "app/cloud/CloudClient.h"
#include "app/core/SharedUtilities.h"
#include "app/core/WorkerPool.h"
#include "platform/desktop/WebLink.h"

#include <QCoreApplication>

namespace brimlark::sharingdemo {

namespace {

// The Slack post as the service's publishing route takes it; the reply is judged here, so that a
// needed connection is told apart from a failure.
SlackShareResult postToSlack(const ShareSheetCloud& cloud, const std::string& teamId, const std::string& channelId,
                             const std::string& channelName, const std::string& message) {
    const json::Json body = {{"provider", "slack"},
                             {"shareUrl", cloud.shareUrl},
                             {"title", cloud.title},
                             {"message", message},
                             {"target", {{"teamId", teamId}, {"channelId", channelId}, {"channel", channelName}}}};
    try {
        const CloudHTTPResponse reply = CloudClient().signedJSONObjectRequestAllowingConnection(
            cloud.endpoint, "/v1/integrations/share", body, cloud.session);
        // Tested before the status code, so that a reply asking for a connection gets its own
        // advice even with an error status, which the next test would turn into a general failure.
        if (replyBool(reply.json, "ok") == false && replyBool(reply.json, "needsConnection") == true)
            return SlackShareResult::failure("Connect Slack in your browser, then retry sharing.");
        if (!isSuccessfulReply(reply)) {
            // The service's own error text is preferred; without one, a 502 reads "Share failed
            // with HTTP 502."
            return SlackShareResult::failure(replyString(reply.json, "error").value_or(
                "Share failed with HTTP " + std::to_string(reply.statusCode) + "."));
        }
        // A missing or malformed link does not undo the post: the result is still a success, with
        // no url.
        std::optional<QUrl> url;
        if (const auto link = replyString(reply.json, "externalUrl")) {
            const QUrl parsed(QString::fromStdString(*link), QUrl::StrictMode);
            if (parsed.isValid()) url = parsed;
        }
        return SlackShareResult::success(url);
    } catch (const std::exception& error) {
        // Turned into a result here so that the worker still reaches the completion after a failed
        // request.
        return SlackShareResult::failure(userFacingError(error));
    }
}

} // namespace

ShareSheetCallbacks cloudShareCallbacks(const ShareSheetCloud& cloud, std::function<void(const std::string&)> log) {
    // Read once, when the callbacks are built, so the application object must exist by then;
    // runThen takes it as the context for the answers.
    QObject* app = QCoreApplication::instance();
    ShareSheetCallbacks callbacks;
    callbacks.onCopyLink = [log, cloud] { log("onCopyLink " + cloud.shareUrl); };
    callbacks.onShareToDestination = [log](ShareDestination destination) {
        log("onShareToDestination " + std::string(rawValue(destination)));
    };
    callbacks.onSlackShareConfirmed = [log, cloud](const std::string& teamId, const std::string& channelId,
                                                   const std::string& channelName, const std::string& message,
                                                   ShareSheetCallbacks::SlackCompletion completion) {
        log("onSlackShareConfirmed team=" + teamId + " channel=" + channelId + " #" + channelName);
        // The completion is called on the worker that made the post: the sheet takes it to the
        // main thread itself.
        WorkerPool::shared().run([cloud, teamId, channelId, channelName, message, completion, log] {
            const SlackShareResult result = postToSlack(cloud, teamId, channelId, channelName, message);
            // This code runs on a worker and log belongs on the main thread. The line is queued
            // before the completion is called.
            postToMain(QCoreApplication::instance(), [log, result] {
                log(result.succeeded ? "  posted: " + (result.externalUrl ? result.externalUrl->toString().toStdString()
                                                                          : std::string("(no link)"))
                                     : "  post failed: " + result.error);
            });
            completion(result);
        });
    };
    callbacks.onEmbedVideo = [log] { log("onEmbedVideo"); };
    callbacks.onCreateClip = [log] { log("onCreateClip"); };
    callbacks.onDownloadVideo = [log] { log("onDownloadVideo"); };
    callbacks.onViewInSlack = [log](const std::optional<QUrl>& url) {
        if (!url) return log("onViewInSlack (no link)");
        // The link is reported, not opened; the suffix shows when the web link check turns it
        // down.
        log("onViewInSlack " + url->toString().toStdString() +
            (platform::isOpenableWebLink(*url) ? "" : " (refused: not a web link)"));
    };
    callbacks.onCancel = [log] { log("onCancel"); };
    callbacks.fetchStatus = [log, cloud, app](ShareSheetCallbacks::StatusAnswer answer) {
        log("fetchStatus");
        WorkerPool::shared().runThen(
            app, [cloud] { return CloudClient().integrationStatus(cloud.endpoint, cloud.session); },
            [log, answer](Outcome<std::vector<CloudIntegrationConnection>> outcome) {
                // Stays empty when the fetch throws, so the sheet is answered either way and the
                // log shows both the failure and "connected: none".
                std::vector<CloudIntegrationConnection> connections;
                try {
                    connections = outcome.get();
                } catch (const std::exception& error) {
                    log("  status failed: " + userFacingError(error));  // the sheet shows every tool unconnected
                }
                std::string providers;
                // Each name brings its own leading space: slack and jira give "connected: slack
                // jira".
                for (const auto& connection : connections) providers += " " + connection.provider;
                log("  connected:" + (providers.empty() ? std::string(" none") : providers));
                answer(std::move(connections));
            });
    };
    callbacks.fetchSlackChannels = [log, cloud, app](const std::string& teamId,
                                                     ShareSheetCallbacks::ChannelsAnswer answer) {
        log("fetchSlackChannels team=" + teamId);
        WorkerPool::shared().runThen(
            app, [cloud, teamId] { return CloudClient().slackChannels(cloud.endpoint, cloud.session, teamId); },
            [log, answer](Outcome<CloudSlackChannelsResult> outcome) {
                try {
                    CloudSlackChannelsResult result = outcome.get();
                    if (const auto* list = result.channelList())
                        log("  " + std::to_string(list->size()) + " channel(s)");
                    else if (result.isNeedsConnection())
                        log("  Slack needs connecting");
                    // Moved out last, since the log lines above still read the result. A needed
                    // connection is passed on as a result too, not as an error.
                    answer(std::move(result));
                } catch (const std::exception& error) {
                    log("  channels failed: " + userFacingError(error));
                    answer(CloudSlackChannelsResult::error(userFacingError(error)));
                }
            });
    };
    callbacks.connectProvider = [log, cloud, app](const std::string& provider) {
        log("connectProvider " + provider);
        WorkerPool::shared().runThen(
            app, [cloud, provider] { return CloudClient().startIntegrationOAuth(cloud.endpoint, cloud.session, provider, ""); },
            [log](Outcome<std::string> outcome) {
                try {
                    // get() gives the page or rethrows what the worker met. The page is printed,
                    // not opened, and nothing is answered to the sheet.
                    log("  browser page: " + outcome.get());
                } catch (const std::exception& error) {
                    log("  connect failed: " + userFacingError(error));
                }
            });
    };
    return callbacks;
}

} // namespace brimlark::sharingdemo
