/*
 * Turns an image's alpha into a soft coloured shape, such as a shadow. Coverage is read into a
 * plane of floats, blurred there, and turned back into premultiplied pixels by the tinting. The
 * blur runs its passes along the rows, then down the columns, swapping two padded planes after
 * each, so the newest result is in the same variable whichever passes ran. Values stay unclamped
 * floats until the tinting.
 */
#include "GaussianBlur.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace brimlark {

namespace {

// Widths of three boxes whose convolution has the variance of a Gaussian of
// sigma: n boxes of width wl or wl + 2 (both odd), the count of each chosen
// to hit 12·sigma² = Σ(width² − 1).
std::array<int, 3> boxRadii(double sigma) {
    constexpr int n = 3;
    const double ideal = std::sqrt(12.0 * sigma * sigma / n + 1.0);
    int lower = static_cast<int>(std::floor(ideal));
    // An odd width has a centre pixel, so the box does not shift the picture.
    if (lower % 2 == 0) --lower;
    // Solves the variance equation for the number of narrower boxes. Sigma 2 gives ideal ≈ 4.12
    // and lower 3, then -24 / -16 = 1.5, rounded to 2: widths 3, 3, 5 and radii 1, 1, 2.
    const double mIdeal = (12.0 * sigma * sigma - n * lower * lower - 4.0 * n * lower - 3.0 * n) / (-4.0 * lower - 4.0);
    const int m = static_cast<int>(std::lround(mIdeal));
    std::array<int, 3> radii{};
    for (int i = 0; i < n; ++i) radii[i] = ((i < m ? lower : lower + 2) - 1) / 2;
    return radii;
}

// One box pass along a line of `count` values `stride` apart, edges clamped.
void boxLine(const float* in, float* out, int count, std::ptrdiff_t stride, int radius) {
    const float scale = 1.0f / static_cast<float>(2 * radius + 1);
    auto sample = [&](int i) { return in[std::clamp(i, 0, count - 1) * stride]; };
    float sum = 0;
    for (int i = -radius; i <= radius; ++i) sum += sample(i);
    // On entry to each step the sum covers i - radius to i + radius. The value dropped was passed
    // earlier, so `out` must not share memory with `in`.
    for (int i = 0; i < count; ++i) {
        out[i * stride] = sum * scale;
        sum += sample(i + radius + 1) - sample(i - radius);
    }
}

// Box passes down the columns, a whole row at a time (one running sum per
// column), so memory is read in order.
void boxColumns(const CoveragePlane& in, CoveragePlane& out, int radius) {
    const int w = in.width, h = in.height;
    const float scale = 1.0f / static_cast<float>(2 * radius + 1);
    std::vector<float> sum(static_cast<size_t>(w), 0.0f);
    auto row = [&](int y) { return &in.values[static_cast<size_t>(std::clamp(y, 0, h - 1)) * w]; };
    // Fills the window of row 0; rows above the top count as row 0 again.
    for (int y = -radius; y <= radius; ++y) {
        const float* r = row(y);
        for (int x = 0; x < w; ++x) sum[x] += r[x];
    }
    for (int y = 0; y < h; ++y) {
        float* o = &out.values[static_cast<size_t>(y) * w];
        const float* add = row(y + radius + 1);
        const float* drop = row(y - radius);
        for (int x = 0; x < w; ++x) {
            o[x] = sum[x] * scale;
            sum[x] += add[x] - drop[x];
        }
    }
}

} // namespace

CoveragePlane gaussianBlur(const CoveragePlane& input, double sigma, int margin) {
    margin = std::max(margin, 0);
    // Nothing to spread: the result is just the clear margins, and the passes below can rely on at
    // least one pixel.
    if (input.width <= 0 || input.height <= 0) return CoveragePlane(2 * margin, 2 * margin);
    const std::array<int, 3> radii = sigma > 0 ? boxRadii(sigma) : std::array<int, 3>{0, 0, 0};
    // Work on a plane with a clear border wide enough that the boxes only
    // ever see zeros past its edge.
    const int pad = margin + radii[0] + radii[1] + radii[2] + 1;
    CoveragePlane a(input.width + 2 * pad, input.height + 2 * pad);
    for (int y = 0; y < input.height; ++y)
        std::copy_n(&input.values[static_cast<size_t>(y) * input.width], input.width,
                    &a.values[static_cast<size_t>(y + pad) * a.width + pad]);
    CoveragePlane b(a.width, a.height);
    // Radius 0 would only copy, so it is skipped. A pass writes every value of `b`, so what the
    // swap leaves there does not matter.
    for (const int r : radii) {
        if (r == 0) continue;
        for (int y = 0; y < a.height; ++y)
            boxLine(&a.values[static_cast<size_t>(y) * a.width], &b.values[static_cast<size_t>(y) * a.width], a.width,
                    1, r);
        std::swap(a, b);
    }
    for (const int r : radii) {
        if (r == 0) continue;
        boxColumns(a, b, r);
        std::swap(a, b);
    }
    CoveragePlane result(input.width + 2 * margin, input.height + 2 * margin);
    // Cuts the padding back to the margin. With radii 1, 1, 2 and margin 6, pad is 11 and skip 5.
    const int skip = pad - margin;
    for (int y = 0; y < result.height; ++y)
        std::copy_n(&a.values[static_cast<size_t>(y + skip) * a.width + skip], result.width,
                    &result.values[static_cast<size_t>(y) * result.width]);
    return result;
}

CoveragePlane coverageOf(const QImage& image, float scale) {
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    CoveragePlane plane(argb.width(), argb.height());
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) plane.at(x, y) = static_cast<float>(qAlpha(line[x])) / 255.0f * scale;
    }
    return plane;
}

QImage tintedImage(const CoveragePlane& coverage, QColor color) {
    QImage image(coverage.width, coverage.height, QImage::Format_ARGB32_Premultiplied);
    const float r = static_cast<float>(color.redF()), g = static_cast<float>(color.greenF()),
                b = static_cast<float>(color.blueF()), a = static_cast<float>(color.alphaF());
    for (int y = 0; y < coverage.height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < coverage.width; ++x) {
            // Running sums can drift slightly outside 0…1 by rounding, and a negative byte would
            // wrap in qRgba.
            const float alpha = std::clamp(coverage.at(x, y), 0.0f, 1.0f) * a;
            auto byte = [](float v) { return static_cast<int>(std::lround(v * 255.0f)); };
            // Colour is multiplied by alpha as the format requires: opaque red at coverage 0.5
            // gives 128, 0, 0, 128.
            line[x] = qRgba(byte(r * alpha), byte(g * alpha), byte(b * alpha), byte(alpha));
        }
    }
    return image;
}

} // namespace brimlark
