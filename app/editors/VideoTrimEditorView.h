#pragma once
// The inline trim editor: a dark panel the review window lays over its left pane. A title row
// with Reset, Cancel and Apply edits, a player for the recording, a row with Play, the time,
// Mark selection and Delete part, the trim strip, a progress bar and a status line. The user
// crops the ends and cuts parts out of the middle (TrimEditModel); Apply edits rewrites the
// recording in place through the one range exporter. The host hears of it only through `onCancel`
// and `onApplied` (0.45 s after a save), and removes the editor on either.
//
// Everything runs on the main thread. The player, the clock of its timers, the duration load,
// the framed preview and the export come in through Services, so tests drive it with a fake
// player and a manual clock.

#include "TrimEditModel.h"

#include "app/core/CaptureModel.h"
#include "app/core/MainThread.h"
#include "app/composition/PlayerBackend.h"
#include "app/composition/TrimExport.h"
#include "platform/foundation/Error.h"
#include "platform/media/MovieExport.h"

#include <QWidget>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

class QLabel;
class QProgressBar;
class QVariantAnimation;

namespace brimlark {

class PlayerView;
class ReviewChipButton;
class SurfaceClock;
class SurfaceTimer;
class TrimTimelineView;

// How a trim's export ended: failed, or written (a cut of a recording that ends early tells
// where it stops and what it kept).
struct TrimExportOutcome {
    TrimExportOutcome(std::nullopt_t) {}
    TrimExportOutcome(Error failure) : error(std::move(failure)) {}
    TrimExportOutcome(KeptRangeCut written) : cut(std::move(written)) {}
    std::optional<Error> error;
    std::optional<KeptRangeCut> cut;
};

// What the trim editor works with; each left empty is the application's own.
struct VideoTrimEditorServices {
    // The player; none: CompositionPlayer.
    std::function<std::unique_ptr<PlayerBackend>()> makePlayer;
    // The clock of the progress poll and the delayed `onApplied`; none: the system clock.
    SurfaceClock* clock = nullptr;
    // Calls `done` on the main thread while `guard` lives with the recording's length in
    // seconds (0 when it cannot be read); none: probed on the worker pool.
    std::function<void(const std::filesystem::path& movie, Guard guard, std::function<void(double)> done)>
        loadDuration;
    // The framed preview of a capture whose frame style is on: `done` with the item, or null;
    // none: the framed composition.
    std::function<void(const Capture& capture, Guard guard, std::function<void(PlayerItemPtr)> done)>
        framedPreview;
    // Cuts the recording to the kept ranges in place; `progress` from any thread, `done` once
    // on the main thread while `guard` lives, with the error or what was written. None: the
    // range exporter on the worker pool.
    using ExportDone = std::function<void(TrimExportOutcome outcome)>;
    std::function<void(const std::filesystem::path& recording, std::vector<TimeRange> kept,
                       platform::ExportProgress progress, std::stop_token stop, Guard guard, ExportDone done)>
        exportRanges;
    // The range exporter's last step before the cut replaces the recording (on the worker),
    // with the kept ranges of the recording as it was; a throw leaves the recording as it was.
    // None: nothing is done there.
    std::function<void(const std::vector<KeptRange>& kept, const KeptRangeCut& cut, const FileIdentity& written)>
        beforeReplace;
    // Whether the strip gets its thumbnails and waveform.
    bool timelineVisuals = true;
};

class VideoTrimEditorView final : public QWidget {
public:
    using Services = VideoTrimEditorServices;

    // Error colour of the status line, and its normal colour.
    static QColor errorColor();
    static QColor statusColor();
    static constexpr double kAppliedDelaySeconds = 0.45;
    static constexpr double kProgressPollSeconds = 0.1;
    static constexpr double kTimeObserverSeconds = 1.0 / 30;
    // Playing into this much before the trim end jumps back to the trim start.
    static constexpr double kLoopLeadSeconds = 0.02;

    VideoTrimEditorView(std::filesystem::path sourceURL, std::optional<Capture> capture, Services services = {},
                        QWidget* parent = nullptr);
    ~VideoTrimEditorView() override;

    std::function<void()> onCancel;
    // The recording's path (its file now holding the cut) and the kept ranges, ascending, in
    // seconds of the recording as it was.
    std::function<void(const std::filesystem::path&, const std::vector<TimeRange>&)> onApplied;

    // The buttons' actions.
    void apply();
    void cancel();
    void togglePlayback();

    // The parts tests and the demo look at.
    const TrimEditModel& model() const { return m_model; }
    TrimEditModel& model() { return m_model; }  // edits are mirrored by syncEdits()
    void syncEdits();
    PlayerBackend* player() const { return m_player.get(); }
    TrimTimelineView* timeline() const { return m_timeline; }
    ReviewChipButton* playButton() const { return m_playButton; }
    ReviewChipButton* markButton() const { return m_markButton; }
    ReviewChipButton* deleteButton() const { return m_deleteButton; }
    ReviewChipButton* resetButton() const { return m_resetButton; }
    ReviewChipButton* cancelButton() const { return m_cancelButton; }
    ReviewChipButton* applyButton() const { return m_applyButton; }
    QLabel* timeLabel() const { return m_timeLabel; }
    QLabel* statusLabel() const { return m_statusLabel; }
    QProgressBar* progressBar() const { return m_progressBar; }
    QWidget* savedCheckmark() const { return m_savedCheckmark; }
    bool isExporting() const { return m_exporting; }
    bool durationLoaded() const { return m_durationLoaded; }
    const std::filesystem::path& sourceURL() const { return m_sourceURL; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void buildLayout();
    void wireTimeline();
    void loadMovie();
    void onDurationLoaded(double seconds, Generation::Token load);
    void observeTime(double seconds);
    void seekClamped(double seconds);
    void showPlaying(bool playing);
    void setControlsEnabled(bool enabled);
    void enableDeleteButton(bool enabled);
    void showStatus(const QString& text, bool error);
    void startProgressPolling();
    void exportSucceeded(std::vector<TimeRange> kept, const std::optional<KeptRangeCut>& cut);
    void exportFailed(const Error& error);
    void popSavedCheckmark();
    void startFramedPreview();

    std::filesystem::path m_sourceURL;
    std::optional<Capture> m_capture;
    Services m_services;
    SurfaceClock* m_clock;
    std::unique_ptr<PlayerBackend> m_player;
    PlayerView* m_playerView = nullptr;
    std::optional<PlayerBackend::ObserverToken> m_timeObserver;
    TrimEditModel m_model;
    bool m_durationLoaded = false;
    Generation m_movieLoads;  // the newest load of the file's length and pictures

    TrimTimelineView* m_timeline = nullptr;
    QLabel* m_timeLabel = nullptr;
    ReviewChipButton* m_playButton = nullptr;
    ReviewChipButton* m_markButton = nullptr;
    ReviewChipButton* m_deleteButton = nullptr;
    ReviewChipButton* m_resetButton = nullptr;
    ReviewChipButton* m_cancelButton = nullptr;
    ReviewChipButton* m_applyButton = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QLabel* m_statusLabel = nullptr;
    QWidget* m_savedCheckmark = nullptr;
    QVariantAnimation* m_barFill = nullptr;

    bool m_exporting = false;
    std::shared_ptr<std::stop_source> m_stop;
    std::shared_ptr<std::atomic<double>> m_progress;
    std::unique_ptr<SurfaceTimer> m_progressTimer;
    std::unique_ptr<SurfaceTimer> m_appliedTimer;
    std::vector<QImage> m_thumbnails;
};

} // namespace brimlark
