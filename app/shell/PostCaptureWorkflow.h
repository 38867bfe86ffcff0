#pragma once
// What happens to a capture once it is saved: the finished recording's route into the workspace
// (markers closed, content analysed, the recording-complete card), the review window's contract
// with the application, uploads and share links, the share's visibility, tags and in-place
// re-sharing, the cards' and the recent-captures menu's uploads, and the home window, share sheet,
// transcript and integration actions.
//
// One object, owned by the application object; every window, sheet, store and service it uses
// comes in through `PostCaptureServices`, so all of it runs headless in tests. Main thread only.
// Asynchronous work follows the project's one idiom: blocking steps on WorkerPool::shared() through
// runThen with this object as the guard, completions as std::function on the main thread. A
// callback handed to a window or a card holds this object weakly (a QPointer) and does nothing
// once it is gone.
//
// The methods are split by subject over several files, each section below naming its own:
//   routing, review window, share link, visibility  PostCaptureWorkflow.cpp, PostCaptureRouting.cpp,
//                                                   PostCaptureReviewWindow.cpp, PostCaptureShareLink.cpp,
//                                                   PostCaptureVisibility.cpp
//   uploads                                         PostCaptureWorkflowUploads.cpp (and files of its own)
//   home, share sheet, transcripts, integrations    PostCaptureWorkflowIntegrations.cpp (and files of its own)

#include "app/capture/CaptureManager.h"
#include "app/cloud/CloudClient.h"
#include "app/cloud/PendingLibraryAppender.h"
#include "app/core/ContentMetadata.h"
#include "app/core/NotificationCenter.h"
#include "app/core/WorkerPool.h"
#include "app/editors/CreateClipSheet.h"
#include "app/export/ExportRun.h"
#include "app/recording-surfaces/PostCaptureActions.h"
#include "app/review/ReviewReport.h"
#include "app/review/ReviewResultsStore.h"
#include "app/review/ReviewWindowController.h"
#include "app/transcripts/CaptionTrack.h"
#include "app/transcripts/TranscriptDocument.h"
// home, share sheet, transcripts, integrations
#include "app/sharing/IntegrationConnectSheet.h"
#include "app/sharing/IssueComposer.h"
#include "app/sharing/ShareSheetModel.h"
#include "app/shell/ReviewWindowContent.h"

#include <QColor>
#include <QLocale>
#include <QObject>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <set>
#include <string>
#include <vector>

class QWidget;

