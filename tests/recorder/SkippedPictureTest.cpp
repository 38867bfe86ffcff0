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
// processor time over the time it ran), so no other program can have taken more.
TEST(SkippedPictureWarning, SaysWhenTheRecordingItselfWasTheLoad) {
    const struct {
        const char* name;
        std::int64_t dropped;
        double processorSeconds, seconds;
        int processors, frameRate;
        const char* expected;
    } cases[] = {
        // A 10-minute whole-display recording at 60 a second on two cores: 1.6 cores taken, the
        // picture held for 560 s of it.
        {"60 fps on two cores", 33600, 960, 600, 2, 60,
         "The picture skipped 560 s because this computer could not keep up with 60 pictures a second; "
         "the High quality records 30."},
        // Half the processors exactly is the recording's load; a little less is not.
        {"half of one core", 540, 6.0, 12, 1, 60,
         "The picture skipped 9 s because this computer could not keep up with 60 pictures a second; "
         "the High quality records 30."},
        {"under half of one core", 540, 5.9, 12, 1, 60, "The picture skipped 9 s because the computer was busy."},
        // At 30 a second there is no quality with fewer pictures at the same size to name.
        {"30 fps on one core", 120, 8.1, 9, 1, 30,
         "The picture skipped 4 s because this computer could not keep up with 30 pictures a second."},
        {"24 fps on one core", 96, 5.4, 9, 1, 24,
         "The picture skipped 4 s because this computer could not keep up with 24 pictures a second."},
        // Four busy loops on the helper's core for 6 of 9 s: it took a quarter of it.
        {"busy loops took the core", 176, 2.4, 9.5, 1, 30, "The picture skipped 6 s because the computer was busy."},
        // The bench's whole display at 60 a second on two cores that builds were using too.
        {"0.84 of two cores", 346, 18.0, 21.5, 2, 60, "The picture skipped 6 s because the computer was busy."},
        // Nothing measured (no time, no processors known): the plain words.
        {"no time measured", 540, 6, 0, 1, 60, "The picture skipped 9 s because the computer was busy."},
        {"no processors known", 540, 6, 12, 0, 60, "The picture skipped 9 s because the computer was busy."},
    };
    for (const auto& c : cases) {
        ScreenCaptureRecorder::Statistics statistics;
        statistics.framesDroppedByCapture = c.dropped;
        statistics.processorSeconds = c.processorSeconds;
        statistics.seconds = c.seconds;
        statistics.processors = c.processors;
        EXPECT_EQ(skippedPictureWarning(statistics, c.frameRate).value_or("none"), c.expected) << c.name;
    }
}
