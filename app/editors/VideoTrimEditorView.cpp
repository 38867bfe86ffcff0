/*
 * Runs an inline trim editor in which the player shows the recording, TrimEditModel holds the
 * edits and TrimTimelineView draws them. Button and key edits go to the model first and reach the
 * strip through syncEdits(), while drags on the strip arrive through its callbacks and are written
 * back to the model. The movie's length arrives asynchronously, and the playhead, the clamping of
 * seeks and the strip's pictures depend on it. apply() takes the kept ranges from the model, hands
 * them to an export and polls a shared atomic for its progress. The export then ends in
 * exportSucceeded(), which calls the host after a delay, or in exportFailed(), which gives the
 * controls back. Asynchronous results check that the editor still exists, and those that can be
 * superseded also check that they are still current.
 */
#include "VideoTrimEditorView.h"

#include "MovieDurationLoad.h"
#include "TimelineVisuals.h"
#include "TrimTimelineView.h"

#include "app/composition/CompositionPlayer.h"
#include "app/composition/Exporter.h"
#include "app/composition/FramedComposition.h"
#include "app/composition/PlayerView.h"
#include "app/composition/TrimExport.h"
#include "app/controls/FocusHandover.h"
#include "app/controls/ReviewChipButton.h"
#include "app/controls/ReviewLabel.h"
#include "app/controls/SymbolIcons.h"
#include "app/controls/Theme.h"
#include "app/core/WorkerPool.h"
#include "app/recording-surfaces/SurfaceClock.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace brimlark {

namespace {

// The bar counts in integers, so a fraction is scaled by this: 0.4237 becomes 423.7 and shows as
// step 424 of 1000.
constexpr double kProgressSteps = 1000;

QColor white(double alpha) { return QColor::fromRgbF(1, 1, 1, float(alpha)); }

QFont systemFont(double points, QFont::Weight weight) {
    QFont font;
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

// The "Saved" checkmark: the accent-tinted symbol, popped in by fading and growing from half size.
class SavedCheckmark final : public QWidget {
public:
    explicit SavedCheckmark(QWidget* parent) : QWidget(parent) {
        setFixedSize(16, 16);
        setAccessibleName(QStringLiteral("Saved"));
        hide();
    }
    // With reduced motion the symbol appears at its full state at once. Otherwise a new animation
    // runs for 300 ms and deletes itself when it stops, so no pointer to it is kept.
    void pop() {
        show();
        if (reduceMotion()) {
            setState(1);
            return;
        }
        auto* animation = new QVariantAnimation(this);
        animation->setStartValue(0.0);
        animation->setEndValue(1.0);
        animation->setDuration(300);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setState(v.toDouble()); });
        // The state rests at 1, so it is zeroed before the start; otherwise the symbol could be
        // painted full size before it begins to grow.
        setState(0);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }
    double opacity() const { return m_state; }

protected:
    void paintEvent(QPaintEvent*) override {
        // The size runs from half to full while the opacity runs from 0 to 1: at state 0.5 the
        // scale is 0.75, and the 12-pixel symbol is drawn 9 pixels wide.
        const double scale = 0.5 + 0.5 * m_state;
        const QSize size(12, 12);
        const QPixmap symbol = symbolPixmap(QStringLiteral("checkmark.circle.fill"), size,
                                            QColor::fromRgbF(1.0f, 0.482f, 0.2f), devicePixelRatioF());
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setOpacity(m_state);
        // The origin moves to the widget's centre before scaling and the pixmap is drawn around
        // it, so the symbol grows from its middle and not from a corner.
        painter.translate(width() / 2.0, height() / 2.0);
        painter.scale(scale, scale);
        painter.drawPixmap(QRectF(-size.width() / 2.0, -size.height() / 2.0, size.width(), size.height()), symbol,
                           QRectF(symbol.rect()));
    }

private:
    void setState(double state) {
        m_state = state;
        update();
    }
    double m_state = 1;
};

// Rethrows the stored exception, the only way to get back at its type. An Error is returned
// unchanged, so its domain and code are still there for describe() to test; everything else gets
// the trim domain with code 1. The pointer must not be null, since rethrowing a null one is
// undefined.
Error asError(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const Error& error) {
        return error;
    } catch (const std::exception& error) {
        return Error("Brimlark.Trim", 1, error.what());
    } catch (...) {
        return Error("Brimlark.Trim", 1, "Unknown error.");
    }
}

