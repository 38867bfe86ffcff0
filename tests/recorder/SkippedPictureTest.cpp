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

// Whose load it was is read from what a second of movie cost the helper in processor time
// (its time over the slots it encoded, times the rate) against the processors it may use.
TEST(SkippedPictureWarning, SaysWhenTheRecordingItselfWasTheLoad) {
    const struct {
        const char* name;
        std::int64_t dropped, written;
        double processorSeconds;
        int processors, frameRate;
        const char* expected;
    } cases[] = {
        // A 10-minute whole-display recording at 60 a second on two cores: 1.6 cores used, the
        // picture held for 560 s of it.
        {"60 fps on two cores", 33600, 36000, 960, 2, 60,
         "The picture skipped 560 s because this computer could not keep up with 60 pictures a second; "
         "the High quality records 30."},
        // The bench's whole display at 60 a second on two cores of a busy machine: 0.9 of a core.
        {"0.9 of two cores", 346, 1199, 18.0, 2, 60,
         "The picture skipped 6 s because this computer could not keep up with 60 pictures a second; "
         "the High quality records 30."},
        // A third of the processors exactly is the recording's load; a little less is not.
        {"a third of one core", 540, 720, 4.0, 1, 60,
         "The picture skipped 9 s because this computer could not keep up with 60 pictures a second; "
         "the High quality records 30."},
        {"under a third of one core", 540, 720, 3.9, 1, 60, "The picture skipped 9 s because the computer was busy."},
        // At 30 a second there is no quality with fewer pictures at the same size to name.
        {"30 fps on one core", 120, 270, 8.1, 1, 30,
         "The picture skipped 4 s because this computer could not keep up with 30 pictures a second."},
        {"24 fps on one core", 96, 216, 5.4, 1, 24,
         "The picture skipped 4 s because this computer could not keep up with 24 pictures a second."},
        // A small area next to busy loops: the recording needed a few hundredths of its core.
        {"busy loops took the core", 150, 270, 0.3, 1, 30, "The picture skipped 5 s because the computer was busy."},
        // The same cost against eight cores is another program's load.
        {"60 fps on eight cores", 540, 720, 12, 8, 60, "The picture skipped 9 s because the computer was busy."},
        // Nothing measured (no picture encoded, or no processors known): the plain words.
        {"no slots encoded", 540, 0, 6, 1, 60, "The picture skipped 9 s because the computer was busy."},
        {"no processors known", 540, 720, 6, 0, 60, "The picture skipped 9 s because the computer was busy."},
    };
    for (const auto& c : cases) {
        ScreenCaptureRecorder::Statistics statistics;
        statistics.framesDroppedByCapture = c.dropped;
        statistics.framesWritten = c.written;
        statistics.processorSeconds = c.processorSeconds;
        statistics.processors = c.processors;
        EXPECT_EQ(skippedPictureWarning(statistics, c.frameRate).value_or("none"), c.expected) << c.name;
    }
}