namespace brimlark {

namespace platform {
class Clipboard;
class LinkOpener;
}
class CloudAccount;
class Prompts;
class ReviewMetadataStore;
class SerialQueue;
class SettingsStore;
class TranscriptStore;
class TranscriptionsUnderWay;
struct HomeWindowCallbacks;
// Opaque here, so only the files that need the home window include its header.
enum class HomeTab;
enum class HUDSourcePreset;

// Alert titles and texts the workflow shows (stored literals: they never change).
inline constexpr const char* kRecordingNotFoundTitle = "Recording Not Found";
inline constexpr const char* kNotReadyToGenerateMessage = "Brimlark isn’t ready to generate this yet.";

// One open review window as the workflow drives it. A handle outlives its window harmlessly: once
// the window is gone every call does nothing and `window()` is null.
class ReviewWindowHandle {
public:
    virtual ~ReviewWindowHandle() = default;
    virtual bool isOpen() const = 0;
    virtual void setShareBusy(bool busy, const std::string& label) = 0;
    virtual void flashUploadConfirmed() = 0;
    virtual void showShareLink(const std::string& url) = 0;
    // The sharing header's "Link copied" confirmation, when the header still exists.
    virtual void confirmCopy() = 0;
    // The registry entry and the typed details move to the renamed capture's path.
    virtual void applyRename(const Capture& renamed) = 0;
    virtual void close() = 0;
    // What a sheet sits on; null when the window has none.
    virtual QWidget* window() const = 0;
};

// The review windows, one per recording path.
class ReviewWindows {
public:
    virtual ~ReviewWindows() = default;
    // Opens the capture's window, or brings the open one to the front with the new metadata and
    // callbacks, then hands it the recording's caption track.
    virtual void present(const Capture& capture, const CaptureContentMetadata& metadata,
                         ReviewWindowController::Callbacks callbacks) = 0;
    // The window registered under `path`; none when there is none.
    virtual std::shared_ptr<ReviewWindowHandle> openWindow(const std::string& path) = 0;
};
// The application's: ReviewWindowController's registry.
ReviewWindows& systemReviewWindows();

// The dashboard tab of a share's settings, "media:<id>:settings": by the share id of a link ending
// in 40 hexadecimal digits, else by the short code of a ".../v/<code>" link; none for any other link.
std::optional<std::string> shareSettingsTab(const std::string& shareUrl);

// The capture a review window's callbacks act on. Every callback of one openReviewWindow call
// shares one; only a committed rename replaces the capture, so after it every other callback works
// on the renamed file.
struct LiveCaptureRef {
    Capture capture;
};

struct PostCaptureServices {
    // ==== routing, review window, share link, visibility ============================================
    CaptureManager* captureManager = nullptr;  // required
    SettingsStore* settings = nullptr;         // required
    // Session, sign-in and the dashboard in the browser: currentAuthSession,
    // requireAuthSessionForCloud, beginSignIn, openCloudLibraryBrowser. Required.
    CloudAccount* account = nullptr;
    Prompts* alerts = nullptr;                 // required: the one alert service
    platform::Clipboard* clipboard = nullptr;  // none: the desktop's clipboard
    ReviewWindows* reviews = nullptr;          // none: systemReviewWindows()
    ReviewMetadataStore* reviewMetadata = nullptr;  // the tags a review window keeps; none: the shared store
    // The service's base URL, read at every use; none: cloudEndpoint().
    std::function<std::string()> endpoint;
    // A client for one call; none: CloudClient on the shared HTTP session.
    std::function<CloudClient()> makeCloudClient;
    // Closes the recording's marker track: its events side file, or none when no track ran.
    // None: MarkerRecorder::shared().stop().
    std::function<std::optional<std::string>()> stopMarkers;
    // Starts the content analysis in the background; none: CaptureContentAnalyzer::analyze.
    std::function<void(const std::string& capturePath, std::optional<RecordingIntent> intent,
                       std::optional<std::string> eventsPath)>
        analyzeContent;
    // The stored content metadata of a path; none: CaptureContentMetadataStore::shared().
    std::function<CaptureContentMetadata(const std::string& capturePath)> storedMetadata;
    // Shows the recording-complete card with the actions it offers; none: no card.
    std::function<void(const Capture& capture, PostCaptureActions& actions)> presentCompleteCard;
    // The home window shown in front, and switched to its library tab; none: nothing.
    std::function<void()> openHomeDashboard;
    std::function<void()> showHomeLibrary;
    // The export sheet on `parent`; `onComplete` hears one result per destination.
    // None: ExportSheet::present with a cancel that does nothing.
    std::function<void(QWidget* parent, const Capture& capture, std::optional<RecordingIntent> intent,
                       std::function<void(std::vector<ExportResult>)> onComplete)>
        presentExportSheet;
    // The file selected in the desktop's file browser, answering whether anything showed it;
    // none: revealInFolder.
    std::function<bool(const std::string& path)> reveal;
    // A screenshot in the screenshot editor; none: EditorWindowController::show.
    std::function<void(const Capture& capture)> openInEditor;
    // Moves a file to the desktop's trash; true when it went. None: platform::moveToTrash, with
    // the reason for a file it cannot take logged.
    std::function<bool(const std::string& path)> moveToTrash;
    // Rebuilds the application's menus; none: nothing.
    std::function<void()> rebuildMenus;

    // ==== uploads ===================================================================================
    // Whether auto zoom applies to a recording; none: PresentationComposer::zoomIsActive.
    std::function<bool(const Capture& capture)> zoomIsActive;
    // On a worker: the recording's zoomed copy, a new temporary file the upload then owns, or none;
    // progress fractions may come from any thread; `stop` is asked when a quit's grace for uploads
    // has passed. None: PresentationComposer::renderZoomTemp.
    std::function<std::optional<std::filesystem::path>(
        const Capture& capture, const std::function<void(double fraction)>& progress, std::stop_token stop)>
        renderZoom;
    // The recording's caption track to burn in; none: CaptionBurnExporter::burnableTrack.
    std::function<std::optional<CaptionTrack>(const std::string& recordingPath)> burnableCaptions;
    // On a worker: the account's colour for boxed captions; none: BrandColorCache::shared().
    std::function<std::optional<QColor>()> brandColor;
    // On a worker: a captioned copy of `source`, a new temporary file the upload then owns; throws
    // when it fails. None: CaptionBurnExporter::burn.
    std::function<std::filesystem::path(const std::filesystem::path& source, const CaptionTrack& track,
                                        const std::optional<QColor>& brandColor)>
        burnCaptions;
    // The recording's transcript and its saved AI results (newest first); none: the shared stores.
    std::function<std::optional<TranscriptDocument>(const std::string& recordingPath)> readTranscript;
    std::function<std::vector<SavedAIResult>(const std::string& recordingPath)> savedResults;
    // The waits before a library entry that could not be appended is tried again.
    PendingLibraryAppender::Retry libraryRetry;

