#pragma once
// A recording's poster: one picture of the movie as a JPEG for the share page.

#include <QByteArray>
#include <QImage>

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>

namespace brimlark {

inline constexpr int kPosterLargestSide = 1280;
inline constexpr std::size_t kPosterByteBudget = 2'097'152;
// JPEG qualities tried in turn until one fits the budget.
inline constexpr std::array<double, 5> kPosterJPEGQualities = {0.8, 0.65, 0.5, 0.35, 0.2};

struct PosterJPEG {
    QByteArray bytes;
    int width = 0;
    int height = 0;
};

// The first JPEG of the quality ladder within `maxBytes`; when none fits, the last
// one made (quality 0.2), over budget. None when no JPEG could be made.
std::optional<QByteArray> encodeJPEG(const QImage& image, std::size_t maxBytes);

// The movie's picture at a tenth of its probed length (time zero when the length is
// unknown, or when no picture comes from that time), upright, fitted in 1280 x 1280,
// encoded within 2 MiB. None when no picture can be had. Blocking.
std::optional<PosterJPEG> makePosterJPEG(const std::filesystem::path& videoPath);

} // namespace brimlark
