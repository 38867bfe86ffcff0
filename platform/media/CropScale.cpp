#include "CropScale.h"

// The row loops are written so the compiler can vectorise them; this is the
// auto zoom's per-frame cost.
#pragma GCC optimize("O3")

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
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

// The horizontal map packed for the row loop: each output sample reads the
// pair of source samples starting at `index` with the second weighing
// `weight` (0…256), as index << 9 | weight; the last sample is read as the
// second of the pair before it. Needs a source at least 2 samples wide.
std::vector<std::uint32_t> packPairs(const AxisMap& map, int sourceCount) {
    std::vector<std::uint32_t> packed(map.first.size());
    for (size_t j = 0; j < packed.size(); ++j) {
        std::uint32_t index = std::uint32_t(map.first[j]), weight = map.weight[j];
        if (int(index) == sourceCount - 1) --index, weight = kOne;
        packed[j] = index << 9 | weight;
    }
    return packed;
}

// A row's pairs as groups of eight outputs that read within 16 bytes of the
// source from `base`: one unaligned load and two byte shuffles make the eight
// pairs (SSSE3). A group that reaches further, or past the row's end, is done
// sample by sample.
struct PairGroups {
    struct alignas(16) Group {
        std::uint8_t first[16], second[16];  // shuffles: byte k·2 the sample, k·2 + 1 zero
        std::uint16_t weight[8];
        std::int32_t base = -1;  // -1: sample by sample
    };
    std::vector<Group> groups;
};

#if defined(__x86_64__)
bool hasByteShuffles() {
    static const bool yes = __builtin_cpu_supports("ssse3");
    return yes;
}
#else
bool hasByteShuffles() { return false; }
#endif

PairGroups groupPairs(const std::vector<std::uint32_t>& pairs, int sourceCount) {
    PairGroups result;
    if (sourceCount < 16 || !hasByteShuffles()) return result;
    result.groups.resize(pairs.size() / 8);
    for (size_t g = 0; g < result.groups.size(); ++g) {
        auto& group = result.groups[g];
        const std::uint32_t base = pairs[8 * g] >> 9;
        bool fits = base + 16 <= std::uint32_t(sourceCount);
        for (int k = 0; k < 8 && fits; ++k) {
            const std::uint32_t offset = (pairs[8 * g + size_t(k)] >> 9) - base;
            fits = offset + 1 < 16;
            group.first[2 * k] = std::uint8_t(offset);
            group.second[2 * k] = std::uint8_t(offset + 1);
            group.first[2 * k + 1] = group.second[2 * k + 1] = 0x80;  // zero
            group.weight[k] = std::uint16_t(pairs[8 * g + size_t(k)] & 511u);
        }
        group.base = fits ? std::int32_t(base) : -1;
    }
    return result;
}

void scaleSamples(const std::uint8_t* row, const std::uint32_t* packed, std::uint16_t* out, int count) {
    for (int j = 0; j < count; ++j) {
        const std::uint32_t p = packed[j];
        const std::uint8_t* pair = row + (p >> 9);
        const unsigned w = p & 511u;
        out[j] = static_cast<std::uint16_t>(pair[0] * (kOne - w) + pair[1] * w);
    }
}

#if defined(__x86_64__)
__attribute__((target("ssse3"))) void scaleGroups(const std::uint8_t* row, const PairGroups& groups,
                                                  const std::uint32_t* packed, std::uint16_t* out) {
    const __m128i one = _mm_set1_epi16(kOne);
    for (size_t g = 0; g < groups.groups.size(); ++g) {
        const auto& group = groups.groups[g];
        std::uint16_t* to = out + 8 * g;
        if (group.base < 0) {
            scaleSamples(row, packed + 8 * g, to, 8);
            continue;
        }
        const __m128i source = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + group.base));
        const __m128i a = _mm_shuffle_epi8(source, _mm_load_si128(reinterpret_cast<const __m128i*>(group.first)));
        const __m128i b = _mm_shuffle_epi8(source, _mm_load_si128(reinterpret_cast<const __m128i*>(group.second)));
        const __m128i w = _mm_load_si128(reinterpret_cast<const __m128i*>(group.weight));
        const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(a, _mm_sub_epi16(one, w)), _mm_mullo_epi16(b, w));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), sum);
    }
}
#else
void scaleGroups(const std::uint8_t*, const PairGroups&, const std::uint32_t*, std::uint16_t*) {}
#endif

// One source row scaled across: samples × 256.
void scaleRow(const std::uint8_t* row, const std::vector<std::uint32_t>& pairs, const PairGroups& groups,
              int sourceCount, std::uint16_t* out, int count) {
    if (sourceCount < 2) {
        std::fill_n(out, count, static_cast<std::uint16_t>(row[0] * kOne));
        return;
    }
    const int grouped = int(groups.groups.size()) * 8;
    if (grouped > 0) scaleGroups(row, groups, pairs.data(), out);
    scaleSamples(row, pairs.data() + grouped, out + grouped, count - grouped);
}

