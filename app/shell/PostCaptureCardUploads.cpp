// Uploads and visibility changes asked for outside the review window: the preview and
// recording-complete cards, the screenshot editor and the recent-captures menu. A card upload sends
// the capture's own file as a new share and puts its link on the clipboard.
#include "app/shell/PostCaptureWorkflow.h"

#include "app/cloud/CloudAccount.h"
#include "app/core/SharedUtilities.h"
#include "app/shell/PostCaptureUploadRules.h"

namespace brimlark {

namespace {

// The capture a card's request carries under "capture"; none for anything else.
std::optional<Capture> requestedCapture(const Notification& notification) {
    const QVariant value = notification.userInfo.value(QStringLiteral("capture"));
    if (value.metaType() != QMetaType::fromType<Capture>()) return std::nullopt;
    return value.value<Capture>();
}

std::string messageOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& thrown) {
        return userFacingError(thrown);
    }
}

} // namespace

void PostCaptureWorkflow::handlePinCardUploadRequest(const Notification& notification) {
    if (const auto capture = requestedCapture(notification)) startCardUpload(*capture);
}

void PostCaptureWorkflow::uploadRecentCapture(const std::string& path) {
    if (const auto capture = latestCopy(path)) startCardUpload(*capture);
}

void PostCaptureWorkflow::copyRecentShareLink(const std::string& path) {
    const auto capture = latestCopy(path);
    if (capture && !capture->shareUrl.empty()) copyLink(capture->shareUrl);
}

void PostCaptureWorkflow::startCardUpload(const Capture& capture) {
    // Asked for again while its upload waits for the sign-in: the sign-in's page once more, and
    // still one upload.
    if (signInWaits_->count(capture.path) > 0) return account().showSignInPage();
    // The one rule: an upload running in this process is not started twice; an "uploading" left in
    // the index by an earlier run is no upload and does not block.
    if (RunningUploads::isRunning(capture.path)) return;
    auto running = std::make_shared<RunningUploads::Mark>(capture.path);
    const Capture before = latestCopy(capture.path).value_or(capture);
    const UploadRollback rollback = uploadRollbackOf(before);
    captureManager().updateUploadStatus(capture.path, "uploading", "", "");

    const auto fail = [self = QPointer<PostCaptureWorkflow>(this), path = capture.path, rollback,
                       untouched = uploadUntouchedOf(before), errorBefore = before.uploadError,
                       running](std::exception_ptr error) {
        if (!self) return;
        // A sign-in the user stopped sent nothing and failed nothing: the capture is offered for
        // upload again as it was. Anything else keeps the link and share id it had and records the error.
        if (isCancelledSignIn(error))
            self->captureManager().updateUploadStatus(path, untouched.status, untouched.shareUrl, errorBefore);
        else
            self->captureManager().updateUploadStatus(path, rollback.status, rollback.shareUrl, messageOf(error));
        self->showFailure(kUploadUnavailableTitle, error);
    };
    sessionForUpload(capture.path, [self = QPointer<PostCaptureWorkflow>(this), capture, running,
                                    fail](Outcome<CloudAuthSession> signedIn) {
        if (!self) return;
        if (!signedIn.succeeded()) return fail(signedIn.error());
        const CloudAuthSession session = signedIn.get();
        const std::string endpoint = self->endpoint();
        const CloudUploadOptions options{.visibility = capture.shareVisibility, .teamId = capture.teamId};
        WorkerPool::shared().runThen(
            self.data(),
            [client = self->cloudClient().stoppedBy(running->stopToken()), capture, endpoint, session, options,
             linkGiven = self->keepLinkWhenGiven(capture, endpoint, session)] {
                return sendCapture(client, capture, endpoint, session, options, linkGiven);
            },
            [self, capture, endpoint, session, running, fail](Outcome<CloudUploadResult> sent) {
                if (!sent.succeeded()) return fail(sent.error());
                const CloudUploadResult result = sent.get();
                // The link was recorded when the service gave it (keepLinkWhenGiven).
                self->appendToCloudLibrary(capture, result, endpoint, session, running->stopToken(),
                                           [self, result, running] {
                    self->copyLink(result.shareUrl);
                    self->rebuildMenus();
                });
            });
    });
}

void PostCaptureWorkflow::handlePinCardVisibilityRequest(const Notification& notification) {
    const auto capture = requestedCapture(notification);
    const QVariant visibility = notification.userInfo.value(QStringLiteral("visibility"));
    if (!capture || visibility.metaType() != QMetaType::fromType<QString>()) return;
    const auto code = capture->uploadStatus == "uploaded" ? CloudClient::shortCode(capture->shareUrl) : std::nullopt;
    if (!code) return showWarning(kVisibilityAlertTitle, kVisibilityNeedsUploadMessage);

    const auto fail = [self = QPointer<PostCaptureWorkflow>(this)](std::exception_ptr error) {
        if (self) self->showFailure(kVisibilityAlertTitle, error);
    };
    account().requireAuthSessionForCloud([self = QPointer<PostCaptureWorkflow>(this), capture = *capture, code = *code,
                                          requested = visibility.toString().toStdString(),
                                          fail](Outcome<CloudAuthSession> signedIn) {
        if (!self) return;
        if (!signedIn.succeeded()) return fail(signedIn.error());
        WorkerPool::shared().runThen(
            self.data(),
            [client = self->cloudClient(), endpoint = self->endpoint(), session = signedIn.get(), code, requested,
             teamId = capture.teamId] { return client.updateShareVisibility(endpoint, session, code, requested, teamId); },
            [self, path = capture.path, fail](Outcome<CloudShareVisibility> confirmed) {
                if (!confirmed.succeeded()) return fail(confirmed.error());
                self->captureManager().updateVisibility(path, confirmed.get().visibility, confirmed.get().teamId);
                self->rebuildMenus();
            });
    });
}

} // namespace brimlark
