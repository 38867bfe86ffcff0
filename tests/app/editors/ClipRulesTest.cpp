// The create-clip sheet's plain rules as tables: the clip's name, the readout's time text, the range
// a configured timeline settles on and the thumbnail strip's plan.

#include "app/editors/ClipRules.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <locale>
#include <optional>
#include <string>

using namespace brimlark;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

struct CommaDecimals : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
};

// Switches the C++ locale, and the C locale when one with a comma is installed, for its lifetime.
class CommaLocale {
public:
    CommaLocale() : previous_(std::locale::global(std::locale(std::locale::classic(), new CommaDecimals))) {
        for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "fr_FR"}) {
            if (std::setlocale(LC_NUMERIC, name) != nullptr) break;
        }
    }
    ~CommaLocale() {
        std::setlocale(LC_NUMERIC, "C");
        std::locale::global(previous_);
    }

private:
    std::locale previous_;
};

TEST(ClipRules, ClipFileNamePrintsEachTimeWithOneDecimalTiesToEven) {
    struct Case {
        const char* recording;
        double start, end;
        const char* clip;
    } cases[] = {
        {"/videos/Demo.mp4", 0, 12.34, "/videos/Demo.clip.0.0-12.3.mp4"},
        {"/videos/Demo.mp4", 1.25, 3.75, "/videos/Demo.clip.1.2-3.8.mp4"},  // exact ties: to even
        {"/videos/Demo.mp4", 0.05, 2.96, "/videos/Demo.clip.0.1-3.0.mp4"},  // 0.05 lies just above the tie
        {"/videos/Demo.mp4", 599.99, 3600, "/videos/Demo.clip.600.0-3600.0.mp4"},
        {"/videos/Demo.mov", 1, 2, "/videos/Demo.clip.1.0-2.0.mp4"},  // a clip is always MP4
        {"/videos/take 2.v1.mp4", 1, 2, "/videos/take 2.v1.clip.1.0-2.0.mp4"},
        {"/videos/it's \"it\".mp4", 1, 2, "/videos/it's \"it\".clip.1.0-2.0.mp4"},
        {"/videos/noextension", 1, 2, "/videos/noextension.clip.1.0-2.0.mp4"},
    };
    for (const bool comma : {false, true}) {
        std::optional<CommaLocale> locale;
        if (comma) locale.emplace();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.recording) + (comma ? " (comma locale)" : ""));
            EXPECT_EQ(clipFilePath(c.recording, c.start, c.end), std::filesystem::path(c.clip));
        }
    }
}

TEST(ClipRules, FormatTimeReadsMinutesSecondsAndTenths) {
    struct Case {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "00:00.0"},      {0.04, "00:00.0"},  {0.05, "00:00.1"},       {12.34, "00:12.3"},
        {59.96, "01:00.0"},  {61.5, "01:01.5"},  {3725.06, "62:05.1"},    {-1, "00:00.0"},
        {kNaN, "00:00.0"},   {kInfinity, "00:00.0"}, {-kInfinity, "00:00.0"},
        {1e300, "16666666666:40.0"},  // clamped before it becomes an integer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(formatClipTime(c.seconds), c.text);
    }
}

TEST(ClipRules, ConfigureKeepsTheRangeInsideTheMovieAndAtLeastTheMinimum) {
    struct Case {
        double duration, start, end;
        double wantedDuration, wantedStart, wantedEnd;
    } cases[] = {
        {10, 0, 0, 10, 0, 10},        // no end yet: the whole recording
        {10, 4, 4.1, 10, 4, 4.3},     // too short: raised to the minimum
        {0.2, 0, 0.1, 0.2, 0, 0.2},   // shorter than the minimum: the whole recording
        {10, 2, 15, 10, 2, 10},       // end lowered to the duration
        {10, -3, 5, 10, 0, 5},        // start clamped into the movie
        {10, 12, 0, 10, 10, 10.3},    // start clamped to the end of the movie
        {-5, 1, 2, 0, 0, 0},          // negative duration: unconfigured
        {0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.duration << ", " << c.start << ", " << c.end);
        const ClipRange range = configureClipRange(c.duration, c.start, c.end);
        EXPECT_DOUBLE_EQ(range.duration, c.wantedDuration);
        EXPECT_DOUBLE_EQ(range.start, c.wantedStart);
        EXPECT_NEAR(range.end, c.wantedEnd, 1e-9);
    }
}

TEST(ClipRules, ThumbnailPlanFillsTheStripWithSixteenByNineSlots) {
    struct Case {
        double width, height;
        int count;
        double slotHeight;
    } cases[] = {
        {534, 56, 8, 40},   // the Trim pane's strip
        {534, 20, 8, 40},   // never below 40 high
        {10, 56, 2, 40},    // never narrower than 120
        {1000, 106, 7, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "×" << c.height);
        const ClipThumbnailPlan plan = planClipThumbnails(c.width, c.height);
        EXPECT_DOUBLE_EQ(plan.slotHeight, c.slotHeight);
        EXPECT_NEAR(plan.maximumWidth, 2 * c.slotHeight * 16 / 9, 1e-9);
        EXPECT_DOUBLE_EQ(plan.maximumHeight, 2 * c.slotHeight);
        ASSERT_EQ(static_cast<int>(plan.fractions.size()), c.count);
        for (int i = 0; i < c.count; ++i) EXPECT_DOUBLE_EQ(plan.fractions[i], (i + 0.5) / c.count);
    }
    const ClipThumbnailPlan strip = planClipThumbnails(534, 56);
    EXPECT_NEAR(strip.maximumWidth, 142.2, 0.05);
    EXPECT_DOUBLE_EQ(strip.maximumHeight, 80);
}

} // namespace