// The user's reading of an export error: the engine's own cases in the editor's words.
std::string describe(const Error& error) {
    // Domain and code are tested together because a code number has a meaning only within its own
    // domain.
    if (error.domain() == Exporter::kErrorDomain && error.code() == Exporter::noCompatiblePreset)
        return "No compatible export preset.";
    return error.message();
}

// Runs the range exporter on the worker pool and turns its outcome into a TrimExportOutcome. The
// services are read only before this returns: the hook is copied into the closure, so the
// reference need not outlive the call although the work does.
void defaultExport(const std::filesystem::path& recording, std::vector<TimeRange> kept,
                   platform::ExportProgress progress, std::stop_token stop, Guard guard,
                   VideoTrimEditorView::Services::ExportDone done, const VideoTrimEditorServices& services) {
    std::vector<KeptRange> ranges;
    for (const TimeRange& range : kept) ranges.emplace_back(range.lower, range.upper);
    BeforeKeptRangeReplace beforeReplace;
    // The wrapper is made only around a hook that is set. Calling an empty std::function throws,
    // and a throw at this step would make the export fail.
    if (services.beforeReplace)
        beforeReplace = [ranges, hook = services.beforeReplace](const KeptRangeCut& cut, const FileIdentity& written) {
            hook(ranges, cut, written);
        };
    WorkerPool::shared().runThen(
        std::move(guard),
        [recording, ranges, progress, stop, beforeReplace] {
            return exportKeptRanges(recording, ranges, progress, stop, beforeReplace);
        },
        [done = std::move(done)](Outcome<KeptRangeCut> outcome) {
            if (outcome.succeeded()) done(outcome.get());
            else done(asError(outcome.error()));
        });
}

} // namespace

QColor VideoTrimEditorView::errorColor() { return QColor::fromRgbF(0.95f, 0.45f, 0.45f); }
QColor VideoTrimEditorView::statusColor() { return white(0.7); }

// The clock is chosen from m_services, not from the moved-from parameter, so m_services has to
// stay declared before m_clock. In the body the player comes before the layout, because PlayerView
// takes a pointer to it, and loadMovie() comes last, because a supplied loader may answer at once
// and its answer uses the widgets and the player.
VideoTrimEditorView::VideoTrimEditorView(std::filesystem::path sourceURL, std::optional<Capture> capture,
                                         Services services, QWidget* parent)
    : QWidget(parent),
      m_sourceURL(std::move(sourceURL)),
      m_capture(std::move(capture)),
      m_services(std::move(services)),
      m_clock(m_services.clock ? m_services.clock : &SurfaceClock::system()) {
    setFocusPolicy(Qt::StrongFocus);
    // Tells Qt not to clear the background before painting, so paintEvent() must go on filling the
    // whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    QPalette look = palette();
    look.setColor(QPalette::Window, QColor::fromRgbF(0.09f, 0.09f, 0.10f));
    setPalette(look);
    m_player = m_services.makePlayer ? m_services.makePlayer() : std::make_unique<CompositionPlayer>();
    m_player->replaceCurrentItem(PlayerItem::forFile(m_sourceURL));
    buildLayout();
    wireTimeline();
    loadMovie();
}

// Asks a running export to stop without waiting for it. The timers go first because the delayed
// onApplied call holds a plain pointer to this editor, and the time observer is removed while the
// player still exists.
VideoTrimEditorView::~VideoTrimEditorView() {
    if (m_stop) m_stop->request_stop();
    m_progressTimer.reset();
    m_appliedTimer.reset();
    if (m_player) {
        if (m_timeObserver) m_player->removeTimeObserver(*m_timeObserver);
        m_player->pause();
    }
}

