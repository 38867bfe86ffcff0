// The review window's contract with the application: opening or re-fronting the window with its
// callbacks, the rename, the deletion, the export sheet hand-off and the AI reports.
#include "app/shell/PostCaptureWorkflow.h"

#include "app/cloud/CloudAccount.h"
#include "app/controls/Prompts.h"
#include "app/core/SharedUtilities.h"
#include "app/export/ExportDestinations.h"
#include "app/review/ReviewAIActions.h"
#include "app/transcripts/TranscriptStore.h"

#include <QPointer>

#include <filesystem>

namespace brimlark {

inline constexpr const char* kExportFailedTitle = "Export Failed";
inline constexpr const char* kTrashFailedTitle = "Couldn’t Move to Trash";
inline constexpr const char* kRenameRefusedTitle = "Couldn’t Rename";
inline constexpr const char* kSideFilesLeftTitle = "Some Files Stayed";

namespace {
// “a”, “b”, “c”
std::string quotedList(const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& name : names) list += (list.empty() ? "“" : ", “") + name + "”";
    return list;
}
} // namespace

void PostCaptureWorkflow::openReviewWindow(const Capture& capture, const std::optional<RecordingIntent>& intent) {
    std::error_code error;
    if (!std::filesystem::exists(capture.path, error)) {
        showWarning(kRecordingNotFoundTitle,
                    "Brimlark saved the recording entry, but the video file is missing at " + capture.path + ".");
        return;
    }
    const CaptureContentMetadata metadata = services_.storedMetadata(capture.path);
    services_.reviews->present(capture, metadata, reviewCallbacks(std::make_shared<LiveCaptureRef>(capture), intent));
    // A transcript an older build timed past the end of the recording is not shown: it is kept beside
    // the recording and made anew, once (the new one is never replaced for its times).
    if (const auto kept = transcriptStore().keepMistimedTranscript(capture.path))
        runOnDeviceAutoTranscription(capture, kept);
}

// Each callback reads the capture from `ref` when it runs, so a rename made through one of them is
// what every later one acts on. The callbacks the window never invokes keep doing nothing.
ReviewWindowController::Callbacks PostCaptureWorkflow::reviewCallbacks(std::shared_ptr<LiveCaptureRef> ref,
                                                                       const std::optional<RecordingIntent>& intent) {
    const QPointer<PostCaptureWorkflow> self(this);
    // A callback of no argument acting on the capture.
    const auto onCapture = [self, ref](void (PostCaptureWorkflow::*method)(const Capture&)) {
        return [self, ref, method] {
            if (self) (self.data()->*method)(ref->capture);
        };
    };
    const auto withIntent = [self, ref, intent](void (PostCaptureWorkflow::*method)(const Capture&,
                                                                                   const std::optional<RecordingIntent>&)) {
        return [self, ref, intent, method] {
            if (self) (self.data()->*method)(ref->capture, intent);
        };
    };
    ReviewWindowController::Callbacks callbacks;
    callbacks.onUpload = [] {};
    callbacks.onShare = [] {};
    callbacks.onCopyLink = onCapture(&PostCaptureWorkflow::copyShareLink);
    callbacks.onDownload = withIntent(&PostCaptureWorkflow::presentExportSheet);
    callbacks.onEdit = [] {};
    callbacks.onDelete = onCapture(&PostCaptureWorkflow::deleteCapture);
    // Started on the next turn of the loop, as its own task: the transcript tab's request returns first.
    callbacks.onAITranscript = [self, ref](QWidget*) {
        if (!self) return;
        postToMain(self.data(), [self, capture = ref->capture] {
            if (self) self->runOnDeviceAutoTranscription(capture);
        });
    };
    callbacks.onPickFolder = [] {};
    callbacks.onMoreOptions = [] {};
    callbacks.onRunIntegration = [self, ref, intent](const std::string& provider) {
        if (self) self->runOrConnectIntegration(provider, ref->capture, intent);
    };
    callbacks.onConnectMore = withIntent(&PostCaptureWorkflow::presentIntegrationConnectDialog);
    callbacks.onShowMcpInfo = [self] {
        if (self) self->presentMcpInfo();
    };
    callbacks.onShareSettings = onCapture(&PostCaptureWorkflow::openShareSettings);
    callbacks.onUpdateSharedVersion = onCapture(&PostCaptureWorkflow::updateSharedVersion);
    callbacks.onTagsChanged = [self, ref](const std::vector<std::string>& tags) {
        if (self) self->handleReviewTagsChanged(tags, ref->capture);
    };
    callbacks.onVisibilityChanged = [self, ref](const std::string& visibility) {
        if (self) self->changeReviewVisibility(ref->capture, visibility);
    };
    callbacks.onTitleChanged = [](const std::string&) {};
    callbacks.onTitleCommitted = [self, ref](const std::string& path, const std::string& title) {
        if (self) self->renameFromReview(*ref, path, title);
    };
    callbacks.onDescriptionChanged = [](const std::string&) {};
    callbacks.onSeekTo = [](double) {};
    callbacks.onWebcamStartOffsetChanged = [self, ref](const std::string&, double seconds) {
        if (self) self->captureManager().updateWebcamStartOffset(ref->capture.path, seconds);
    };
    callbacks.onRunAction = [self, ref](const ReviewReportKind& kind, const std::string& transcript,
                                        std::function<void(const ReviewReportState&)> completion) {
        if (!self) return completion(ReviewReportState::failed(kNotReadyToGenerateMessage));
        self->generateReport(ref->capture, kind, transcript, std::move(completion));
    };
    return callbacks;
}

