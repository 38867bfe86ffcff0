#pragma once
// Our own blur for soft shadows: one channel of coverage (0…1), blurred by
// three box passes per axis whose widths are chosen so that together they
// match a Gaussian of the given sigma (within a few per cent of its peak);
// the cost is independent of sigma, which keeps a 60-pixel shadow cheap.

#include <QImage>

#include <vector>

namespace brimlark {

struct CoveragePlane {
    int width = 0;
    int height = 0;
    std::vector<float> values;  // row-major, width × height

    CoveragePlane() = default;
    CoveragePlane(int w, int h) : width(w), height(h), values(static_cast<size_t>(w) * h, 0.0f) {}
    float& at(int x, int y) { return values[static_cast<size_t>(y) * width + x]; }
    float at(int x, int y) const { return values[static_cast<size_t>(y) * width + x]; }
};

// The plane, on a clear surround, blurred with a Gaussian of `sigma`; the
// result is `margin` larger on every side, where the blur spreads past the
// plane's edges.
CoveragePlane gaussianBlur(const CoveragePlane& input, double sigma, int margin);

// The alpha channel of an ARGB32-premultiplied image as coverage, times `scale`.
CoveragePlane coverageOf(const QImage& image, float scale);

// A premultiplied image of `color` whose alpha is the coverage.
QImage tintedImage(const CoveragePlane& coverage, QColor color);

} // namespace brimlark
