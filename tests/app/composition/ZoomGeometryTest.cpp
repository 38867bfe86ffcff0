// The zoom's crop window per frame, which frames are left alone, which captures
// may be zoomed, and how often a render's progress is passed on.
#include "app/composition/PresentationComposer.h"
#include "app/composition/ProgressThrottle.h"
#include "app/composition/ZoomComposition.h"
#include "app/core/NotificationCenter.h"
#include "platform/media/CropScale.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <vector>

using namespace brimlark;
using namespace brimlark::testing;

namespace {

// A centre is given in fractions of the frame, and the window of size frame / scale placed around
// it is pushed back wherever it would cross an edge. Centre 0 and centre -3 therefore give the
// same left of 0.
TEST(ZoomGeometryTest, WindowStaysInsideTheFrame) {
    // top and bottom are the gaps above and below the window, so with its height they add up to
    // 1080. The translations move the magnified picture: translateX is -left * scale, while
    // translateY is taken from the bottom gap, as -bottom * scale.
    struct Case {
        double centerX, centerY;
        double left, top, bottom, translateX, translateY;
    };
    // First row by hand: 1920 / 1.35 = 1422.22 and 1080 / 1.35 = 800, so left is (1920 - 1422.22)
    // / 2 = 248.89 and both vertical gaps are 140. Then 248.89 * 1.35 = 336 and 140 * 1.35 = 189,
    // both negated.
    const std::vector<Case> cases{
        {0.5, 0.5, 248.89, 140, 140, -336, -189},
        {0, 0, 0, 0, 280, 0, -378},
        {1, 1, 497.78, 280, 0, -672, 0},
        {-3, 7, 0, 280, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const auto window = zoomWindow({1920, 1080}, {1.35, c.centerX, c.centerY});
        ASSERT_TRUE(window) << c.centerX;
        EXPECT_DOUBLE_EQ(window->scale, 1.35);
        // The wider tolerance of 0.005 goes with expected values written to two decimals; those
        // that come out whole are held to 1e-9.
        EXPECT_NEAR(window->width, 1422.22, 0.005);
        EXPECT_NEAR(window->height, 800, 1e-9);
        EXPECT_NEAR(window->left, c.left, 0.005) << c.centerX << "," << c.centerY;
        EXPECT_NEAR(window->top, c.top, 1e-9) << c.centerX << "," << c.centerY;
        EXPECT_NEAR(window->bottom, c.bottom, 1e-9) << c.centerX << "," << c.centerY;
        EXPECT_NEAR(window->translateX, c.translateX, 1e-9) << c.centerX << "," << c.centerY;
        EXPECT_NEAR(window->translateY, c.translateY, 1e-9) << c.centerX << "," << c.centerY;
    }
    // A slow pan keeps its fractions: the window moves by less than a pixel.
    const auto a = zoomWindow({1920, 1080}, {1.35, 0.5, 0.5});
    const auto b = zoomWindow({1920, 1080}, {1.35, 0.5001, 0.5});
    // 0.0001 of 1920 is 0.192. With left rounded to whole pixels the difference would be 0 or 1,
    // and a slow pan would move in jerks.
    EXPECT_NEAR(b->left - a->left, 0.192, 1e-9);
}

// A small 4:2:0 picture of a horizontal ramp.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> y, u, v;
    // Hands over pointers into the three vectors, with a row stride of width for y and half the
    // width, rounded up, for u and v. The timestamp is an arbitrary mark to recognise in the
    // output.
    platform::VideoFrame frame() {
        platform::VideoFrame f = platform::pictureOf({width, height, y.data(), width, u.data(), v.data(), (width + 1) / 2});
        f.ptsNanoseconds = 1234;
        return f;
    }
};

// Luma is 16 plus the column, the same in each row, so a brightness tells which column it came
// from. Keep width at 240 or less: column 240 would wrap from 256 to 0.
Picture ramp(int width, int height) {
    Picture p{width, height, {}, {}, {}};
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) p.y.push_back(static_cast<std::uint8_t>(16 + c));
    // Chroma has half the size both ways, rounded up, so an odd width of 5 still gets 3 samples
    // per row.
    p.u.assign(size_t((width + 1) / 2) * size_t((height + 1) / 2), 100);
    p.v.assign(p.u.size(), 150);
    return p;
}

