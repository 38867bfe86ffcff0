// A capture's share link on the clipboard, and its share's settings page on the dashboard.
#include "app/shell/PostCaptureWorkflow.h"

#include "app/cloud/CloudAccount.h"
#include "app/core/SharedUtilities.h"
#include "app/shell/PostCaptureUploadRules.h"

#include <QPointer>

namespace brimlark {

std::optional<std::string> shareSettingsTab(const std::string& shareUrl) {
    std::optional<std::string> id = CloudClient::shareId(shareUrl);
    if (!id) id = CloudClient::shortCode(shareUrl);
    if (!id || id->empty()) return std::nullopt;
    return "media:" + *id + ":settings";
}

// A link already known is copied at once, without a sign-in; otherwise the capture is uploaded
// first (signing in when needed) and its new link copied.
void PostCaptureWorkflow::copyShareLink(const Capture& capture) {
    const auto window = reviewWindow(capture.path);
    const auto latest = latestCopy(capture.path);
    const std::string link = latest ? latest->shareUrl : capture.shareUrl;
    if (!link.empty()) {
        copyLink(link);
        if (window) {
            window->showShareLink(link);
            window->confirmCopy();
        }
        return;
    }
    if (window) window->setShareBusy(true, uploadStartLabel());
    signInAndUpload(
        capture, "",
        [this, window](const CloudAuthSession&, const std::string& url) {
            copyLink(url);
            if (!window) return;
            window->showShareLink(url);
            window->setShareBusy(false, kUploadingLabel);
            window->confirmCopy();
        },
        [this, window](const std::exception& error) {
            if (window) window->setShareBusy(false, kUploadingLabel);
            showFailure(kUploadUnavailableTitle, error);
        });
}

// Only the handed-in capture's own link is looked at first. Without one the user must be signed in
// already: the sign-in starts, and the user chooses the action again once it has finished.
void PostCaptureWorkflow::openShareSettings(const Capture& capture) {
    if (const auto tab = shareSettingsTab(capture.shareUrl)) return account().openCloudLibraryBrowser(*tab);
    if (!account().currentAuthSession()) {
        account().beginSignIn();
        showWarning("Sign in to continue",
                    "Sign in to Brimlark, then choose CTA & end screen again to set up your share page.");
        return;
    }
    const auto window = reviewWindow(capture.path);
    if (window) window->setShareBusy(true, kUploadingLabel);
    const QPointer<PostCaptureWorkflow> self(this);
    signInAndUpload(
        capture, "",
        // The tags reach the share before its settings page opens.
        [self, capture, window](const CloudAuthSession& session, const std::string& url) {
            self->pushReviewTags(capture, session, [self, window, url] {
                if (!self) return;
                if (window) window->flashUploadConfirmed();
                if (const auto tab = shareSettingsTab(url)) return self->account().openCloudLibraryBrowser(*tab);
                self->showWarning("Brimlark Cloud", "The recording uploaded, but its share settings page couldn't be "
                                                    "opened. Open it from the Cloud Library.");
            });
        },
        [this, window](const std::exception& error) {
            if (window) window->setShareBusy(false, kUploadingLabel);
            showFailure(kUploadUnavailableTitle, error);
        });
}

} // namespace brimlark
