// The review window's player: built once and kept, fed by a 1/30 s clock that moves the caption
// overlay, and its two previews (framed, auto-zoomed) that replace the plain recording in place.

#include "ReviewWindowController.h"

#include "app/composition/CompositionPlayer.h"
#include "app/composition/FramedComposition.h"
#include "app/composition/PlayerView.h"
#include "app/composition/PresentationComposer.h"
#include "app/composition/ZoomComposition.h"
#include "app/controls/BrimlarkToggle.h"
#include "app/controls/ReviewTheme.h"
#include "app/controls/SymbolIcons.h"
#include "app/controls/Theme.h"
#include "app/core/PresentationStore.h"
#include "app/core/WorkerPool.h"
#include "app/review/ReviewLabel.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <filesystem>
#include <system_error>

namespace brimlark {

namespace {

constexpr double kCaptionClockSeconds = 1.0 / 30;

bool hasEnabledFrameStyle(const Capture& capture) {
    return capture.recordingOptions && capture.recordingOptions->frameStyle &&
           capture.recordingOptions->frameStyle->enabled;
}

// symlink_status looks at the link itself, so a link to a regular file gives false. With the error
// argument a missing path also gives false instead of throwing.
bool isRegularFile(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(std::filesystem::symlink_status(path, error));
}

} // namespace

// Null while no view has been built, and also when the stored widget is not a PlayerView.
PlayerView* ReviewWindowController::playerView() const { return qobject_cast<PlayerView*>(m_playerView.data()); }

QWidget* ReviewWindowController::makeOrReuseVideoView() {
    if (m_playerView) return m_playerView;
    PlayerItemPtr item = PlayerItem::forFile(m_capture.path);
    // The previews are requested before the player holds the item, so they count on being
    // delivered later: replaceWithPreview drops one that arrives while `item` is not yet the
    // current item.
    attachFramePreviewIfNeeded(item);
    attachZoomPreviewIfNeeded(item);
    m_player = m_services.makePlayer ? m_services.makePlayer() : std::make_unique<CompositionPlayer>();
    m_player->replaceCurrentItem(item);
    auto* view = new PlayerView(m_player.get());
    m_playerView = view;
    if (!m_captionTimeObserver) {
        // The clock holds the window weakly and looks up the overlay on each tick, so the overlay
        // may come and go while the observer stays registered.
        m_captionTimeObserver = m_player->addPeriodicTimeObserver(
            kCaptionClockSeconds, [window = QPointer<ReviewWindowController>(this)](double seconds) {
                if (!window || !window->m_captionOverlayView) return;
                window->m_captionOverlayView->setCurrentTime(seconds);
                window->m_captionOverlayView->update();
            });
    }
    return view;
}

void ReviewWindowController::replaceWithPreview(const PlayerItemPtr& base, PlayerItemPtr preview) {
    // Only onto the very item it was made for: a preview that finishes after a reload, another
    // preview or the window's close is dropped.
    if (!preview || !m_player || m_player->currentItem() != base) return;
    // The position is carried over, so playback goes on where the plain recording was. With both
    // previews requested for one base, the first to finish takes its place; the second then finds
    // another current item and is dropped by the test above.
    m_player->replaceCurrentItem(std::move(preview), m_player->currentTime());
}

// `base` is the identity that replaceWithPreview compares with the current item, so this must be
// given the same item that the player gets, not another one made from the same path.
void ReviewWindowController::attachFramePreviewIfNeeded(PlayerItemPtr item) {
    if (!hasEnabledFrameStyle(m_capture)) return;
    auto done = [window = QPointer<ReviewWindowController>(this), base = std::move(item)](PlayerItemPtr preview) {
        if (window) window->replaceWithPreview(base, std::move(preview));
    };
    if (m_services.framedPreview) {
        m_services.framedPreview(m_capture, this, std::move(done));
        return;
    }
    // Without a framed result `done` is not called and the plain recording stays in the player.
    resolveFramedCompositionAsync(m_capture, this, [done = std::move(done)](std::optional<FramedComposition> framed) {
        if (framed) done(PlayerItem::forComposition(std::move(framed->composition), std::move(framed->videoComposition)));
    });
}

bool ReviewWindowController::zoomIsActive() const {
    return m_services.zoomIsActive ? m_services.zoomIsActive(m_capture) : PresentationComposer::zoomIsActive(m_capture);
}

bool ReviewWindowController::zoomEligible() const { return PresentationComposer::zoomEligible(m_capture); }

void ReviewWindowController::attachZoomPreviewIfNeeded(PlayerItemPtr item) {
    if (!zoomIsActive()) return;
    const std::string cursor = m_capture.cursorDataPath.value_or("");
    // A cursor file that is gone, a folder, a FIFO or a link: no zoom.
    if (cursor.empty() || !isRegularFile(cursor)) return;
    // As with the frame preview, the result is tied to the item it was requested for.
    auto done = [window = QPointer<ReviewWindowController>(this), base = std::move(item)](PlayerItemPtr preview) {
        if (window) window->replaceWithPreview(base, std::move(preview));
    };
    if (m_services.zoomPreview) {
        m_services.zoomPreview(m_capture.path, cursor, this, std::move(done));
        return;
    }
    // The zoomed composition reads the movie and the cursor file: made on a worker.
    WorkerPool::shared().runThen(
        this, [path = m_capture.path, cursor] { return ZoomComposition::make(path, cursor); },
        [done = std::move(done)](Outcome<std::optional<ZoomComposition>> outcome) {
            // A failed job and one that finished without a composition end alike: the plain
            // recording keeps playing.
            if (outcome.succeeded() && outcome.get())
                done(PlayerItem::forComposition(std::move(outcome.get()->composition),
                                                std::move(outcome.get()->videoComposition)));
        });
}

// Goes back to the plain recording first, then asks for the zoom again. That covers both
// directions of the toggle: with zoom off the request returns at once and the plain item stays.
// Previews still being made for the previous item no longer match the current one and are dropped.
void ReviewWindowController::reloadZoomPreview() {
    if (!m_player) return;
    // Position and play state are read before the item is replaced, since afterwards they would
    // describe the new item. Toggled at 12.5 s while playing, the plain recording resumes at 12.5
    // s and the zoomed one later takes over from wherever playback has got to.
    const double time = m_player->currentTime();
    const bool playing = m_player->isPlaying();
    PlayerItemPtr item = PlayerItem::forFile(m_capture.path);
    m_player->replaceCurrentItem(item, time);
    attachZoomPreviewIfNeeded(item);
    m_player->seek(time);
    if (playing) m_player->play();
}

QWidget* ReviewWindowController::makeZoomToggleRow() {
    auto* row = new QWidget;
    row->setObjectName("autoZoomRow");
    row->setAttribute(Qt::WA_StyledBackground);
    // The selector names the row, so fill and rounded corners do not spread to the labels and the
    // toggle inside it. HexArgb keeps the alpha of the fill, which the default colour name would
    // leave out.
    row->setStyleSheet(QStringLiteral("#autoZoomRow { background: %1; border-radius: 12px; }")
                           .arg(ReviewTheme::fieldFill().name(QColor::HexArgb)));
    row->setMinimumHeight(54);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(14, 0, 14, 0);
    line->setSpacing(0);
    auto* icon = new QLabel;
    icon->setPixmap(symbolPixmap("plus.magnifyingglass", QSize(20, 20), ReviewTheme::accent(), 2.0));
    icon->setFixedSize(20, 20);
    icon->setAccessibleDescription("Auto-zoom");
    line->addWidget(icon, 0, Qt::AlignVCenter);
    line->addSpacing(12);
    auto* labels = new QVBoxLayout;
    labels->setSpacing(1);
    labels->addWidget(reviewLabel("Auto-zoom", controlFont(13, QFont::Medium), Qt::white));
    labels->addWidget(reviewLabel("Zoom in on clicks · applied on share", controlFont(11, QFont::Normal), whiteAlpha(0.55)));
    line->addLayout(labels, 1);
    line->addSpacing(10);
    auto* toggle = new BrimlarkToggle;
    // Set before the handler is installed, so showing the initial state cannot save a choice or
    // reload the player.
    toggle->setOn(zoomIsActive());
    toggle->setOnToggle([window = QPointer<ReviewWindowController>(this)](Qt::CheckState state) {
        if (!window) return;
        const std::string& path = window->m_capture.path;
        // The whole spec is read, one field changed and all of it saved, which keeps the other
        // presentation settings of this recording. The path is taken at the moment of the toggle,
        // not when the row was built.
        PresentationSpec spec = PresentationStore::shared().spec(path);
        spec.zoom.enabled = state == Qt::Checked;
        try {
            PresentationStore::shared().save(spec, path);
        } catch (const std::exception& e) {
            // The preview is reloaded from whatever the store answers now.
            qWarning().noquote() << "The auto-zoom choice was not saved:" << e.what();
        }
        window->reloadZoomPreview();
    });
    line->addWidget(toggle, 0, Qt::AlignVCenter);
    return row;
}

void ReviewWindowController::reloadVideo(const std::string& path) {
    // A new item even when the path is unchanged, so that a preview still being made for the old
    // content fails the identity test in replaceWithPreview.
    PlayerItemPtr item = PlayerItem::forFile(path);
    // Starts at 0 because a position on the old timeline need not exist in the cut: 50 s means
    // nothing in a recording trimmed to 20 s.
    if (m_player) m_player->replaceCurrentItem(item, 0);
    attachFramePreviewIfNeeded(item);
    // Posted whether or not a player exists. Unlike the optional makers above, `notifications` is
    // used without a test and has to be set.
    m_services.notifications->post("BrimlarkCaptureManagerDidUpdate");
}

} // namespace brimlark
