#pragma once
// The application's one coordinator of captures: the recents list (persisted as
// the capture index), screenshots through brimlark-screencapture, copying to the
// clipboard, renaming a capture with its side files, and the state of the one
// recording that can run at a time (the recording road adds its operations on
// the same fields).
//
// Main thread only. It tells the outside world about changes through the delegate
// (requirement 1, then the "BrimlarkCaptureManagerDidUpdate" notification with
// the manager as sender), the shell's handler callbacks and the preview card.
// The screenshot tool runs on the worker pool; its result comes back here while
// the manager lives.

#include "app/capture/CaptureManagerServices.h"
#include "app/core/CaptureIndexStore.h"
#include "app/core/CaptureModel.h"
#include "app/core/NotificationCenter.h"
#include "app/core/WorkerPool.h"
#include "app/recorder-client/ActiveRecording.h"
#include "platform/foundation/Time.h"
#include "RecordingCore/RecorderProtocol.h"

#include <QObject>

#include <sys/types.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace brimlark {

namespace platform {
class Clipboard;
class PermissionProvider;
}
class CursorDataRecorder;
class NotificationSuppressor;
class RecorderHelper;
class TranscriptStore;
class TranscriptionsUnderWay;
class RecorderProcessChannel;
class SettingsStore;
class WebcamTrackRecorder;

inline constexpr const char* kCaptureManagerDidUpdate = "BrimlarkCaptureManagerDidUpdate";
inline constexpr const char* kCaptureErrorDomain = "Brimlark.Capture";
inline constexpr const char* kScreenshotFailedTitle = "Screenshot Failed";
// Screen capture refused: Brimlark reads the screen through X11 only.
inline constexpr const char* kScreenCaptureNeedsX11Message =
    "Brimlark captures the screen through X11 and cannot read this session's display. Log in to an X11 session "
    "(on the login screen, choose a session on Xorg), then open Brimlark again.";
inline constexpr const char* kScreenshotToolName = "brimlark-screencapture";
// Names the screenshot tool to run instead of the one the application finds.
inline constexpr const char* kScreenshotToolVariable = "BRIMLARK_SCREENCAPTURE";
inline constexpr std::size_t kMaximumRecentCaptures = 500;
inline constexpr const char* kRecordingActiveTitle = "Recording Active";
inline constexpr const char* kRecordingFailedTitle = "Recording Failed";
inline constexpr const char* kAudioInputUnavailableTitle = "Audio input unavailable";
inline constexpr const char* kAudioControlUnavailableTitle = "Audio control unavailable";
inline constexpr const char* kInterruptedRecordingWarning =
    "Recording was interrupted. A playable take was recovered; review it before sharing.";
// The cursor's side file (what zooms on clicks follow) could not be written; why follows.
inline constexpr const char* kCursorNotSavedWarning = "The pointer's movements could not be saved: ";
inline constexpr const char* kNoFirstFrameWarning = "The recorder did not receive a video frame during startup.";
inline constexpr const char* kUnresponsiveRecorderWarning =
    "The recorder stopped responding while saving. Any recoverable video has been kept.";
inline constexpr const char* kNoAudioToTranscribeMessage = "No audio found in this recording to transcribe.";
// A recording whose folder was renamed or deleted while it was made is finished where
// its file is then; these say where (the path follows the text).
inline constexpr const char* kRecordingFolderMovedWarning =
    "The recordings folder was renamed or moved during the recording. The recording was saved where it went: ";
inline constexpr const char* kRecordingFileRestoredWarning =
    "The recording's file was deleted or renamed during the recording. Everything recorded was kept and saved at ";
// Brought back elsewhere than its folder: the recorder's reason goes between these two
// ("There was not enough room in /home/u/Pictures/Brimlark/recordings."), then the path.
inline constexpr const char* kRecordingFileKeptElsewhereWarning = "The recording's file was deleted during the recording. ";
inline constexpr const char* kRecordingFileKeptAtWarning = " Everything recorded was kept and saved at ";
// A recording whose disk filled up ends at its last whole fragment; the folder it was
// recorded into, the position it stopped at ("0:09") and where it was saved go between these.
inline constexpr const char* kRecordingDiskFullWarning = "The disk of ";
inline constexpr const char* kRecordingDiskFullStoppedAtWarning = " was full: the recording stopped at ";
inline constexpr const char* kRecordingDiskFullSavedAtWarning = " and was saved at ";
// Said after the warning that names where a recording was kept, when that is the temporary folder.
inline constexpr const char* kRecordingInTemporaryFolderWarning =
    "That folder is in the temporary folder, which is emptied when the computer restarts: move the recording "
    "to a folder of your own to keep it.";
