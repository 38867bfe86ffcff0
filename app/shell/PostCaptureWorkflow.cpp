// The workflow's shared pieces: the services with their defaults, the latest-copy lookup, the
// alerts, the cloud client and the clipboard, the uploads waiting for the sign-in, and the actions
// the post-capture cards are given.
#include "app/shell/PostCaptureWorkflow.h"

#include "app/capture/MarkerRecorder.h"
#include "app/cloud/CloudAccount.h"
#include "app/controls/Prompts.h"
#include "app/core/CaptureContentMetadataStore.h"
#include "app/editors/EditorWindowController.h"
#include "app/export/ExportSheet.h"
#include "app/sharing/CaptureContentAnalyzer.h"
#include "app/shell/DesktopActions.h"
#include "app/shell/PostCaptureUploadRules.h"
#include "platform/desktop/Clipboard.h"
#include "platform/desktop/Trash.h"
#include "platform/foundation/SerialQueue.h"

#include <QDebug>
#include <QPointer>

#include <utility>

namespace brimlark {

// The cards' actions: each goes to the workflow's method of the same subject.
class PostCaptureWorkflow::CardActions final : public PostCaptureActions {
public:
    // Only the reference is stored: the workflow is still being constructed when it creates this
    // object, so nothing may be called on it here.
    explicit CardActions(PostCaptureWorkflow& workflow) : workflow_(workflow) {}

