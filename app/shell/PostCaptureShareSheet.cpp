// The share-recording sheet's side of the application: the upload that gives the recording its
// link before the sheet opens, the sheet's eleven callbacks, and sharing to a destination tile or a
// Slack channel through the integration publishing route.
#include "app/shell/PostCaptureWorkflow.h"

#include "app/cloud/CloudAccount.h"
#include "app/core/SharedUtilities.h"
#include "app/shell/IntegrationRules.h"
#include "app/shell/OutcomeText.h"
#include "app/shell/PostCaptureUploadRules.h"
#include "app/sharing/ShareRecordingSheet.h"
#include "platform/desktop/Clipboard.h"

#include <QPointer>
#include <QUrl>

namespace brimlark {

// Makes sure a recording has a link, opens the share sheet over its review window and carries out
// what the sheet asks for. Control runs from here, through an upload when there is no link, to
// presentShareSheetNow, which hands the sheet the callbacks built by shareSheetCallbacks. Sharing
// to a tile or to Slack meets in shareRecordingWithIntegration, which obtains a session and link,
// opens up the share's visibility if needed and then publishes. Lists for the sheet are fetched on
// the worker pool after sign-in and come back through its answer functions.
void PostCaptureWorkflow::presentShareSheet(const Capture& capture, const std::optional<RecordingIntent>& intent,
                                            std::optional<ShareDestination> initialDestination) {
    (void)intent;  // the sheet is the same whatever the recording was for
    const auto review = reviewWindow(capture.path);
    if (!review || !review->window()) return;
    // The recents entry decides whenever there is one, even if its link is empty; the link in the
    // handed-in capture counts only when no entry exists.
    const auto latest = latestCopy(capture.path);
    const std::string shareUrl = latest ? latest->shareUrl : capture.shareUrl;
    if (!shareUrl.empty()) {
        presentShareSheetNow(capture, review->window(), initialDestination);
        return;
    }
    // Both outcomes of the upload below clear this busy state, so a new way out of that step has
    // to clear it too.
    review->setShareBusy(true, uploadStartLabel());
    QPointer<PostCaptureWorkflow> self(this);
    signInAndUpload(
        capture, "",
        [self, capture, review, initialDestination](const CloudAuthSession&, const std::string&) {
            review->setShareBusy(false, kUploadingLabel);
            // The user may have closed the review window during the upload. The sheet needs it as
            // a parent, so without it nothing opens.
            if (!review->window()) return;
            // The recents entry now carries the link the upload made.
            self->presentShareSheetNow(self->latestCopy(capture.path).value_or(capture), review->window(),
                                       initialDestination);
        },
        [self, review](const std::exception& error) {
            review->setShareBusy(false, kUploadingLabel);
            self->showFailure(kUploadUnavailableTitle, error);
        });
}

void PostCaptureWorkflow::presentShareSheetNow(const Capture& capture, QWidget* parent,
                                               std::optional<ShareDestination> initialDestination) {
    // Each generated result stored for the recording becomes one attachment of label and text. A
    // recording with no stored content gives an empty list, and the sheet still opens.
    std::vector<ShareAttachment> attachments;
    if (const auto content = reviewContentLookup()(capture.path))
        for (auto& [label, text] : content->generatedResults()) attachments.push_back({label, text});
    auto callbacks = shareSheetCallbacks(capture);
    // A presenter set in the services takes the place of the real sheet. Attachments and callbacks
    // are moved, which is sound because only one of the two branches runs.
    if (services_.presentShareSheet)
        services_.presentShareSheet(parent, capture, initialDestination, std::move(attachments), std::move(callbacks));
    else
        ShareRecordingSheet::present(parent, capture, initialDestination, std::move(attachments),
                                     std::move(callbacks));
}

// The callbacks can run long after this call has returned, so each one that needs the capture
// keeps its own copy and reaches the workflow through a guarded pointer.
ShareSheetCallbacks PostCaptureWorkflow::shareSheetCallbacks(const Capture& capture) {
    QPointer<PostCaptureWorkflow> self(this);
    ShareSheetCallbacks callbacks;
    callbacks.onCopyLink = [self, capture] {
        if (self) self->copyShareLink(capture);
    };
    callbacks.onShareToDestination = [self, capture](ShareDestination destination) {
        // The value more names no place to publish to, so choosing it starts no upload and no
        // share.
        if (self && destination != ShareDestination::more) self->shareRecording(capture, destination);
    };
    callbacks.onSlackShareConfirmed = [self, capture](const std::string& teamId, const std::string& channelId,
                                                      const std::string& channelName, const std::string& message,
                                                      ShareSheetCallbacks::SlackCompletion completion) {
        if (self) self->shareRecordingToSlack(capture, teamId, channelId, channelName, message, std::move(completion));
    };
    callbacks.onEmbedVideo = [] {};
    callbacks.onCreateClip = [self, capture] {
        if (self) self->presentCreateClipSheet(capture);
    };
    callbacks.onDownloadVideo = [self, capture] {
        // The recording is already a local file, so downloading it means showing it in its folder;
        // nothing is fetched.
        if (self) self->revealOrSayWhere(capture.path);
    };
    callbacks.onViewInSlack = [self](const std::optional<QUrl>& url) {
        // The URL is absent when the Slack share came back without an external link, and then
        // nothing opens. Full encoding keeps spaces and non-ASCII characters valid in the text
        // handed on.
        if (self && url) self->openWebLink(url->toString(QUrl::FullyEncoded).toStdString());
    };
    callbacks.onCancel = [] {};
    callbacks.fetchStatus = [self](ShareSheetCallbacks::StatusAnswer answer) {
        // The sheet gets an answer even when the workflow is gone: an empty list here, an error
        // text for the channels below.
        if (!self) {
            answer({});
            return;
        }
        self->fetchIntegrationStatus(std::move(answer));
    };
    callbacks.fetchSlackChannels = [self](const std::string& teamId, ShareSheetCallbacks::ChannelsAnswer answer) {
        if (!self) {
            answer(CloudSlackChannelsResult::error("Brimlark is unavailable."));
            return;
        }
        self->fetchSlackChannels(teamId, std::move(answer));
    };
    callbacks.connectProvider = [self](const std::string& provider) {
        if (self) self->connectIntegration(provider);
    };
    return callbacks;
}

// Runs in two steps, sign-in and then the request on a worker. A failure in either gives an empty
// list, so the sheet sees the same answer as for an account with no connections.
void PostCaptureWorkflow::fetchIntegrationStatus(ShareSheetCallbacks::StatusAnswer answer) {
    QPointer<PostCaptureWorkflow> self(this);
    account().requireAuthSessionForCloud([self, answer](Outcome<CloudAuthSession> signedIn) {
        if (!self || !signedIn.succeeded()) {
            answer({});
            return;
        }
        // The client, endpoint and session are copied into the task before it is queued, so the
        // work on the other thread never touches the workflow.
        WorkerPool::shared().runThen(
            self.data(),
            [client = self->cloudClient(), endpoint = self->endpoint(), session = signedIn.get()] {
                return client.integrationStatus(endpoint, session);
            },
            [answer](Outcome<std::vector<CloudIntegrationConnection>> connections) {
                answer(connections.succeeded() ? connections.get() : std::vector<CloudIntegrationConnection>{});
            });
    });
}

// Takes the same two steps as fetchIntegrationStatus, but a failed sign-in or request reaches the
// sheet as an error with its text, not as an empty list.
void PostCaptureWorkflow::fetchSlackChannels(const std::string& teamId, ShareSheetCallbacks::ChannelsAnswer answer) {
    QPointer<PostCaptureWorkflow> self(this);
    account().requireAuthSessionForCloud([self, teamId, answer](Outcome<CloudAuthSession> signedIn) {
        if (!self) return;
        if (!signedIn.succeeded()) {
            answer(CloudSlackChannelsResult::error(failureText(signedIn)));
            return;
        }
        WorkerPool::shared().runThen(
            self.data(),
            [client = self->cloudClient(), endpoint = self->endpoint(), session = signedIn.get(), teamId] {
                return client.slackChannels(endpoint, session, teamId);
            },
            [answer](Outcome<CloudSlackChannelsResult> result) {
                // There are two levels of failure: the task itself can fail, which is turned into
                // an error result here, while a result that did arrive is passed on as it is.
                answer(result.succeeded() ? result.get() : CloudSlackChannelsResult::error(failureText(result)));
            });
    });
}

// The destination's raw value selects the provider, while its title goes into the target and the
// messages the user reads. A tile has no message field, so the message is empty.
void PostCaptureWorkflow::shareRecording(const Capture& capture, ShareDestination destination) {
    const std::string title = destinationTitle(destination).toStdString();
    QPointer<PostCaptureWorkflow> self(this);
    shareRecordingWithIntegration(
        capture, std::string(rawValue(destination)), "", {{"destination", title}},
        [self, title](const CloudIntegrationShareResult&) {
            self->showWarning("Shared", "Your recording was shared to " + title + ".");
        },
        [self, title](const std::exception& error) { self->handleIntegrationShareError(error, title); });
}

void PostCaptureWorkflow::shareRecordingToSlack(const Capture& capture, const std::string& teamId,
                                                const std::string& channelId, const std::string& channelName,
                                                const std::string& message,
                                                ShareSheetCallbacks::SlackCompletion completion) {
    QPointer<PostCaptureWorkflow> self(this);
    shareRecordingWithIntegration(
        capture, "slack", message, {{"teamId", teamId}, {"channelId", channelId}, {"channel", channelName}},
        [completion](const CloudIntegrationShareResult& shared) {
            // A share without an external URL is still a success; it only leaves the sheet with no
            // link to open.
            completion(SlackShareResult::success(
                shared.externalUrl ? std::optional<QUrl>(QUrl(QString::fromStdString(*shared.externalUrl)))
                                   : std::nullopt));
        },
        [self, completion](const std::exception& error) {
            // A failure is reported twice: through the shared error handling, as for any provider,
            // and then to the sheet, whose completion is waiting for a result.
            self->handleIntegrationShareError(error, "Slack");
            completion(SlackShareResult::failure(userFacingError(error)));
        });
}

// Runs strictly in order: session and link, then visibility, then publishing. A failure in the
// upload or the visibility change goes to failed and ends the run before anything is published.
void PostCaptureWorkflow::shareRecordingWithIntegration(
    const Capture& capture, const std::string& provider, const std::string& message,
    std::map<std::string, std::string> target, std::function<void(const CloudIntegrationShareResult&)> shared,
    std::function<void(const std::exception& error)> failed) {
    QPointer<PostCaptureWorkflow> self(this);
    signInAndUpload(
        capture, "",
        [self, capture, provider, message, target, shared, failed](const CloudAuthSession& session,
                                                                     const std::string& shareUrl) {
            // Kept as a closure because it runs either at once or after the visibility request. It
            // owns copies of all it needs, and it reads the recording's content when it runs, so a
            // report finished in the meantime is included.
            const auto publish = [self, capture, session, provider, message, target, shared, failed, shareUrl] {
                const auto content = self->reviewContentLookup()(capture.path);
                const auto report = content ? content->currentBugReport() : std::nullopt;
                self->publishToIntegration(session, {.provider = provider,
                                                     .shareUrl = shareUrl,
                                                     .title = sharePublishTitle(capture, report),
                                                     .message = message,
                                                     .target = target,
                                                     .body = ticketBody(report)},
                                           shared, failed);
            };
            // A tool's readers follow the link without a Brimlark account: a private or team share
            // becomes reachable by its link first (the sheet has said so).
            const auto latest = self->latestCopy(capture.path);
            // Read after the upload, so the recents entry can already hold the new share's
            // visibility; the handed-in capture is the fallback.
            const std::string visibility = latest ? latest->shareVisibility : capture.shareVisibility;
            const auto code = CloudClient::shortCode(shareUrl);
            // A public or unlisted share is published at once. A private one with a short code is
            // first changed to unlisted below and published after that. Without a code there is
            // nothing to address the change to, so publishing goes ahead directly.
            if (visibility == "public" || visibility == "unlisted" || !code) return publish();
            WorkerPool::shared().runThen(
                self.data(),
                [client = self->cloudClient(), base = self->endpoint(), session, code = *code] {
                    return client.updateShareVisibility(base, session, code, "unlisted", "");
                },
                [self, capture, failed, publish](Outcome<CloudShareVisibility> changed) {
                    // Reading the outcome throws if the request failed, and the catch turns that
                    // into failed, so publish is not reached. On success the visibility and team
                    // the server confirmed are recorded, not the value that was asked for.
                    try {
                        const auto& confirmed = changed.get();
                        self->captureManager().updateVisibility(capture.path, confirmed.visibility, confirmed.teamId);
                    } catch (const std::exception& error) {
                        return failed(error);
                    }
                    publish();
                });
        },
        failed);
}

// A clip is not uploaded: sharing it or copying its link puts the clip file's path on the clipboard.
// "View clip" needs nothing here: the sheet has already opened the file with the desktop's default
// application before it reports the choice, and opening it again would show it twice.
void PostCaptureWorkflow::presentCreateClipSheet(const Capture& capture) {
    // The clip sheet needs the review window as its parent, so with the window closed the request
    // is dropped without a message.
    const auto review = reviewWindow(capture.path);
    if (!review || !review->window()) return;
    QPointer<PostCaptureWorkflow> self(this);
    const auto copyPath = [self](const std::filesystem::path& clip) {
        if (self) self->clipboard().copyText(QString::fromStdString(clip.string()));
    };
    CreateClipSheet::Callbacks callbacks{.onShareClip = copyPath,
                                         .onCopyLink = copyPath,
                                         .onViewClip = [](const std::filesystem::path&) {},
                                         .onBackToRecording = [] {},
                                         .onCancel = [] {},
                                         .onClipWritten =
                                             [self](const std::filesystem::path& clip) {
                                                 // Registers the clip as soon as it is written,
                                                 // whatever the user then chooses in the sheet.
                                                 // Finished exports take the same route, marked
                                                 // "export" instead of "clip".
                                                 if (self) self->captureManager().addWrittenMovie(clip, "clip");
                                             }};
    if (services_.presentCreateClipSheet)
        services_.presentCreateClipSheet(review->window(), capture, std::move(callbacks));
    else
        CreateClipSheet::present(review->window(), capture, std::move(callbacks));
}

} // namespace brimlark
