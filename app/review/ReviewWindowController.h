#pragma once
// The review window of one recording: the process-wide registry of open review windows (one per
// capture path), opening or re-fronting a window, the window's whole contract with the application
// (`Callbacks`), the operations the application calls on an open window, and its end of life.
// The content (top bar, panes, details, tabs, Info tab, sharing header) is built once, at
// construction, by ReviewWindowLayout.cpp. Main thread only.

#include "app/captions/CaptionControlsView.h"
#include "app/captions/CaptionOverlayView.h"
#include "ReviewMetadataStore.h"
#include "TrimSideFiles.h"
#include "ReviewReport.h"
#include "ReviewTranscriptTab.h"
#include "ReviewSharingHeader.h"
#include "app/composition/PlayerBackend.h"
#include "app/controls/ReviewTagField.h"
#include "app/core/CaptureModel.h"
#include "app/core/ContentMetadata.h"
#include "app/core/MainThread.h"
#include "app/core/NotificationCenter.h"
#include "app/transcripts/CaptionGeneration.h"
#include "app/transcripts/CaptionRemap.h"
#include "app/transcripts/TranscriptDocument.h"

#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QSplitter>
#include <QTimeZone>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QAction;

namespace brimlark {

class PlayerView;
class SurfaceClock;

namespace platform {
class Clipboard;
class LinkOpener;
} // namespace platform

class CaptionTrackStore;
class Prompts;
class PlayerBackend;
class ReviewReportCard;
class ReviewTranscriptRow;
class TranscriptStore;
class TranscriptionsUnderWay;

// The services a review window uses; the application's are the system ones, tests pass fakes.
struct ReviewServices {
    platform::Clipboard* clipboard = nullptr;
    platform::LinkOpener* linkOpener = nullptr;  // none (tests): the link row's open button opens nothing
    SurfaceClock* clock = nullptr;
    NotificationCenter* notifications = nullptr;
    ReviewMetadataStore* metadataStore = nullptr;
    // The stored transcript of a recording path.
    std::function<std::optional<TranscriptDocument>(const std::string& recordingPath)> readTranscript;
    // Where edits, restores and trims save the transcript; none: the shared store.
    TranscriptStore* transcriptStore = nullptr;
    // The recordings' caption tracks; none: the shared store.
    CaptionTrackStore* captionStore = nullptr;
    // The recordings being transcribed elsewhere (after a recording, for the workflow), announced on
    // `notifications`; none: the shared one.
    TranscriptionsUnderWay* transcriptions = nullptr;
    // Alerts and the save panel; none: dialogs over the window.
    Prompts* prompts = nullptr;
    // Where caption generation gets words when the transcript has none; none: on this computer.
    std::optional<CaptionTranscription> captionTranscription;
    // A trim's side files, by path; none: that step is skipped. The cursor samples are moved onto
    // the cut. The camera movie is cut from its start offset (seconds of the recording) on a worker;
    // `done` gets its new offset on the main thread, or none when it was not cut.
    std::function<void(const std::string& cursorPath, const std::vector<KeptRange>& kept)> remapCursor;
    std::function<void(const std::string& webcamPath, const std::vector<KeptRange>& kept, double startOffset,
                       std::function<void(std::optional<double> newOffset)> done)>
        recutWebcam;
    // The in-place trim editor of a recording, calling `onCancel` when the user cancels and
    // `onApplied` (the replaced file, the kept ranges of the old timeline) once it has replaced the
    // recording; none while there is no such editor.
    std::function<QWidget*(const Capture& capture, std::function<void()> onCancel,
                           std::function<void(const std::string& path, const std::vector<KeptRange>& kept)> onApplied)>
        makeTrimEditor;

    // The player; none: the application's (CompositionPlayer).
    std::function<std::unique_ptr<PlayerBackend>()> makePlayer;
    // A preview computed for the player: `done` runs on the main thread while the guard lives,
    // with the item to show, or null when there is none.
    using PreviewDone = std::function<void(PlayerItemPtr preview)>;
    // The framed preview of a capture whose frame style is on; none: the framed composition.
    std::function<void(const Capture& capture, Guard guard, PreviewDone done)> framedPreview;
    // Whether auto zoom applies to a capture, and its zoomed preview from the recording and its
    // cursor side file; none: the presentation rules and no zoomed preview.
    std::function<bool(const Capture& capture)> zoomIsActive;
    std::function<void(const std::string& recordingPath, const std::string& cursorPath, Guard guard, PreviewDone done)>
        zoomPreview;