    // There is no default case; a value outside the listed actions falls out of the switch and is
    // refused.
    bool canCarryOut(PostCaptureAction action, const Capture& capture) const override {
        switch (action) {
        case PostCaptureAction::viewRecording: return capture.kind == CaptureKind::recording;
        case PostCaptureAction::openInEditor: return capture.kind == CaptureKind::screenshot;
        case PostCaptureAction::upload:
        case PostCaptureAction::changeVisibility:
        case PostCaptureAction::shareSettings:
        case PostCaptureAction::reveal: return true;
        }
        return false;
    }
    // With the intent the recording was routed with.
    void viewRecording(const Capture& capture) override {
        // Looked up with find, so asking about a recording that was never routed adds no entry to
        // the map; such a recording opens without an intent.
        const auto routed = workflow_.routedIntents_.find(capture.path);
        workflow_.viewRecording(capture, routed == workflow_.routedIntents_.end() ? std::nullopt : routed->second);
    }
    // The same request the preview card posts, handed over directly.
    void upload(const Capture& capture) override {
        workflow_.handlePinCardUploadRequest(
            {kPinCardRequestsUpload, {{QStringLiteral("capture"), QVariant::fromValue(capture)}}, nullptr});
    }
    // Both values travel under the keys "capture" and "visibility", as in a posted request, so the
    // workflow handles a card's choice in one place whichever way it arrives.
    void changeVisibility(const Capture& capture, const std::string& visibility) override {
        workflow_.handlePinCardVisibilityRequest({kPinCardRequestsVisibility,
                                                  {{QStringLiteral("capture"), QVariant::fromValue(capture)},
                                                   {QStringLiteral("visibility"), QString::fromStdString(visibility)}},
                                                  nullptr});
    }
    void openShareSettings(const Capture& capture) override { workflow_.openShareSettings(capture); }
    void openInEditor(const Capture& capture) override { workflow_.services().openInEditor(capture); }
    void reveal(const Capture& capture) override { workflow_.revealOrSayWhere(capture.path); }

private:
    PostCaptureWorkflow& workflow_;
};

// Runs in the constructor's initialiser list, so a missing required service makes construction
// throw and no half-equipped workflow exists. Later code relies on this and uses the four required
// pointers and the defaulted functions without testing them. Services given no default here, such
// as rebuildMenus and clipboard, have to be tested where they are used.
static PostCaptureServices withDefaults(PostCaptureServices services) {
    if (!services.captureManager || !services.settings || !services.account || !services.alerts)
        throw std::invalid_argument("the post-capture workflow needs its capture manager, settings, account and alerts");
    if (!services.reviews) services.reviews = &systemReviewWindows();
    if (!services.endpoint) services.endpoint = [] { return cloudEndpoint(); };
    if (!services.makeCloudClient) services.makeCloudClient = [] { return CloudClient(); };
    if (!services.stopMarkers)
        services.stopMarkers = []() -> std::optional<std::string> {
            // Only the first part of what the recorder returns is passed on; nothing stopped means
            // no value.
            if (auto stopped = MarkerRecorder::shared().stop()) return stopped->first;
            return std::nullopt;
        };
    if (!services.analyzeContent)
        services.analyzeContent = [](const std::string& path, std::optional<RecordingIntent> intent,
                                     std::optional<std::string> eventsPath) {
            CaptureContentAnalyzer::analyze(path, std::move(intent), std::move(eventsPath));
        };
    if (!services.storedMetadata)
        services.storedMetadata = [](const std::string& path) {
            return CaptureContentMetadataStore::shared().metadata(path);
        };
    if (!services.presentExportSheet)
        services.presentExportSheet = [](QWidget* parent, const Capture& capture, std::optional<RecordingIntent> intent,
                                         std::function<void(std::vector<ExportResult>)> onComplete) {
            ExportSheet::present(parent, capture, std::move(intent), std::move(onComplete), [] {});
        };
    if (!services.reveal) services.reveal = &revealInFolder;
    if (!services.openInEditor) services.openInEditor = [](const Capture& capture) { EditorWindowController::show(capture); };
    // The result tells the caller whether the file was moved. An Error is logged and becomes
    // false; an exception of another type still reaches the caller.
    if (!services.moveToTrash)
        services.moveToTrash = [](const std::string& path) {
            try {
                platform::moveToTrash(path);
                return true;
            } catch (const Error& error) {
                qWarning().noquote() << "trash:" << QString::fromStdString(error.describe());
                return false;
            }
        };
    return services;
}

PostCaptureWorkflow::PostCaptureWorkflow(PostCaptureServices services, QObject* parent)
    : QObject(parent), services_(withDefaults(std::move(services))), cardActions_(std::make_unique<CardActions>(*this)) {}

// Defined here because CardActions is a complete type only in this file, and destroying the owned
// object needs the complete type.
PostCaptureWorkflow::~PostCaptureWorkflow() = default;

// Matches by path and returns a copy, so later changes to the list do not show in it. A capture no
// longer among the recent ones gives no value, and the caller has to choose a fallback, as
// changeReviewVisibility does with the capture it was handed.
std::optional<Capture> PostCaptureWorkflow::latestCopy(const std::string& path) const {
    for (const Capture& recent : services_.captureManager->recentCaptures()) {
        if (recent.path == path) return recent;
    }
    return std::nullopt;
}

std::shared_ptr<ReviewWindowHandle> PostCaptureWorkflow::reviewWindow(const std::string& path) const {
    return services_.reviews->openWindow(path);
}

void PostCaptureWorkflow::showWarning(const std::string& title, const std::string& text) {
    services_.alerts->runAlert({.style = AlertStyle::warning,
                                .message = QString::fromStdString(title),
                                .informativeText = QString::fromStdString(text),
                                .buttons = {QStringLiteral("OK")}});
}

// Some failures end silently here: a sign-in failure recognised as already shown, and a stop that
// another action has already reported. With three uploads waiting when the sign-in is stopped, the
// user sees one alert, not three.
void PostCaptureWorkflow::showFailure(const std::string& title, const std::exception& error) {
    if (isShownSignInFailure(error)) return;
    // A stop ends every action that waited for the sign-in; the first of them says so for all.
    if (const auto* stopped = dynamic_cast<const SignInCancelled*>(&error); stopped && !stopped->firstToTell()) return;
    showWarning(title, userFacingError(error));
}

// The pointer must not be null, since rethrowing a null one is undefined. Rethrowing keeps the
// exception's real type, which the other overload needs to recognise a stopped sign-in; anything
// not derived from std::exception gets the general text.
void PostCaptureWorkflow::showFailure(const std::string& title, const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& thrown) {
        showFailure(title, thrown);
    } catch (...) {
        showWarning(title, "An unknown error occurred.");
    }
}

// Asked again on each call and not cached here, so a changed endpoint is picked up by the next
// request.
std::string PostCaptureWorkflow::endpoint() const { return services_.endpoint(); }

CloudClient PostCaptureWorkflow::cloudClient() const { return services_.makeCloudClient(); }

platform::Clipboard& PostCaptureWorkflow::clipboard() const {
    return services_.clipboard ? *services_.clipboard : platform::systemClipboard();
}

void PostCaptureWorkflow::copyLink(const std::string& link) const { clipboard().copyText(QString::fromStdString(link)); }

void PostCaptureWorkflow::rebuildMenus() const {
    if (services_.rebuildMenus) services_.rebuildMenus();
}

