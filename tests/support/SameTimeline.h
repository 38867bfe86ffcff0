#pragma once
// A check for movies made from a flash movie as a whole (an export, a copy): its flashes and beeps at
// the source's places on the movie's time line, and its tracks lasting the source's length.

#include "support/TestMovie.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace brimlark::testing {

// Most a beep may move from its place, seconds: sound is laid to the sample.
inline constexpr double kBeepInPlace = 0.005;

// Pictures may each be up to `picture` later than the source's (a picture laid on a frame grid that
// starts at the first instant shows from the next tick), and the tracks end within a picture.
inline void expectSameTimeline(const std::filesystem::path& made, const std::filesystem::path& source,
                               double picture = 1.0 / 30) {
    const auto list = [](const std::vector<double>& times) {
        std::string text;
        for (const double time : times) text += " " + std::to_string(time);
        return text;
    };
    const FlashTimeline expected = flashTimeline(source), got = flashTimeline(made);
    const double slack = picture + 1e-3;
    EXPECT_NEAR(got.picturesEnd, expected.picturesEnd, slack) << "where the pictures end";
    EXPECT_NEAR(got.soundEnd, expected.soundEnd, slack) << "where the sound ends";
    ASSERT_EQ(got.flashes.size(), expected.flashes.size())
        << "flashes at" << list(got.flashes) << "; the source's at" << list(expected.flashes);
    for (size_t i = 0; i < got.flashes.size(); ++i)
        EXPECT_NEAR(got.flashes[i], expected.flashes[i], slack) << "flash " << i << ": the source's at" << list(expected.flashes);
    ASSERT_EQ(got.beeps.size(), expected.beeps.size())
        << "beeps at" << list(got.beeps) << "; the source's at" << list(expected.beeps);
    for (size_t i = 0; i < got.beeps.size(); ++i)
        EXPECT_NEAR(got.beeps[i], expected.beeps[i], kBeepInPlace) << "beep " << i << ": the source's at" << list(expected.beeps);
}

} // namespace brimlark::testing