    // ==== home, share sheet, transcripts, integrations ==============================================
    // Where transcripts are saved and read; none: TranscriptStore::shared().
    TranscriptStore* transcriptStore = nullptr;
    // The recordings being transcribed on this computer; none: TranscriptionsUnderWay::shared().
    TranscriptionsUnderWay* transcriptions = nullptr;
    // The transcript tab, bug report and AI results of the open review window of a path, looked up
    // at each use; none: ReviewWindowController's registry.
    ReviewContentLookup reviewContent;
    // The user's locale, read when an action starts and when a reply is read; none: QLocale::system().
    std::function<QLocale()> locale;
    // Opens a link of the desktop's own settings; true when it did. None: this computer has none.
    std::function<bool(const std::string& link)> openSettingsLink;
    // Brimlark's own settings on one category ("recording"); none: nothing.
    std::function<void(const std::string& category)> showSettingsCategory;
    // Where server links (authorisation pages, created posts) open; none: systemLinkOpener().
    platform::LinkOpener* linkOpener = nullptr;
    // The sheets over a review window; none: each sheet's own present operation.
    std::function<void(QWidget* parent, const Capture& capture, std::optional<ShareDestination> first,
                       std::vector<ShareAttachment> attachments, ShareSheetCallbacks callbacks)>
        presentShareSheet;
    std::function<void(IssueTracker tracker, QWidget* parent, const QString& title, const QString& body,
                       IssueComposerCallbacks callbacks)>
        presentIssueComposer;
    std::function<void(QWidget* parent, std::set<std::string> connected,
                       IntegrationConnectSheet::ProviderCallback onRun,
                       IntegrationConnectSheet::ProviderCallback onConnect)>
        presentConnectSheet;
    // The create-clip sheet over a review window with the workflow's callbacks; none: CreateClipSheet::present.
    std::function<void(QWidget* parent, const Capture& capture, CreateClipSheet::Callbacks callbacks)>
        presentCreateClipSheet;
    // What the home window's buttons reach in the application.
    struct HomeActions {
        std::function<void()> startAreaScreenshot;
        std::function<void(HUDSourcePreset preset)> showRecordingHUD;
        std::function<void()> ensureSettings;  // the settings controller made once
        std::function<void(const std::optional<CloudAuthSession>& session)> showAccountSettings;
        std::function<QWidget*()> settingsContent;
        std::function<void(HomeTab tab)> selectTab;  // the home window's
    } home;
};

class PostCaptureWorkflow final : public QObject {
public:
    explicit PostCaptureWorkflow(PostCaptureServices services, QObject* parent = nullptr);
    ~PostCaptureWorkflow() override;
    PostCaptureWorkflow(const PostCaptureWorkflow&) = delete;
    PostCaptureWorkflow& operator=(const PostCaptureWorkflow&) = delete;

