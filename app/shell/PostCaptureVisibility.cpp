// Keeping a capture's share in step with the review window: who can see it, its tags, and its
// in-place re-share.
#include "app/shell/PostCaptureWorkflow.h"
#include "app/shell/PostCaptureUploadRules.h"

#include "app/cloud/CloudAccount.h"
#include "app/core/SharedUtilities.h"
#include "app/review/ReviewMetadataStore.h"
#include "platform/foundation/SerialQueue.h"

#include <QPointer>

namespace brimlark {

inline constexpr const char* kVisibilityTitle = "Visibility";

// Before an upload the choice is only stored; once shared it goes to the service by the share's
// short code, and what the service confirms is stored.
void PostCaptureWorkflow::changeReviewVisibility(const Capture& capture, const std::string& visibility) {
    const Capture current = latestCopy(capture.path).value_or(capture);
    if (current.shareUrl.empty()) {
        captureManager().updateVisibility(capture.path, visibility, visibility == "team" ? capture.teamId : "");
        return;
    }
    const auto failed = [this](const std::exception& error) { showFailure(kVisibilityTitle, error); };
    signInAndUpload(
        capture, "",
        [this, capture, visibility, failed](const CloudAuthSession& session, const std::string& url) {
            const auto code = CloudClient::shortCode(url);
            if (!code) return showWarning(kVisibilityTitle, "Could not resolve this recording's share link.");
            WorkerPool::shared().runThen(
                this,
                [client = cloudClient(), endpoint = endpoint(), session, code = *code, visibility,
                 teamId = capture.teamId] {
                    return client.updateShareVisibility(endpoint, session, code, visibility, teamId);
                },
                [this, path = capture.path, failed](Outcome<CloudShareVisibility> confirmed) {
                    try {
                        const CloudShareVisibility& stored = confirmed.get();
                        captureManager().updateVisibility(path, stored.visibility, stored.teamId);
                    } catch (const std::exception& error) {
                        failed(error);
                    }
                });
        },
        failed);
}

// Queued behind every earlier push of this workflow, so the share ends with the last list sent.
void PostCaptureWorkflow::sendShareTags(const CloudAuthSession& session, const std::string& shareId,
                                        const std::vector<std::string>& tags, std::function<void()> done) {
    if (!tagPushes_) tagPushes_ = std::make_unique<SerialQueue>("brimlark.share-tags");
    tagPushes_->async([client = cloudClient(), endpoint = endpoint(), session, shareId, tags,
                       guard = Guard(this), done = std::move(done)] {
        try {
            client.updateShareTags(endpoint, session, shareId, tags);
        } catch (const std::exception&) {
            // The share keeps its old tags; nothing to tell the user.
        }
        if (done) postToMain(guard, done);
    });
}

// Never asks the user to sign in: signed out, the share keeps its old tags. An emptied list is sent.
void PostCaptureWorkflow::handleReviewTagsChanged(const std::vector<std::string>& tags, const Capture& capture) {
    const auto shareId = reviewShareId(capture);
    if (!shareId) return;
    const auto session = account().currentAuthSession();
    if (!session) return;
    sendShareTags(*session, *shareId, tags, nullptr);
}

void PostCaptureWorkflow::pushReviewTags(const Capture& capture, const CloudAuthSession& session,
                                         std::function<void()> done) {
    ReviewMetadataStore& store = services_.reviewMetadata ? *services_.reviewMetadata : ReviewMetadataStore::shared();
    const std::vector<std::string> tags = store.tags(capture.path).value_or(capture.tags);
    const auto shareId = tags.empty() ? std::nullopt : reviewShareId(capture);
    if (!shareId) {
        if (done) postToMain(this, std::move(done));
        return;
    }
    sendShareTags(session, *shareId, tags, std::move(done));
}

// The recording goes into the share it already has, so every link sent plays the new cut; the
// transcript and tags follow it there.
void PostCaptureWorkflow::updateSharedVersion(const Capture& capture) {
    const auto shareId = knownShareId(capture);
    if (!shareId) {
        showWarning("Can’t update this share in place",
                    "This recording was uploaded before in-place updates existed. Delete the cloud copy and upload "
                    "again once; every edit after that updates the same link.");
        return;
    }
    const auto window = reviewWindow(capture.path);
    // Signed out, the update first waits for the sign-in; the upload says "Uploading…" once it sends.
    if (window) window->setShareBusy(true, account().currentAuthSession() ? "Updating shared version…" : kWaitingForSignInLabel);
    const QPointer<PostCaptureWorkflow> self(this);
    signInAndUpload(
        capture, *shareId,
        // The pipeline pushed the transcript once already; this push goes to the share that was replaced.
        [self, capture, id = *shareId, window](const CloudAuthSession& session, const std::string&) {
            self->pushTranscriptToShare(capture.path, id, self->endpoint(), session, [self, capture, window, session] {
                if (!self) return;
                self->pushReviewTags(capture, session, [self, window] {
                    if (!self) return;
                    if (window) window->flashUploadConfirmed();
                    self->showWarning("Shared version updated",
                                      "Every link you’ve sent now plays the edited recording. Chapters regenerate "
                                      "from the new transcript; viewer history is preserved.");
                });
            });
        },
        [this, window](const std::exception& error) {
            if (window) window->setShareBusy(false, "Uploading…");
            showFailure("Update Unavailable", error);
        });
}

} // namespace brimlark