namespace {

// One upload listed as waiting for the sign-in, until it ends or is dropped.
class SignInWait {
public:
    // The list is a multiset because one recording can have two uploads waiting, each with its own
    // entry. Only a weak pointer is kept, so a wait that outlives the workflow neither keeps the
    // list alive nor touches a destroyed one.
    SignInWait(const std::shared_ptr<std::multiset<std::string>>& waits, std::string path)
        : waits_(waits), path_(std::move(path)) {
        waits->insert(path_);
    }
    ~SignInWait() { end(); }
    // A copy would remove an entry it never added.
    SignInWait(const SignInWait&) = delete;
    SignInWait& operator=(const SignInWait&) = delete;

    // Emptying waits_ first makes a second call do nothing. Without that, two waits on one path
    // would go wrong: the first one's end() removes its entry, then its destructor would remove
    // the entry of the upload still waiting.
    void end() {
        const auto waits = std::exchange(waits_, {}).lock();
        if (!waits) return;
        // Erased by iterator, which removes a single entry; erasing by path would drop every
        // upload waiting for this recording.
        if (const auto listed = waits->find(path_); listed != waits->end()) waits->erase(listed);
    }

private:
    std::weak_ptr<std::multiset<std::string>> waits_;
    std::string path_;
};

} // namespace

void PostCaptureWorkflow::sessionForUpload(const std::string& path,
                                           std::function<void(Outcome<CloudAuthSession>)> done) {
    // Signed in, the session comes on the next turn of the loop: nothing waits.
    if (account().currentAuthSession()) return account().requireAuthSessionForCloud(std::move(done));
    // Shared because std::function needs a copyable callback. If the callback is dropped without
    // being called, the last copy's destructor takes the entry off the list.
    const auto wait = std::make_shared<SignInWait>(signInWaits_, path);
    account().requireAuthSessionForCloud([wait, done = std::move(done)](Outcome<CloudAuthSession> signedIn) {
        // Ended before done runs, so anything done triggers already sees this upload as no longer
        // waiting.
        wait->end();
        done(std::move(signedIn));
    });
}

// Copying into a set folds duplicates: two uploads waiting for one recording give one path.
std::set<std::string> PostCaptureWorkflow::uploadsWaitingForSignIn() const {
    return {signInWaits_->begin(), signInWaits_->end()};
}

// Signs in, then uploads, and reports through uploaded or failed. Neither is called once the
// workflow is destroyed; callers such as changeReviewVisibility capture a bare this and depend on
// that. An empty replacingShareId names no share to replace, while updateSharedVersion passes the
// id it wants kept.
void PostCaptureWorkflow::signInAndUpload(
    const Capture& capture, const std::string& replacingShareId,
    std::function<void(const CloudAuthSession& session, const std::string& url)> uploaded,
    std::function<void(const std::exception& error)> failed) {
    const QPointer<PostCaptureWorkflow> self(this);
    sessionForUpload(capture.path, [self, capture, replacingShareId, uploaded = std::move(uploaded),
                                    failed = std::move(failed)](Outcome<CloudAuthSession> signIn) {
        if (!self) return;
        try {
            // get() throws the sign-in's failure. It stands alone in the try so that an exception
            // from starting the upload is not reported as a failed sign-in.
            signIn.get();
        } catch (const std::exception& error) {
            return failed(error);
        }
        const CloudAuthSession session = signIn.get();
        self->uploadShareURLIfNeeded(capture, self->endpoint(), session, replacingShareId,
                                     [self, session, uploaded, failed](Outcome<std::string> url) {
                                         // Tested again because the workflow can be destroyed
                                         // while the upload runs.
                                         if (!self) return;
                                         try {
                                             url.get();
                                         } catch (const std::exception& error) {
                                             return failed(error);
                                         }
                                         // Outside the try, so an exception thrown by uploaded
                                         // does not also call failed.
                                         uploaded(session, url.get());
                                     });
    });
}

// Tests the same condition as sessionForUpload, so the label says waiting exactly when the upload
// would be listed as waiting.
std::string PostCaptureWorkflow::uploadStartLabel() const {
    return account().currentAuthSession() ? kUploadingLabel : kWaitingForSignInLabel;
}

// The reference is valid only as long as this workflow, which owns the object.
PostCaptureActions& PostCaptureWorkflow::cardActions() { return *cardActions_; }

} // namespace brimlark
