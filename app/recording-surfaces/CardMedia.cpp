#include "CardMedia.h"

#include "app/composition/CompositionPlayer.h"
#include "platform/desktop/NamedFile.h"
#include "platform/media/MovieProbe.h"
#include "platform/media/MovieReader.h"

#include <QFile>
#include <QImageReader>


namespace brimlark {

PlayerFactory defaultPlayerFactory() {
    return [] { return std::make_unique<CompositionPlayer>(); };
}

QImage recordingPoster(const std::filesystem::path& movie) {
    // The exact picture at 1.0 s: a nearby key frame could be a different scene.
    const platform::StillPicture still =
        platform::frameAt(movie, kPosterSeconds, 0, {kPosterMaxSide, kPosterMaxSide});
    const QImage view(still.bgra.data(), still.width, still.height, still.width * 4, QImage::Format_RGB32);
    return view.copy();
}

std::optional<double> recordingDuration(const std::filesystem::path& movie) {
    try {
        return platform::probeMovie(movie).durationSeconds;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QImage screenshotPicture(const std::filesystem::path& file, QSize box) {
    QFile named;
    if (!platform::openNamedFile(named, file)) return {};
    QImageReader reader(&named);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && !box.isEmpty() && (size.width() > box.width() || size.height() > box.height()))
        // Decoders that can scale while decoding (JPEG) never hold the whole picture; the others are
        // bounded by the reader's allocation limit, which refuses a picture too large to hold.
        reader.setScaledSize(size.scaled(box, Qt::KeepAspectRatioByExpanding));
    return reader.read();
}

QRectF aspectFillRect(QSizeF picture, QRectF box) {
    if (picture.isEmpty() || box.isEmpty()) return box;
    const QSizeF covering = picture.scaled(box.size(), Qt::KeepAspectRatioByExpanding);
    return {box.center().x() - covering.width() / 2, box.center().y() - covering.height() / 2, covering.width(),
            covering.height()};
}

} // namespace brimlark