void VideoTrimEditorView::buildLayout() {
    auto* title = reviewLabel(QStringLiteral("Edit video"), systemFont(15, QFont::DemiBold), white(1), this);
    // Wraps between words when the editor is narrow, so the instructions are always read whole.
    auto* subtitle = reviewLabel(
        QString::fromUtf8("Drag the ends to crop \u00b7 drag across the bar then \u201cDelete part\u201d to cut the middle"),
        systemFont(11, QFont::Normal), white(0.5), this);
    subtitle->setWordWrap(true);
    m_resetButton = new ReviewChipButton("arrow.uturn.backward", "Reset", ReviewChipStyle::neutral, this);
    m_cancelButton = new ReviewChipButton("xmark", "Cancel", ReviewChipStyle::neutral, this);
    m_applyButton = new ReviewChipButton("checkmark", "Apply edits", ReviewChipStyle::primary, this);
    m_playButton = new ReviewChipButton("play.fill", "Play", ReviewChipStyle::neutral, this);
    m_markButton = new ReviewChipButton("selection.pin.in.out", "Mark selection", ReviewChipStyle::neutral, this);
    m_deleteButton = new ReviewChipButton("trash", "Delete part", ReviewChipStyle::destructive, this);
    // There is no selection yet, so there is nothing to delete; syncEdits() and the strip's
    // selection callback turn the button on later.
    m_deleteButton->setEnabledLook(false);

    m_playerView = new PlayerView(m_player.get(), this);
    m_playerView->setControlsShown(false);
    m_playerView->setCornerRadius(12);
    m_playerView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    m_timeLabel = reviewLabel(QStringLiteral("0:00 / 0:00"), systemFont(12, QFont::Medium), white(0.8), this);
    m_timeLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    m_timeline = new TrimTimelineView(this);
    m_timeline->setFixedHeight(TrimTimelineView::kPreferredHeight);
    m_progressBar = new QProgressBar(this);
    m_progressBar->setRange(0, int(kProgressSteps));
    m_progressBar->setValue(0);
    m_progressBar->setTextVisible(false);
    m_progressBar->setFixedHeight(6);
    m_progressBar->setStyleSheet(
        "QProgressBar { background: rgba(255,255,255,30); border: none; border-radius: 3px; }"
        "QProgressBar::chunk { background: rgb(255,123,51); border-radius: 3px; }");
    m_progressBar->hide();
    m_statusLabel = reviewLabel(QString(), systemFont(11, QFont::Medium), statusColor(), this);
    m_savedCheckmark = new SavedCheckmark(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 14, 18, 14);
    column->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setSpacing(0);
    header->addWidget(title);
    header->addStretch(1);
    header->addSpacing(12);
    for (ReviewChipButton* button : {m_resetButton, m_cancelButton, m_applyButton}) {
        if (button != m_resetButton) header->addSpacing(8);
        header->addWidget(button);
    }
    column->addLayout(header);
    // The instructions under the title, across the editor's whole width: beside the buttons a
    // narrow editor would leave them a sliver.
    column->addSpacing(4);
    column->addWidget(subtitle);
    column->addSpacing(12);
    // The only item of the column with a stretch factor, so the picture takes the height that the
    // other rows leave over.
    column->addWidget(m_playerView, 1);
    column->addSpacing(12);
    auto* controls = new QHBoxLayout;
    controls->setSpacing(10);
    controls->addWidget(m_playButton);
    controls->addWidget(m_timeLabel);
    controls->addStretch(1);
    controls->addWidget(m_markButton);
    controls->addWidget(m_deleteButton);
    column->addLayout(controls);
    column->addSpacing(10);
    column->addWidget(m_timeline);
    column->addSpacing(10);
    column->addWidget(m_progressBar);
    column->addSpacing(6);
    auto* status = new QHBoxLayout;
    status->setSpacing(6);
    status->addWidget(m_statusLabel);
    status->addWidget(m_savedCheckmark);
    status->addStretch(1);
    column->addLayout(status);

    m_playButton->onClick = [this] { togglePlayback(); };
    // The model's edit calls return whether they did anything, and the strip is refreshed only
    // then. Reset returns nothing and is followed by a refresh each time.
    m_markButton->onClick = [this] {
        if (m_model.markSelectionAtPlayhead(m_player->currentTime())) syncEdits();
    };
    m_deleteButton->onClick = [this] {
        if (m_model.deleteSelection()) syncEdits();
    };
    m_resetButton->onClick = [this] {
        m_model.resetEdits();
        syncEdits();
    };
    m_cancelButton->onClick = [this] { cancel(); };
    m_applyButton->onClick = [this] { apply(); };
}