// Whether `path` is a recording the helper kept in a folder of its own in the system's temporary
// folder, emptied at restart (its recordings folder and the data folder had no room). Throws nothing.
bool isInTemporaryFolder(const std::filesystem::path& path);
// A movie that is no longer anywhere its recorder said: no path to name.
inline constexpr const char* kRecordingFileGoneMessage =
    "The recording could not be saved: its file was moved or deleted during the recording.";

// The screenshot tool: $BRIMLARK_SCREENCAPTURE when set, else beside the running
// executable, else the build tree's; none when none is there.
std::optional<std::filesystem::path> screenshotToolPath();

// The tool's rectangle "x,y,w,h": each number cut to a whole one toward zero.
// Throws brimlark::Error (kCaptureErrorDomain) for numbers that are not finite or
// out of the screen space's range.
std::string screenshotRectangleArgument(const CaptureRect& region);

struct RenameMove {
    std::string from;  // file names inside the capture's folder
    std::string to;
    bool operator==(const RenameMove&) const = default;
};
struct RenamePlan {
    std::string newBase;
    std::vector<RenameMove> moves;
    bool operator==(const RenamePlan&) const = default;
};
// What a rename did: the capture's other files that moved with it, or, when it was refused or
// failed, why, in words for the user, with where any file not under its old name is.
struct RenamedFiles {
    std::vector<RenameMove> moved;
    std::string refusal;
};
// What a move to the Trash did.
struct TrashedCapture {
    bool trashed = false;             // the capture's own file went
    std::vector<std::string> stayed;  // then: the names of its side files still in its folder
    // A movie of the same stem beside it ("Demo.mov" for "Demo.mp4"), whose side files they may
    // be: they are left where they are, named in `leftForOther`.
    std::string otherMovie;
    std::vector<std::string> leftForOther;
};

class CaptureManager final : public QObject {
public:
    struct Services {
        platform::Clipboard* clipboard = nullptr;          // none: the desktop's clipboard
        CaptureSurfaces* surfaces = nullptr;               // none: no preview card is shown
        NotificationCenter* notifications = nullptr;       // none: the application's centre
        platform::PermissionProvider* permissions = nullptr;  // none: the system's answers
        std::function<Date()> now;                         // none: the system clock
        std::string home;                                  // empty: the user's home folder
        RecordingPreflightCheck* preflight = nullptr;      // none: RecordingPreflight::check
        NotificationSuppressor* focus = nullptr;           // none: the shared suppressor
        TranscriptStore* transcripts = nullptr;            // none: the shared store
        TranscriptionsUnderWay* transcriptions = nullptr;  // none: the shared one
        // On-device speech to JSON (none: OnDeviceTranscriber::transcribeJSON).
        std::function<void(std::string path, std::string locale, Guard, std::function<void(Outcome<std::string>)>)>
            transcribe;
        // Whether a camera with this id (none or "default": the default one) is there.
        std::function<bool(const std::optional<std::string>&)> cameraAvailable;
        // The recording road's waits, in seconds.
        double firstFrameTimeLimit = 15.0;
        double audioConfirmationTimeLimit = 3.0;
        double finalizationRecheckInterval = 5.0;
        double finalizationSilenceLimit = 120.0;
        double webcamBubbleRepointDelay = 0.6;
    };

    // Creates the capture folders (a failure is ignored), loads the index, scans the
    // capture folders for the 60 newest files, merges and saves. Notifies nobody.
    CaptureManager(SettingsStore& store, RecorderHelper& helper);
    CaptureManager(SettingsStore& store, RecorderHelper& helper, Services services);
    ~CaptureManager() override;

    void setDelegate(std::weak_ptr<CaptureManagerDelegate> delegate) { delegate_ = std::move(delegate); }

    const std::vector<Capture>& recentCaptures() const { return recentCaptures_; }
    // Takes in what other processes wrote to the index since this one last read or wrote it
    // (their captures, uploads and links), keeping this process's own changes on top. Called
    // before the recents are shown. Notifies when the list changed.
    void refreshFromIndex();
    bool isPreparingRecording() const { return preparationID_.has_value(); }
    bool isFinalizingRecording() const { return isFinalizingRecording_; }
    const std::optional<ActiveRecording>& activeRecording() const { return activeRecording_; }
    const CaptureIndexStore& captureIndex() const { return captureIndex_; }
    // The running recording's audio sources as the recorder confirmed them; none before its start.
    const std::optional<RecordingAudioState>& recordingAudioState() const { return recordingAudioState_; }
    bool hasPendingAudioCommand() const { return pendingAudioCommand_.has_value(); }
    // Whether a camera with this id (none or "default": the default one) is there.
    bool cameraAvailable(const std::optional<std::string>& deviceID) const;

