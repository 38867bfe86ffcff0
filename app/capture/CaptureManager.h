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
#include "app/recorder-client/ActiveRecording.h"
#include "platform/foundation/Time.h"
#include "RecordingCore/RecorderProtocol.h"

#include <QObject>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace brimlark {

namespace platform {
class Clipboard;
class PermissionProvider;
}
class CursorDataRecorder;
class RecorderHelper;
class RecorderProcessChannel;
class SettingsStore;
class WebcamTrackRecorder;

inline constexpr const char* kCaptureManagerDidUpdate = "BrimlarkCaptureManagerDidUpdate";
inline constexpr const char* kCaptureErrorDomain = "Brimlark.Capture";
inline constexpr const char* kScreenshotFailedTitle = "Screenshot Failed";
inline constexpr const char* kScreenshotToolName = "brimlark-screencapture";
// Names the screenshot tool to run instead of the one the application finds.
inline constexpr const char* kScreenshotToolVariable = "BRIMLARK_SCREENCAPTURE";
inline constexpr std::size_t kMaximumRecentCaptures = 500;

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

class CaptureManager final : public QObject {
public:
    struct Services {
        platform::Clipboard* clipboard = nullptr;          // none: the desktop's clipboard
        CaptureSurfaces* surfaces = nullptr;               // none: no preview card is shown
        NotificationCenter* notifications = nullptr;       // none: the application's centre
        platform::PermissionProvider* permissions = nullptr;  // none: the system's answers
        std::function<Date()> now;                         // none: the system clock
        std::string home;                                  // empty: the user's home folder
    };

    // Creates the capture folders (a failure is ignored), loads the index, scans the
    // capture folders for the 60 newest files, merges and saves. Notifies nobody.
    CaptureManager(SettingsStore& store, RecorderHelper& helper);
    CaptureManager(SettingsStore& store, RecorderHelper& helper, Services services);
    ~CaptureManager() override;

    void setDelegate(std::weak_ptr<CaptureManagerDelegate> delegate) { delegate_ = std::move(delegate); }

    const std::vector<Capture>& recentCaptures() const { return recentCaptures_; }
    bool isPreparingRecording() const { return preparationID_.has_value(); }
    bool isFinalizingRecording() const { return isFinalizingRecording_; }
    const std::optional<ActiveRecording>& activeRecording() const { return activeRecording_; }
    const CaptureIndexStore& captureIndex() const { return captureIndex_; }

    // Delegate requirement 1, then the update notification.
    void notifyStateChanged();

    // Puts the capture first (dropping an entry with its path), keeps at most 500,
    // saves. The caller notifies.
    void addRecent(const Capture& capture);
    void removeMissingRecentCaptures();
    void updateVisibility(const std::string& path, const std::string& visibility, const std::string& teamId);
    void updateUploadStatus(const std::string& path, const std::string& status, const std::string& shareUrl,
                            const std::string& error);

    // A screenshot's picture, or any other capture as a file, onto the clipboard.
    // An unreadable picture copies nothing.
    void copy(const Capture& capture);

    // Creates the folder for the kind (throwing its failure) and returns a name in it
    // that no file has and no screenshot under way has taken:
    // "Brimlark[-Recording]-<yyyy-MM-dd-HH-mm-ss>[-N].<extension>".
    std::string nextCapturePath(CaptureKind kind, const std::string& extension);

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
    // Renames the capture's file and its side files. The updated capture; the
    // unchanged one when the name stays; none when the path is not a recent
    // capture, its folder cannot be listed, the new name is taken or the
    // capture's own file could not be moved.
    std::optional<Capture> renameCapture(const std::string& path, const std::string& newName);

    // The shell's callbacks, used by the recording road.
    std::function<void(float microphone, float systemAudio)> audioLevelsHandler;
    std::function<void(const RecordingAudioState&, bool awaitingConfirmation)> audioStateHandler;
    std::function<void(const std::string& outputPath)> recordingStartedHandler;
    std::function<void(const Capture&, const std::optional<RecordingIntent>&)> recordingFinishedHandler;
    std::function<void()> recordingEndedHandler;

private:
    void ensureScreenCapturePermission();
    void takeScreenshot(std::vector<std::string> toolArguments, const std::string& source, std::function<void()> finished,
                        std::optional<CaptureRect> region);
    void completeScreenshot(const std::string& path, const std::string& source, const std::optional<CaptureRect>& region);
    void reportFailure(const std::string& title, const std::exception& error);
    std::string captureFolder(CaptureKind kind) const;
    Capture* findRecent(const std::string& path);
    void saveIndex();
    Date now() const;

    SettingsStore& store_;
    RecorderHelper& helper_;
    Services services_;
    std::weak_ptr<CaptureManagerDelegate> delegate_;
    CaptureIndexStore captureIndex_;
    std::vector<Capture> recentCaptures_;
    // Names handed to screenshots whose tool has not finished: two in the same
    // second must not be given the same file.
    std::set<std::string> reservedPaths_;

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
    std::optional<std::string> preparationID_;
    bool isFinalizingRecording_ = false;
    std::optional<RecordingIntent> activeIntent_;
};

} // namespace brimlark