// Two scaled rows blended down to 8-bit samples; vectorised by the compiler, twice as wide where
// the processor has AVX2.
#if defined(__x86_64__)
__attribute__((target_clones("avx2", "default")))
#endif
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
    const std::vector<std::uint32_t> pairs = packPairs(x, source.width);
    const PairGroups groups = groupPairs(pairs, source.width);
    // The two most recent source rows scaled across, and which rows they are.
    std::vector<std::uint16_t> buffers(size_t(target.width) * 2);
    std::uint16_t* rows[2] = {buffers.data(), buffers.data() + target.width};
    int held[2] = {-1, -1};
    const auto scaled = [&](int row, int keep) -> const std::uint16_t* {
        for (int k = 0; k < 2; ++k)
            if (held[k] == row) return rows[k];
        const int slot = held[0] == keep ? 1 : 0;
        scaleRow(source.pixels + std::ptrdiff_t(row) * source.stride, pairs, groups, source.width, rows[slot],
                 target.width);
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

namespace {

struct PictureLayout {
    int width, height, yStride, chromaStride;
    size_t ySize, chromaSize;
    size_t bytes() const { return ySize + 2 * chromaSize; }
    bool operator==(const PictureLayout&) const = default;
};

PictureLayout layoutOf(int width, int height) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    // Rows start on 32-byte boundaries, as the decoder's own do.
    const auto aligned = [](int bytes) { return (bytes + 31) & ~31; };
    PictureLayout layout{width, height, aligned(width), aligned(chromaSide(width)), 0, 0};
    layout.ySize = size_t(layout.yStride) * size_t(height);
    layout.chromaSize = size_t(layout.chromaStride) * size_t(chromaSide(height));
    return layout;
}

NewI420Picture pictureIn(std::shared_ptr<std::uint8_t[]> bytes, const PictureLayout& l) {
    NewI420Picture picture;
    std::uint8_t* base = bytes.get();
    picture.planes = {l.width, l.height, base, l.yStride, base + l.ySize, base + l.ySize + l.chromaSize, l.chromaStride};
    picture.frame = pictureOf(picture.planes);
    picture.frame.owner = std::move(bytes);
    return picture;
}

} // namespace

NewI420Picture newI420Picture(int width, int height) {
    const PictureLayout layout = layoutOf(width, height);
    return pictureIn(std::shared_ptr<std::uint8_t[]>(new std::uint8_t[layout.bytes()]), layout);
}

struct I420PicturePool::Shelf {
    // Enough for every queue a picture passes through on its way to the encoder.
    static constexpr size_t kKept = 32;
    std::mutex mutex;
    std::optional<PictureLayout> layout;
    std::vector<std::unique_ptr<std::uint8_t[]>> free;
};

I420PicturePool::I420PicturePool() : shelf_(std::make_shared<Shelf>()) {
    // Handing a picture back never allocates.
    shelf_->free.reserve(Shelf::kKept);
}
I420PicturePool::~I420PicturePool() = default;

NewI420Picture I420PicturePool::take(int width, int height) {
    const PictureLayout layout = layoutOf(width, height);
    std::unique_ptr<std::uint8_t[]> bytes;
    {
        std::lock_guard g(shelf_->mutex);
        if (shelf_->layout != layout) {
            shelf_->free.clear();
            shelf_->layout = layout;
        } else if (!shelf_->free.empty()) {
            bytes = std::move(shelf_->free.back());
            shelf_->free.pop_back();
        }
    }
    if (!bytes) bytes.reset(new std::uint8_t[layout.bytes()]);
    // Back on the shelf when the last user lets go, unless the size has changed.
    std::shared_ptr<std::uint8_t[]> owned(bytes.release(), [shelf = shelf_, layout](std::uint8_t* released) {
        std::unique_ptr<std::uint8_t[]> keep(released);
        std::lock_guard g(shelf->mutex);
        if (shelf->layout == layout && shelf->free.size() < Shelf::kKept) shelf->free.push_back(std::move(keep));
    });
    return pictureIn(std::move(owned), layout);
}

VideoFrame cropScaleI420(const VideoFrame& source, const CropWindow& window, int width, int height,
                         I420PicturePool* pool) {
    if (width < 1 || height < 1) throw std::invalid_argument("A picture cannot be scaled to nothing.");
    NewI420Picture picture = pool ? pool->take(width, height) : newI420Picture(width, height);
    picture.frame.ptsNanoseconds = source.ptsNanoseconds;
    if (!cropScaleI420(source, window, picture.planes))
        throw std::invalid_argument("A picture cannot be cropped and scaled with these sizes.");
    return picture.frame;
}

} // namespace brimlark::platform