    // Delegate requirement 1, then the update notification.
    void notifyStateChanged();

    // Puts the capture first (dropping an entry with its path), keeps at most 500,
    // saves. The caller notifies.
    void addRecent(const Capture& capture);
    // A movie made from another (source "clip" or "export") joins the recents as a recording of
    // its own the moment it is written, saved and notified; nothing when the file is gone or no
    // MP4 or QuickTime movie.
    void addWrittenMovie(const std::filesystem::path& path, const std::string& source);
    void removeMissingRecentCaptures();
    void updateVisibility(const std::string& path, const std::string& visibility, const std::string& teamId);
    // The upload fields of the recent entry at `path` (the share id only when given), saved and
    // notified; nothing when no entry has the path. While an entry is "uploading" the index keeps
    // the fields it had before, so a process that dies mid-upload leaves its last finished state
    // and its link; at start an "uploading" read from the index is no upload and is settled.
    void updateUploadStatus(const std::string& path, const std::string& status, const std::string& shareUrl,
                            const std::string& error, const std::optional<std::string>& shareId = std::nullopt);

    // A screenshot's picture, or any other capture as a file, onto the clipboard.
    // An unreadable picture copies nothing.
    void copy(const Capture& capture);

    // Creates the folder for the kind (throwing its failure) and takes a name in it:
    // "Brimlark[-Recording]-<yyyy-MM-dd-HH-mm-ss>[-N].<extension>". A screenshot's name is
    // taken by creating an empty file there exclusively (removeUnwrittenCapture takes it
    // back). A recording's is the first free one, and nothing is created: its recorder
    // gives the movie that name once it plays (or the next free one, which it reports), so
    // the folder never holds a file by a recording's name that does not play.
    std::string nextCapturePath(CaptureKind kind, const std::string& extension);
    // Gives back a name nextCapturePath took when nothing was written into its file.
    static void removeUnwrittenCapture(const std::string& path);

    // Take a screenshot with the tool; the result arrives later: a new recent
    // capture (and a preview card, and the clipboard when the settings ask), or a
    // "Screenshot Failed" report to the delegate. Either way the state is notified,
    // and then `finished` (if given) is called: the tool has ended by then, so a caller
    // may bring back what it hid for the picture.
    void fullScreenScreenshot(const std::string& source, std::function<void()> finished = {});
    void areaScreenshot(const CaptureRect& region, const std::string& source, std::function<void()> finished = {});

    // The new stem and the moves for a rename; none when the stem stays.
    static std::optional<RenamePlan> renamePlan(const std::string& oldBase, const std::string& rawName,
                                                const std::string& ext, const std::vector<std::string>& siblingNames);
    // Why the name typed for the capture at `path` cannot be its new name, in
    // words for the user: empty once cleaned as above, "." or "..", starting with
    // "." (the folder scan skips hidden files, so the capture would vanish), or
    // holding a null character. None when the name can be used.
    static std::optional<std::string> renameRefusal(const std::string& path, const std::string& rawName);
    // Renames the capture's file and, for a recording, its own side files with it (ownSideFiles):
    // all of them, or none. Every new name is checked before anything moves; one the folder's file
    // system cannot hold (FAT: fileNameRulesOf), a taken one (or, for a recording, another movie of
    // the new stem, whose side files would become this one's) refuses the rename. A name that
    // differs only in case, on a folder that ignores case, is given in two moves. A move that
    // fails midway moves back what it had moved, and then every file is looked for: when one is
    // not under its old name, `files` says where it is instead of "Nothing was renamed". The
    // updated capture; the unchanged one when the name stays; none when the movie did not take
    // its new name: the path is not a recent capture, the name is refused (renameRefusal), a new
    // name is refused or a file could not be moved. `files`, when given, hears what moved, or why
    // nothing did.
    std::optional<Capture> renameCapture(const std::string& path, const std::string& newName,
                                         RenamedFiles* files = nullptr);
    // Moves the capture at `path` to the Trash, its own file first: when that cannot go, nothing
    // does. A recording's side files follow, the files Brimlark wrote for it
    // (sideFiles::writtenFor) and nothing else named after it; a screenshot has none. Where another
    // movie shares the recording's stem, the side files named by that stem are left to it.
    // `moveToTrash` moves one file and says whether it went. A trashed capture leaves the recents
    // (saved, notified). Every deletion of a capture goes through here.
    TrashedCapture moveCaptureToTrash(const std::string& path,
                                      const std::function<bool(const std::string& path)>& moveToTrash);