    // ---- shared by every section --------------------------------------------------------------------
    // The latest copy of a capture: the first entry of the recents list with exactly this path.
    // The one lookup; looked up afresh at each moment a caller reads or writes it.
    std::optional<Capture> latestCopy(const std::string& path) const;
    // The review window open under the capture's path; none when there is none.
    std::shared_ptr<ReviewWindowHandle> reviewWindow(const std::string& path) const;
    // A modal warning alert with the default button; texts shown as plain text.
    void showWarning(const std::string& title, const std::string& text);
    // The warning alert of a failed action with the error's user-facing text; none for a sign-in
    // failure, which the sign-in flow has shown already.
    void showFailure(const std::string& title, const std::exception& error);
    void showFailure(const std::string& title, const std::exception_ptr& error);
    std::string endpoint() const;
    CloudClient cloudClient() const;
    platform::Clipboard& clipboard() const;
    // Puts a link on the clipboard as plain text.
    void copyLink(const std::string& link) const;
    void rebuildMenus() const;
    CaptureManager& captureManager() const { return *services_.captureManager; }
    SettingsStore& settings() const { return *services_.settings; }
    CloudAccount& account() const { return *services_.account; }
    Prompts& alerts() const { return *services_.alerts; }
    const PostCaptureServices& services() const { return services_; }
    // The file in its folder (the `reveal` service); when nothing shows it, an alert gives its path.
    void revealOrSayWhere(const std::string& path) const;
    // Signs in when needed (requireAuthSessionForCloud), then uploadShareURLIfNeeded at the current
    // endpoint. Exactly one of `uploaded` (the session and the link) or `failed` (the sign-in's or the
    // upload's error) runs, on the main thread, while this workflow lives.
    void signInAndUpload(const Capture& capture, const std::string& replacingShareId,
                         std::function<void(const CloudAuthSession& session, const std::string& url)> uploaded,
                         std::function<void(const std::exception& error)> failed);
    // The review window's share label as signInAndUpload starts: "Uploading…" when signed in,
    // "Waiting for sign-in…" while the upload waits for the user to finish signing in (the upload
    // itself puts "Uploading…" back once it sends).
    std::string uploadStartLabel() const;
    // What the post-capture cards do: view, upload, visibility and share settings through this
    // workflow; the editor and the file browser through the services.
    PostCaptureActions& cardActions();

    // ==== routing, review window, share link, visibility ============================================
    // The recording-finished handler's work: markers closed, content analysis started, the
    // recording-complete card shown.
    void routeFinishedRecordingIntoWorkspace(const Capture& capture, const std::optional<RecordingIntent>& intent);
    // The card's view action: the home window on its library tab, then the review window.
    void viewRecording(const Capture& capture, const std::optional<RecordingIntent>& intent);
    // Opens or re-fronts the recording's review window with a fresh set of callbacks; a missing file
    // is the "Recording Not Found" alert and no window.
    void openReviewWindow(const Capture& capture, const std::optional<RecordingIntent>& intent);
    // The callbacks one openReviewWindow call hands the window, sharing `ref`.
    ReviewWindowController::Callbacks reviewCallbacks(std::shared_ptr<LiveCaptureRef> ref,
                                                      const std::optional<RecordingIntent>& intent);
    // The review window's rename: the capture renamed, `ref` and the window moved to it.
    void renameFromReview(LiveCaptureRef& ref, const std::string& path, const std::string& title);
    // Asks, then moves the movie with its side files to the trash, closes its window and drops it
    // from the recents; a side file that stayed is named in an alert.
    void deleteCapture(const Capture& capture);
    // The export sheet on the capture's review window; without a window, the file in its folder.
    void presentExportSheet(const Capture& capture, const std::optional<RecordingIntent>& intent);
    // The first written output revealed; else "Export Failed" listing each failed destination.
    void exportFinished(const std::vector<ExportResult>& results);
    // An AI report of the Actions tab; `completion` runs once, on the main thread.
    void generateReport(const Capture& capture, const ReviewReportKind& kind, const std::string& transcriptText,
                        std::function<void(const ReviewReportState&)> completion);
    // The capture's share link on the clipboard, uploading first when it has none.
    void copyShareLink(const Capture& capture);
    // The share's settings tab of the dashboard, signing in and uploading first when needed.
    void openShareSettings(const Capture& capture);
    // Who can see the recording: stored locally before an upload, sent to the service after one.
    void changeReviewVisibility(const Capture& capture, const std::string& visibility);
    void handleReviewTagsChanged(const std::vector<std::string>& tags, const Capture& capture);
    // The capture's tags to its share; `done` runs on the main thread once it has ended (it never fails).
    void pushReviewTags(const Capture& capture, const CloudAuthSession& session, std::function<void()> done);
    // Re-uploads the recording into its existing share.
    void updateSharedVersion(const Capture& capture);