    static ReviewServices system();
};

class ReviewWindowController final : public QObject {
    Q_OBJECT
public:
    // The window's contract with the application. The fields with a default do nothing unless the
    // application fills them; the others are required, and a controller refuses to be built without
    // them. The window calls each at the moment its comment names.
    struct Callbacks {
        std::function<void()> onUpload = [] {};                 // never
        std::function<void()> onShare;                          // never
        std::function<void()> onCopyLink;                       // the header's copy button, while not busy
        std::function<void()> onDownload;                       // "Save as…" of the Actions tab
        std::function<void()> onEdit;                           // never
        std::function<void()> onDelete;                         // "Delete recording" of the Actions tab (asks nothing)
        std::function<void(QWidget* anchor)> onAITranscript;    // the transcript tab asks for a transcript
        std::function<void()> onPickFolder;                     // never
        std::function<void()> onMoreOptions;                    // never
        std::function<void(const std::string& provider)> onRunIntegration = [](const std::string&) {};
        std::function<void()> onConnectMore = [] {};
        std::function<void()> onShowMcpInfo = [] {};
        std::function<void()> onShareSettings = [] {};
        std::function<void()> onUpdateSharedVersion = [] {};
        // The whole tag list, after it is stored.
        std::function<void(const std::vector<std::string>& tags)> onTagsChanged = [](const std::vector<std::string>&) {};
        std::function<void(const std::string& visibility)> onVisibilityChanged = [](const std::string&) {};
        // Every edit and every commit of the title field.
        std::function<void(const std::string& title)> onTitleChanged;
        // Every commit: the capture's path at that moment and the title. The application renames here.
        std::function<void(const std::string& path, const std::string& title)> onTitleCommitted =
            [](const std::string&, const std::string&) {};
        std::function<void(const std::string& description)> onDescriptionChanged;
        std::function<void(double seconds)> onSeekTo;
        // After a trim re-cut the camera movie: its path and the seconds of the recording at which it
        // now starts. The application stores it with the capture.
        std::function<void(const std::string& webcamPath, double seconds)> onWebcamStartOffsetChanged =
            [](const std::string&, double) {};
        std::function<void(const ReviewReportKind& kind, const std::string& transcript,
                           std::function<void(const ReviewReportState&)> completion)>
            onRunAction = [](const ReviewReportKind&, const std::string&, std::function<void(const ReviewReportState&)>) {};

        // The required callbacks left empty, by name, in field order.
        std::vector<std::string> missingRequired() const;
        // Every callback doing nothing (the smoke test's set).
        static Callbacks doingNothing();
    };

    // Opens the window of `capture`, or brings the open one to the front with the new callbacks and
    // metadata (its capture stays as the window has it). The registry owns the controller until its
    // window closes; it is deleted on the next turn of the event loop after that.
    static ReviewWindowController& present(const Capture& capture, const CaptureContentMetadata& metadata,
                                           Callbacks callbacks, ReviewServices services = ReviewServices::system());
    // The registry: the open window of each capture path.
    static const std::map<std::string, ReviewWindowController*>& openByPath();
    static ReviewWindowController* openWindow(const std::string& path);

    // Builds the window and all its content without showing or registering it. Throws
    // std::invalid_argument when a required callback is missing.
    ReviewWindowController(const Capture& capture, const CaptureContentMetadata& metadata, Callbacks callbacks,
                           ReviewServices services = ReviewServices::system());
    ~ReviewWindowController() override;

    const Capture& capture() const { return m_capture; }
    const CaptureContentMetadata& metadata() const { return m_metadata; }
    const Callbacks& callbacks() const { return m_callbacks; }
    const std::string& currentTitle() const { return m_currentTitle; }
    const std::string& currentDescription() const { return m_currentDescription; }
    const std::vector<std::string>& currentTags() const { return m_currentTags; }
    int selectedTabIndex() const { return m_selectedTabIndex; }
    // The transcript last read from the recording's side file.
    const std::optional<TranscriptDocument>& storedTranscript() const { return m_storedTranscript; }

    // --- the application's operations ---------------------------------------------------------
    // After the recording was renamed: the registry entry and the typed details move to the new
    // path. What the window shows stays as it is.
    void applyRename(const Capture& renamed);
    void setShareBusy(bool busy, const std::string& label);
    void flashUploadConfirmed();
    // Ignored for an empty URL.
    void showShareLink(const std::string& url);
    // Closes the window; every close ends in windowWillClose().
    void close();

