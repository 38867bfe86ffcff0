/*
 * Exercises the editing state behind trimming a recording: the trim, the cuts, the selection and
 * the undo steps, all in plain seconds and without a window or a media file. A model keeps nothing
 * until a duration is loaded; after that, cuts are made by selecting a range and deleting it, and
 * `keptRanges()` gives what remains of the trim. Cuts, effective resets and explicit pushes record
 * undo steps, while setting the trim or a selection does not. Most rules are checked as tables,
 * with a new model for each row so that no state carries over.
 */
#include "app/editors/TrimEditModel.h"

#include "app/controls/SystemBeep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace brimlark;

namespace {

using Ranges = std::vector<TimeRange>;

// Loading sets the trim to the whole recording, so tests that need another trim set it afterwards.
TrimEditModel loaded(double duration) {
    TrimEditModel model;
    model.loadDuration(duration);
    return model;
}

// Cuts `range` out through the selection, as the editor's "Delete part" does.
void cut(TrimEditModel& model, TimeRange range) {
    model.setSelection(range);
    ASSERT_TRUE(model.deleteSelection());
}

void expectRanges(const Ranges& actual, const Ranges& expected) {
    // Stops here on a different count, because the loop indexes both lists by the expected size.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        // Allows a few rounding steps, since edges such as 4 + 0.1 are computed and need not equal
        // the literal bit for bit.
        EXPECT_DOUBLE_EQ(actual[i].lower, expected[i].lower) << "range " << i;
        EXPECT_DOUBLE_EQ(actual[i].upper, expected[i].upper) << "range " << i;
    }
}

} // namespace

