// The warning for the picture a busy machine cost a recording.
#include "recorder/ScreenCaptureRecorder.h"

#include <gtest/gtest.h>

using brimlark::recorder::ScreenCaptureRecorder;
using brimlark::recorder::skippedPictureWarning;

TEST(SkippedPictureWarning, SaysTheSecondsDroppedFramesCostWhenMoreThanOne) {
    const struct {
        std::int64_t capture, inPauses, writer;
        int frameRate;
        const char* expected;  // none: no warning
    } cases[] = {
        {30, 0, 0, 30, nullptr},  // a second exactly
        {31, 0, 0, 30, "The picture skipped 1 s because the computer was busy."},
        {150, 0, 30, 30, "The picture skipped 6 s because the computer was busy."},  // the encoder's drops count too
        {96, 0, 0, 24, "The picture skipped 4 s because the computer was busy."},
        {4000, 0, 0, 60, "The picture skipped 67 s because the computer was busy."},
        // Ticks missed while the capture stood still (the helper stopped) are a pause, said elsewhere.
        {310, 300, 0, 30, nullptr},
        {400, 300, 20, 30, "The picture skipped 4 s because the computer was busy."},
        {100, 0, 0, 0, nullptr},  // no movie configured
    };
    for (const auto& c : cases) {
        ScreenCaptureRecorder::Statistics statistics;
        statistics.framesDroppedByCapture = c.capture;
        statistics.framesMissedInPauses = c.inPauses;
        statistics.framesDroppedByWriter = c.writer;
        const auto warning = skippedPictureWarning(statistics, c.frameRate);
        if (c.expected) {
            EXPECT_EQ(warning.value_or("none"), c.expected) << c.capture << " " << c.writer;
        } else {
            EXPECT_FALSE(warning) << *warning;
        }
    }
}

// Whose load it was: the recording took at least half of the processors it may use (its
// processor time over the time it ran), or other programs were seen to take no more of them
// than it did; either way no other program can have taken more.
TEST(SkippedPictureWarning, SaysWhenTheRecordingItselfWasTheLoad) {
    constexpr double unknown = -1;
    const struct {
        const char* name;
        std::int64_t dropped;
        double processorSeconds, seconds;
        int processors, frameRate;
        double others;  // processor time other programs took of them meanwhile
        const char* expected;
    } cases[] = {
        // A 10-minute whole-display recording at 60 a second on two cores: 1.6 cores taken, the
        // picture held for 560 s of it.
        {"60 fps on two cores", 33600, 960, 600, 2, 60, unknown,
         "The picture skipped 560 s because this computer could not keep up with 60 pictures a second; "
         "the High quality records 30."},
        // The same on two quiet cores where one encoder took 0.85 of one core: under half of
        // them, but nothing else took as much.
        {"0.85 of two quiet cores", 150, 6.8, 8, 2, 60, 0.6,
         "The picture skipped 3 s because this computer could not keep up with 60 pictures a second; "
         "the High quality records 30."},
        {"as much as other programs took", 150, 6.8, 8, 2, 60, 6.8,
         "The picture skipped 3 s because this computer could not keep up with 60 pictures a second; "
         "the High quality records 30."},
        {"a little less than other programs took", 150, 6.8, 8, 2, 60, 6.9,
         "The picture skipped 3 s because the computer was busy."},
        // Half the processors exactly is the recording's load; a little less is not, unless
        // other programs were seen to take less.
        {"half of one core", 540, 6.0, 12, 1, 60, unknown,
         "The picture skipped 9 s because this computer could not keep up with 60 pictures a second; "
         "the High quality records 30."},
        {"under half of one core", 540, 5.9, 12, 1, 60, unknown, "The picture skipped 9 s because the computer was busy."},
        {"under half of one core, the rest taken", 540, 5.9, 12, 1, 60, 6.1,
         "The picture skipped 9 s because the computer was busy."},
        // At 30 a second there is no quality with fewer pictures at the same size to name.
        {"30 fps on one core", 120, 8.1, 9, 1, 30, unknown,
         "The picture skipped 4 s because this computer could not keep up with 30 pictures a second."},
        {"24 fps on one core", 96, 5.4, 9, 1, 24, unknown,
         "The picture skipped 4 s because this computer could not keep up with 24 pictures a second."},
        // Four busy loops on the helper's core for 6 of 9 s: it took a quarter of it.
        {"busy loops took the core", 176, 2.4, 9.5, 1, 30, 6.5, "The picture skipped 6 s because the computer was busy."},
        // Eight busy loops beside a helper starved to nothing on its core.
        {"starved beside busy loops", 241, 0.1, 8.2, 1, 30, 8.1,
         "The picture skipped 8 s because the computer was busy."},
        // The bench's whole display at 60 a second on two cores that builds were using too.
        {"0.84 of two cores", 346, 18.0, 21.5, 2, 60, 22.0, "The picture skipped 6 s because the computer was busy."},
        // Nothing measured (no time, no processors known): the plain words.
        {"no time measured", 540, 6, 0, 1, 60, 0, "The picture skipped 9 s because the computer was busy."},
        {"no processors known", 540, 6, 12, 0, 60, 0, "The picture skipped 9 s because the computer was busy."},
    };
    for (const auto& c : cases) {
        ScreenCaptureRecorder::Statistics statistics;
        statistics.framesDroppedByCapture = c.dropped;
        statistics.processorSeconds = c.processorSeconds;
        statistics.seconds = c.seconds;
        statistics.processors = c.processors;
        if (c.others != unknown) statistics.othersProcessorSeconds = c.others;
        EXPECT_EQ(skippedPictureWarning(statistics, c.frameRate).value_or("none"), c.expected) << c.name;
    }
}