    // --- transcript and captions ----------------------------------------------------------------
    // A new transcript arrived (with segments, without, or failed); ends a regeneration.
    void setTranscript(const std::optional<TranscriptDocument>& document);
    // The application could not get a transcript; `message` is shown as it is.
    void setTranscriptFailed(const QString& message);
    // Shows `track` over the video (hidden when none or switched off) and refreshes the captions line.
    void setCaptionTrack(const std::optional<CaptionTrack>& track);
    // The rows as "[m:ss] text" lines.
    std::string transcriptText() const { return transcriptLinesText(m_allTranscriptLines); }

    // --- the window's own operations ------------------------------------------------------------
    void selectTab(int index);
    void showVisibilityMenu(QWidget* anchor);
    void handleVisibilityPick(QAction* item);
    void commitDetailsTitle();
    void liveUpdateTitle(const QString& text);
    void updateTitle(const QString& text, QObject* source);
    void updateDescription(const QString& text);
    void updateTags(const std::vector<std::string>& tags);
    QString infoMetadataText() const;

    // The transcript tab.
    void applyTranscript(const std::optional<TranscriptDocument>& document);
    void rebuildTranscriptRows(const QString& filter);
    void loadCaptionControls();
    void refreshEditedIndicator();
    QString captionsAppliedText() const;
    void generateAndEnableCaptions();
    void transcriptSearchChanged();
    void restoreOriginalTranscript();
    void downloadTranscript();
    void regenerateTranscript();
    void handleCaptionToggle(bool on);
    void handleCaptionStyleChanged();
    void handleCaptionSizeChanged(double value);
    // Edits the row `span` names (an empty text deletes it); nothing when the transcript changed.
    void applyTranscriptEdit(const TranscriptGrouping::SentenceSpan& span, const QString& newText);
    // A row's click: the player to `seconds` (built first when needed), then onSeekTo.
    void seekFromTranscript(double seconds);
    bool isGeneratingTranscript() const { return m_isGeneratingTranscript; }
    // Whether the recording is being transcribed now, by this window's request or anybody's.
    bool isTranscribing() const;
    bool captionsNeedRefreshAfterTranscript() const { return m_captionsNeedRefreshAfterTranscript; }
    const TranscriptAreaLook& transcriptAreaLook() const { return m_transcriptAreaLook; }
    const std::vector<TranscriptLine>& allTranscriptLines() const { return m_allTranscriptLines; }
    const std::vector<TranscriptGrouping::SentenceSpan>& transcriptSpans() const { return m_transcriptSpans; }

    // The inline trim editor: opened over the left pane when the capture is a recording and an
    // editor can be made; closing shows the details again.
    void enterInlineEditor();
    void exitInlineEditor();
    // After the editor replaced the recording at `path`, keeping `kept` of the old timeline: moves
    // captions, cursor samples, camera movie and transcript onto the cut, reloads the player, closes
    // the editor and, for a shared recording, asks whether the shared copy follows.
    void applyTrim(const std::string& path, const std::vector<KeptRange>& kept);
    QWidget* videoTrimEditor() const { return m_videoTrimEditor; }

    // --- the Actions tab (ReviewActionsTab.cpp) -------------------------------------------------
    // The AI actions menu below `anchor`: the five quick actions and "Ask anything…".
    void showActionsMenu(QWidget* anchor);
    // A quick item of that menu: runs its kind; anything else does nothing.
    void handleActionPick(QAction* item);
    // "Ask anything…": the request dialog, then a custom run of what was typed (trimmed).
    void handleCustomActionPick();
    // A new card on top (at most six stay), then the run through onRunAction; without a transcript
    // a message instead, and nothing is sent. A result worth keeping is saved beside the recording.
    void runQuickAction(const ReviewReportKind& kind);
    // One card per saved result, in the file's order, below the cards already shown.
    void rehydrateSavedResults();
    // (label, text) of each card that has something to copy, top first.
    std::vector<std::pair<std::string, std::string>> generatedResults() const;
    struct BugReportDraft {
        std::vector<BugReportIssue> issues;  // as edited
        TechnicalDetails technicalDetails;

        bool operator==(const BugReportDraft&) const = default;
    };
    // The first card, from the top, with issues or technical details; none without.
    std::optional<BugReportDraft> currentBugReport() const;
    QMenu* actionsMenu() const { return m_actionsMenu; }
    QWidget* resultsStack() const { return m_resultsStack; }
    // The result cards, top first.
    QList<ReviewReportCard*> resultCards() const;

