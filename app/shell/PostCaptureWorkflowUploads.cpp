// The upload pipeline: a capture's share link, uploading it first when it has none (the zoomed and
// captioned copy of a recording, its poster and its cloud-library entry), the transcript pushed to
// the share, and the share ids read from a capture.
#include "app/shell/PostCaptureWorkflow.h"

#include "app/captions/CaptionBurnExporter.h"
#include "app/cloud/BrandColorCache.h"
#include "app/cloud/CloudAccount.h"
#include "app/cloud/CloudLibrary.h"
#include "app/cloud/PendingLibraryAppender.h"
#include "app/composition/PresentationComposer.h"
#include "app/core/DiagnosticLog.h"
#include "app/core/SettingsStore.h"
#include "app/core/SharedUtilities.h"
#include "app/shell/PostCaptureUploadRules.h"
#include "app/transcripts/CaptionTrackStore.h"
#include "app/transcripts/TranscriptStore.h"

#include <QDebug>
#include <QPointer>

#include <mutex>
#include <utility>

namespace brimlark {

namespace {

// The renders one upload made. Workers add each file the moment it exists, so a file is removed
// however the upload ends: finished, failed, or dropped with the workflow.
class TemporaryRenders {
public:
    TemporaryRenders() = default;
    // Not copyable: two lists naming the same files would each delete them, the first while the
    // other still counted on them.
    TemporaryRenders(const TemporaryRenders&) = delete;
    TemporaryRenders& operator=(const TemporaryRenders&) = delete;
    ~TemporaryRenders() { removeAll(); }

    void add(const std::filesystem::path& file) {
        // Workers add files while the main thread may be clearing the list, so both go through the
        // lock.
        const std::lock_guard lock(mutex_);
        files_.push_back(file);
    }
    // Emptying the list lets end() and the destructor both call this; the second call finds
    // nothing to do. The error code keeps remove from throwing over a missing or locked file,
    // which matters inside a destructor.
    void removeAll() {
        const std::lock_guard lock(mutex_);
        for (const auto& file : files_) {
            std::error_code ignored;
            std::filesystem::remove(file, ignored);
        }
        files_.clear();
    }

private:
    std::mutex mutex_;
    std::vector<std::filesystem::path> files_;
};

} // namespace

// One run of uploadShareURLIfNeeded past its existing-link check. Only main-thread callbacks hold
// it, so it ends (and its renders go) on the main thread, or with the last worker that made one.
class PostCaptureWorkflow::ShareUpload final : public std::enable_shared_from_this<ShareUpload> {
public:
    using Done = std::function<void(Outcome<std::string>)>;

    ShareUpload(PostCaptureWorkflow& workflow, Capture capture, std::string endpoint, CloudAuthSession session,
                std::string replacingShareId, UploadRollback rollback, Done done)
        : workflow_(&workflow), capture_(std::move(capture)), endpoint_(std::move(endpoint)),
          session_(std::move(session)), replacingShareId_(std::move(replacingShareId)),
          rollback_(std::move(rollback)), done_(std::move(done)), running_(capture_.path) {}

    // Each step is started by the completion of the one before: zoom, captions, upload, library
    // entry, transcript, end. Only recordings can need the first two. A shared_ptr must already
    // own the object, because the steps call shared_from_this and weak_from_this.
    void start() {
        if (capture_.kind != CaptureKind::recording) return send("");
        if (uploadZoomIsActive(capture_)) return renderZoom();
        burnCaptions(capture_.path);
    }

private:
    bool uploadZoomIsActive(const Capture& capture) const {
        const auto& zoomIsActive = workflow_->services().zoomIsActive;
        return zoomIsActive ? zoomIsActive(capture) : PresentationComposer::zoomIsActive(capture);
    }

    void setBusy(bool busy, const std::string& label) const {
        // Progress tasks are guarded by this run and not by the workflow, so the workflow may be
        // gone here. The review window may be closed as well; the upload goes on without it.
        if (!workflow_) return;
        if (auto window = workflow_->reviewWindow(capture_.path)) window->setShareBusy(busy, label);
    }