TEST(ZoomGeometryTest, FramesAtRestPassUntouched) {
    Picture picture = ramp(64, 36);
    const platform::VideoFrame source = picture.frame();
    struct Case {
        double scale;
        bool zoomed;
    };
    // The limit sits just above 1: 1.0001 still counts as rest and 1.00011 does not. A scale below
    // 1 is rest as well, so a picture is never shrunk.
    for (const Case& c : std::vector<Case>{{1, false}, {1.0001, false}, {0.5, false}, {1.00011, true}, {1.35, true}}) {
        EXPECT_EQ(zoomWindow({64, 36}, {c.scale, 0.5, 0.5}).has_value(), c.zoomed) << c.scale;
        const platform::VideoFrame out = zoomPicture(source, {c.scale, 0.5, 0.5});
        // Compares the addresses of the pixels, not their values: a frame at rest must come back
        // with the very same buffer, without a copy.
        EXPECT_EQ(out.pixels != source.pixels, c.zoomed) << c.scale;
        EXPECT_EQ(out.width, 64);
        EXPECT_EQ(out.height, 36);
        EXPECT_EQ(out.ptsNanoseconds, 1234);
        EXPECT_EQ(out.format, platform::PixelFormat::i420);
        // A magnified frame has new pixels, so it has to carry the owner that keeps them alive.
        if (c.zoomed) {
            EXPECT_TRUE(out.owner) << c.scale;
        }
    }
    // Magnified about the left edge at 2: the ramp rises half as fast.
    const platform::VideoFrame twice = zoomPicture(source, {2, 0, 0.5});
    // At scale 2 from the left edge, output columns 20 and 40 show source columns 10 and 20, so
    // the luma differs by 10 instead of 20. The tolerance of 1 leaves room for interpolation and
    // rounding.
    EXPECT_NEAR(twice.pixels[40] - twice.pixels[20], 10, 1);
}

TEST(PresentationComposerTest, OnlyRecordingsOfAreasAndScreensWithCursorData) {
    struct Case {
        const char* what;
        CaptureKind kind;
        std::string source;
        std::optional<std::string> cursor;
        bool eligible;
    };
    // Each ineligible row differs from an eligible one in a single field, so a failure points at
    // the rule that broke.
    const std::vector<Case> cases{
        {"an area recording with cursor data", CaptureKind::recording, "area", "/r/a.cursor.json", true},
        {"a display recording", CaptureKind::recording, "display", "/r/a.cursor.json", true},
        {"a screenshot", CaptureKind::screenshot, "area", "/r/a.cursor.json", false},
        {"a window recording", CaptureKind::recording, "window", "/r/a.cursor.json", false},
        {"no cursor data", CaptureKind::recording, "area", std::nullopt, false},
        {"an empty cursor path", CaptureKind::recording, "area", "", false},
    };
    TemporaryFolder folder("zoom-eligible");
    NotificationCenter center;
    PresentationStore store(center);
    for (const Case& c : cases) {
        Capture capture;
        capture.kind = c.kind;
        capture.source = c.source;
        capture.cursorDataPath = c.cursor;
        capture.path = (folder / "rec.mp4").string();
        // The cases share one recording path, so the side file saved by the case before must go
        // first; otherwise the next check would read that file instead of meeting none.
        std::filesystem::remove(PresentationStore::presentationURL(capture.path));
        EXPECT_EQ(PresentationComposer::zoomEligible(capture), c.eligible) << c.what;
        // Zoom is off until the side file says otherwise, and never on for the ineligible.
        EXPECT_FALSE(PresentationComposer::zoomIsActive(capture, store)) << c.what;
        // Saved for ineligible captures too: the stored switch alone must not turn their zoom on.
        store.save({.zoom = {.enabled = true}}, capture.path);
        EXPECT_EQ(PresentationComposer::zoomIsActive(capture, store), c.eligible) << c.what;
        store.save({.zoom = {.enabled = false}}, capture.path);
        EXPECT_FALSE(PresentationComposer::zoomIsActive(capture, store)) << c.what;
    }
}

TEST(ProgressThrottleTest, AtMostOncePerIntervalAndNeverCompletion) {
    using namespace std::chrono;
    // A hand-driven clock, captured by reference below, so the test never sleeps. It starts at the
    // epoch, where a last-passed time preset to zero would hold back the very first value.
    steady_clock::time_point now{};
    std::vector<double> seen;
    const auto progress =
        throttledProgress([&](double f) { seen.push_back(f); }, milliseconds(200), [&] { return now; });
    struct Step {
        int afterMs;
        double fraction;
    };
    // First at once; then only 200 ms after the last one passed on; 1.0 and NaN never.
    for (const Step& s : std::vector<Step>{{0, 0.1}, {100, 0.2}, {99, 0.3}, {1, 0.4}, {150, 0.5}, {50, 1.0},
                                           {500, 1.0}, {0, double(NAN)}, {1, 0.9}}) {
        now += milliseconds(s.afterMs);
        progress(s.fraction);
    }
    // The calls fall at 0, 100, 199, 200, 350, 400, 900, 900 and 901 ms. 0.4 passes exactly 200 ms
    // after 0.1, and 0.5 is held back at 150 ms. 0.9 passes 1 ms after the dropped 1.0 and NaN, so
    // dropped values do not restart the interval.
    EXPECT_EQ(seen, (std::vector<double>{0.1, 0.4, 0.9}));
    // With no receiver the result is itself empty, not a wrapper that would call nothing.
    EXPECT_FALSE(throttledProgress({}, milliseconds(200)));
}

} // namespace