    // --- the player (ReviewPlayerPane.cpp) ------------------------------------------------------
    // The player's view; built with the player on the first call, the same view afterwards.
    QWidget* makeOrReuseVideoView();
    // Start the framed or zoomed preview of `item` when the capture calls for it; return at once.
    // A preview replaces the player's item only while that item is still `item`, and starts at its
    // time, playing or paused as it was.
    void attachFramePreviewIfNeeded(PlayerItemPtr item);
    void attachZoomPreviewIfNeeded(PlayerItemPtr item);
    // After the zoom choice changed: the plain recording at the same time and play state, then
    // the zoomed preview when zoom is on.
    void reloadZoomPreview();
    // The "Auto-zoom" row of the Actions tab.
    QWidget* makeZoomToggleRow();
    // After the file was replaced (a trim): a fresh item at time zero, the framed preview again,
    // and "BrimlarkCaptureManagerDidUpdate" posted.
    void reloadVideo(const std::string& path);
    PlayerBackend* player() const { return m_player.get(); }
    PlayerView* playerView() const;
    bool hasCaptionTimeObserver() const { return m_captionTimeObserver.has_value(); }

    // --- views (absent once gone) ---------------------------------------------------------------
    QWidget* window() const { return m_window.get(); }
    QSplitter* splitter() const { return m_splitter; }
    QWidget* rightPane() const { return m_rightPane; }
    QWidget* videoAreaView() const { return m_videoAreaView; }
    QWidget* leftDetailsView() const { return m_leftDetailsView; }
    QLineEdit* detailsTitleField() const { return m_detailsTitleField; }
    QPlainTextEdit* descriptionTextView() const { return m_descriptionTextView; }
    ReviewTagField* tagField() const { return m_tagField; }
    QLabel* captionsAppliedLabel() const { return m_captionsAppliedLabel; }
    QLabel* infoLabel() const { return m_infoLabel; }
    ReviewSharingHeader* sharingHeader() const { return m_sharingHeader; }
    CaptionOverlayView* captionOverlayView() const { return m_captionOverlayView; }
    CaptionControlsView* captionControls() const { return m_captionControls; }
    QLineEdit* transcriptSearchField() const { return m_transcriptSearchField; }
    QLabel* transcriptEditedLabel() const { return m_transcriptEditedLabel; }
    QPushButton* transcriptRestoreButton() const { return m_transcriptRestoreButton; }
    QPushButton* transcriptDownloadButton() const { return m_transcriptDownloadButton; }
    QPushButton* transcriptRegenerateButton() const { return m_transcriptRegenerateButton; }
    QLabel* transcriptStatusLabel() const { return m_transcriptStatusLabel; }
    QScrollArea* transcriptScroll() const { return m_transcriptScroll; }
    // What the transcript area shows: the list, or in its place the status (a message, the spinner).
    QWidget* transcriptView() const;
    // The rows made so far: the first matching ones, a batch more each time the list is scrolled
    // to its end.
    QList<ReviewTranscriptRow*> transcriptRows() const;
    static constexpr std::size_t kTranscriptRowBatch = 60;
    QWidget* actionsPane() const { return m_actionsPane; }
    QWidget* transcriptPane() const { return m_transcriptPane; }
    QWidget* infoPane() const { return m_infoPane; }
    QMenu* visibilityMenu() const { return m_visibilityMenu; }

private:
    friend class ReviewWindow;

    void windowWillClose();
    // Over an edited transcript: asks before a new transcription replaces it, and on yes sets the
    // edits aside beside the recording. False (every file as it was): do not regenerate.
    bool setEditsAsideIfAsked();
    void replaceWithPreview(const PlayerItemPtr& base, PlayerItemPtr preview);
    bool zoomIsActive() const;
    bool zoomEligible() const;
    void observeTranscriptUpdates();
    void showWindow();
    void transcriptDidUpdate();
    // A transcription of the recording started or ended (whoever runs it).
    void transcriptionDidChange();
    void showTranscriptArea(const TranscriptAreaLook& look);
    TranscriptStore& transcriptStore() const;
    CaptionTrackStore& captionStore() const;
    Prompts& prompts();
    std::optional<TranscriptDocument> readStoredTranscript();
    std::optional<CaptionTrack> storedCaptionTrack() const;
    void saveCaptionTrack(const CaptionTrack& track);
    // The window's stores and cursor step, moving side files onto a cut.
    TrimSideFiles trimSideFiles() const;
    void appendTranscriptRows();
    void appendTranscriptRowsNearTheEnd();