    void renderZoom() {
        setBusy(true, kRenderingZoomLabel);
        // Read and written on the main thread only, so it needs no lock. A progress report still
        // queued when the render ends finds it false and cannot overwrite the label of the next
        // step.
        zoomRendering_ = true;
        auto render = workflow_->services().renderZoom;
        if (!render)
            render = [](const Capture& capture, const std::function<void(double)>& progress, std::stop_token stop) {
                return PresentationComposer::renderZoomTemp(capture.path, capture.cursorDataPath, progress, stop);
            };
        // Each report is its own small task on the main thread, dropped once the render has answered.
        const std::function<void(double)> progress = [weak = weak_from_this()](double fraction) {
            // The worker holds this function, so it gets a weak pointer; a strong one would let
            // the worker keep the run alive and possibly destroy it on its own thread.
            postToMain(weak, [weak, fraction] {
                if (const auto self = weak.lock(); self && self->zoomRendering_)
                    self->setBusy(true, zoomProgressLabel(fraction));
            });
        };
        WorkerPool::shared().runThen(
            workflow_.data(),
            [render, progress, capture = capture_, renders = renders_, stop = running_.stopToken()] {
                auto zoomed = render(capture, progress, stop);
                // Listed on the worker, before the completion is delivered. If the workflow goes
                // in between and the completion is dropped, the file still has an owner that
                // deletes it.
                if (zoomed) renders->add(*zoomed);
                return zoomed;
            },
            [self = shared_from_this()](Outcome<std::optional<std::filesystem::path>> zoomed) {
                self->zoomRendering_ = false;
                std::filesystem::path current = self->capture_.path;
                try {
                    // A rendered file takes the recording's place. An empty result, like a
                    // failure, leaves current at the recording's own path, so a missing zoomed
                    // copy does not stop the upload.
                    if (const auto& file = zoomed.get()) current = *file;
                } catch (const std::exception&) {
                    // No zoomed copy: the recording itself goes.
                }
                self->burnCaptions(current);
            });
    }

    void burnCaptions(const std::filesystem::path& current) {
        const auto& services = workflow_->services();
        // Captions are looked up under the recording's own path even when current is the zoomed
        // copy, which is a temporary file with no track of its own.
        const std::optional<CaptionTrack> track =
            services.burnableCaptions ? services.burnableCaptions(capture_.path)
                                      : CaptionBurnExporter::burnableTrack(capture_.path, CaptionTrackStore::shared());
        // What is sent when no captioned copy comes out, either for want of a track or because the
        // burn failed: the zoomed copy if there is one, otherwise the recording.
        const std::string untouched = current == capture_.path ? "" : current.string();
        if (!track) return send(untouched);
        setBusy(true, kRenderingCaptionsLabel);
        // Only the boxed style draws in the account's colour.
        std::function<std::optional<QColor>()> brandColor;
        if (track->stylePreset == CaptionStylePreset::boxed)
            brandColor = services.brandColor ? services.brandColor : [] { return BrandColorCache::shared().color(); };
        auto burn = services.burnCaptions;
        if (!burn)
            burn = [](const std::filesystem::path& source, const CaptionTrack& captions, const std::optional<QColor>& color) {
                return CaptionBurnExporter::burn(source, captions, color);
            };
        WorkerPool::shared().runThen(
            workflow_.data(),
            [burn, brandColor, current, track = *track, renders = renders_] {
                // Called on the worker, so a brandColor function supplied through services must be
                // fit to run off the main thread.
                const auto color = brandColor ? brandColor() : std::nullopt;
                auto captioned = burn(current, track, color);
                renders->add(captioned);
                return captioned;
            },
            [self = shared_from_this(), untouched](Outcome<std::filesystem::path> captioned) {
                try {
                    self->send(captioned.get().string());
                } catch (const std::exception& error) {
                    // A failed burn costs the captions and not the upload, so the error goes to
                    // the log and not to the user.
                    logDiagnostic("[caption-burn] failed: " + userFacingError(error));
                    self->send(untouched);
                }
            });
    }