// The strip is where these changes come from, so they are stored in the model without a
// syncEdits() back to it.
void VideoTrimEditorView::wireTimeline() {
    // The strip reports a share of its length: 0.25 on an 80-second recording seeks to 20 seconds.
    m_timeline->onScrub = [this](double fraction) { seekClamped(fraction * m_model.durationSeconds()); };
    // The undo state is pushed when the edit begins and not on each change, so one undo takes back
    // a whole drag.
    m_timeline->onTrimEditBegan = [this] { m_model.pushUndoState(); };
    m_timeline->onTrimChanged = [this](double in, double out) {
        m_model.setTrim(in, out);
        // Keeps the playhead inside the range while an end moves. With the player at 3 seconds,
        // dragging the start to 5 seeks to 5, and dragging the end to 2 seeks to 2.
        const double now = m_player->currentTime();
        if (now < in) seekClamped(in);
        else if (out < now) seekClamped(out);
    };
    m_timeline->onSelectionChanged = [this](std::optional<TimeRange> selection) {
        m_model.setSelection(selection);
        enableDeleteButton(selection.has_value() && !m_exporting);
    };
}

// Pushes the complete state of the model, whatever changed, so the same call serves after a
// deletion, an undo, a reset or a newly loaded length. The player is not moved.
void VideoTrimEditorView::syncEdits() {
    m_timeline->setTrimRange(m_model.durationSeconds(), m_model.trimIn(), m_model.trimOut());
    m_timeline->setDeletions(m_model.deletions());
    m_timeline->setSelection(m_model.selection());
    enableDeleteButton(m_model.selection().has_value() && !m_exporting);
}

void VideoTrimEditorView::enableDeleteButton(bool enabled) {
    // Its press deletes the selection it acts on: the focus it held stays with the editor.
    if (!enabled) handFocusOver(m_deleteButton, this);
    m_deleteButton->setEnabledLook(enabled);
}

// The length, the strip's pictures and the framed preview of the file as it is now; what an earlier
// load of it still delivers is dropped.
void VideoTrimEditorView::loadMovie() {
    // Advancing makes the tokens of earlier loads stale, and the callbacks compare theirs before
    // touching anything.
    const Generation::Token load = m_movieLoads.advance();
    const QPointer<VideoTrimEditorView> editor(this);
    auto loaded = [editor, load](double seconds) {
        if (editor && editor->m_movieLoads.isCurrent(load)) editor->onDurationLoaded(seconds, load);
    };
    if (m_services.loadDuration) m_services.loadDuration(m_sourceURL, this, loaded);
    else loadMovieDuration(m_sourceURL, this, loaded);
    // Does not wait for the length: the framed item replaces the plain one whenever it is ready.
    startFramedPreview();
}

void VideoTrimEditorView::onDurationLoaded(double seconds, Generation::Token load) {
    // A length that is NaN, infinite, zero or negative becomes 0. The editor then keeps its
    // playhead at the start and asks for no thumbnails or waveform.
    const double duration = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
    m_model.loadDuration(duration);
    m_durationLoaded = true;
    syncEdits();
    // One observer serves the player for the editor's whole life. A second would run observeTime()
    // twice per tick, and only the stored token is removed in the destructor.
    if (!m_timeObserver) {
        const QPointer<VideoTrimEditorView> editor(this);
        m_timeObserver = m_player->addPeriodicTimeObserver(kTimeObserverSeconds, [editor](double time) {
            if (editor) editor->observeTime(time);
        });
    }
    m_timeLabel->setText(QString::fromStdString(TrimEditModel::format(0) + " / " + TrimEditModel::format(duration)));
    if (duration > 0 && m_services.timelineVisuals) {
        generateTimelineVisuals(m_sourceURL, duration, this,
                                {.thumbnail =
                                     [this, load](QImage image) {
                                         if (!m_movieLoads.isCurrent(load)) return;
                                         // Pictures are appended as they arrive and the whole list
                                         // is handed over each time, so the strip fills up step by
                                         // step. A later replacement addresses this list by index
                                         // and is dropped if that place is not filled yet.
                                         m_thumbnails.push_back(std::move(image));
                                         m_timeline->setThumbnails(m_thumbnails);
                                     },
                                 .thumbnailReplaced =
                                     [this, load](int place, QImage image) {
                                         if (!m_movieLoads.isCurrent(load) || place >= int(m_thumbnails.size())) return;
                                         m_thumbnails[size_t(place)] = std::move(image);
                                         m_timeline->setThumbnails(m_thumbnails);
                                     },
                                 .thumbnailsFinished = [](int) {},
                                 .waveform =
                                     [this, load](std::vector<float> levels) {
                                         if (m_movieLoads.isCurrent(load)) m_timeline->setWaveform(std::move(levels));
                                     }});
    }
}

