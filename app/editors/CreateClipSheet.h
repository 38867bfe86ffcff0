#pragma once
// The create-clip sheet: over a recording's review window the user picks a range on a thumbnail
// strip while the preview loops over it (Trim), names the clip (Details), waits while it is
// written beside the recording (Creating) and then shares, copies, views it or goes back (Ready).
//
// A window-modal dialog opened with open() that owns itself until it ends. Every pane is built
// anew each time it is shown. Whatever the user does leaves through exactly one of the five
// callbacks, run on the main thread after the sheet has closed; at once when its parent is gone,
// and onCancel at once when the sheet is destroyed with its parent before it ended.
// The player, the duration load, the pictures and the file opener come in through the services,
// so tests drive the sheet with a fake player.

#include "ClipExport.h"
#include "ClipTimelineView.h"

#include "app/composition/PlayerBackend.h"
#include "app/core/CaptureModel.h"
#include "app/core/MainThread.h"

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QPushButton>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;

namespace brimlark {

class ClipThumbnailView;
class PlayerView;
class Prompts;
class WorkerPool;

namespace platform {
class FileOpener;
}

// The sheet's accent button: the accent fill, white semibold title, 30 high, at least 110 wide.
class PurpleButton final : public QPushButton {
public:
    explicit PurpleButton(const QString& title, QWidget* parent = nullptr);
};

// What the sheet works with; each left empty is the application's own.
struct CreateClipSheetServices {
    // The preview's player; none: the application's player.
    std::function<std::unique_ptr<PlayerBackend>()> makePlayer;
    // Calls `done` on the main thread while `guard` lives with the recording's length in seconds
    // (0 when it cannot be read); none: probed on the worker pool.
    std::function<void(const std::filesystem::path& movie, Guard guard, std::function<void(double)> done)> loadDuration;
    // Calls `done` on the main thread while `guard` lives with the picture at `seconds`, at most
    // 600 × 400, or none; none: the frame reader on the worker pool.
    std::function<void(const std::filesystem::path& movie, double seconds, Guard guard,
                       std::function<void(std::optional<QImage>)> done)>
        midpointFrame;
    // The timeline's pictures; none: the frame reader.
    ClipTimelineView::ThumbnailReader thumbnails;
    // Opens the written clip for "View clip"; none: the desktop's file opener.
    platform::FileOpener* fileOpener = nullptr;
    // Says where the clip is when nothing opened it; none: an alert over the sheet.
    Prompts* prompts = nullptr;
    // Where the clip is written; none: the shared worker pool.
    WorkerPool* exportPool = nullptr;
};

class CreateClipSheet final : public QDialog {
public:
    enum class Pane { trim, details, creating, ready };

    struct Callbacks {
        std::function<void(const std::filesystem::path& clip)> onShareClip;
        std::function<void(const std::filesystem::path& clip)> onCopyLink;
        std::function<void(const std::filesystem::path& clip)> onViewClip;
        std::function<void()> onBackToRecording;
        std::function<void()> onCancel;
        // The clip is written, before the ready pane shows; whatever the person chooses next.
        std::function<void(const std::filesystem::path& clip)> onClipWritten;
    };

    static constexpr int kWidth = 620, kHeight = 600;
    // Playing into this much before the range's end jumps back to its start.
    static constexpr double kLoopLeadSeconds = 0.02;
    static constexpr double kTimeObserverSeconds = 1.0 / 30;
    static constexpr int kMidpointMaxWidth = 600, kMidpointMaxHeight = 400;

    // sRGB (1.0, 0.588, 0.349): the accent buttons and the icon circles.
    static QColor accentColor();

    // Opens the sheet over `parent`'s window (window-modal). The sheet owns itself until it ends;
    // the pointer is for looking. Main thread only.
    static CreateClipSheet* present(QWidget* parent, const Capture& capture, Callbacks callbacks,
                                    CreateClipSheetServices services = {});

    // Reports onCancel at once when the sheet goes (with its window) before it has ended.
    ~CreateClipSheet() override;

    // The controls' actions.
    void handleTrimAdvance();
    void handleTrimCancel();
    void handleClose();
    void handleChangeThumbnail();
    void handleDetailsBack();
    void handleDetailsCreate();
    void handleCreatingCancel();
    void handleShareClip();
    void handleCopyLink();
    void handleViewClip();
    void handleBackToRecording();
    void handleTogglePlay();

