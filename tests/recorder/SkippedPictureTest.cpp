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