    void send(const std::string& sourceFileOverride) {
        if (capture_.kind == CaptureKind::recording) setBusy(true, kUploadingLabel);
        // A visibility or team chosen while the copy was rendered counts.
        const Capture copy = workflow_->latestCopy(capture_.path).value_or(capture_);
        // Only the visibility and the team come from the fresh copy. The capture that is sent is
        // still the one this run started with.
        const CloudUploadOptions options{.visibility = copy.shareVisibility,
                                         .teamId = copy.teamId,
                                         .sourceFileOverride = sourceFileOverride,
                                         .existingShareId = replacingShareId_};
        WorkerPool::shared().runThen(
            workflow_.data(),
            [client = workflow_->cloudClient().stoppedBy(running_.stopToken()), capture = capture_,
             endpoint = endpoint_, session = session_, options, linkGiven = workflow_->keepLinkWhenGiven(capture_, endpoint_, session_)] {
                // This runs on the worker, and so does linkGiven when sendCapture calls it. The
                // call to keepLinkWhenGiven that made it took place earlier, on the main thread.
                return sendCapture(client, capture, endpoint, session, options, linkGiven);
            },
            [self = shared_from_this()](Outcome<CloudUploadResult> sent) {
                if (!sent.succeeded()) return self->failed(sent.error());
                const CloudUploadResult result = sent.get();
                // From here on the upload has succeeded. The library append and the transcript
                // push each call on when they fail, so failed() is reached only through
                // sendCapture.
                self->workflow_->appendToCloudLibrary(self->capture_, result, self->endpoint_, self->session_,
                                                      self->running_.stopToken(), [self, result] { self->uploaded(result); });
            });
    }

    // The link was recorded when the service gave it (keepLinkWhenGiven).
    void uploaded(const CloudUploadResult& result) {
        // The window and the caller hear of the link only after the push has ended, so whoever
        // opens it then finds the transcript already there, unless the push failed.
        workflow_->pushTranscriptToShare(capture_.path, result.shareId, endpoint_, session_,
                                         [self = shared_from_this(), url = result.shareUrl] {
                                             if (auto window = self->workflow_->reviewWindow(self->capture_.path)) {
                                                 window->flashUploadConfirmed();
                                                 window->showShareLink(url);
                                             }
                                             self->workflow_->rebuildMenus();
                                             self->end(Outcome<std::string>::success(url));
                                         });
    }

    void failed(std::exception_ptr error) {
        std::string message;
        // Rethrown only to read its message for the capture. The same exception pointer then goes
        // to done, so the caller can still tell which type of error it was.
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& thrown) {
            message = userFacingError(thrown);
        }
        // The link and status the capture had before stay; only the error is new.
        workflow_->captureManager().updateUploadStatus(capture_.path, rollback_.status, rollback_.shareUrl, message);
        setBusy(false, kUploadingLabel);
        end(Outcome<std::string>::failure(error));
    }

    void end(Outcome<std::string> outcome) {
        // The upload has finished with the rendered files by now, so they go before the caller is
        // told. Exchanging done_ for null first means the caller is answered once at most, even if
        // end is reached again from inside it.
        renders_->removeAll();
        if (done_) std::exchange(done_, nullptr)(std::move(outcome));
    }

    // Becomes null when the workflow is destroyed. The runThen completions use it untested,
    // because the workflow is their context and they are dropped with it.
    QPointer<PostCaptureWorkflow> workflow_;
    Capture capture_;
    std::string endpoint_;
    CloudAuthSession session_;
    std::string replacingShareId_;
    UploadRollback rollback_;
    Done done_;
    // Members are initialised in order of declaration, so this has to stay below capture_, whose
    // path it is built from. Its stop token reaches the zoom render, the upload client and the
    // library append.
    RunningUploads::Mark running_;
    // Shared with the workers in place of the run itself: they need somewhere to list their files
    // but must not keep the run alive.
    std::shared_ptr<TemporaryRenders> renders_ = std::make_shared<TemporaryRenders>();
    bool zoomRendering_ = false;
};

