// The surfaces' rules as plain values: texts, presets, meter dots, button looks, placement, clock.

#include "app/recording-surfaces/HUDControls.h"
#include "app/recording-surfaces/RecordingHUD.h"
#include "app/recording-surfaces/SurfaceClock.h"
#include "app/recording-surfaces/SurfaceGeometry.h"

#include "app/controls/Theme.h"

#include <gtest/gtest.h>

using namespace brimlark;

// Milliseconds are cut, not rounded: 999 still reads 00:00, and 3,599,999 stays at 59:59 until one
// more makes it 1:00:00. For 425,000 that is 425 seconds, or 07:05. Hours are not padded, and
// negative input reads as zero.
TEST(ElapsedTimeText, MinutesBelowAnHourThenHours) {
    const std::vector<std::pair<std::int64_t, const char*>> cases{
        {0, "00:00"},          {999, "00:00"},          {425'000, "07:05"},  {3'599'999, "59:59"},
        {3'600'000, "1:00:00"}, {3'723'000, "1:02:03"}, {36'000'000 + 59'000, "10:00:59"}, {-5, "00:00"},
    };
    for (const auto& [ms, text] : cases) EXPECT_EQ(elapsedTimeText(ms), QString(text)) << ms;
}

// Each name must survive the trip to text and back, and the list order is fixed too. Parsing
// neither trims nor ignores case, so "area " and "Area" are refused.
TEST(HUDSourcePreset, ParsesExactlyTheSixNamesInOrder) {
    std::vector<std::string> names;
    for (HUDSourcePreset preset : allHUDSourcePresets) {
        names.emplace_back(hudSourcePresetText(preset));
        EXPECT_EQ(parseHUDSourcePreset(hudSourcePresetText(preset)), preset);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"area", "window", "system", "youtube", "tiktok", "instagram"}));
    for (const char* other : {"Area", "", "screen", "area ", "tiktok\n"})
        EXPECT_EQ(parseHUDSourcePreset(other), std::nullopt) << other;
}

// A dot lights only above its threshold: 0.18 still shows one dot and 0.4 two. The comparison has
// to be made in float, because 0.18f and 0.4f widened to double are slightly more than 0.18 and
// 0.4 and would light a dot too many.
TEST(MeterDots, ThresholdsLeaveExactValuesUnlit) {
    const QColor lit = QColor::fromRgbF(0.36f, 0.85f, 0.42f, 1.0f), unlit = whiteAlpha(0.1), faint = whiteAlpha(0.06);
    struct Case {
        bool enabled;
        float level;
        MeterDots expected;  // top, middle, bottom
    };
    const std::vector<Case> cases{
        {true, 0.0f, {unlit, unlit, unlit}},  {true, 0.04f, {unlit, unlit, unlit}}, {true, 0.05f, {unlit, unlit, lit}},
        {true, 0.18f, {unlit, unlit, lit}},   {true, 0.4f, {unlit, lit, lit}},      {true, 0.41f, {lit, lit, lit}},
        {false, 1.0f, {faint, faint, faint}},
    };
    for (const auto& c : cases) EXPECT_EQ(meterDots(c.enabled, c.level), c.expected) << c.enabled << " " << c.level;
}

// The radius follows recording, while the opacity and the faint background follow stopping. The
// pulse needs recording without stopping and without reduced motion.
TEST(StopRecordButtonLook, ThreeLooksFromTwoFlags) {
    struct Case {
        bool recording, stopping, reduceMotion;
        double radius, opacity;
        bool pulses;
        bool faint;
    };
    const std::vector<Case> cases{
        {false, false, false, 5.5, 1.0, false, false},  // record
        {true, false, false, 3.0, 1.0, true, false},    // stop, pulsing
        {true, false, true, 3.0, 1.0, false, false},    // stop, motion reduced
        {true, true, false, 3.0, 0.5, false, true},     // stopping
        {false, true, false, 5.5, 0.5, false, true},
    };
    for (const auto& c : cases) {
        const auto look = StopRecordButtonLook::of(c.recording, c.stopping, false, c.reduceMotion);
        EXPECT_EQ(look.dotRadius, c.radius);
        EXPECT_EQ(look.dotOpacity, c.opacity);
        EXPECT_EQ(look.pulses, c.pulses);
        // Compares two bools, so rows that are not stopping must also not have the faint
        // background.
        EXPECT_EQ(look.background == whiteAlpha(0.22), c.faint);
    }
    // The third argument, false in the table above, must make the background more opaque when it
    // is true.
    EXPECT_GT(StopRecordButtonLook::of(false, false, true, false).background.alphaF(),
              StopRecordButtonLook::of(false, false, false, false).background.alphaF());
}

