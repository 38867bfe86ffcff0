/*
 * Draws a finished recording as a rounded tile that plays in place when clicked. Two background
 * jobs fetch the poster and the duration, and each repaints the tile when it reports back. The
 * player is made on the first click; from then on its frames trigger the repaints and its picture
 * takes the poster's place. Clicks change the player and two display flags, and painting reads
 * those flags to choose the layers.
 */
#include "RecordingPreviewTile.h"

#include "CaptureCardRules.h"

#include "app/composition/CompositionPlayer.h"
#include "app/composition/PlayerView.h"
#include "app/controls/SymbolIcons.h"
#include "app/controls/Theme.h"
#include "app/core/WorkerPool.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace brimlark {

namespace {
constexpr double kPreviewTileCornerRadius = 14;
constexpr int kPlaceholderSide = 38, kPlaySymbolSide = 42;
constexpr int kPillInset = 8, kPillHeight = 18, kPillPadding = 8;
constexpr double kPillRadius = 8;
// Within this of the end, a stopped player has played to the end.
constexpr double kEndTolerance = 0.05;
} // namespace

// An empty factory is allowed: the tile then shows its poster and duration, and clicks do nothing.
// The dash stands in for the duration until a usable one arrives.
RecordingPreviewTile::RecordingPreviewTile(Capture capture, PlayerFactory makePlayer, QWidget* parent)
    : AccessibleActionControl(parent),
      m_capture(std::move(capture)),
      m_makePlayer(std::move(makePlayer)),
      m_durationText(QStringLiteral("—")) {
    setAccessibleName(QStringLiteral("Play recording"));
    setCursor(Qt::PointingHandCursor);
    loadMedia();
}

RecordingPreviewTile::~RecordingPreviewTile() = default;

// The work functions capture a copy of the path and do not touch the tile's members. The two jobs
// may finish in either order, and each emits mediaLoaded even when it found nothing, so a listener
// must expect the signal more than once.
void RecordingPreviewTile::loadMedia() {
    const std::filesystem::path path = m_capture.path;
    WorkerPool::shared().runThen(
        this, [path] { return recordingPoster(path); },
        [this](Outcome<QImage> poster) {
            try {
                m_poster = poster.get();
            } catch (const std::exception&) {
                // No picture to show: the placeholder stays.
            }
            update();
            emit mediaLoaded();
        });
    WorkerPool::shared().runThen(
        this, [path] { return recordingDuration(path); },
        [this](Outcome<std::optional<double>> duration) {
            // Three things can be missing: the job may have failed, the file may have no duration,
            // or the value may not be formattable. In each case the dash stays. Success is tested
            // first because get() on a failed outcome throws.
            if (duration.succeeded() && duration.get())
                if (const auto text = formatDuration(*duration.get())) m_durationText = *text;
            update();
            emit mediaLoaded();
        });
}

void RecordingPreviewTile::togglePlayback() {
    if (!m_player) {
        if (!m_makePlayer) return;
        m_player = m_makePlayer();
        // The repaint connection and the output size are set up before the file is loaded, so the
        // first picture already arrives at the right size and gets painted.
        connect(m_player.get(), &PlayerBackend::frameChanged, this, qOverload<>(&QWidget::update));
        fitPlayerOutput();
        m_player->replaceCurrentItem(PlayerItem::forFile(m_capture.path));
    }
    if (!m_player->isPlaying()) {
        const double duration = m_player->duration();
        // Playing again after the end starts over: with a duration of 12 s, a position of 11.96 is
        // past 11.95 and rewinds, while 11.90 resumes. Without the test for a positive duration,
        // an unknown length of 0 would count as the end.
        if (duration > 0 && m_player->currentTime() >= duration - kEndTolerance) m_player->seek(0);
        // Pausing does not clear this flag, so the paused frame stays visible instead of the
        // poster.
        m_playerShown = true;
        m_playSymbolShown = false;
        m_player->play();
    } else {
        m_player->pause();
        m_playSymbolShown = true;
    }
    update();
}