// Runs on a worker and takes what it needs as arguments. The session check and the encryption come
// before anything is uploaded; if one of them or the upload throws, linkGiven is not called and
// the run puts the earlier link and status back.
CloudUploadResult PostCaptureWorkflow::sendCapture(const CloudClient& client, const Capture& capture,
                                                   const std::string& endpoint, const CloudAuthSession& session,
                                                   const CloudUploadOptions& options, const LinkGiven& linkGiven) {
    CloudClient::checkSession(session);
    const std::string normalized = CloudClient::normalizeEndpoint(endpoint);
    const CloudEncryptedEnvelope encrypted = CloudClient::createEncryptedEnvelope(capture, session, options);
    CloudUploadResult result = client.performUpload(capture, normalized, session, encrypted);
    // Called before the poster is tried, so a slow poster does not delay recording the link. A
    // poster error is swallowed below for a related reason: passed on, it would send the run down
    // its failure path, which restores the old status over the new link.
    if (linkGiven) linkGiven(result);
    try {
        client.uploadPosterIfVideo(capture, result.shareId, normalized, session);
    } catch (const std::exception&) {
        // A share without its poster is still a share.
    }
    return result;
}

PostCaptureWorkflow::LinkGiven PostCaptureWorkflow::keepLinkWhenGiven(const Capture& capture,
                                                                     const std::string& endpoint,
                                                                     const CloudAuthSession& session) {
    // Returns a function meant for the upload's worker. It builds the library item there, but
    // leaves the capture's status and the pending list to a task on the main thread.
    return [guard = Guard(this), this, capture, endpoint, session](const CloudUploadResult& result) {
        // Made here, on the upload's thread, so the item carries the time the upload ended.
        json::Json item = libraryItem(capture, result, session, std::chrono::system_clock::now());
        postToMain(guard, [this, path = capture.path, result, endpoint, item = std::move(item)] {
            // An empty id is passed on as no id, so the capture is not marked with a blank one.
            const std::optional<std::string> shareId =
                result.shareId.empty() ? std::nullopt : std::optional<std::string>(result.shareId);
            captureManager().updateUploadStatus(path, "uploaded", result.shareUrl, "", shareId);
            // Comes after the status update, so a pending entry that cannot be written costs only
            // the later retry and not the link.
            try {
                pendingLibraryAppends().add(endpoint, item);
            } catch (const std::exception& error) {
                logDiagnostic(std::string("[upload] the library entry could not be kept for later: ") + error.what());
            }
        });
    };
}

void PostCaptureWorkflow::appendToCloudLibrary(const Capture& capture, const CloudUploadResult& result,
                                               const std::string& endpoint, const CloudAuthSession& session,
                                               std::stop_token stop, std::function<void()> done) {
    // The queue saves the library key before it is used; the upload stands whatever comes of the
    // append. An append a quit stopped stays pending for the next start.
    CloudLibraryQueue::shared().appendAfterUpload(
        settings(), {capture, result, endpoint, session, stop}, this,
        [this, stop, shareId = result.shareId, fileName = capture.fileName, done = std::move(done)](
            CloudLibraryQueue::Outcome outcome, const std::string& message) {
            // A stopped append is not reported as ended, which leaves its entry to the next start.
            // done is called all the same, so the run behind it can finish.
            if (!stop.stop_requested()) libraryAppends().uploadAppendEnded(shareId, fileName, outcome, message);
            done();
        });
}

PendingLibraryAppends PostCaptureWorkflow::pendingLibraryAppends() const {
    return PendingLibraryAppends(settings().userDataFolder());
}