// A rename is whole or not made: one that is refused for a name in the way says which, so nobody
// takes another recording's files for this one's. A typed name that cannot be a file name changes
// nothing and says nothing, as before.
void PostCaptureWorkflow::renameFromReview(LiveCaptureRef& ref, const std::string& path, const std::string& title) {
    if (CaptureManager::renameRefusal(path, title)) return;
    RenamedFiles files;
    const std::optional<Capture> renamed = captureManager().renameCapture(path, title, &files);
    if (!files.refusal.empty()) showWarning(kRenameRefusedTitle, files.refusal);
    if (!renamed || renamed->path == path) return;
    ref.capture = *renamed;
    if (const auto window = reviewWindow(path)) window->applyRename(*renamed);
}

// The one question before a recording goes (the review window's row asks nothing itself), so a
// Cancel leaves the window open and the file where it is. The side files go with the movie, so no
// later recording of this name finds them as its own; one that stays is named.
void PostCaptureWorkflow::deleteCapture(const Capture& capture) {
    const int answer = alerts().runAlert(
        {.style = AlertStyle::warning,
         .message = QStringLiteral("Delete recording?"),
         .informativeText = QStringLiteral("“%1” will be moved to the Trash. This can't be undone from inside Brimlark.")
                                .arg(QString::fromStdString(capture.fileName)),
         .buttons = {QStringLiteral("Delete"), QStringLiteral("Cancel")},
         .destructiveButton = 0});
    if (answer != 0) return;
    const TrashedCapture trashed = captureManager().moveCaptureToTrash(capture.path, services_.moveToTrash);
    if (!trashed.trashed) {
        showWarning(kTrashFailedTitle, "Brimlark couldn’t move “" + capture.fileName +
                                           "” to the Trash. The recording is still in its folder.");
        return;
    }
    if (const auto window = reviewWindow(capture.path)) window->close();
    rebuildMenus();
    if (!trashed.leftForOther.empty())
        showWarning(kSideFilesLeftTitle, "“" + capture.fileName + "” is in the Trash. " + quotedList(trashed.leftForOther) +
                                             " stayed in the folder because another movie has the same name, “" +
                                             trashed.otherMovie + "”, and " +
                                             (trashed.leftForOther.size() == 1 ? "it" : "they") + " may be its own.");
    if (trashed.stayed.empty()) return;
    showWarning(kTrashFailedTitle, "“" + capture.fileName + "” is in the Trash, but Brimlark couldn’t move " +
                                       quotedList(trashed.stayed) +
                                       " with it. " + (trashed.stayed.size() == 1 ? "It is" : "They are") +
                                       " still in the folder.");
}

void PostCaptureWorkflow::presentExportSheet(const Capture& capture, const std::optional<RecordingIntent>& intent) {
    const auto window = reviewWindow(capture.path);
    if (!window) {
        revealOrSayWhere(capture.path);
        return;
    }
    QWidget* parent = window->window();
    if (!parent) return;
    const QPointer<PostCaptureWorkflow> self(this);
    services_.presentExportSheet(parent, capture, intent, [self](std::vector<ExportResult> results) {
        if (self) self->exportFinished(results);
    });
}

// The first file written is shown in its folder; every destination that failed is named in one alert.
void PostCaptureWorkflow::exportFinished(const std::vector<ExportResult>& results) {
    // Each file written is in the recents and the library at once.
    for (const ExportResult& result : results)
        if (result.written()) captureManager().addWrittenMovie(*result.outputURL, "export");
    const auto written = std::find_if(results.begin(), results.end(), [](const ExportResult& r) { return r.written(); });
    if (written != results.end()) revealOrSayWhere(written->outputURL->string());
    std::vector<const ExportResult*> failed;
    for (const ExportResult& result : results) {
        if (result.error) failed.push_back(&result);
    }
    if (failed.empty()) return;
    std::string text;
    if (failed.size() == 1 && written == results.end()) {
        text = userFacingError(*failed.front()->error);
    } else {
        for (const ExportResult* result : failed) {
            if (!text.empty()) text += "\n";
            text += std::string(destinationTitle(result->destination)) + ": " + userFacingError(*result->error);
        }
    }
    showWarning(kExportFailedTitle, text);
}

// Signed out, the card says so at once and no sign-in starts. The request runs through the
// review window's own AI run, against this workflow's endpoint.
void PostCaptureWorkflow::generateReport(const Capture& capture, const ReviewReportKind& kind,
                                         const std::string& transcriptText,
                                         std::function<void(const ReviewReportState&)> completion) {
    ReviewAIServices ai{.currentSession = [this] { return account().currentAuthSession(); },
                        .endpoint = [this] { return endpoint(); }};
    runReviewAIAction(capture, kind, transcriptText, std::move(completion), this, ai);
}

} // namespace brimlark