// The size is in device pixels: a 320 by 180 tile at a ratio of 2 asks for 640 by 360. The cast
// gives null for other backends and before the first play, so resizing is harmless then.
void RecordingPreviewTile::fitPlayerOutput() {
    if (auto* player = qobject_cast<CompositionPlayer*>(m_player.get()))
        player->setOutputSize(size() * devicePixelRatioF());
}

void RecordingPreviewTile::resizeEvent(QResizeEvent* event) {
    AccessibleActionControl::resizeEvent(event);
    fitPlayerOutput();
}

void RecordingPreviewTile::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return AccessibleActionControl::mousePressEvent(event);
    // Accepting the press keeps it from also reaching the parent widget.
    event->accept();
    togglePlayback();
}

// Paints from back to front: background, picture or placeholder, play symbol, duration pill. The
// rounded clip applies to these layers and is lifted before the border is drawn.
void RecordingPreviewTile::paintControl(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds = QRectF(rect());
    QPainterPath outline;
    outline.addRoundedRect(bounds, kPreviewTileCornerRadius, kPreviewTileCornerRadius);
    painter.save();
    painter.setClipPath(outline);
    painter.fillRect(bounds, QColor::fromRgbF(0.08f, 0.08f, 0.08f));

    const QImage frame = m_playerShown && m_player ? m_player->currentFrame() : QImage();
    if (m_playerShown) {
        // The player stands in front of the poster from the first play on, black until its first picture.
        painter.fillRect(bounds, Qt::black);
        if (!frame.isNull()) painter.drawImage(QRectF(aspectFitRect(frame.size(), rect())), frame);
    } else if (!m_poster.isNull()) {
        painter.drawImage(QRectF(aspectFitRect(m_poster.size(), rect())), m_poster);
    } else {
        const QRect symbol(QPoint(), QSize(kPlaceholderSide, kPlaceholderSide));
        // Moves the square so that the two centres meet: in a 320 by 180 tile they are (159, 89)
        // and (18, 18), which puts the symbol at (141, 71).
        painter.drawPixmap(symbol.translated(rect().center() - symbol.center()),
                           symbolPixmap(QStringLiteral("play.rectangle.fill"), symbol.size(), whiteAlpha(0.35),
                                        devicePixelRatioF()));
    }
    if (m_playSymbolShown) {
        const QRect symbol(QPoint(), QSize(kPlaySymbolSide, kPlaySymbolSide));
        painter.drawPixmap(symbol.translated(rect().center() - symbol.center()),
                           symbolPixmap(QStringLiteral("play.circle.fill"), symbol.size(), whiteAlpha(0.78),
                                        devicePixelRatioF()));
    }

    // The duration pill in the bottom-right corner.
    const QFont font = controlFont(11, QFont::DemiBold, true);
    const int textWidth = QFontMetrics(font).horizontalAdvance(m_durationText);
    // The right edge is fixed and the pill grows to the left with its text. In a 320 by 180 tile,
    // text 30 wide gives x = 320 - 8 - 30 - 16 = 266 and a width of 46, ending 8 short of the
    // edge.
    const QRectF pill(width() - kPillInset - textWidth - 2 * kPillPadding, height() - kPillInset - kPillHeight,
                      textWidth + 2 * kPillPadding, kPillHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.55f));
    painter.drawRoundedRect(pill, kPillRadius, kPillRadius);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(pill, Qt::AlignCenter, m_durationText);
    painter.restore();

    // A stroke is centred on its path, so insetting by half the pen's 0.5 keeps the whole line
    // inside the tile. Drawn under the clip, its outer edge would be trimmed at the corners.
    painter.setPen(QPen(whiteAlpha(0.08), 0.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(bounds.adjusted(0.25, 0.25, -0.25, -0.25), kPreviewTileCornerRadius, kPreviewTileCornerRadius);
}

} // namespace brimlark
