// A window of a 4:2:0 picture scaled to fill another, against bilinear
// sampling written out sample by sample.
#include "platform/media/CropScale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace brimlark;
using namespace brimlark::platform;

namespace {

// A 4:2:0 picture that owns its samples. The target and the frame made from it point into its
// vectors, so it must stay alive and unresized while they are in use.
struct Planes {
    int width = 0, height = 0;
    std::vector<std::uint8_t> y, u, v;

    Planes(int w, int h) : width(w), height(h) {
        y.resize(size_t(w) * size_t(h));
        u.resize(size_t(chromaWidth()) * size_t(chromaHeight()));
        v.resize(u.size());
    }
    // Rounded up, so an odd last column still has its chroma: a width of 5 gives 3.
    int chromaWidth() const { return (width + 1) / 2; }
    int chromaHeight() const { return (height + 1) / 2; }
    // Rows are packed without padding, so each stride equals its plane's width; the index
    // arithmetic in the checks relies on that.
    I420Planes target() { return {width, height, y.data(), width, u.data(), v.data(), chromaWidth()}; }
    VideoFrame frame() { return pictureOf(target()); }
};

// Neighbouring samples are unrelated, so reading from a slightly wrong position shows up as a
// large error. The same seed gives the same picture on every run.
Planes noise(int width, int height, unsigned seed) {
    Planes p(width, height);
    std::mt19937 random(seed);
    for (auto* plane : {&p.y, &p.u, &p.v})
        for (auto& sample : *plane) sample = static_cast<std::uint8_t>(random() & 0xff);
    return p;
}

// The value at a fractional position of a plane, its edge samples extended.
double sample(const std::vector<std::uint8_t>& plane, int width, int height, double x, double y) {
    // Clamps the indices as well, because the neighbour at c + 1 or r + 1 lies outside the plane
    // when the position is on its last column or row.
    const auto at = [&](int c, int r) {
        return double(plane[size_t(std::clamp(r, 0, height - 1)) * size_t(width) + size_t(std::clamp(c, 0, width - 1))]);
    };
    x = std::clamp(x, 0.0, double(width - 1));
    y = std::clamp(y, 0.0, double(height - 1));
    const int c = int(std::floor(x)), r = int(std::floor(y));
    // The fractions are the weights of the next column and row: at x = 2.25, column 2 counts for
    // 0.75 and column 3 for 0.25.
    const double fx = x - c, fy = y - r;
    return (at(c, r) * (1 - fx) + at(c + 1, r) * fx) * (1 - fy) + (at(c, r + 1) * (1 - fx) + at(c + 1, r + 1) * fx) * fy;
}

// The largest difference from sampling each output sample's centre in the
// window, luma sample centres at +0.5, chroma on the even luma column and
// between two luma rows.
int worstError(Planes& source, const CropWindow& window, Planes& out) {
    // Source pixels per output pixel: a window 47.41 wide shown 64 wide gives about 0.74.
    const double kx = window.width / out.width, ky = window.height / out.height;
    int worst = 0;
    for (int r = 0; r < out.height; ++r)
        for (int c = 0; c < out.width; ++c) {
            // Output centres are mapped into the window, then half a pixel is taken off to get
            // back to sample indices. At a scale of 1 with no offset, (c + 0.5) - 0.5 is c, so a
            // copy reads each sample itself.
            const double x = window.left + (c + 0.5) * kx - 0.5, y = window.top + (r + 0.5) * ky - 0.5;
            const double expected = sample(source.y, source.width, source.height, x, y);
            worst = std::max(worst, int(std::lround(std::fabs(expected - out.y[size_t(r) * size_t(out.width) + size_t(c)]))));
        }
    for (int r = 0; r < out.chromaHeight(); ++r)
        for (int c = 0; c < out.chromaWidth(); ++c) {
            // Chroma column c sits at the centre of luma column 2c, which is 2c + 0.5; chroma row
            // r sits on the border between luma rows 2r and 2r + 1, which is 2r + 1.
            const double lumaX = window.left + (2 * c + 0.5) * kx, lumaY = window.top + (2 * r + 1) * ky;
            // Undoes that placement on the source side: at a scale of 1 with no offset, x is (2c +
            // 0.5 - 0.5) / 2 = c and y is (2r + 1 - 1) / 2 = r.
            const double x = (lumaX - 0.5) / 2, y = (lumaY - 1) / 2;
            for (auto [in, got] : {std::pair{&source.u, &out.u}, std::pair{&source.v, &out.v}}) {
                const double expected = sample(*in, source.chromaWidth(), source.chromaHeight(), x, y);
                const int value = (*got)[size_t(r) * size_t(out.chromaWidth()) + size_t(c)];
                worst = std::max(worst, int(std::lround(std::fabs(expected - value))));
            }
        }
    return worst;
}

TEST(CropScaleTest, MatchesBilinearSamplingOfTheWindow) {
    struct Case {
        const char* what;
        int sourceWidth, sourceHeight;
        CropWindow window;
        int width, height;
    };
    const std::vector<Case> cases{
        {"the whole picture is a copy", 64, 36, {0, 0, 64, 36}, 64, 36},
        {"zoomed at 1.35 with fractions", 64, 36, {12.3, 7.7, 47.41, 26.67}, 64, 36},
        {"in the bottom-right corner", 96, 54, {24.89, 14, 71.11, 40}, 96, 54},
        {"odd sides", 5, 3, {0.4, 0.2, 3.7, 2.2}, 7, 5},
        {"one pixel", 1, 1, {0, 0, 1, 1}, 4, 2},
        {"reaching past the edges repeats them", 20, 10, {-3.5, -2.25, 27, 15}, 20, 10},
    };
    for (const Case& c : cases) {
        Planes source = noise(c.sourceWidth, c.sourceHeight, 11);
        Planes out(c.width, c.height);
        ASSERT_TRUE(cropScaleI420(source.frame(), c.window, out.target())) << c.what;
        // One level is allowed for rounding, since the reference is computed in floating point.
        EXPECT_LE(worstError(source, c.window, out), 1) << c.what;
        // Only the first case gets here: the whole picture at its own size must come back exactly,
        // without that allowance.
        if (c.window.left == 0 && c.window.width == c.sourceWidth && c.width == c.sourceWidth &&
            c.height == c.sourceHeight && c.window.height == c.sourceHeight) {
            EXPECT_EQ(out.y, source.y) << c.what;
            EXPECT_EQ(out.u, source.u) << c.what;
            EXPECT_EQ(out.v, source.v) << c.what;
        }
    }
}

TEST(CropScaleTest, AWindowMovedByAQuarterPixelMovesThePicture) {
    // A ramp rising 4 a pixel: a quarter-pixel pan shifts every inner sample by 1.
    Planes source(64, 8);
    // The ramp ends at 4 * 63 = 252, so it still fits a byte.
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 64; ++c) source.y[size_t(r) * 64 + size_t(c)] = static_cast<std::uint8_t>(4 * c);
    Planes a(64, 8), b(64, 8);
    ASSERT_TRUE(cropScaleI420(source.frame(), {10, 0, 40, 8}, a.target()));
    ASSERT_TRUE(cropScaleI420(source.frame(), {10.25, 0, 40, 8}, b.target()));
    // Both windows have the same scale, so each pair of positions differs by 0.25 pixel, which is
    // 0.25 * 4 = 1 level. Only the first row is compared, and the two columns at each side are
    // left out.
    for (int c = 2; c < 62; ++c) EXPECT_EQ(b.y[size_t(c)] - a.y[size_t(c)], 1) << c;
}