    // ==== uploads ===================================================================================
    // The capture's share link: the existing one, else an upload. `done` runs on the main thread.
    void uploadShareURLIfNeeded(const Capture& capture, const std::string& endpoint, const CloudAuthSession& session,
                                const std::string& replacingShareId, std::function<void(Outcome<std::string>)> done);
    // The recording's transcript and summary to its share; `done` runs on the main thread once it has
    // ended (it never fails towards the caller).
    void pushTranscriptToShare(const std::string& capturePath, const std::string& shareId, const std::string& endpoint,
                               const CloudAuthSession& session, std::function<void()> done);
    std::optional<std::string> knownShareId(const Capture& capture) const;
    std::optional<std::string> reviewShareId(const Capture& capture) const;
    // "BrimlarkPinCardRequestsUpload": the capture under "capture".
    void handlePinCardUploadRequest(const Notification& notification);
    // The recent-captures menu's items, by the capture path they carry.
    void uploadRecentCapture(const std::string& path);
    // The captures whose upload waits for the user to finish signing in, by path. The tray says so
    // for each, and asking a card or the tray for the upload again shows the sign-in's page instead
    // of queueing a second upload of the capture.
    std::set<std::string> uploadsWaitingForSignIn() const;
    // At launch, main thread: the library items an earlier run kept as pending are appended for the
    // signed-in account, and tried again while this run lasts until the library has them or the
    // service refuses them; those of no session here are said, counted, and kept for a later start.
    void finishUnfinishedLibraryAppends();
    // What appends the kept library items, made on first use.
    PendingLibraryAppender& libraryAppends();
    void copyRecentShareLink(const std::string& path);
    // "BrimlarkPinCardRequestsVisibility": "capture" and "visibility".
    void handlePinCardVisibilityRequest(const Notification& notification);

    // ==== home, share sheet, transcripts, integrations ==============================================
    // The on-device transcript of the capture's recording, in the current locale. With `replacing`
    // (the id of a mistimed transcript kept beside the recording) the result, transcript or failure,
    // records that id, and is saved only while the side file still holds that transcript.
    void runOnDeviceAutoTranscription(const Capture& capture,
                                      const std::optional<std::string>& replacing = std::nullopt);
    void runOrConnectIntegration(const std::string& provider, const Capture& capture,
                                 const std::optional<RecordingIntent>& intent);
    void presentIntegrationConnectDialog(const Capture& capture, const std::optional<RecordingIntent>& intent);
    void presentMcpInfo();
    // -- home window (PostCaptureHome.cpp)
    // The home window's eleven callbacks, made afresh each time the window is shown.
    HomeWindowCallbacks homeWindowCallbacks();

    // -- transcripts (PostCaptureTranscripts.cpp)
    // "Enable Local Transcription?": the desktop's speech settings, a cloud transcript, or nothing.
    void presentLocalTranscriptionPrompt(const Capture& capture, const std::string& message);
    // The two speech-settings links, then Brimlark's own recording settings.
    void openDictationSettings();
    // Opens the recording's review window when none is open, then asks for a cloud transcript.
    void runAITranscriptFromPrompt(const Capture& capture);
    // A cloud transcript of a recording, shown in its open window (screenshots: nothing).
    void generateAITranscript(const Capture& capture);
    // Sign-in, the audio exported and sent, the reply stored; the exported audio is always removed.
    void transcribeViaCloud(const Capture& capture, std::function<void(Outcome<TranscriptDocument>)> done);

    // -- integrations (PostCaptureIntegrations.cpp)
    // The providers the account connected, sorted, each once; [] signed out or on any failure.
    void loadConnectedProviders(std::function<void(std::vector<std::string>)> done);
    // Signs in when needed, opens the provider's authorisation page, says so.
    void connectIntegration(const std::string& provider);
    // A failed share: the authorisation page and "Connect <title>", or "Share Failed".
    void handleIntegrationShareError(const std::exception& error, const std::string& destinationTitle);
    void presentIssueComposer(IssueTracker tracker, const Capture& capture);
    IssueComposerCallbacks issueComposerCallbacks(IssueTracker tracker, const Capture& capture);
    void generateIssueFromRecording(const Capture& capture, std::function<void(GeneratedIssueReply)> completion);

    // -- share sheet (PostCaptureShareSheet.cpp)
    // Uploads first when the recording has no link yet, then the sheet over its review window.
    void presentShareSheet(const Capture& capture, const std::optional<RecordingIntent>& intent,
                           std::optional<ShareDestination> initialDestination);
    // The create-clip sheet over the capture's review window; nothing without one.
    void presentCreateClipSheet(const Capture& capture);
    void presentShareSheetNow(const Capture& capture, QWidget* parent,
                              std::optional<ShareDestination> initialDestination);
    ShareSheetCallbacks shareSheetCallbacks(const Capture& capture);
    void fetchIntegrationStatus(ShareSheetCallbacks::StatusAnswer answer);
    void fetchSlackChannels(const std::string& teamId, ShareSheetCallbacks::ChannelsAnswer answer);
    void shareRecording(const Capture& capture, ShareDestination destination);
    void shareRecordingToSlack(const Capture& capture, const std::string& teamId, const std::string& channelId,
                               const std::string& channelName, const std::string& message,
                               ShareSheetCallbacks::SlackCompletion completion);
    // Sign-in, upload when needed, a private or team share made reachable by its link, then the
    // publish with the review window's report as title and body.
    void shareRecordingWithIntegration(const Capture& capture, const std::string& provider, const std::string& message,
                                       std::map<std::string, std::string> target,
                                       std::function<void(const CloudIntegrationShareResult&)> shared,
                                       std::function<void(const std::exception& error)> failed);

private:
    class CardActions;

