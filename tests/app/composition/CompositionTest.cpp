/*
 * Checks how a composition takes segments onto its tracks and finds them again by time, and how
 * times are converted to a scale of 600 units per second. The first test builds up one composition
 * step by step, so its later expectations rest on the segments accepted earlier. The second needs
 * no shared state and runs tables of single conversions, with unusable input among them.
 */
#include "app/composition/Composition.h"

#include <gtest/gtest.h>

#include <limits>

using namespace brimlark;

namespace {

TEST(Composition, SegmentsAreCheckedPlacedAndFound) {
    Composition composition;
    const TrackID video = composition.addTrack(MediaKind::video);
    const TrackID audio = composition.addTrack(MediaKind::audio);
    EXPECT_EQ(video, 1);
    EXPECT_EQ(audio, 2);
    const MediaTime zero{0, 600};
    struct Case {
        const char* name;
        TrackID track;
        CompositionSegment segment;
        bool taken;
    };
    // The cases run in order on the same composition. The five refused ones must leave nothing
    // behind, as the track is expected to hold just the two accepted segments afterwards.
    const Case cases[] = {
        {"unknown track", 9, {"a.mp4", 0, zero, {600, 600}, zero}, false},
        {"empty range", video, {"a.mp4", 0, zero, {0, 600}, zero}, false},
        {"negative duration", video, {"a.mp4", 0, zero, {-600, 600}, zero}, false},
        {"negative insert", video, {"a.mp4", 0, zero, {600, 600}, {-1, 600}}, false},
        {"no timescale", video, {"a.mp4", 0, zero, {600, 0}, zero}, false},
        {"first second", video, {"a.mp4", 0, zero, {600, 600}, zero}, true},
        {"camera from 1.25 s", video, {"b.mov", 0, zero, {1500, 600}, {750, 600}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(composition.insert(c.track, c.segment), c.taken);
    }
    const CompositionTrack* track = composition.track(video);
    ASSERT_TRUE(track);
    EXPECT_EQ(track->segments.size(), 2u);
    // The end of the last segment counts, gap included: inserted at 750/600 = 1.25 s and 1500/600
    // = 2.5 s long, it ends at 3.75 s. Adding up the durations would give 3.5.
    EXPECT_EQ(composition.durationSeconds(), 3.75);
    EXPECT_EQ(track->segmentAt(0.5)->file, "a.mp4");
    EXPECT_EQ(track->segmentAt(1.1), nullptr);  // a gap
    EXPECT_EQ(track->segmentAt(1.25)->file, "b.mov");
    EXPECT_EQ(track->segmentAt(3.75), nullptr);  // ranges end before their end

    composition.setPreferredRotation(video, -90);
    // Rotations are kept as a positive angle, so -90 comes back as 270.
    EXPECT_EQ(composition.track(video)->preferredRotation, 270);
    composition.removeTrack(video);
    EXPECT_EQ(composition.track(video), nullptr);
    EXPECT_EQ(composition.addTrack(MediaKind::video), 3);  // IDs are never reused
}

TEST(Composition, TimesFromSecondsAndFrameDurationsAt600) {
    EXPECT_EQ(mediaTime(1.25), (MediaTime{750, 600}));
    EXPECT_EQ(mediaTime(-2.5), (MediaTime{-1500, 600}));
    EXPECT_EQ(mediaTime(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
    EXPECT_EQ(mediaTime(std::numeric_limits<double>::infinity()), std::nullopt);
    // This value is finite, so a check for NaN and infinity alone would let it through; it is
    // refused for being too large to count in units of 1/600 s.
    EXPECT_EQ(mediaTime(1e300), std::nullopt);

    struct Case {
        MediaTime in, out;
    };
    // Durations are rounded to whole units of 1/600 s: 1001/30000 s is 20.02 units and gives 20. A
    // tiny but valid one, 1/100000 s or 0.006 units, is raised to 1 so that it never becomes zero.
    // A zero duration or a zero timescale gives 20 units, which is 1/30 s.
    for (const Case& c : std::vector<Case>{{{2000, 60000}, {20, 600}},
                                           {{1001, 30000}, {20, 600}},
                                           {{1, 60}, {10, 600}},
                                           {{2500, 60000}, {25, 600}},
                                           {{1, 100000}, {1, 600}},
                                           {{0, 600}, {20, 600}},
                                           {{1, 0}, {20, 600}}}) {
        SCOPED_TRACE(std::to_string(c.in.value) + "/" + std::to_string(c.in.timescale));
        EXPECT_EQ(VideoComposition::frameDurationAt600(c.in), c.out);
    }
}

} // namespace