void VideoTrimEditorView::observeTime(double seconds) {
    const double duration = m_model.durationSeconds();
    // A length of 0 would divide by zero, so the playhead then stays at the start.
    m_timeline->setPlayhead(duration > 0 ? seconds / duration : 0);
    m_timeLabel->setText(
        QString::fromStdString(TrimEditModel::format(seconds) + " / " + TrimEditModel::format(duration)));
    // A playing preview loops within the trim range; the play state stays as it is.
    if (m_model.trimIn() < m_model.trimOut() && seconds >= m_model.trimOut() - kLoopLeadSeconds)
        seekClamped(m_model.trimIn());
}

// NaN and infinity become 0 first, since clamping would let a NaN through. The length is held at 0
// or more because std::clamp needs its lower bound not to exceed the upper one.
void VideoTrimEditorView::seekClamped(double seconds) {
    const double duration = std::max(m_model.durationSeconds(), 0.0);
    m_player->seek(std::clamp(std::isfinite(seconds) ? seconds : 0.0, 0.0, duration));
}

void VideoTrimEditorView::showPlaying(bool playing) {
    m_playButton->updateContent(playing ? "pause.fill" : "play.fill", playing ? "Pause" : "Play");
}

void VideoTrimEditorView::togglePlayback() {
    if (m_player->isPlaying()) {
        m_player->pause();
        showPlaying(false);
        return;
    }
    // Starting at the trim end would leave nothing to play, so playback begins again at the trim
    // start: with a trim of 2 to 10 seconds, a player paused at 9.99 starts at 2.
    if (m_player->currentTime() >= m_model.trimOut() - kLoopLeadSeconds) seekClamped(m_model.trimIn());
    m_player->play();
    showPlaying(true);
}

// Each handled key returns early, and only the remaining ones reach the base class. Qt maps
// ControlModifier to the Command key on macOS, so undo follows the platform there.
void VideoTrimEditorView::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Z && (event->modifiers() & Qt::ControlModifier)) {
        if (m_model.undoEdit()) syncEdits();  // an empty history beeps
        return;
    }
    if (key == Qt::Key_Left || key == Qt::Key_Right) {
        // Seconds per arrow press, five with Shift. From 9.5 with a trim end of 10, the right
        // arrow aims at 10.5 and lands on 10.
        const double step = (event->modifiers() & Qt::ShiftModifier) ? 5 : 1;
        double target = m_player->currentTime() + (key == Qt::Key_Left ? -step : step);
        // The two ends are ordered with min and max because std::clamp is undefined when its lower
        // bound is above the upper one.
        target = std::clamp(target, std::min(m_model.trimIn(), m_model.trimOut()), std::max(m_model.trimIn(), m_model.trimOut()));
        seekClamped(target);
        return;
    }
    if (key == Qt::Key_Space) {
        togglePlayback();
        return;
    }
    // Without a selection these keys are not consumed and go on to the base class.
    if ((key == Qt::Key_Backspace || key == Qt::Key_Delete) && m_model.selection()) {
        if (m_model.deleteSelection()) syncEdits();
        return;
    }
    if (key == Qt::Key_I || key == Qt::Key_O) {
        if (m_model.setSelectionEdgeAtPlayhead(key == Qt::Key_I, m_player->currentTime())) syncEdits();
        return;
    }
    QWidget::keyPressEvent(event);  // passed on
}

void VideoTrimEditorView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
}

// Cancel is not in this list, so it stays usable during an export. Delete part is handled apart
// because it also needs a selection.
void VideoTrimEditorView::setControlsEnabled(bool enabled) {
    for (ReviewChipButton* button : {m_playButton, m_markButton, m_resetButton, m_applyButton}) {
        if (!enabled) handFocusOver(button, this);  // the editor's own keys go on working
        button->setEnabledLook(enabled);
    }
    enableDeleteButton(enabled && m_model.selection().has_value());
    m_timeline->setEditable(enabled);
}