TEST(CropScaleTest, RefusesWhatCannotBeScaled) {
    Planes source = noise(16, 16, 3);
    Planes out(16, 16);
    // No width, a negative height, a position that is not a number, and an endless height.
    const std::vector<CropWindow> windows{{0, 0, 0, 16}, {0, 0, 16, -1}, {double(NAN), 0, 8, 8}, {0, 0, INFINITY, 8}};
    for (const CropWindow& w : windows) EXPECT_FALSE(cropScaleI420(source.frame(), w, out.target()));
    // Only the format is changed; the planes stay valid, so the refusal must come from the format
    // check.
    VideoFrame bgra = source.frame();
    bgra.format = PixelFormat::bgra;
    EXPECT_FALSE(cropScaleI420(bgra, {0, 0, 8, 8}, out.target()));
    EXPECT_FALSE(cropScaleI420(VideoFrame{}, {0, 0, 8, 8}, out.target()));
    // The overload that makes its own picture throws on an empty output size, while the one given
    // a target returns false.
    EXPECT_THROW(cropScaleI420(source.frame(), {0, 0, 8, 8}, 0, 16), std::invalid_argument);

    const VideoFrame made = cropScaleI420(source.frame(), {4, 4, 8, 8}, 10, 6);
    EXPECT_EQ(made.width, 10);
    EXPECT_EQ(made.height, 6);
    EXPECT_TRUE(made.owner);
    // Rows may be padded, so the strides are only bounded from below: 10 for luma and 10 / 2 = 5
    // for chroma.
    EXPECT_GE(made.stride, 10);
    EXPECT_GE(made.chromaStride, 5);
}

TEST(CropScaleTest, APoolHandsReleasedPicturesOutAgain) {
    Planes source = noise(16, 16, 5);
    const std::uint8_t* first = nullptr;
    // Declared outside the pool's scope so that it is still held after the pool is destroyed.
    VideoFrame kept;
    {
        I420PicturePool pool;
        {
            const VideoFrame a = cropScaleI420(source.frame(), {2, 2, 8, 8}, 16, 16, &pool);
            // The picture goes back to the pool at the end of this scope; the address is kept only
            // to be compared, not read.
            first = a.pixels;
        }
        const VideoFrame again = cropScaleI420(source.frame(), {2, 2, 8, 8}, 16, 16, &pool);
        EXPECT_EQ(again.pixels, first);
        // Taken while that one is held: other bytes; another size: never the old ones.
        const NewI420Picture other = pool.take(16, 16);
        EXPECT_NE(other.frame.pixels, first);
        // The frame and the writable planes are two views of the same memory.
        EXPECT_EQ(other.planes.y, other.frame.pixels);
        kept = pool.take(18, 10).frame;
        EXPECT_EQ(kept.width, 18);
        // The chroma is only 9 samples wide here, so its rows are padded to reach a multiple of
        // 32.
        EXPECT_EQ(kept.chromaStride % 32, 0);
    }
    // A picture outlives its pool.
    EXPECT_TRUE(kept.owner);
    // Releasing the last hold has to work even though the pool it came from is gone.
    kept.owner.reset();
}

} // namespace
