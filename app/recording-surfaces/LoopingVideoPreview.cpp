/*
 * Plays a movie muted and in a loop, repainting with the player's current frame when the player
 * reports a change. The constructor starts the plain movie at once; given a capture, it also asks
 * for a framed composition, and the callback swaps that in later. With no player the view just
 * paints black.
 */
#include "LoopingVideoPreview.h"

#include "app/composition/CompositionPlayer.h"
#include "app/composition/FramedComposition.h"

#include <QMouseEvent>
#include <QPainter>

namespace brimlark {

LoopingVideoPreview::LoopingVideoPreview(std::filesystem::path movie, std::optional<Capture> capture,
                                         PlayerFactory makePlayer, QWidget* parent)
    : QWidget(parent), m_player(makePlayer ? makePlayer() : nullptr) {
    // Qt then skips erasing the background, so paintEvent() must cover every pixel itself; its
    // black fill does so even when there is no frame.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::PointingHandCursor);
    if (!m_player) return;
    connect(m_player.get(), &PlayerBackend::frameChanged, this, qOverload<>(&QWidget::update));
    m_player->setMuted(true);
    m_player->setLooping(true);
    m_player->replaceCurrentItem(PlayerItem::forFile(std::move(movie)));
    m_player->play();
    if (!capture) return;
    resolveFramedCompositionAsync(*capture, this, [this](std::optional<FramedComposition> framed) {
        if (framed) {
            m_player->replaceCurrentItem(
                PlayerItem::forComposition(std::move(framed->composition), std::move(framed->videoComposition)));
            m_player->play();
            m_framed = true;
        }
        // Emitted on failure too, but not when there is no player or no capture, since the
        // constructor returns before asking.
        emit framingSettled();
    });
}

LoopingVideoPreview::~LoopingVideoPreview() = default;

void LoopingVideoPreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const QImage frame = m_player ? m_player->currentFrame() : QImage();
    if (frame.isNull()) return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setClipRect(rect());
    painter.drawImage(aspectFillRect(frame.size(), QRectF(rect())), frame);
}

void LoopingVideoPreview::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() == Qt::LeftButton && onClick) onClick();
}

void LoopingVideoPreview::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Pictures are drawn near the size shown; twice the box leaves room for the crop of a movie
    // shaped otherwise than the view.
    if (auto* player = qobject_cast<CompositionPlayer*>(m_player.get())) {
        // In device pixels: a 200 by 100 view at ratio 2 gives a box of 400 by 200 and an output
        // size of 800 by 400.
        const QSize box = size() * devicePixelRatioF();
        player->setOutputSize(QSize(box.width(), box.height()) * 2);
    }
}

} // namespace brimlark