    // For tests and demos.
    Pane pane() const { return m_pane; }
    double assetDuration() const { return m_assetDuration; }
    double trimStart() const { return m_trimStart; }
    double trimEnd() const { return m_trimEnd; }
    const QString& clipTitle() const { return m_clipTitle; }
    const QString& clipDescription() const { return m_clipDescription; }
    const std::optional<std::filesystem::path>& clipOutput() const { return m_clipOutput; }
    const QImage& clipThumbnail() const { return m_clipThumbnail; }
    PlayerBackend* player() const { return m_player.get(); }
    ClipTimelineView* timeline() const { return m_timeline; }
    QPushButton* playPauseButton() const { return m_playPauseButton; }
    QLabel* startLabel() const { return m_startLabel; }
    QLabel* endLabel() const { return m_endLabel; }
    QLabel* durationLabel() const { return m_durationLabel; }
    // Why the last clip was not written, on the Trim pane it went back to; none otherwise.
    QLabel* failureLabel() const { return m_failureLabel; }
    QLineEdit* titleField() const { return m_titleField; }
    QPlainTextEdit* descriptionEdit() const { return m_descriptionEdit; }
    QProgressBar* progressBar() const { return m_progressBar; }
    QLabel* readyTitleLabel() const { return m_readyTitleLabel; }
    QLabel* readyDurationBadge() const { return m_readyDurationBadge; }
    // The current pane's button with this title; none when it has none.
    QPushButton* button(const QString& title) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // The window's own close, wherever the desktop offers one: the close button's action.
    void reject() override;

private:
    CreateClipSheet(QWidget* parent, const Capture& capture, Callbacks callbacks, CreateClipSheetServices services);

    void showPane(Pane pane);
    QWidget* makeTrimPane();
    QWidget* makeDetailsPane();
    QWidget* makeCreatingPane();
    QWidget* makeReadyPane();
    void addCloseButton(QWidget* pane);
    void keepPersistentControls();

    void loadAsset();
    void durationLoaded(double seconds);
    void installTimeObserver();
    void observeTime(double seconds);
    void updateReadout();
    void updatePlayButtonImage();
    void seekExactly(double seconds);
    void generateMidpointThumbnail();
    void showThumbnail(const QImage& image);
    void startExport();
    // The one way out: stops the export and the player, ends the sheet, then `callback`.
    void finish(std::function<void()> callback);
    void finishWithClip(const std::function<void(const std::filesystem::path&)>& callback);

    Capture m_capture;
    Callbacks m_callbacks;
    CreateClipSheetServices m_services;
    QPointer<QWidget> m_parentWindow;
    Pane m_pane = Pane::trim;
    std::filesystem::path m_source;
    double m_assetDuration = 0;
    double m_trimStart = 0, m_trimEnd = 0;
    QString m_clipTitle;
    QString m_clipDescription;
    std::optional<std::filesystem::path> m_clipOutput;
    QString m_failure;  // why the last export wrote no clip, until the person goes on from Trim
    QImage m_clipThumbnail;
    Generation m_midpointGeneration;
    bool m_finished = false;

    ClipExportRun* m_export = nullptr;
    std::unique_ptr<PlayerBackend> m_player;
    std::optional<PlayerBackend::ObserverToken> m_timeObserver;

    QWidget* m_content = nullptr;
    QWidget* m_currentPane = nullptr;
    PlayerView* m_playerView = nullptr;
    ClipTimelineView* m_timeline = nullptr;
    QPushButton* m_playPauseButton = nullptr;
    QPlainTextEdit* m_descriptionEdit = nullptr;
    // Made once with the sheet and placed again in each pane that shows them.
    QLabel* m_startLabel = nullptr;
    QLabel* m_endLabel = nullptr;
    QLabel* m_durationLabel = nullptr;
    QLabel* m_failureLabel = nullptr;  // the Trim pane's, while it says why a clip failed
    QLineEdit* m_titleField = nullptr;
    ClipThumbnailView* m_thumbnailView = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QLabel* m_readyTitleLabel = nullptr;
    ClipThumbnailView* m_readyThumbnailView = nullptr;
    QLabel* m_readyDurationBadge = nullptr;
};

} // namespace brimlark