    // ReviewWindowLayout.cpp
    QWidget* makeContent();
    QWidget* makeTopBar();
    QWidget* makeLeftPane();
    QWidget* makeLeftDetails();
    QWidget* makeRightPane();
    QWidget* makeTabBar();
    QWidget* makeActionsPane();
    QWidget* makeTranscriptPane();
    QWidget* makeInfoPane();
    QWidget* makeActionsColumn();
    ReviewReportCard* makeResultCard(const ReviewReportKind& kind);
    void finishRun(const ReviewReportKind& kind, const ReviewReportState& state);

    Capture m_capture;
    CaptureContentMetadata m_metadata;
    Callbacks m_callbacks;
    ReviewServices m_services;
    std::string m_currentTitle;
    std::optional<std::pair<std::string, std::string>> m_lastTitleCommit;  // the recording's path, the title
    std::string m_currentDescription;
    std::vector<std::string> m_currentTags;
    int m_selectedTabIndex = 0;
    std::optional<NotificationCenter::Token> m_transcriptObserver;
    std::optional<NotificationCenter::Token> m_transcriptionObserver;
    std::optional<TranscriptDocument> m_storedTranscript;
    bool m_isGeneratingTranscript = false;
    bool m_captionsNeedRefreshAfterTranscript = false;
    std::vector<TranscriptLine> m_allTranscriptLines;
    std::vector<TranscriptGrouping::SentenceSpan> m_transcriptSpans;
    std::vector<std::size_t> m_matchingTranscriptSpans;  // of the search, in order
    std::size_t m_builtTranscriptRows = 0;                // the first ones of them have rows
    TranscriptAreaLook m_transcriptAreaLook;
    std::unique_ptr<Prompts> m_ownPrompts;
    std::unique_ptr<PlayerBackend> m_player;
    std::optional<PlayerBackend::ObserverToken> m_captionTimeObserver;

    std::unique_ptr<QWidget> m_window;
    QPointer<QSplitter> m_splitter;
    QPointer<QWidget> m_rightPane;
    QPointer<QWidget> m_videoAreaView;
    QPointer<QWidget> m_playerView;
    QPointer<QWidget> m_leftPaneView;
    QPointer<QWidget> m_leftDetailsView;
    QPointer<CaptionOverlayView> m_captionOverlayView;
    QPointer<QLineEdit> m_detailsTitleField;
    QPointer<QPlainTextEdit> m_descriptionTextView;
    QPointer<ReviewTagField> m_tagField;
    QPointer<QLabel> m_captionsAppliedLabel;
    QPointer<QLabel> m_infoLabel;
    QPointer<ReviewSharingHeader> m_sharingHeader;
    QPointer<QWidget> m_actionsPane;
    QPointer<QWidget> m_transcriptPane;
    QPointer<QWidget> m_infoPane;
    QPointer<QMenu> m_visibilityMenu;
    QPointer<QMenu> m_actionsMenu;
    QPointer<QWidget> m_resultsStack;
    bool m_windowClosed = false;
    QPointer<CaptionControlsView> m_captionControls;
    QPointer<QWidget> m_captionDivider;
    QPointer<QLabel> m_transcriptEditedLabel;
    QPointer<QPushButton> m_transcriptRestoreButton;
    QPointer<QLineEdit> m_transcriptSearchField;
    QPointer<QPushButton> m_transcriptDownloadButton;
    QPointer<QPushButton> m_transcriptRegenerateButton;
    QPointer<QWidget> m_transcriptSpinner;
    QPointer<QLabel> m_transcriptStatusLabel;
    QPointer<QWidget> m_transcriptStatusStack;
    QPointer<QScrollArea> m_transcriptScroll;
    QPointer<QVBoxLayout> m_transcriptStack;
    QPointer<QWidget> m_videoTrimEditor;
};

// The Info tab's text: file name, size in decimal megabytes, creation time in `locale`'s medium date
// and short time, and the folder's own name, one "Label   value" line each.
QString reviewInfoText(const Capture& capture, const QLocale& locale, const QTimeZone& timeZone);
// A frameless scroll area over the dark background whose document is as wide as its view.
QScrollArea* reviewDocumentScrollArea(QWidget* document);
// A one-pixel line across a pane: where rows scroll away under the parts pinned above them.
QWidget* reviewHairline();
// The title a text commits: trimmed, or the file name when nothing is left.
std::string reviewTitle(const QString& text, const std::string& fileName);

} // namespace brimlark