    // --- The recording road. Everything runs on the main thread. ---

    // Prepares a recording of `region` (root space, points): preflight, Focus,
    // countdown, then the start. "Recording Active" while another is under way.
    void startAreaRecording(const CaptureRect& region, const std::string& source,
                            std::optional<RecordingOptions> optionsOverride = std::nullopt,
                            std::optional<RecordingIntent> intent = std::nullopt);
    // The whole display under the pointer, with the source "display".
    void startFullScreenRecording(std::optional<RecordingOptions> optionsOverride = std::nullopt,
                                  std::optional<RecordingIntent> intent = std::nullopt);
    // Launches the recorder once the countdown has ended.
    void startRecordingAfterCountdown(const CaptureRect& region, const std::string& source,
                                      std::optional<RecordingOptions> optionsOverride);
    // One message of the recorder that wrote `path`; others' messages are ignored.
    void handleRecorderMessage(const RecorderMessage& message, const std::string& path);
    // The warning a "moved" line gives for the recording begun at `recordingPath`.
    static std::string movedWarning(const RecorderMessage& message, const std::string& recordingPath);
    // Turns a source on or off during the recording; one request at a time.
    void setRecordedAudio(RecordedAudioSource source, bool enabled);
    // SIGINT to the recorder (once) and the finalisation watchdog; cancels a preparation.
    void stopRecording(const std::string& source);
    void checkRecordingFinalization(pid_t pid, const std::string& path);
    // The way out for quitting, signals and logout: a running recording is
    // stopped, finished and saved, a preparation cancelled; `completion` runs on
    // the main thread once nothing is left under way.
    void terminateRecordingRoad(std::function<void()> completion);

    // The health file's audio warnings for a finished recording; never fails.
    static std::vector<std::string> readHealthWarnings(const std::string& healthPath, const RecordingOptions& options);
    // "<data>/recording-sidecars/<stem>.health.jsonl", its folder created (throws when it cannot be).
    std::string makeHealthPath(const std::string& outputPath) const;
    // The fallback recorder's arguments: "-x" "-v" "-R" x,y,w,h ["-g"] path.
    static std::vector<std::string> fallbackRecordingArguments(const std::string& outputPath, const CaptureRect& region,
                                                               const RecordingOptions& options);

    // Points the recording at its transcript side file, or transcribes it on this machine.
    void beginAutomaticTranscriptionIfNeeded(const Capture& capture);
    void updateTranscriptPath(const std::string& recordingPath, const std::string& transcriptPath);
    // Where the camera movie starts on the recording's timeline after a trim
    // recut it (seconds; a value that is not finite or below 0 is refused).
    void updateWebcamStartOffset(const std::string& recordingPath, double webcamStartOffset);

