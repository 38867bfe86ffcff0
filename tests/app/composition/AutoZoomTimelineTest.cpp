// The auto-zoom camera: the presses read from a cursor side file, the timeline
// built from them, and its state at any time.
#include "app/composition/AutoZoomTimeline.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <sys/stat.h>

using namespace brimlark;
using namespace brimlark::testing;
namespace fs = std::filesystem;

namespace {

using Segment = AutoZoomTimeline::Segment;

// With the default tuning the first two presses share one segment and the third gets its own, so
// the example covers an attack, a pan, a release and a second attack.
AutoZoomTimeline workedExample() { return AutoZoomTimeline({{2.0, 0.25, 0.75}, {2.5, 0.8, 0.2}, {6.0, 0.5, 0.5}}); }

void write(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

TEST(AutoZoomTimelineTest, WorkedExampleToSixDecimalsInAnyOrder) {
    const AutoZoomTimeline timeline = workedExample();
    // Each press is moved 0.15 s ahead: 2.0 becomes 1.85. A press holds its segment open for 1.5
    // s, so the second one ends the first segment at 2.35 + 1.5 = 3.85. The third, at 5.85, comes
    // 2 s after that end, too late to join, and runs to 7.35.
    EXPECT_EQ(timeline.clicks(), (std::vector<AutoZoomClick>{{1.85, 0.25, 0.75}, {2.35, 0.8, 0.2}, {5.85, 0.5, 0.5}}));
    EXPECT_EQ(timeline.segments(), (std::vector<Segment>{{1.85, 3.85}, {5.85, 7.35}}));

    struct Case {
        double at;
        AutoZoomState expected;
    };
    // At 2.35 the centre is still the first press, since the pan to the second only begins there.
    // At 5.85 the zoom has been released for 2 s but has not quite reached 1, so the centre stays
    // at the second press. By 10 the camera is at rest, and rest is centred on the first press.
    const std::vector<Case> cases{
        {1.85, {1, 0.25, 0.75}},
        {2.35, {1.302439, 0.25, 0.75}},
        {3.0, {1.348989, 0.789150, 0.210850}},
        {3.85, {1.35, 0.8, 0.2}},
        {5.85, {1.001262, 0.8, 0.2}},
        {10, {1, 0.25, 0.75}},
    };
    const auto check = [&](const Case& c) {
        const AutoZoomState state = timeline.state(c.at);
        // Half a unit in the sixth decimal, the precision the expected values are written to.
        EXPECT_NEAR(state.scale, c.expected.scale, 5e-7) << c.at;
        EXPECT_NEAR(state.centerX, c.expected.centerX, 5e-7) << c.at;
        EXPECT_NEAR(state.centerY, c.expected.centerY, 5e-7) << c.at;
    };
    for (const Case& c : cases) check(c);
    // Both springs have snapped at the end of the first segment: exact values.
    EXPECT_EQ(timeline.state(3.85), (AutoZoomState{1.35, 0.8, 0.2}));
    EXPECT_EQ(timeline.state(1.85), (AutoZoomState{1, 0.25, 0.75}));
    EXPECT_EQ(timeline.state(10), (AutoZoomState{1, 0.25, 0.75}));

    // Backwards, shuffled and repeated: the same answers, bit for bit.
    std::vector<double> times;
    for (double t = 0; t < 9; t += 0.1) times.push_back(t);
    std::vector<AutoZoomState> forwards;
    for (double t : times) forwards.push_back(timeline.state(t));
    std::vector<size_t> order(times.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::reverse(order.begin(), order.end());
    // An answer may not depend on which times were asked before, as it would if state() carried a
    // spring on from its previous call.
    for (size_t i : order) EXPECT_EQ(timeline.state(times[i]), forwards[i]) << times[i];
    // The fixed seed repeats the same order on every run, so a failure can be reproduced.
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    for (size_t i : order) EXPECT_EQ(timeline.state(times[i]), forwards[i]) << times[i];
    for (auto it = cases.rbegin(); it != cases.rend(); ++it) check(*it);
}

// The camera walked from the start of the recording, phase by phase, each
// spring step written out: what a state resumed from a phase's start must
// equal to the last bit.
AutoZoomState walkedFromTheStart(const AutoZoomTimeline& timeline, double at) {
    struct Spring {
        double value, velocity;
        // The exact solution of a critically damped spring, not an approximation by small steps:
        // with offset d and c = velocity + omega * d, the offset after the interval is e * (d + c
        // * interval), where e is exp(-omega * interval). Cutting one interval in two can still
        // change the last bits, so the walk must step at the same boundaries as the timeline.
        void step(double target, double omega, double interval, double e) {
            const double d = value - target, c = velocity + omega * d, reach = d + c * interval;
            value = target + e * reach;
            velocity = e * (c - omega * reach);
            // Near the target and slow, the spring lands on it exactly, which makes the comparison
            // with 1 further down meaningful. Both conditions are needed: a spring may cross its
            // target at speed and is not at rest then.
            if (std::fabs(value - target) < 0.0005 && std::fabs(velocity) < 0.002) value = target, velocity = 0;
        }
        // For the zoom, which needs its own factor at each step; the pan works out e once and
        // shares it between x and y.
        void step(double target, double omega, double interval) {
            step(target, omega, interval, std::exp(-omega * interval));
        }
    };
    const auto& clicks = timeline.clicks();
    const auto& segments = timeline.segments();
    const auto& k = timeline.tuning();
    // Must come before clicks[0] and segments[0] are read; the default state is the answer without
    // presses.
    if (clicks.empty()) return {};
    const AutoZoomState rest{1, clicks[0].x, clicks[0].y};
    // Written as a negation so that NaN, for which every comparison is false, also gives the rest
    // state.
    if (!(at > segments[0].start)) return rest;
    Spring scale{1, 0};
    double cursor = segments[0].start;
    for (const Segment& segment : segments) {
        // A segment that starts exactly at the wanted time is still entered, so that the release
        // before it is walked in the loop.
        if (at < segment.start) break;
        double attackBegin = cursor;
        // Between two segments the zoom is released towards 1. The first segment starts at the
        // cursor, so no release comes before it.
        if (cursor < segment.start) {
            scale.step(1, k.zoomReleaseOmega, segment.start - cursor);
            attackBegin = segment.start;
        }
        const double attackEnd = std::min(at, segment.end);
        // False when the wanted time is the segment's start, or the segment has no length: the
        // cursor then moves to the start without an attack step.
        if (attackBegin < attackEnd) {
            scale.step(k.targetScale, k.zoomAttackOmega, attackEnd - attackBegin);
            cursor = attackEnd;
        } else {
            cursor = attackBegin;
        }
    }
    // What remains after the last segment entered is release. In the worked example, time 10
    // leaves 10 - 7.35 = 2.65 s of it.
    if (cursor < at) {
        scale.step(1, k.zoomReleaseOmega, at - cursor);
        if (scale.value == 1 && scale.velocity == 0) return rest;
    }
    // A zoom this close to 1 counts as none, and the centre jumps back to the first press. The
    // 1.001262 at 5.85 in the worked example is above the limit, so it keeps its panned centre.
    if (!(scale.value > 1.0001)) return rest;
    // The pan starts on the first press with that same press as its target, so it stands still
    // until a second one comes.
    Spring x{clicks[0].x, 0}, y{clicks[0].y, 0};
    size_t target = 0;
    double phase = clicks[0].t;
    // Reads the target by reference, so the glide up to a press must be done before the target
    // changes to that press.
    const auto glide = [&](double interval) {
        const double e = std::exp(-k.panOmega * interval);
        x.step(clicks[target].x, k.panOmega, interval, e);
        y.step(clicks[target].y, k.panOmega, interval, e);
    };
    for (size_t i = 1; i < clicks.size() && clicks[i].t <= at; ++i) {
        // Presses at the same time only replace the target. A step of zero length is not harmless:
        // it could snap a spring or change its last bits.
        if (clicks[i].t > phase) glide(clicks[i].t - phase);
        target = i;
        phase = clicks[i].t;
    }
    if (phase < at) glide(at - phase);
    return {scale.value, x.value, y.value};
}

TEST(AutoZoomTimelineTest, StatesEqualAWalkFromTheStart) {
    std::mt19937 random(37);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int round = 0; round < 40; ++round) {
        std::vector<AutoZoomClick> clicks;
        double t = unit(random) * 3;
        const int count = 1 + int(random() % 30);
        for (int i = 0; i < count; ++i) {
            // Presses together, close, and far apart; some at the same time.
            const int gap = int(random() % 4);
            // The four kinds of gap are none, under 0.4 s, 1 to 3 s and 3 to 12 s. Segments join
            // up to 2.5 s after a press (1.5 s of hold and 1 s of merge gap), so the third kind
            // falls on both sides of that limit.
            t += gap == 0 ? 0 : gap == 1 ? unit(random) * 0.4 : gap == 2 ? 1 + unit(random) * 2 : 3 + unit(random) * 9;
            // Places run from -0.05 to 1.05, past both the picture and its margin, so some presses
            // are clamped and some dropped.
            clicks.push_back({t, unit(random) * 1.1 - 0.05, unit(random) * 1.1 - 0.05});
        }
        const AutoZoomTimeline timeline(clicks);
        std::vector<double> times;
        // nextafter gives the last double before the press, where the previous target must still
        // hold; the other two times are the press itself and just after it.
        for (const auto& c : timeline.clicks()) times.insert(times.end(), {c.t, std::nextafter(c.t, 0.0), c.t + 1e-9});
        for (const auto& s : timeline.segments()) times.insert(times.end(), {s.start, s.end, s.end + 1e-7, s.end + 0.3});
        for (int i = 0; i < 200; ++i) times.push_back(unit(random) * (t + 6));
        for (double at : times) {
            const AutoZoomState expected = walkedFromTheStart(timeline, at), got = timeline.state(at);
            // Exact equality, not nearness: a state resumed from a stored phase has to go through
            // the same arithmetic as the whole walk.
            ASSERT_EQ(got.scale, expected.scale) << "round " << round << " at " << at;
            ASSERT_EQ(got.centerX, expected.centerX) << "round " << round << " at " << at;
            ASSERT_EQ(got.centerY, expected.centerY) << "round " << round << " at " << at;
        }
    }
}

TEST(AutoZoomTimelineTest, FilterShiftClampSortAndSegments) {
    struct Case {
        const char* what;
        std::vector<AutoZoomClick> raw;
        std::vector<AutoZoomClick> kept;
        std::vector<Segment> segments;
        AutoZoomTimeline::Tuning tuning{};
    };
    // Times exact in binary, so that equality at the merge gap is equality.
    const AutoZoomTimeline::Tuning quarterLead{.reactionLead = 0.25};
    // The two merge cases show the limit: with a lead of 0.25 the first press moves to 1 and its
    // segment ends at 2.5. The press at 3.75 moves to 3.5, exactly 1 s after that end, and
    // stretches the segment to 5; the one at 3.7501 misses by 0.0001 and opens its own.
    const std::vector<Case> cases{
        {"nothing", {}, {}, {}},
        {"the margin's bounds are dropped, just inside is clamped",
         {{1, -0.02, 0.5}, {1, 1.02, 0.5}, {1, 0.5, -0.02}, {1, 0.5, 1.02}, {1, -0.019, 1.019}},
         {{0.85, 0, 1}},
         {{0.85, 2.35}}},
        {"a negative time is dropped, 0.1 s is moved to 0, not before it",
         {{-0.001, 0.5, 0.5}, {0.1, 0.5, 0.5}},
         {{0, 0.5, 0.5}},
         {{0, 1.5}}},
        {"not numbers are dropped", {{NAN, 0.5, 0.5}, {1, NAN, 0.5}, {1, 0.5, NAN}}, {}, {}},
        {"sorted by time, equal times keep their order",
         {{3, 0.1, 0.1}, {1, 0.2, 0.2}, {3, 0.3, 0.3}, {1, 0.4, 0.4}},
         {{0.85, 0.2, 0.2}, {0.85, 0.4, 0.4}, {2.85, 0.1, 0.1}, {2.85, 0.3, 0.3}},
         {{0.85, 4.35}}},
        {"a press exactly mergeGap after the end extends the segment",
         {{1.25, 0.5, 0.5}, {3.75, 0.5, 0.5}},
         {{1, 0.5, 0.5}, {3.5, 0.5, 0.5}},
         {{1, 5}},
         quarterLead},
        {"a press just later opens a new one",
         {{1.25, 0.5, 0.5}, {3.7501, 0.5, 0.5}},
         {{1, 0.5, 0.5}, {3.5001, 0.5, 0.5}},
         {{1, 2.5}, {3.5001, 5.0001}},
         quarterLead},
        {"a press inside a segment never shortens it",
         {{1, 0.5, 0.5}, {1.2, 0.5, 0.5}, {1.1, 0.5, 0.5}},
         {{0.85, 0.5, 0.5}, {0.95, 0.5, 0.5}, {1.05, 0.5, 0.5}},
         {{0.85, 2.55}}},
        {"a far-off time is still a press", {{1e308, 0.5, 0.5}}, {{1e308, 0.5, 0.5}}, {{1e308, 1e308}}},
    };
    for (const Case& c : cases) {
        const AutoZoomTimeline timeline(c.raw, c.tuning);
        ASSERT_EQ(timeline.clicks().size(), c.kept.size()) << c.what;
        for (size_t i = 0; i < c.kept.size(); ++i) {
            // Times went through a subtraction and may be off in the last bits; x and y are only
            // copied or clamped, so they are compared exactly.
            EXPECT_DOUBLE_EQ(timeline.clicks()[i].t, c.kept[i].t) << c.what << " #" << i;
            EXPECT_EQ(timeline.clicks()[i].x, c.kept[i].x) << c.what << " #" << i;
            EXPECT_EQ(timeline.clicks()[i].y, c.kept[i].y) << c.what << " #" << i;
        }
        ASSERT_EQ(timeline.segments().size(), c.segments.size()) << c.what;
        for (size_t i = 0; i < c.segments.size(); ++i) {
            EXPECT_DOUBLE_EQ(timeline.segments()[i].start, c.segments[i].start) << c.what << " #" << i;
            EXPECT_DOUBLE_EQ(timeline.segments()[i].end, c.segments[i].end) << c.what << " #" << i;
        }
        EXPECT_EQ(timeline.clicks().empty(), timeline.segments().empty()) << c.what;
        if (c.kept.empty()) {
            // With no press to centre on, the camera rests on the middle of the picture.
            for (double t : {0.0, 1.0, 100.0}) EXPECT_EQ(timeline.state(t), (AutoZoomState{1, 0.5, 0.5})) << c.what;
        }
    }
}

TEST(AutoZoomTimelineTest, StatesStayFiniteForOddTimes) {
    const AutoZoomTimeline timeline = workedExample();
    // At the far times a plain spring step gives NaN: the exponential is 0 while the reach
    // overflows to infinity, and their product is not a number.
    for (double t : {-1.0, 0.0, double(NAN), double(INFINITY), -double(INFINITY), 1e308, 1e-300}) {
        const AutoZoomState state = timeline.state(t);
        EXPECT_TRUE(std::isfinite(state.scale) && std::isfinite(state.centerX) && std::isfinite(state.centerY)) << t;
        EXPECT_GE(state.scale, 1) << t;
    }
    // NaN is treated like a time before the first press.
    EXPECT_EQ(timeline.state(NAN), (AutoZoomState{1, 0.25, 0.75}));
}

TEST(AutoZoomTimelineTest, ReadsPressesOnlyFromWellFormedSideFiles) {
    TemporaryFolder folder("zoom-cursor");
    // Three of the nine elements are presses: those at 2, 3 and 9. The others are a release, a
    // time given as text, a missing y, a boolean x, a kind in capitals and a missing kind. The x
    // of -5 is kept here, because places are filtered when the timeline is built, not when the
    // file is read.
    const std::string good = R"({"version":1,"region":{},"fps":30,"samples":[{"t":0,"x":0,"y":0}],"clicks":[
        {"t":2,"x":0.25,"y":0.75,"kind":"down","button":"left"},
        {"t":2.1,"x":0.25,"y":0.75,"kind":"up","button":"left"},
        {"t":3,"x":-5,"y":0.5,"kind":"down","button":"right"},
        {"t":"4","x":0.5,"y":0.5,"kind":"down"},
        {"t":5,"x":0.5,"kind":"down"},
        {"t":6,"x":true,"y":0.5,"kind":"down"},
        {"t":7,"x":0.5,"y":0.5,"kind":"DOWN"},
        {"t":8,"x":0.5,"y":0.5},
        {"t":9,"x":1,"y":0,"kind":"down"}]})";
    struct Case {
        const char* what;
        std::string text;
        std::vector<AutoZoomClick> clicks;
    };
    // An object with bad members is skipped alone, but an element that is not an object makes the
    // whole file unreadable: the good press before the 3 is lost with it.
    const std::vector<Case> cases{
        {"presses of either button, anywhere, numbers only", good, {{2, 0.25, 0.75}, {3, -5, 0.5}, {9, 1, 0}}},
        {"empty file", "", {}},
        {"not JSON", "{\"clicks\": [", {}},
        {"top level an array", R"([{"t":1,"x":0.5,"y":0.5,"kind":"down"}])", {}},
        {"empty object", "{}", {}},
        {"no clicks member", R"({"samples":[]})", {}},
        {"clicks not an array", R"({"clicks":{"t":1,"x":0.5,"y":0.5,"kind":"down"}})", {}},
        {"an element that is not an object", R"({"clicks":[{"t":1,"x":0.5,"y":0.5,"kind":"down"},3]})", {}},
        {"only releases", R"({"clicks":[{"t":1,"x":0.5,"y":0.5,"kind":"up"}]})", {}},
        {"huge numbers read as they are", R"({"clicks":[{"t":1e308,"x":1e308,"y":-1e308,"kind":"down"}]})",
         {{1e308, 1e308, -1e308}}},
        {"integers are numbers", R"({"clicks":[{"t":1,"x":0,"y":1,"kind":"down"}]})", {{1, 0, 1}}},
    };
    for (const Case& c : cases) {
        const fs::path file = folder / "rec.cursor.json";
        write(file, c.text);
        EXPECT_EQ(AutoZoomTimeline::clicksFromCursorSidecar(file), c.clicks) << c.what;
    }

    // What is not a readable regular file counts as unreadable, and a FIFO never blocks.
    const fs::path fifo = folder / "fifo.cursor.json";
    // Nothing opens the writing end, so an ordinary blocking open for reading would hang the test
    // instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(folder / "folder.cursor.json");
    for (const fs::path& path : {fifo, folder / "folder.cursor.json", folder / "missing.cursor.json", fs::path()})
        EXPECT_TRUE(AutoZoomTimeline::clicksFromCursorSidecar(path).empty()) << path;
}

TEST(AutoZoomTimelineTest, ManyPressesAreReadAndEvaluated) {
    TemporaryFolder folder("zoom-cursor");
    std::string text = R"({"clicks":[)";
    for (int i = 0; i < 100'000; ++i) {
        if (i) text += ',';
        text += R"({"t":)" + std::to_string(i * 0.01) + R"(,"x":0.5,"y":0.5,"kind":"down"})";
    }
    text += "]}";
    write(folder / "many.cursor.json", text);
    const auto clicks = AutoZoomTimeline::clicksFromCursorSidecar(folder / "many.cursor.json");
    ASSERT_EQ(clicks.size(), 100'000u);
    const AutoZoomTimeline timeline(clicks);
    // Presses 0.01 s apart all join one segment, which lasts from 0 to about 999.99 - 0.15 + 1.5 =
    // 1001.34 s. Time 1000 is inside it, so the zoom is still fully in.
    EXPECT_EQ(timeline.segments().size(), 1u);
    EXPECT_EQ(timeline.state(1000), (AutoZoomState{1.35, 0.5, 0.5}));
}

} // namespace