// Qt counts y down from the top and this space counts it up from the bottom, so y becomes 900 -
// (top + height). The visible frame gives 900 - (25 + 875) = 0, and the second screen gives 900 -
// (-200 + 1080) = 20.
TEST(SurfacePlacement, WorkedInTheBottomUpSpace) {
    // A 1440 x 900 primary screen whose top 25 rows are a panel: visible frame 0, 0, 1440 x 875 (y up).
    const SurfaceSpace space(900);
    const Rect visible = space.fromScreen(QRect(0, 25, 1440, 875));
    EXPECT_EQ(visible, (Rect{0, 0, 1440, 875}));
    // The pill: centred, 96 above the bottom; in Qt's coordinates its top is 900 - 96 - 52.
    const Rect pill = bottomCentred(visible, {320, 52}, 96);
    // x is (1440 - 320) / 2 = 560, and y is the margin itself because the visible frame starts at
    // 0.
    EXPECT_EQ(pill, (Rect{560, 96, 320, 52}));
    EXPECT_EQ(space.toScreen(pill), QRect(560, 752, 320, 52));
    // The countdown disc is centred on the whole screen.
    EXPECT_EQ(space.toScreen(centred(space.fromScreen(QRect(0, 0, 1440, 900)), {180, 180})), QRect(630, 360, 180, 180));
    // A second screen to the right and higher up keeps its place through the round trip.
    EXPECT_EQ(space.toScreen(space.fromScreen(QRect(1440, -200, 1920, 1080))), QRect(1440, -200, 1920, 1080));
    // Without any screen: the fixed rectangle.
    EXPECT_EQ(chooseSurfaceFrame(std::nullopt, std::nullopt, std::nullopt), (Rect{0, 0, 800, 600}));
    // The first frame that is present wins, so the second argument is taken although the third is
    // there too.
    EXPECT_EQ(chooseSurfaceFrame(std::nullopt, Rect{0, 0, 10, 10}, Rect{5, 5, 20, 20}), (Rect{0, 0, 10, 10}));
}

TEST(SurfacePlacement, KeptOnScreensMovesOnlyWhatLeftThemAndTheLeastThatBringsItBack) {
    // A 1280 x 720 main screen (y up) and a taller one to its right.
    const std::vector<Rect> screens{{0, 0, 1280, 720}, {1280, 0, 1920, 1080}};
    struct Case {
        const char* what;
        Rect frame, kept;
    };
    // The frame goes to the screen it overlaps most. From x 1200 to 1400 it has 80 on the main
    // screen and 120 on the second, so it moves to 1280. A frame too tall keeps its top edge on
    // the screen: 720 - 1200 = -480.
    const std::vector<Case> cases{
        {"wholly on the main screen", {760, 32, 400, 44}, {760, 32, 400, 44}},
        {"wholly on the second", {2000, 900, 300, 100}, {2000, 900, 300, 100}},
        {"below the screen that shrank", {440, -328, 400, 44}, {440, 0, 400, 44}},
        {"past its top edge", {600, 700, 200, 100}, {600, 620, 200, 100}},
        {"across both, mostly on the second", {1200, 100, 200, 100}, {1280, 100, 200, 100}},
        {"on none: to the nearest", {-500, 300, 100, 100}, {0, 300, 100, 100}},
        {"taller and wider than the screen: its top left on it", {-10, -400, 1400, 1200}, {0, -480, 1400, 1200}},
    };
    for (const auto& c : cases) EXPECT_EQ(keptOnScreens(c.frame, screens), c.kept) << c.what;
    EXPECT_EQ(keptOnScreens({-500, 300, 100, 100}, {}), (Rect{-500, 300, 100, 100})) << "no screens";
}

// A call runs at its own due time, not at the end of the advance: now() reads 0.1 inside the first
// repeat, which gives "r@1". The one due at 0.25 falls between the second and third repeats.
TEST(FakeSurfaceClock, RunsDueCallsInOrderAndHonoursCancellation) {
    FakeSurfaceClock clock;
    std::vector<std::string> calls;
    auto repeating = clock.start(0.1, true, [&] { calls.push_back("r@" + std::to_string(std::lround(clock.now() * 10))); });
    auto once = clock.start(0.25, false, [&] { calls.push_back("once"); });
    auto cancelled = clock.start(0.05, false, [&] { calls.push_back("cancelled"); });
    cancelled.reset();
    // Three steps of 0.1 come to slightly more than 0.3 in doubles, so the clock must allow for
    // that if "r@3" is to run within this advance.
    clock.advance(0.3);
    EXPECT_EQ(calls, (std::vector<std::string>{"r@1", "r@2", "once", "r@3"}));
    repeating.reset();
    clock.advance(1.0);
    EXPECT_EQ(calls.size(), 4u);
    // The one-shot call no longer counts once it has run, although its handle is still held here.
    // The other two were cancelled through reset().
    EXPECT_EQ(clock.pendingTimers(), 0u);
    EXPECT_DOUBLE_EQ(clock.now(), 1.3);
}