    // The shell's callbacks, used by the recording road.
    std::function<void(float microphone, float systemAudio)> audioLevelsHandler;
    std::function<void(const RecordingAudioState&, bool awaitingConfirmation)> audioStateHandler;
    std::function<void(const std::string& outputPath)> recordingStartedHandler;
    std::function<void(const Capture&, const std::optional<RecordingIntent>&)> recordingFinishedHandler;
    std::function<void()> recordingEndedHandler;
    // Once per automatic transcription, on the main thread: the side file it left (the
    // transcript, or the record of why there is none), or why not even that could be
    // written (a full disk, a folder gone); until then the side file may never appear.
    std::function<void(const std::string& recordingPath, Outcome<std::filesystem::path>)> transcriptionEndedHandler;

private:
    struct RecorderExit;
    void continuePreparation(const std::string& token, const CaptureRect& region, const std::string& source,
                             const RecordingOptions& options);
    void endPreparation(bool reportEnded);
    void launchRecorder(const CaptureRect& region, const std::string& source, const RecordingOptions& options,
                        bool useHelper);
    void failRecordingStart(const std::exception& error);
    void startSideRecorders(const RecorderMessage& message);
    void showRecordingWebcamBubble(const RecordingOptions& options, const std::string& source);
    void checkFirstFrame(pid_t pid, const std::string& path);
    void confirmAudioCommand(const std::string& commandID);
    void finishRecording(const RecorderExit& exit);
    // A recorder killed after its folder was renamed or moved could not say where its movie went,
    // as its own finish does: the folder held since the launch finds the movie there, and the
    // recording is followed to it as to a "moved" line.
    void followMovieThroughFolder(const RecorderExit& exit);
    void completeFinish(const RecorderExit& exit, Capture capture, std::vector<std::string> warnings,
                        std::int64_t size);
    void savePresentationSettings(const std::string& source, const Capture& capture);
    void endFinishing();
    NotificationSuppressor& focus() const;
    void ensureScreenCapturePermission();
    void takeScreenshot(std::vector<std::string> toolArguments, const std::string& source, std::function<void()> finished,
                        std::optional<CaptureRect> region);
    void completeScreenshot(const std::string& path, const std::string& source, const std::optional<CaptureRect>& region);
    void reportFailure(const std::string& title, const std::exception& error);
    std::string captureFolder(CaptureKind kind) const;
    Capture* findRecent(const std::string& path);
    // The side files of the recording at `path` that are there and its own: those of
    // sideFiles::writtenFor, named by its exact stem (or, the trim's note, its file name), never
    // another recent capture's own file. A file that merely starts with the stem ("Demo.2.mp4",
    // "Demo.2.cursor.json") is no side file of it. Where another movie has its stem ("Demo.mov"
    // beside "Demo.mp4"), the stem's side files may be that movie's: only the trim's note is its
    // own, and the others are in `leftForOther`. Every rename and deletion of a recording takes
    // its side files from here.
    struct OwnSideFiles {
        std::vector<std::filesystem::path> files;
        std::optional<std::filesystem::path> otherMovie;
        std::vector<std::filesystem::path> leftForOther;
    };
    OwnSideFiles ownSideFiles(const std::string& path) const;
    // The names a rename of the capture at `path` takes along: its file first (when it is there),
    // then, sorted, a recording's own side files but the trim's note.
    std::vector<std::string> ownFileNames(const std::string& path, CaptureKind kind) const;
    // Saves this process's change to the index, taking in what other processes wrote meanwhile.
    void saveIndex();
    // The list the index would hold now (an upload under way saved as what it falls back to).
    std::vector<Capture> indexedForm() const;
    // Takes `inFile` (the index's content after this process's change is applied) as the recents.
    void adoptIndex(std::vector<Capture> inFile, const std::vector<Capture>& saved);
    Date now() const;

    SettingsStore& store_;
    RecorderHelper& helper_;
    Services services_;
    std::weak_ptr<CaptureManagerDelegate> delegate_;
    CaptureIndexStore captureIndex_;
    // The index as this process last read or wrote it: its next save's changes are told against it.
    std::vector<Capture> indexBase_;
    std::vector<Capture> recentCaptures_;
    // The upload fields a capture had when its running upload began, by path: the index
    // keeps them until the upload ends.
    struct FinishedUpload {
        std::string status;
        std::string shareUrl;
        std::string error;
    };
    std::map<std::string, FinishedUpload> uploadsUnderWay_;

    // The recording road's state.
    std::optional<ActiveRecording> activeRecording_;
    std::shared_ptr<WebcamTrackRecorder> webcamTrackRecorder_;
    std::unique_ptr<CursorDataRecorder> cursorDataRecorder_;
    std::optional<Date> screenRecordingStartWallClock_;
    std::shared_ptr<RecorderProcessChannel> recordingChannel_;
    std::optional<RecordingAudioState> recordingAudioState_;
    std::optional<RecorderCommand> pendingAudioCommand_;
    std::optional<Date> finalizationActivityAt_;
    std::vector<std::string> recordingWarnings_;
    std::optional<std::string> recordingMovedTo_;  // where the recorder said the movie went
    std::optional<std::string> recordingMovedWarning_;  // what its last "moved" line says
    bool recordingStoppedForRoom_ = false;  // the recorder stopped early because its disk was full
    std::optional<std::string> preparationID_;
    bool isFinalizingRecording_ = false;
    std::optional<RecordingIntent> activeIntent_;
    std::vector<std::function<void()>> terminationCompletions_;
    // Expires with the manager: the recorder's threads post to the main thread through it.
    std::shared_ptr<CaptureManager* const> lifetime_ = std::make_shared<CaptureManager* const>(this);
};

} // namespace brimlark
