// Caption times after a trim: shifted, clipped at cuts, dropped where nothing was kept.
#include "app/transcripts/CaptionRemap.h"

#include "platform/foundation/Error.h"

#include <gtest/gtest.h>

using namespace brimlark;

namespace {

const Date kOld = Date(std::chrono::seconds(1740824430));

CaptionTrack trackOf(std::vector<CaptionSegment> segments) {
    CaptionTrack track{.id = "ID",
                       .recordingId = "/v/take.mp4",
                       .enabled = true,
                       .stylePreset = CaptionStylePreset::elegant,
                       .language = "de_DE",
                       .segments = std::move(segments),
                       .createdAt = kOld,
                       .updatedAt = kOld,
                       .displayMode = CaptionDisplayMode::karaoke,
                       .fontScale = 1.5};
    return track;
}

CaptionSegment captionOf(std::vector<CaptionWord> words) {
    CaptionSegment segment{.startTime = words.front().startTime,
                           .endTime = words.back().endTime + 1,
                           .words = words,
                           .emphasizedWords = {"kept"},
                           .position = CaptionPosition::lowerThirdRaised,
                           .animationType = CaptionAnimationType::smoothBlur};
    for (const auto& word : words) segment.text += (segment.text.empty() ? "" : " ") + word.text;
    return segment;
}

const std::vector<CaptionKeptRange> kForward = {{0, 10}, {20, 30}};

} // namespace

TEST(CaptionRemap, WordsFollowTheKeptRanges) {
    struct Case {
        double start, end;
        std::optional<std::pair<double, double>> moved;
    };
    const Case cases[] = {
        {5, 6, {{5, 6}}},     // inside the first range
        {22, 23, {{12, 13}}}, // shifted by the first range's length
        {12, 18, {}},         // wholly cut
        {8, 12, {{8, 10}}},   // clipped at the cut
        {9, 21, {{9, 11}}},   // over the cut: covers the join
        {18, 20, {}},         // ends where a range begins
        {10, 12, {}},         // begins where a range ends
        {-2, 1, {{0, 1}}},    // before the recording's start
        {29, 35, {{19, 20}}}, // past the last range
    };
    for (const auto& c : cases) {
        const auto remapped = remappedCaptionTrack(trackOf({captionOf({{"w", c.start, c.end, 0.4}})}), kForward);
        ASSERT_EQ(remapped.segments.size(), c.moved ? 1u : 0u) << c.start << "-" << c.end;
        if (!c.moved) continue;
        const auto& segment = remapped.segments[0];
        EXPECT_EQ(segment.words, (std::vector<CaptionWord>{{"w", c.moved->first, c.moved->second, 0.4}}));
        EXPECT_EQ(segment.startTime, c.moved->first);
        EXPECT_EQ(segment.endTime, c.moved->second);
    }
}

TEST(CaptionRemap, CaptionsKeepOnlyTheirRemainingWords) {
    const auto track = trackOf({captionOf({{"gone", 12, 14, 1}, {"too", 15, 18, 1}}),
                                captionOf({{"kept", 9, 11, 0.9}, {"cut", 12, 13, 0.8}}),
                                captionOf({{"later", 22, 23, 0.7}, {"on", 23, 24, 0.6}})});
    const auto remapped = remappedCaptionTrack(track, kForward);
    ASSERT_EQ(remapped.segments.size(), 2u);

    const auto& first = remapped.segments[0];
    EXPECT_EQ(first.text, "kept");
    EXPECT_EQ(first.words, (std::vector<CaptionWord>{{"kept", 9, 10, 0.9}}));
    EXPECT_EQ(first.startTime, 9);
    EXPECT_EQ(first.endTime, 10);  // the old caption's longer display is not carried
    EXPECT_EQ(first.emphasizedWords, std::vector<std::string>{"kept"});
    EXPECT_EQ(first.position, CaptionPosition::lowerThirdRaised);
    EXPECT_EQ(first.animationType, CaptionAnimationType::smoothBlur);
    EXPECT_EQ(remapped.segments[1].text, "later on");
    EXPECT_EQ(remapped.segments[1].startTime, 12);
    EXPECT_EQ(remapped.segments[1].endTime, 14);

    // Everything but the segments and the update date is the track's own.
    auto same = remapped;
    same.segments = track.segments;
    same.updatedAt = track.updatedAt;
    EXPECT_EQ(same, track);
    EXPECT_NE(remapped.updatedAt, kOld);
}

TEST(CaptionRemap, ACaptionWithoutStoredWordsGoesByItsDisplayWords) {
    const CaptionSegment spoken{.startTime = 8, .endTime = 12, .text = "one two three four"};
    const auto remapped = remappedCaptionTrack(trackOf({spoken}), kForward);
    ASSERT_EQ(remapped.segments.size(), 1u);
    // Display words 8-9, 9-10, 10-11, 11-12: the last two fall into the cut.
    EXPECT_EQ(remapped.segments[0].text, "one two");
    EXPECT_EQ(remapped.segments[0].words, (std::vector<CaptionWord>{{"one", 8, 9, 1}, {"two", 9, 10, 1}}));
}

TEST(CaptionRemap, NoCaptionsLeaveAnEmptyTrackUpdated) {
    const auto remapped = remappedCaptionTrack(trackOf({}), kForward);
    EXPECT_TRUE(remapped.segments.empty());
    EXPECT_NE(remapped.updatedAt, kOld);
    EXPECT_EQ(remapped.createdAt, kOld);
}

// Ranges no trim could have cut the movie to move no caption: backwards, repeated, none at all.
TEST(CaptionRemap, RangesTheTrimRefusesAreRefused) {
    const auto track = trackOf({captionOf({{"w", 1, 2, 1}})});
    for (const std::vector<CaptionKeptRange>& ranges :
         {std::vector<CaptionKeptRange>{{20, 30}, {0, 10}}, {{0, 10}, {0, 10}}, {}})
        EXPECT_THROW(remappedCaptionTrack(track, ranges), Error);
}