TEST(TrimEditModel, KeptRangesFollowTheTrimAndTheCuts) {
    struct Case {
        const char* what;
        double duration, trimIn, trimOut;
        Ranges deletions;
        Ranges kept;
    };
    // Two separate limits are at work. Cuts join when the gap is at most about 0.001 s, and a
    // remaining piece must be longer than 0.05 s to be kept. So cuts ending at 3 and starting at
    // 3.002 stay two cuts, yet the 0.002 s between them is still dropped.
    const Case cases[] = {
        {"whole recording", 10, 0, 10, {}, {{0, 10}}},
        {"a cut shares its ends with the pieces", 10, 0, 10, {{2, 3}}, {{0, 2}, {3, 10}}},
        {"cuts within 0.001 s merge", 10, 0, 10, {{2, 3}, {2.9995, 4}}, {{0, 2}, {4, 10}}},
        {"a 0.002 s piece between cuts is dropped", 10, 0, 10, {{2, 3}, {3.002, 4}}, {{0, 2}, {4, 10}}},
        {"a cut at the start leaves no empty piece", 10, 0, 10, {{0, 5}}, {{5, 10}}},
        {"a sliver of 0.05 s is dropped", 10, 0, 10, {{0.05, 5}}, {{5, 10}}},
        {"a sliver of 0.06 s is kept", 10, 0, 10, {{0.06, 5}}, {{0, 0.06}, {5, 10}}},
        {"a cut touching a piece at one point leaves it whole", 10, 2, 8, {{0, 2}, {8, 10}}, {{2, 8}}},
        {"an inverted trim is the range between", 10, 7, 3, {}, {{3, 7}}},
        {"the trim is clamped to the recording", 10, -1, 12, {}, {{0, 10}}},
        {"duration 0 keeps nothing", 0, 0, 0, {}, {}},
        {"deleting the whole trim range keeps nothing", 10, 2, 8, {{1, 9}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrimEditModel model = loaded(c.duration);
        model.setTrim(c.trimIn, c.trimOut);
        for (const TimeRange& range : c.deletions) cut(model, range);
        expectRanges(model.keptRanges(), c.kept);
    }
}

TEST(TrimEditModel, MergingDropsEmptyRangesSortsStablyAndJoinsNearNeighbours) {
    // {3, 3} is empty and {4, 2} inverted, so both go. After sorting, {1, 2} joins {2.001, 2.5},
    // and {5.5, 5.7} lies inside {5, 6}, where the merged end must stay 6 and not shrink to 5.7.
    expectRanges(TrimEditModel::mergeDeletions({{5, 6}, {3, 3}, {4, 2}, {1, 2}, {2.001, 2.5}, {5.5, 5.7}}),
                 {{1, 2.5}, {5, 6}});
    expectRanges(TrimEditModel::mergeDeletions({{2, 3}, {3.002, 4}}), {{2, 3}, {3.002, 4}});
    expectRanges(TrimEditModel::mergeDeletions({}), {});
}

TEST(TrimEditModel, UndoKeepsTheNewestFiftyStepsAndBeepsWhenEmpty) {
    TrimEditModel model = loaded(100);
    // The pushes hold trims 1 to 51. With room for fifty, the last push drops trim 1, so fifty
    // undos walk from 51 back to 2.
    for (int i = 1; i <= 51; ++i) {
        model.setTrim(i, 100);
        model.pushUndoState();  // the step before trim i + 1; the first holds trim 1
    }
    EXPECT_EQ(model.undoDepth(), TrimEditModel::kUndoLimit);
    SystemBeep::Counter beeps;
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(model.undoEdit());
    EXPECT_DOUBLE_EQ(model.trimIn(), 2);  // the oldest kept step; trim 1 was forgotten
    EXPECT_EQ(beeps.count(), 0);
    // An undo with nothing to restore reports false, beeps once and leaves the trim as it was.
    EXPECT_FALSE(model.undoEdit());
    EXPECT_EQ(beeps.count(), 1);
    EXPECT_DOUBLE_EQ(model.trimIn(), 2);
}

TEST(TrimEditModel, UndoRestoresTheStepAndClearsTheSelection) {
    TrimEditModel model = loaded(10);
    model.setTrim(1, 9);
    cut(model, {2, 3});
    model.pushUndoState();  // a handle grabbed and released without moving
    const TrimEditState before{model.trimIn(), model.trimOut(), model.deletions()};
    model.setSelection(TimeRange{4, 5});
    // This step equals the current state, so the edits stay the same, but it still uses up one
    // undo and clears the selection.
    ASSERT_TRUE(model.undoEdit());
    EXPECT_EQ((TrimEditState{model.trimIn(), model.trimOut(), model.deletions()}), before);
    EXPECT_FALSE(model.selection());
    // The step recorded by the cut holds the trim already at 1, because `setTrim` itself records
    // nothing.
    ASSERT_TRUE(model.undoEdit());  // before the cut
    EXPECT_TRUE(model.deletions().empty());
    EXPECT_DOUBLE_EQ(model.trimIn(), 1);
}

// The width is 5 % of the whole duration, not of the trim, and at least 0.5 s, centred on the
// playhead. At 49.5 s of 60 s that is 48 to 51, cut to 50 by the trim; 5 % of the 40 s trim would
// have started at 48.5. A clipped selection is not shifted to regain its width, so it may end up
// shorter than 0.5 s.
TEST(TrimEditModel, MarkSelectionTakesAShareOfTheRecordingAroundThePlayhead) {
    struct Case {
        double duration, trimIn, trimOut, playhead;
        std::optional<TimeRange> selection;
    };
    const Case cases[] = {
        {60, 0, 60, 30, TimeRange{28.5, 31.5}},  // 5 %: 3 s
        {4, 0, 4, 2, TimeRange{1.75, 2.25}},     // at least 0.5 s
        {4, 0, 4, 0, TimeRange{0, 0.25}},        // cut at the trim start
        {60, 10, 50, 49.5, TimeRange{48, 50}},   // cut at the trim end
        {60, 10, 50, 55, std::nullopt},          // outside the trim range: nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.playhead);
        TrimEditModel model = loaded(c.duration);
        model.setTrim(c.trimIn, c.trimOut);
        EXPECT_EQ(model.markSelectionAtPlayhead(c.playhead), c.selection.has_value());
        EXPECT_EQ(model.selection(), c.selection);
    }
}

// The edge at the playhead wins: the other edge moves if it is closer than 0.1 s, and the result
// is then clipped to the trim. A start at 8.95 wants an end at 9.05 and gets 9. An end at 0.5 is
// first held to 1, which leaves no length before it, so nothing is selected.
TEST(TrimEditModel, SelectionEdgesMoveToThePlayhead) {
    struct Case {
        const char* what;
        std::optional<TimeRange> before;
        bool isIn;
        double playhead;
        std::optional<TimeRange> after;
    };
    // Trim [1, 9] throughout.
    const Case cases[] = {
        {"start, no selection: 0.1 s from the playhead", std::nullopt, true, 4, TimeRange{4, 4.1}},
        {"end, no selection: the 0.1 s before it", std::nullopt, false, 4, TimeRange{3.9, 4}},
        {"start keeps an end far enough", TimeRange{3, 6}, true, 4, TimeRange{4, 6}},
        {"start pushes a near end to 0.1 s", TimeRange{3, 4.05}, true, 4, TimeRange{4, 4.1}},
        {"end keeps a start far enough", TimeRange{3, 6}, false, 5, TimeRange{3, 5}},
        {"end pulls a near start to 0.1 s", TimeRange{4.95, 6}, false, 5, TimeRange{4.9, 5}},
        {"the playhead is held to the trim range", std::nullopt, false, 0.5, std::nullopt},
        {"start at the trim end, no selection: nothing", std::nullopt, true, 9, std::nullopt},
        {"start near the trim end stops there", std::nullopt, true, 8.95, TimeRange{8.95, 9}},
        {"end near the trim start stops there", std::nullopt, false, 1.05, TimeRange{1, 1.05}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrimEditModel model = loaded(10);
        model.setTrim(1, 9);
        model.setSelection(c.before);
        // The return value tells whether the selection changed, so the rows that stay without one
        // expect false.
        EXPECT_EQ(model.setSelectionEdgeAtPlayhead(c.isIn, c.playhead), c.after != c.before);
        ASSERT_EQ(model.selection().has_value(), c.after.has_value());
        if (c.after) expectRanges({*model.selection()}, {*c.after});
        EXPECT_EQ(model.undoDepth(), 0u);  // selections never record a step
    }
}

TEST(TrimEditModel, DeleteCutsTheSelectionAndKeepsTheTrim) {
    TrimEditModel model = loaded(10);
    EXPECT_FALSE(model.deleteSelection());  // nothing selected
    model.setSelection(TimeRange{3, 3});
    EXPECT_FALSE(model.deleteSelection());  // an empty selection
    EXPECT_EQ(model.undoDepth(), 0u);

    model.setTrim(2, 8);
    // The cut begins before the trim and is stored unclipped, as the merged {1, 5} below shows.
    // Only `keptRanges()` limits the result to the trim.
    cut(model, {1, 4});
    EXPECT_EQ(model.undoDepth(), 1u);
    EXPECT_FALSE(model.selection());
    EXPECT_DOUBLE_EQ(model.trimIn(), 2);  // touching the trim range does not move it
    cut(model, {3.5, 5});
    expectRanges(model.deletions(), {{1, 5}});
    expectRanges(model.keptRanges(), {{5, 8}});
}

TEST(TrimEditModel, ResetRecordsAStepOnlyWhenSomethingChanges) {
    TrimEditModel model = loaded(10);
    model.setSelection(TimeRange{2, 3});
    // True although trim and cuts were already at their defaults: clearing a selection counts as a
    // change, but not as one worth an undo step.
    EXPECT_TRUE(model.resetEdits());  // only the selection goes
    EXPECT_EQ(model.undoDepth(), 0u);
    EXPECT_FALSE(model.selection());

    model.setTrim(1, 10);
    cut(model, {4, 5});
    ASSERT_EQ(model.undoDepth(), 1u);
    // The state is recorded before it is cleared, so the undo below brings back both the cut and
    // the trim.
    EXPECT_TRUE(model.resetEdits());
    EXPECT_EQ(model.undoDepth(), 2u);
    EXPECT_DOUBLE_EQ(model.trimIn(), 0);
    EXPECT_DOUBLE_EQ(model.trimOut(), 10);
    EXPECT_TRUE(model.deletions().empty());
    ASSERT_TRUE(model.undoEdit());
    expectRanges(model.deletions(), {{4, 5}});
    EXPECT_DOUBLE_EQ(model.trimIn(), 1);
}

TEST(TrimEditModel, LoadingTheDurationTrimsToTheWholeRecordingWithoutAStep) {
    TrimEditModel model;
    // Without a loaded duration there is nothing to keep, the same as for a duration of 0.
    expectRanges(model.keptRanges(), {});
    model.loadDuration(12.5);
    EXPECT_DOUBLE_EQ(model.trimOut(), 12.5);
    EXPECT_EQ(model.undoDepth(), 0u);
    expectRanges(model.keptRanges(), {{0, 12.5}});
}

// Halves round up, so 59.5 becomes 60 and carries into the minutes as 1:00. Minutes run on past
// 59: 3725 is 62 × 60 + 5. Negative and non-finite times show as 0:00.
TEST(TrimEditModel, TimeTextRoundsToWholeSecondsWithoutAnHourField) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "0:00"},       {0.49, "0:00"},   {0.5, "0:01"},  {59.5, "1:00"},
        {3725, "62:05"},   {-1, "0:00"},     {inf, "0:00"},  {-inf, "0:00"},
        {std::nan(""), "0:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(TrimEditModel::format(c.seconds), c.text) << c.seconds;
    // A huge time is held to a long but defined text instead of overflowing a conversion.
    EXPECT_EQ(TrimEditModel::format(1e300), TrimEditModel::format(1e15));
    // 16666666666 × 60 + 40 is exactly 1e15, so that value is shown in full and larger ones are
    // held to it.
    EXPECT_EQ(TrimEditModel::format(1e15), "16666666666:40");
}