    PostCaptureServices services_;
    std::unique_ptr<CardActions> cardActions_;

    // ==== routing, review window, share link, visibility ============================================
    // A tag list to a share, after every earlier one of this workflow; `done` (may be empty) on the
    // main thread afterwards. A failure is dropped.
    void sendShareTags(const CloudAuthSession& session, const std::string& shareId,
                       const std::vector<std::string>& tags, std::function<void()> done);
    // The intent each routed recording was made with, for the card's view action.
    std::map<std::string, std::optional<RecordingIntent>> routedIntents_;
    std::unique_ptr<SerialQueue> tagPushes_;  // made on first use

    // ==== uploads ===================================================================================
    class ShareUpload;  // one run of uploadShareURLIfNeeded
    // On a worker, the cloud steps every upload takes: the session check, the endpoint, the envelope
    // and the upload, `linkGiven` as soon as the service has answered with the share, then the poster
    // (which never fails the upload).
    using LinkGiven = std::function<void(const CloudUploadResult&)>;
    static CloudUploadResult sendCapture(const CloudClient& client, const Capture& capture, const std::string& endpoint,
                                         const CloudAuthSession& session, const CloudUploadOptions& options,
                                         const LinkGiven& linkGiven);
    // For sendCapture, from any thread: the capture recorded "uploaded" with the share's link and id
    // on the main thread at once, and its library item kept as pending (PendingLibraryAppends), so
    // that a quit or a crash during the upload's last steps cannot lose a share the service already
    // holds, nor its place in the cloud library.
    LinkGiven keepLinkWhenGiven(const Capture& capture, const std::string& endpoint, const CloudAuthSession& session);
    // The upload's entry in the cloud library (its transfers end when `stop` is asked for); `done` on
    // the main thread, whatever came of it. The pending item goes once the library has it or the
    // service refused it; one the service could not take now is tried again (libraryAppends), and
    // one a quit stopped stays for the next start.
    void appendToCloudLibrary(const Capture& capture, const CloudUploadResult& result, const std::string& endpoint,
                              const CloudAuthSession& session, std::stop_token stop, std::function<void()> done);
    PendingLibraryAppends pendingLibraryAppends() const;
    std::unique_ptr<PendingLibraryAppender> libraryAppender_;  // libraryAppends()
    // A card's or the menu's upload of the capture as given: a new share, its link on the clipboard.
    void startCardUpload(const Capture& capture);
    // The session an upload of the capture at `path` needs, signing in first when there is none
    // (requireAuthSessionForCloud); the capture is listed in uploadsWaitingForSignIn until `done` runs.
    void sessionForUpload(const std::string& path, std::function<void(Outcome<CloudAuthSession>)> done);
    // One entry per upload waiting; shared with each wait, which may outlive this workflow.
    std::shared_ptr<std::multiset<std::string>> signInWaits_ = std::make_shared<std::multiset<std::string>>();

    // ==== home, share sheet, transcripts, integrations ==============================================
    TranscriptStore& transcriptStore() const;
    QLocale currentLocale() const;
    platform::LinkOpener& linkOpener() const;
    ReviewContentLookup reviewContentLookup() const;
    // Opens a server's link when it is https, or http to this machine; false otherwise. When no
    // browser opens it, an alert gives its address (openPageOrSayWhere) with `after` under it.
    bool openWebLink(const std::string& link, const QString& after = {}) const;
    // One post to the integration publishing route, on a worker; exactly one callback runs.
    struct IntegrationPost {
        std::string provider;
        std::string shareUrl;
        std::string title;
        std::string message;
        std::map<std::string, std::string> target;
        std::string body;
    };
    void publishToIntegration(const CloudAuthSession& session, IntegrationPost post,
                              std::function<void(const CloudIntegrationShareResult&)> published,
                              std::function<void(const std::exception& error)> failed);
};

} // namespace brimlark
