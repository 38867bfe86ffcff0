#include "BlurStrokeRenderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace brimlark::BlurStrokeRenderer {
namespace {

// Three box blurs in a row approximate a Gaussian closely, at a cost independent of
// the radius (a direct 18-pixel kernel would be about 110 taps per pixel and pass).
constexpr int kBoxPasses = 3;

// Box widths whose three passes give the variance of a Gaussian with deviation `sigma`.
std::array<int, kBoxPasses> boxRadii(double sigma) {
    const double n = kBoxPasses;
    const double idealWidth = std::sqrt(12.0 * sigma * sigma / n + 1.0);
    int lower = static_cast<int>(std::floor(idealWidth));
    if (lower % 2 == 0) --lower;
    const int upper = lower + 2;
    const double idealCount =
        (12.0 * sigma * sigma - n * lower * lower - 4.0 * n * lower - 3.0 * n) / (-4.0 * lower - 4.0);
    const int count = static_cast<int>(std::lround(idealCount));
    std::array<int, kBoxPasses> radii{};
    for (int i = 0; i < kBoxPasses; ++i) radii[i] = ((i < count ? lower : upper) - 1) / 2;
    return radii;
}

// One box pass over `length` pixels spaced `stride` apart into the contiguous `target`,
// clamping reads at both ends.
void boxLine(const std::uint32_t* source, std::uint32_t* target, int length, std::ptrdiff_t stride, int radius) {
    const int window = 2 * radius + 1;
    const auto at = [&](int i) { return source[static_cast<std::ptrdiff_t>(std::clamp(i, 0, length - 1)) * stride]; };
    std::array<std::uint32_t, 4> sums{};
    const auto add = [&](std::uint32_t pixel, int sign) {
        for (int c = 0; c < 4; ++c)
            sums[c] = static_cast<std::uint32_t>(static_cast<std::int64_t>(sums[c]) + sign * ((pixel >> (8 * c)) & 0xff));
    };
    for (int i = -radius; i <= radius; ++i) add(at(i), 1);
    for (int i = 0; i < length; ++i) {
        std::uint32_t out = 0;
        for (int c = 0; c < 4; ++c) out |= ((sums[c] + window / 2) / window) << (8 * c);
        target[i] = out;
        add(at(i + radius + 1), 1);
        add(at(i - radius), -1);
    }
}

} // namespace

double blurRadius(double pixelWidth) { return std::max(2.0, 9.0 * pixelWidth / 1500.0); }

double brushRadius(double pixelWidth) { return 17.0 * std::max(1.0, pixelWidth / 1500.0); }

std::optional<QImage> makeBlurredSource(const QImage& image, QSize pixelSize) {
    if (image.isNull() || pixelSize.isEmpty()) return std::nullopt;
    // Premultiplied pixels average correctly across transparent and opaque areas.
    QImage pixels = image.size() == pixelSize
                        ? image.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                        : image.scaled(pixelSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                              .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (pixels.isNull()) return std::nullopt;
    pixels.setDevicePixelRatio(1);
    const int width = pixels.width();
    const int height = pixels.height();
    const std::ptrdiff_t rowStride = pixels.bytesPerLine() / 4;
    auto* data = reinterpret_cast<std::uint32_t*>(pixels.bits());
    std::vector<std::uint32_t> scratch(static_cast<std::size_t>(std::max(width, height)));

    for (int radius : boxRadii(blurRadius(width))) {
        for (int y = 0; y < height; ++y) {
            std::uint32_t* row = data + y * rowStride;
            boxLine(row, scratch.data(), width, 1, radius);
            std::copy_n(scratch.data(), width, row);
        }
        for (int x = 0; x < width; ++x) {
            boxLine(data + x, scratch.data(), height, rowStride, radius);
            for (int y = 0; y < height; ++y) data[y * rowStride + x] = scratch[static_cast<std::size_t>(y)];
        }
    }
    return pixels;
}

} // namespace brimlark::BlurStrokeRenderer