void VideoTrimEditorView::showStatus(const QString& text, bool error) {
    QPalette palette = m_statusLabel->palette();
    palette.setColor(QPalette::WindowText, error ? errorColor() : statusColor());
    m_statusLabel->setPalette(palette);
    m_statusLabel->setText(text);
}

// Exports a copy of the kept ranges, so what is reported afterwards is what was exported. The
// flags, the bar and the status are set before the export is started, because a supplied exporter
// may call done before it returns.
void VideoTrimEditorView::apply() {
    if (m_exporting) return;
    std::vector<TimeRange> kept = m_model.keptRanges();
    if (kept.empty()) {
        showStatus(QString::fromUtf8("Nothing left to keep \u2014 adjust your edits."), true);
        return;
    }
    m_player->pause();
    showPlaying(false);
    m_exporting = true;
    setControlsEnabled(false);
    // A fill still running from an earlier save would go on writing its values over the bar that
    // is reset here.
    if (m_barFill) m_barFill->stop();
    m_progressBar->setValue(0);
    m_progressBar->show();
    showStatus(QString::fromUtf8("Exporting\u2026"), false);

    // Each export gets its own stop source and its own progress value, so a worker still winding
    // down cannot write into the bar of the next one. The address of the stop source also
    // identifies the export when its result arrives.
    m_stop = std::make_shared<std::stop_source>();
    m_progress = std::make_shared<std::atomic<double>>(0.0);
    startProgressPolling();
    const QPointer<VideoTrimEditorView> editor(this);
    const std::shared_ptr<std::stop_source> stop = m_stop;
    auto done = [editor, kept, stop](TrimExportOutcome outcome) {
        // Only an editor still there hears of it, and only of its newest export.
        if (!editor || editor->m_stop != stop) return;
        if (outcome.error) editor->exportFailed(*outcome.error);
        else editor->exportSucceeded(kept, outcome.cut);
    };
    // May run on any thread, so it touches no widget: it stores into the atomic, which it co-owns
    // and which therefore outlives the editor if need be.
    platform::ExportProgress progress = [share = m_progress](double fraction) { share->store(fraction); };
    if (m_services.exportRanges)
        m_services.exportRanges(m_sourceURL, kept, std::move(progress), m_stop->get_token(), this, std::move(done));
    else
        defaultExport(m_sourceURL, kept, std::move(progress), m_stop->get_token(), this, std::move(done), m_services);
}

// Moves the worker's progress to the bar on the editor's side, ten times a second. Dropping the
// previous timer first leaves one poll at a time.
void VideoTrimEditorView::startProgressPolling() {
    m_progressTimer.reset();
    const QPointer<VideoTrimEditorView> editor(this);
    m_progressTimer = m_clock->start(kProgressPollSeconds, true, [editor] {
        if (!editor || !editor->m_progress) return;
        // Held between 0 and 1 so that a fraction outside that range cannot give the bar a value
        // outside its own range.
        const double share = std::clamp(editor->m_progress->load(), 0.0, 1.0);
        editor->m_progressBar->setValue(int(std::lround(share * kProgressSteps)));
    });
}

