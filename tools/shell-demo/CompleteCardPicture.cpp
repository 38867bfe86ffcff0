/*
 * Turns the event loop until the shared complete card is visible, filled in and done animating,
 * then saves its patch of the primary screen as a PNG. A time limit ends the wait, and the
 * returned text tells a missing card from an unfinished one.
 */
#include "CompleteCardPicture.h"

#include "app/core/WorkerPool.h"
#include "app/recording-surfaces/FloatingSurface.h"
#include "app/recording-surfaces/NamedAnimations.h"
#include "app/recording-surfaces/RecordingCompleteCard.h"
#include "app/recording-surfaces/RecordingPreviewTile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>

namespace brimlark {

std::string saveCompleteCardPicture(const QString& path, int timeLimitSeconds) {
    const auto ready = [] {
        const RecordingCompleteCard* card = RecordingCompleteCard::shared();
        return card && card->window()->isVisible() && !card->tile()->poster().isNull() &&
               card->tile()->durationText() != QStringLiteral("—") && card->animations().runningNames().isEmpty();
    };
    QElapsedTimer waited;
    waited.start();
    // The LL makes the product 64-bit, so a large limit in seconds does not overflow int.
    while (!ready() && waited.elapsed() < timeLimitSeconds * 1000LL)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Looked up again, because the card can come or go while events are handled.
    const RecordingCompleteCard* card = RecordingCompleteCard::shared();
    if (!card) return "no recording-complete card is on screen";
    if (!ready()) return "the card's poster or duration did not arrive";
    // Let the window system draw the last frame of the fade before the screen is read.
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QScreen* screen = QGuiApplication::primaryScreen();
    // 24 pixels more on each side: a 300 by 200 frame is pictured as 348 by 248.
    const QRect area = card->window()->frameGeometry().adjusted(-24, -24, 24, 24);
    if (!screen || !screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).save(path, "PNG"))
        return "could not picture the screen into " + path.toStdString();
    return {};
}

} // namespace brimlark