PendingLibraryAppender& PostCaptureWorkflow::libraryAppends() {
    // Made at first use and kept. The session and endpoint are passed as functions that read the
    // current value on each call, so a later sign-in is noticed. They hold a bare this, which
    // works because the workflow owns the appender.
    if (!libraryAppender_)
        libraryAppender_ = std::make_unique<PendingLibraryAppender>(
            PendingLibraryAppender::Services{.settings = &settings(),
                                             .session = [this] { return account().currentAuthSession(); },
                                             .endpoint = [this] { return endpoint(); },
                                             .retry = services().libraryRetry});
    return *libraryAppender_;
}

void PostCaptureWorkflow::finishUnfinishedLibraryAppends() { libraryAppends().appendAtStart(); }

// An existing link is reused unless replacingShareId names a share to replace; then the upload
// runs even for a capture that has a link. The latest copy's link is preferred, as the caller's
// capture may be older.
void PostCaptureWorkflow::uploadShareURLIfNeeded(const Capture& capture, const std::string& endpoint,
                                                 const CloudAuthSession& session, const std::string& replacingShareId,
                                                 std::function<void(Outcome<std::string>)> done) {
    const std::optional<Capture> latest = latestCopy(capture.path);
    if (replacingShareId.empty()) {
        const std::string existing = latest && !latest->shareUrl.empty() ? latest->shareUrl : capture.shareUrl;
        if (!existing.empty()) {
            // Handed to postToMain and not called in place, so done does not run inside the
            // caller's own call.
            postToMain(this, [done = std::move(done), existing] { done(Outcome<std::string>::success(existing)); });
            return;
        }
    }
    // Has to be read before the next line overwrites the status. Taken afterwards it would hold
    // "uploading", and a failed upload would put that back for good.
    const UploadRollback rollback = uploadRollbackOf(latest.value_or(capture));
    captureManager().updateUploadStatus(capture.path, "uploading", "", "");
    // The temporary shared_ptr ends with this statement. From then on the callbacks waiting for
    // each step are what keep the run alive.
    std::make_shared<ShareUpload>(*this, capture, endpoint, session, replacingShareId, rollback, std::move(done))->start();
}

void PostCaptureWorkflow::pushTranscriptToShare(const std::string& capturePath, const std::string& shareId,
                                                const std::string& endpoint, const CloudAuthSession& session,
                                                std::function<void()> done) {
    // Stays empty without a share id, or when shareTranscriptPush makes nothing of the transcript
    // and saved results. done follows in those cases and also after a failed push, which is only
    // logged, so callers cannot tell from it whether the transcript arrived.
    std::optional<ShareTranscriptPush> push;
    if (!shareId.empty()) {
        const auto& services = this->services();
        push = shareTranscriptPush(services.readTranscript ? services.readTranscript(capturePath)
                                                           : TranscriptStore::shared().transcript(capturePath),
                                   services.savedResults ? services.savedResults(capturePath)
                                                         : ReviewResultsStore::shared().results(capturePath));
    }
    if (!push) {
        postToMain(this, std::move(done));
        return;
    }
    WorkerPool::shared().runThen(
        this,
        [client = cloudClient(), endpoint, session, shareId, push = std::move(*push)] {
            client.storeShareTranscript(endpoint, session, shareId, push.segments, push.summary);
        },
        [done = std::move(done)](Outcome<void> stored) {
            try {
                stored.get();
            } catch (const std::exception& error) {
                logDiagnostic("[share-transcript] push failed: " + userFacingError(error));
            }
            done();
        });
}

// Asks the latest copy of the capture first, since the caller's may predate an upload that has
// given it a share id.
std::optional<std::string> PostCaptureWorkflow::knownShareId(const Capture& capture) const {
    return knownShareIdOf(latestCopy(capture.path).value_or(capture));
}

// Chooses the copy as knownShareId does; the two differ only in the rule applied to it.
std::optional<std::string> PostCaptureWorkflow::reviewShareId(const Capture& capture) const {
    return reviewShareIdOf(latestCopy(capture.path).value_or(capture));
}

} // namespace brimlark
