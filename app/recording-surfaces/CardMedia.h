#pragma once
// The media the post-capture cards show: a recording's poster and duration (read on the worker
// pool by the one movie reader), a screenshot decoded at the card's size, and the player they play
// with (the one player; tests hand in a fake).

#include "app/composition/PlayerBackend.h"

#include <QImage>
#include <QRectF>
#include <QSize>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace brimlark {

using PlayerFactory = std::function<std::unique_ptr<PlayerBackend>()>;
// The application's player (CompositionPlayer).
PlayerFactory defaultPlayerFactory();

// Where the poster is taken, and the box it is fitted into.
inline constexpr double kPosterSeconds = 1.0;
inline constexpr int kPosterMaxSide = 800;

// The recording's picture at 1.0 s, upright, fitted into 800 × 800. Blocks: run it on a worker.
// Throws brimlark::Error when the file has no picture to show.
QImage recordingPoster(const std::filesystem::path& movie);
// The recording's duration in seconds; none when the file does not tell. Blocks: run it on a worker.
std::optional<double> recordingDuration(const std::filesystem::path& movie);

// A picture file decoded to cover `box` (device pixels) at most, under Qt's allocation limit, so a
// 40,000 × 40,000 PNG is read at the card's size instead of whole. A null image when the file is
// missing, not a regular file or no picture. Blocks: run it on a worker for large files.
QImage screenshotPicture(const std::filesystem::path& file, QSize box);

// The rectangle a picture of `picture` size covers when it fills `box` (cropped, centred).
QRectF aspectFillRect(QSizeF picture, QRectF box);

} // namespace brimlark