void VideoTrimEditorView::exportSucceeded(std::vector<TimeRange> kept, const std::optional<KeptRangeCut>& cut) {
    m_exporting = false;
    // The poll ends before the bar is filled, or its next tick could set the bar back to the last
    // reported share.
    m_progressTimer.reset();
    if (reduceMotion()) {
        m_progressBar->setValue(int(kProgressSteps));
    } else {
        // The animation is created and connected once and then reused; connecting again for each
        // save would set the bar several times per step.
        if (!m_barFill) {
            m_barFill = new QVariantAnimation(this);
            connect(m_barFill, &QVariantAnimation::valueChanged, this,
                    [this](const QVariant& value) { m_progressBar->setValue(value.toInt()); });
        }
        m_barFill->stop();
        // Starts from what the bar shows, which can lag behind the export by a poll interval, so
        // the fill does not jump.
        m_barFill->setStartValue(m_progressBar->value());
        m_barFill->setEndValue(int(kProgressSteps));
        m_barFill->setDuration(200);
        m_barFill->setEasingCurve(QEasingCurve::OutCubic);
        m_barFill->start();
    }
    const std::string note = cut ? endedEarlyNote(*cut) : std::string();
    // Tested before the early-end note, so a recording that was kept whole shows its own message,
    // in the normal colour and without the checkmark. Without a cut the note is empty and the
    // plain "Saved." branch is taken.
    if (cut && cut->keptWhole) {
        showStatus(QString::fromStdString(keptWholeNote(*cut)), false);
    } else if (note.empty()) {
        showStatus(QStringLiteral("Saved."), false);
        popSavedCheckmark();
    } else {
        // Not a success to celebrate: the recording itself lacked the rest, and the ranges handed on
        // stop where it does, so the side files follow what the cut holds.
        showStatus(QString::fromStdString(note), true);
        std::vector<KeptRange> ranges;
        for (const TimeRange& range : kept) ranges.emplace_back(range.lower, range.upper);
        kept.clear();
        for (const auto& [lower, upper] : keptRangesWritten(ranges, *cut)) kept.push_back(TimeRange{lower, upper});
    }
    // The controls stay off and the editor on what it saved: the host closes it once it has heard.
    // The timer is the editor's: a closed editor is never called back.
    m_appliedTimer = m_clock->start(kAppliedDelaySeconds, false, [this, kept = std::move(kept)] {
        // The local copy keeps the function alive while it runs, even if the call clears onApplied
        // or removes the editor.
        const auto applied = onApplied;
        if (applied) applied(m_sourceURL, kept);
    });
}

// Unlike a success, this turns the controls on again. The model is untouched, so the same edits
// can be applied once more.
void VideoTrimEditorView::exportFailed(const Error& error) {
    m_exporting = false;
    m_progressTimer.reset();
    m_progressBar->hide();
    setControlsEnabled(true);
    showStatus(QString::fromUtf8("Couldn\u2019t save edits: ") + QString::fromStdString(describe(error)), true);
}

// The class is local to this source file, so the header holds the widget as a plain QWidget. The
// cast relies on buildLayout() having created it as a SavedCheckmark.
void VideoTrimEditorView::popSavedCheckmark() { static_cast<SavedCheckmark*>(m_savedCheckmark)->pop(); }

// Serves both an idle editor and a running export. The stop is only a request, and the host is
// told without waiting for the worker to end.
void VideoTrimEditorView::cancel() {
    if (m_exporting) {
        if (m_stop) m_stop->request_stop();
        m_progressTimer.reset();
        m_exporting = false;
    }
    m_player->pause();
    showPlaying(false);
    // Copied for the same reason as onApplied. The call comes last because the host may remove the
    // editor in it, and no member is touched afterwards.
    const auto cancelled = onCancel;
    if (cancelled) cancelled();
}

void VideoTrimEditorView::startFramedPreview() {
    // The checks go from the outside in, each relying on the one before it. A capture without an
    // enabled frame style keeps showing the plain file.
    if (!m_capture || !m_capture->recordingOptions || !m_capture->recordingOptions->frameStyle ||
        !m_capture->recordingOptions->frameStyle->enabled)
        return;
    // Remembers which item was showing. If the player holds another one by the time the preview is
    // ready, the preview is dropped.
    const PlayerItemPtr base = m_player->currentItem();
    const QPointer<VideoTrimEditorView> editor(this);
    // Onto the plain file only, keeping the playback position.
    auto done = [editor, base](PlayerItemPtr preview) {
        if (!editor || !preview || editor->m_player->currentItem() != base) return;
        editor->m_player->replaceCurrentItem(std::move(preview), editor->m_player->currentTime());
    };
    if (m_services.framedPreview) {
        m_services.framedPreview(*m_capture, this, std::move(done));
        return;
    }
    resolveFramedCompositionAsync(*m_capture, this, [done = std::move(done)](std::optional<FramedComposition> framed) {
        // When no framed composition could be made, done is not called and the plain file stays in
        // the player.
        if (framed) done(PlayerItem::forComposition(std::move(framed->composition), std::move(framed->videoComposition)));
    });
}

} // namespace brimlark
