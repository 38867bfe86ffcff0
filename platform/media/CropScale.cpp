#include "CropScale.h"

// The row loops are written so the compiler can vectorise them; this is the
// auto zoom's per-frame cost.
#pragma GCC optimize("O3")

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

namespace brimlark::platform {

namespace {

constexpr int kFractionBits = 8;
constexpr int kOne = 1 << kFractionBits;

// Where each output sample of one axis reads: two neighbouring source samples
// and the weight of the second, 0…256.
struct AxisMap {
    std::vector<std::int32_t> first, second;
    std::vector<std::uint16_t> weight;
};

// Output sample j reads source position origin + j · step (in source samples);
// positions outside the source take its edge sample.
void mapAxis(AxisMap& map, int outputCount, int sourceCount, double origin, double step) {
    map.first.resize(static_cast<size_t>(outputCount));
    map.second.resize(static_cast<size_t>(outputCount));
    map.weight.resize(static_cast<size_t>(outputCount));
    const int last = sourceCount - 1;
    for (int j = 0; j < outputCount; ++j) {
        const double at = origin + double(j) * step;
        int i = 0, w = 0;
        if (at >= double(last)) {
            i = last;
        } else if (at > 0) {
            const double whole = std::floor(at);
            i = static_cast<int>(whole);
            w = static_cast<int>(std::lround((at - whole) * kOne));
            if (w == kOne) ++i, w = 0;
        }
        map.first[size_t(j)] = i;
        map.second[size_t(j)] = std::min(i + 1, last);
        map.weight[size_t(j)] = static_cast<std::uint16_t>(w);
    }
}

// One source row scaled across: samples × 256.
void scaleRow(const std::uint8_t* row, const AxisMap& x, std::uint16_t* out, int count) {
    const std::int32_t* first = x.first.data();
    const std::int32_t* second = x.second.data();
    const std::uint16_t* weight = x.weight.data();
    for (int j = 0; j < count; ++j) {
        const unsigned w = weight[j];
        out[j] = static_cast<std::uint16_t>(row[first[j]] * (kOne - w) + row[second[j]] * w);
    }
}

// Two scaled rows blended down to 8-bit samples; vectorised by the compiler.
void blendRows(const std::uint16_t* a, const std::uint16_t* b, unsigned weight, std::uint8_t* out, int count) {
    const unsigned keep = kOne - weight;
    for (int j = 0; j < count; ++j)
        out[j] = static_cast<std::uint8_t>((a[j] * keep + b[j] * weight + (1u << (2 * kFractionBits - 1))) >>
                                           (2 * kFractionBits));
}

struct Plane {
    const std::uint8_t* pixels;
    int stride, width, height;
};

struct Target {
    std::uint8_t* pixels;
    int stride, width, height;
};

// Fills `target` from the source plane, output (j, r) reading source position
// (originX + j · stepX, originY + r · stepY).
void scalePlane(const Plane& source, const Target& target, double originX, double originY, double stepX,
                double stepY) {
    AxisMap x, y;
    mapAxis(x, target.width, source.width, originX, stepX);
    mapAxis(y, target.height, source.height, originY, stepY);
    // The two most recent source rows scaled across, and which rows they are.
    std::vector<std::uint16_t> buffers(size_t(target.width) * 2);
    std::uint16_t* rows[2] = {buffers.data(), buffers.data() + target.width};
    int held[2] = {-1, -1};
    const auto scaled = [&](int row, int keep) -> const std::uint16_t* {
        for (int k = 0; k < 2; ++k)
            if (held[k] == row) return rows[k];
        const int slot = held[0] == keep ? 1 : 0;
        scaleRow(source.pixels + std::ptrdiff_t(row) * source.stride, x, rows[slot], target.width);
        held[slot] = row;
        return rows[slot];
    };
    for (int r = 0; r < target.height; ++r) {
        const int top = y.first[size_t(r)], bottom = y.second[size_t(r)];
        const std::uint16_t* a = scaled(top, bottom);
        const std::uint16_t* b = scaled(bottom, top);
        blendRows(a, b, y.weight[size_t(r)], target.pixels + std::ptrdiff_t(r) * target.stride, target.width);
    }
}

bool usable(const CropWindow& w) {
    return std::isfinite(w.left) && std::isfinite(w.top) && std::isfinite(w.width) && std::isfinite(w.height) &&
           w.width > 0 && w.height > 0;
}

int chromaSide(int side) { return (side + 1) / 2; }

} // namespace

bool cropScaleI420(const VideoFrame& source, const CropWindow& window, const I420Planes& target) {
    if (source.format != PixelFormat::i420 || !source.pixels || !source.chroma[0] || !source.chroma[1] ||
        source.width < 1 || source.height < 1 || target.width < 1 || target.height < 1 || !target.y || !target.u ||
        !target.v || !usable(window))
        return false;
    const double stepX = window.width / target.width, stepY = window.height / target.height;
    // Luma: sample centres at +0.5 on both sides.
    scalePlane({source.pixels, source.stride, source.width, source.height},
               {target.y, target.yStride, target.width, target.height}, window.left + 0.5 * stepX - 0.5,
               window.top + 0.5 * stepY - 0.5, stepX, stepY);
    // Chroma sample j sits on luma column 2j (centre 2j + 0.5) and between luma
    // rows 2r and 2r + 1 (centre 2r + 1).
    const double originX = (window.left + 0.5 * stepX - 0.5) / 2;
    const double originY = (window.top + stepY - 1) / 2;
    const int sourceChromaWidth = chromaSide(source.width), sourceChromaHeight = chromaSide(source.height);
    const int chromaWidth = chromaSide(target.width), chromaHeight = chromaSide(target.height);
    std::uint8_t* targets[2] = {target.u, target.v};
    for (int k = 0; k < 2; ++k)
        scalePlane({source.chroma[k], source.chromaStride, sourceChromaWidth, sourceChromaHeight},
                   {targets[k], target.chromaStride, chromaWidth, chromaHeight}, originX, originY, stepX, stepY);
    return true;
}

VideoFrame pictureOf(const I420Planes& planes) {
    VideoFrame frame;
    frame.format = PixelFormat::i420;
    frame.width = planes.width;
    frame.height = planes.height;
    frame.pixels = planes.y;
    frame.stride = planes.yStride;
    frame.chroma[0] = planes.u;
    frame.chroma[1] = planes.v;
    frame.chromaStride = planes.chromaStride;
    return frame;
}

NewI420Picture newI420Picture(int width, int height) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    // Rows start on 32-byte boundaries, as the decoder's own do.
    const auto aligned = [](int bytes) { return (bytes + 31) & ~31; };
    const int yStride = aligned(width), chromaStride = aligned(chromaSide(width));
    const size_t ySize = size_t(yStride) * size_t(height);
    const size_t chromaSize = size_t(chromaStride) * size_t(chromaSide(height));
    std::shared_ptr<std::uint8_t[]> bytes(new std::uint8_t[ySize + 2 * chromaSize]);
    NewI420Picture picture;
    picture.planes = {width, height, bytes.get(), yStride, bytes.get() + ySize, bytes.get() + ySize + chromaSize,
                      chromaStride};
    picture.frame = pictureOf(picture.planes);
    picture.frame.owner = std::move(bytes);
    return picture;
}

VideoFrame cropScaleI420(const VideoFrame& source, const CropWindow& window, int width, int height) {
    if (width < 1 || height < 1) throw std::invalid_argument("A picture cannot be scaled to nothing.");
    NewI420Picture picture = newI420Picture(width, height);
    picture.frame.ptsNanoseconds = source.ptsNanoseconds;
    if (!cropScaleI420(source, window, picture.planes))
        throw std::invalid_argument("A picture cannot be cropped and scaled with these sizes.");
    return picture.frame;
}

} // namespace brimlark::platform
