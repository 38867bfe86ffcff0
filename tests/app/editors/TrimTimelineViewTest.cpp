/*
 * Exercises the trim strip on two levels. The geometry is a plain value that is asked for
 * positions, drags and cursors at coordinates worked out by hand. The widget is driven by
 * synthetic mouse events at those coordinates, and its callbacks are turned into text so that
 * order and values compare as one list. Drawing is checked by grabbing the widget and comparing
 * single pixels with colours blended in painting order. A strip is sized and given its trim range
 * before any gesture, since the x values in the tables depend on both.
 */
#include "app/editors/TrimTimelineView.h"

#include "app/controls/HapticFeedback.h"

#include <QMouseEvent>
#include <QPainter>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <sstream>

using namespace brimlark;

namespace {

// A 1024-wide strip: its track runs from x 12 to 1012 (1000 wide) and y 12 to 60, so with a
// 10 s recording one second is 100 px and x(t) = 12 + 100 t.
constexpr int kWidth = 1024;

TrimTimelineGeometry geometry(double duration, double trimIn, double trimOut) {
    return {QRectF(0, 0, kWidth, TrimTimelineView::kPreferredHeight), duration, trimIn, trimOut};
}

// Records the view's callbacks in order as text, and the haptic feedback given.
struct Recorder {
    // The lambdas hold this Recorder's address, so it has to stay where it was built; a copy or
    // move would leave the view calling the old object.
    explicit Recorder(TrimTimelineView& view) {
        view.onScrub = [this](double f) { add("scrub " + number(f)); };
        view.onTrimChanged = [this](double in, double out) { add("trim " + number(in) + " " + number(out)); };
        view.onSelectionChanged = [this](std::optional<TimeRange> s) {
            add(s ? "selection " + number(s->lower) + " " + number(s->upper) : "selection none");
        };
        view.onTrimEditBegan = [this] { add("began"); };
    }
    // Four significant digits hide binary rounding, so the limit 8 - 0.1 prints as "7.9", yet they
    // still tell 4.11 from 4.1.
    static std::string number(double value) {
        std::ostringstream out;
        out.precision(4);
        out << value;
        return out.str();
    }
    void add(std::string event) { events.push_back(std::move(event)); }
    std::vector<std::string> events;
    HapticFeedback::Counter haptics;
};

struct Strip {
    // Puts the start handle at x 212 and the end handle at x 812. The body runs with the recorder
    // already attached, so a setter that reported would show up in every event list.
    Strip() {
        view.resize(kWidth, TrimTimelineView::kPreferredHeight);
        view.setTrimRange(10, 2, 8);
    }
    // y 36 is the middle of the track, inside the handles as well as the area between them, so x
    // alone decides what a press grabs.
    void press(int x) { QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(x, 36)); }
    void move(int x) { QTest::mouseMove(&view, QPoint(x, 36)); }
    void release(int x) { QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(x, 36)); }
    // Releases where the last move ended, so the release brings no new position. Without steps it
    // releases at the press point, and the size check keeps end() - 1 from reading before an empty
    // list.
    void drag(int from, std::initializer_list<int> steps) {
        press(from);
        for (int x : steps) move(x);
        release(steps.size() ? *(steps.end() - 1) : from);
    }
    TrimTimelineView view;
    // Declared after the view because members are built in this order and the recorder writes into
    // the view's callbacks.
    Recorder recorder{view};
};

using Events = std::vector<std::string>;

} // namespace

TEST(TrimTimelineGeometry, MapsTimesAndPositionsBothWays) {
    const TrimTimelineGeometry g = geometry(10, 2, 8);
    EXPECT_EQ(g.track(), QRectF(12, 12, 1000, 48));
    // 12 + 100 * 2.5 = 262; the reverse conversion below starts from the same pair.
    EXPECT_DOUBLE_EQ(g.xAt(2.5), 262);
    EXPECT_DOUBLE_EQ(g.xAt(-1), 12);  // clamped to the track
    EXPECT_DOUBLE_EQ(g.xAt(11), 1012);
    EXPECT_DOUBLE_EQ(g.timeAt(262), 2.5);
    EXPECT_DOUBLE_EQ(g.timeAt(0), 0);
    EXPECT_DOUBLE_EQ(g.timeAt(1024), 10);
    // (2 - 12) / 1000 = -0.01. Unlike timeAt, the fraction keeps how far outside the track the
    // mouse is and leaves limiting to the receiver.
    EXPECT_DOUBLE_EQ(g.scrubFraction(2), -0.01);  // not clamped
    EXPECT_DOUBLE_EQ(g.scrubFraction(1022), 1.01);

    // A zero duration would mean dividing by zero in xAt. Both handles sit at the track's start
    // instead, and nothing can be grabbed or pointed at, not even at the handles' own x.
    const TrimTimelineGeometry empty = geometry(0, 0, 0);
    EXPECT_DOUBLE_EQ(empty.inX(), 12);
    EXPECT_DOUBLE_EQ(empty.outX(), 12);
    EXPECT_DOUBLE_EQ(empty.timeAt(500), 0);
    EXPECT_EQ(empty.dragAt(12), TrimDrag::none);
    EXPECT_FALSE(empty.cursorAt({12, 36}));
    EXPECT_FALSE(empty.cursorAt({500, 36}));

    // A view with no room for a track maps every x to the start.
    EXPECT_DOUBLE_EQ((TrimTimelineGeometry{QRectF(0, 0, 20, 72), 10, 0, 10}).timeAt(15), 0);
}

// A handle's reach is 12 pt inclusive. When both are in reach, the start wins regardless of
// distance: at 221 it is 9 pt away and the end only 1 pt, and the start is still expected. At 230
// the start is 18 pt away, so the end handle gets the press.
TEST(TrimTimelineGeometry, APressGrabsTheNearestHandleWithTheStartWinning) {
    const struct {
        double trimIn, trimOut, x;
        TrimDrag drag;
    } cases[] = {
        {2, 8, 224, TrimDrag::trimIn},      // 12 pt from the start handle at 212
        {2, 8, 225, TrimDrag::selecting},   // 13 pt: between the handles
        {2, 8, 800, TrimDrag::trimOut},     // 12 pt before the end handle at 812
        {2, 8, 199, TrimDrag::scrub},       // 13 pt before the start handle
        {2, 8, 825, TrimDrag::scrub},
        {2, 8, 5, TrimDrag::scrub},         // in the margin
        {2, 2.1, 221, TrimDrag::trimIn},    // both within reach (212 and 222): the start wins
        {2, 2.1, 230, TrimDrag::trimOut},
    };
    for (const auto& c : cases)
        EXPECT_EQ(geometry(10, c.trimIn, c.trimOut).dragAt(c.x), c.drag) << c.trimIn << " " << c.trimOut << " " << c.x;
}

// The points lie half a point off the rectangles' edges, so the outcome does not depend on whether
// an edge counts as inside. The handles cover x 200 to 224 and 800 to 824, and the hand fills what
// lies between them.
TEST(TrimTimelineGeometry, CursorRectanglesResizeOverHandlesAndPointBetween) {
    const TrimTimelineGeometry g = geometry(10, 2, 8);
    const struct {
        QPointF point;
        std::optional<Qt::CursorShape> cursor;
    } cases[] = {
        {{200.5, 36}, Qt::SizeHorCursor},       // handle rectangle from 200, 24 wide
        {{223.5, 36}, Qt::SizeHorCursor},
        {{224.5, 36}, Qt::PointingHandCursor},  // between, from inX + 12
        {{799.5, 36}, Qt::PointingHandCursor},
        {{800.5, 36}, Qt::SizeHorCursor},
        {{212, 8.5}, Qt::SizeHorCursor},        // handles reach 4 pt above the track
        {{212, 7.5}, std::nullopt},
        {{500, 10}, std::nullopt},              // the hand covers the track's height only
        {{199.5, 36}, std::nullopt},
        {{900, 36}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(g.cursorAt(c.point), c.cursor) << c.point.x() << "," << c.point.y();
    // Handles 20 pt apart leave no room for the hand.
    EXPECT_NE(geometry(10, 2, 2.2).cursorAt({222, 36}), Qt::PointingHandCursor);
}

TEST(TrimTimelineGeometry, SplitsTheTrackIntoThumbnailsOverAWaveformStrip) {
    const TrimTimelineGeometry g = geometry(10, 0, 10);
    EXPECT_DOUBLE_EQ(g.waveformStrip(true).height(), 13.44);
    EXPECT_DOUBLE_EQ(g.waveformStrip(true).bottom(), 60);
    EXPECT_DOUBLE_EQ(g.thumbnailArea(true).height(), 34.56);
    EXPECT_DOUBLE_EQ(g.thumbnailArea(false).height(), 48);
    EXPECT_DOUBLE_EQ(g.waveformStrip(false).height(), 0);
    // A low track still gets a readable strip.
    EXPECT_DOUBLE_EQ((TrimTimelineGeometry{QRectF(0, 0, 100, 44), 1, 0, 1}).waveformStrip(true).height(), 12);
}

// The edit's start is reported once, before the first new range, which lets an owner save the old
// state for undo. Later values come from the mouse position: x 262 gives 2.5 s, while x 1000 would
// give 9.88 s and is held at 8 - 0.1 = 7.9. The release reports nothing.
TEST(TrimTimelineView, HandleDragsReportTheirStartEveryStepAndStopAtTheLimits) {
    const struct {
        const char* what;
        int from;
        std::vector<int> steps;
        Events events;
        double trimIn, trimOut;
    } cases[] = {
        {"a grab without a move still begins an edit", 215, {}, {"began"}, 2, 8},
        {"the start handle follows the mouse", 212, {262, 312}, {"began", "trim 2.5 8", "trim 3 8"}, 3, 8},
        {"the start stops 0.1 s before the end", 212, {1000}, {"began", "trim 7.9 8"}, 7.9, 8},
        {"the start stops at 0", 212, {2}, {"began", "trim 0 8"}, 0, 8},
        {"the end stops at the duration", 812, {1020}, {"began", "trim 2 10"}, 2, 10},
        {"the end stops 0.1 s after the start", 812, {12}, {"began", "trim 2 2.1"}, 2, 2.1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Strip strip;
        strip.press(c.from);
        // The table does not say which handle a row grabs, so either is accepted here; the
        // expected trim values tell them apart.
        EXPECT_EQ(strip.view.drag() == TrimDrag::trimIn || strip.view.drag() == TrimDrag::trimOut, true);
        for (int x : c.steps) strip.move(x);
        strip.release(c.steps.empty() ? c.from : c.steps.back());
        EXPECT_EQ(strip.recorder.events, c.events);
        EXPECT_DOUBLE_EQ(strip.view.trimIn(), c.trimIn);
        EXPECT_DOUBLE_EQ(strip.view.trimOut(), c.trimOut);
        // One tap per gesture, however many steps it has, and also for a grab that never moves.
        EXPECT_EQ(strip.recorder.haptics.count(), 1);
        EXPECT_EQ(strip.view.drag(), TrimDrag::none);
    }
}

// The press reports that the old selection is gone and the release reports the outcome; the moves
// between stay silent, as the two-step leftward row shows. From x 412 (4 s), 422 is 0.1 s away and
// is dropped, while 423 is 0.11 s away and is kept. Only a kept selection gives haptic feedback.
TEST(TrimTimelineView, SelectionDragsCommitOnlyWhatIsLongerThanATenthOfASecond) {
    const struct {
        const char* what;
        int from;
        std::vector<int> steps;
        Events events;
        std::optional<TimeRange> selection;
        int haptics;
    } cases[] = {
        {"a click clears", 412, {}, {"selection none", "selection none"}, std::nullopt, 0},
        {"0.1 s clears", 412, {422}, {"selection none", "selection none"}, std::nullopt, 0},
        {"0.11 s commits", 412, {423}, {"selection none", "selection 4 4.11"}, TimeRange{4, 4.11}, 1},
        {"leftwards from the anchor", 512, {450, 412}, {"selection none", "selection 4 5"}, TimeRange{4, 5}, 1},
        {"cut at the handles", 412, {1000}, {"selection none", "selection 4 8"}, TimeRange{4, 8}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Strip strip;
        strip.view.setSelection(TimeRange{6, 7});  // an earlier selection goes at the press
        strip.press(c.from);
        EXPECT_EQ(strip.view.drag(), TrimDrag::selecting);
        for (int x : c.steps) strip.move(x);
        strip.release(c.steps.empty() ? c.from : c.steps.back());
        EXPECT_EQ(strip.recorder.events, c.events);
        // Has to be an ASSERT: the values are dereferenced next, which is undefined on an empty
        // optional.
        ASSERT_EQ(strip.view.selection().has_value(), c.selection.has_value());
        if (c.selection) {
            // The bounds come from pixel positions, so they may differ from the decimal literals
            // in the last bits.
            EXPECT_NEAR(strip.view.selection()->lower, c.selection->lower, 1e-9);
            EXPECT_NEAR(strip.view.selection()->upper, c.selection->upper, 1e-9);
        }
        EXPECT_EQ(strip.recorder.haptics.count(), c.haptics);
    }
}

TEST(TrimTimelineView, ScrubsOutsideTheHandlesWithUnclampedFractions) {
    Strip strip;
    // The press already scrubs, each move scrubs again and the release adds nothing, hence three
    // events for two steps.
    strip.drag(2, {112, 1022});  // from the left margin past the track's end
    EXPECT_EQ(strip.recorder.events, (Events{"scrub -0.01", "scrub 0.1", "scrub 1.01"}));
    EXPECT_EQ(strip.recorder.haptics.count(), 0);
    EXPECT_DOUBLE_EQ(strip.view.trimIn(), 2);
}

TEST(TrimTimelineView, TheMouseDoesNothingWhileNotEditableOrWithoutADuration) {
    // Each pass has one reason to refuse the mouse: first a 10 s recording that is not editable,
    // then an editable strip with no duration.
    for (const bool editable : {false, true}) {
        Strip strip;
        strip.view.setEditable(editable);
        if (editable) strip.view.setTrimRange(0, 0, 0);
        // In the 10 s strip these presses would start each kind of drag: start handle, selection,
        // end handle and scrub.
        for (int from : {212, 412, 812, 2}) strip.drag(from, {600});
        EXPECT_TRUE(strip.recorder.events.empty()) << editable;
        EXPECT_EQ(strip.recorder.haptics.count(), 0);
        EXPECT_EQ(strip.view.drag(), TrimDrag::none);
    }
    Strip strip;
    strip.view.setEditable(false);
    strip.view.setPlayhead(0.5);  // the playhead still moves
    EXPECT_DOUBLE_EQ(strip.view.playhead(), 0.5);
}

// The rows share one strip, so each call also has to replace what the row before left. Because the
// setters do not call back, an owner can write values in response to a callback without starting a
// loop.
TEST(TrimTimelineView, TheOwnersValuesAreClampedAndSetSilently) {
    Strip strip;
    const struct {
        double duration, in, out;
        double expectedDuration, expectedIn, expectedOut;
    } cases[] = {
        {10, -1, 12, 10, 0, 10},
        {10, 2, 0, 10, 2, 10},  // an end of 0 means the whole recording
        {-3, 0, 5, 0, 0, 0},
    };
    for (const auto& c : cases) {
        strip.view.setTrimRange(c.duration, c.in, c.out);
        EXPECT_DOUBLE_EQ(strip.view.duration(), c.expectedDuration);
        EXPECT_DOUBLE_EQ(strip.view.trimIn(), c.expectedIn);
        EXPECT_DOUBLE_EQ(strip.view.trimOut(), c.expectedOut);
    }
    strip.view.setSelection(TimeRange{1, 2});
    strip.view.setDeletions({{3, 4}});
    EXPECT_TRUE(strip.recorder.events.empty());
}

namespace {

// Channels run from 0 to 255 as doubles, so nested blends are not rounded at each step.
struct Rgb {
    double r, g, b;
};

// Lays a colour with the given opacity (0 to 1) over an opaque base. White at 0.1 over black gives
// 25.5 per channel. In nested calls the innermost one is painted first.
Rgb over(Rgb base, Rgb colour, double alpha) {
    return {base.r * (1 - alpha) + colour.r * alpha, base.g * (1 - alpha) + colour.g * alpha,
            base.b * (1 - alpha) + colour.b * alpha};
}

const Rgb kBlack{0, 0, 0}, kWhite{255, 255, 255}, kOrange{255, 122.9, 51}, kRed{242.25, 91.8, 102},
    kYellow{249.9, 209.1, 76.5};

// One flat colour, so scaling or cropping the picture to its tile cannot change the pixel a test
// samples.
QImage solid(QColor colour) {
    QImage image(240, 135, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// The strip at the test width over black, so every colour below is a known blend.
void onBlack(TrimTimelineView& view) {
    view.resize(kWidth, TrimTimelineView::kPreferredHeight);
    QPalette palette;
    palette.setColor(QPalette::Window, Qt::black);
    view.setPalette(palette);
    // Has Qt fill the view with the palette's Window colour before the view paints, so the
    // translucent layers blend onto black.
    view.setAutoFillBackground(true);
}

} // namespace

// The ranges are spread out so that each sample meets known layers: the deletion covers x 412 to
// 512, the selection 612 to 712, and the playhead is at 312. The thumbnails end at y 12 + 34.56 =
// 46.56, so row 45 is still picture and row 47 is already strip.
TEST(TrimTimelineView, DrawsEachLayerInItsColour) {
    TrimTimelineView view;
    onBlack(view);
    view.setTrimRange(10, 2, 8);
    view.setDeletions({{4, 5}});
    view.setSelection(TimeRange{6, 7});
    view.setPlayhead(0.3);
    view.setThumbnails({solid(Qt::blue), solid(Qt::green)});  // tiles of 500 pt: blue to t = 5
    view.setWaveform({1, 0, 0.5, 1});                        // bars of 250 pt
    // Renders without showing the widget. The table's points serve as pixel coordinates, which
    // holds at a device pixel ratio of 1.
    const QImage picture = view.grab().toImage();

    const Rgb track = over(kBlack, kWhite, 0.1);
    const Rgb blue = over(track, {0, 0, 255}, 0.8), green = over(track, {0, 255, 0}, 0.8);
    const Rgb strip = over(track, kBlack, 0.35);
    const struct {
        const char* what;
        int x, y;
        Rgb colour;
    } cases[] = {
        {"cropped thumbnail is dimmed", 100, 20, over(blue, kBlack, 0.45)},
        {"kept thumbnail is tinted", 300, 20, over(blue, kOrange, 0.18)},
        {"deleted part is red", 450, 20, over(over(blue, kOrange, 0.18), kRed, 0.55)},
        {"selection is yellow", 650, 20, over(over(green, kOrange, 0.18), kYellow, 0.28)},
        {"the thumbnails end above the strip", 300, 45, over(blue, kOrange, 0.18)},
        {"the strip starts 34.56 pt down", 300, 47, over(strip, kOrange, 0.18)},
        {"a full bar, dimmed", 100, 50, over(over(strip, kWhite, 0.55), kBlack, 0.45)},
        // A silent bar is 1 pt high, 1.5 pt above the strip's bottom: half of rows 57 and 58.
        {"a silent bar's upper half", 300, 57, over(over(strip, kWhite, 0.55 / 2), kOrange, 0.18)},
        {"a silent bar's lower half", 300, 58, over(over(strip, kWhite, 0.55 / 2), kOrange, 0.18)},
        {"above a silent bar", 300, 56, over(strip, kOrange, 0.18)},
        {"below the bars", 300, 59, over(strip, kOrange, 0.18)},
        {"start handle", 208, 20, kOrange},
        {"handles reach over the track", 212, 9, kOrange},
        {"end handle's grip", 812, 36, over(kOrange, kWhite, 0.9)},
        {"playhead", 311, 20, kWhite},
        {"playhead over the track", 312, 10, kWhite},
        {"outside the track", 500, 5, kBlack},
    };
    for (const auto& c : cases) {
        const QColor pixel = picture.pixelColor(c.x, c.y);
        SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(c.x) + "," + std::to_string(c.y));
        // A tolerance of 3 absorbs the 8-bit rounding that several stacked blends add up.
        EXPECT_NEAR(pixel.red(), c.colour.r, 3);
        EXPECT_NEAR(pixel.green(), c.colour.g, 3);
        EXPECT_NEAR(pixel.blue(), c.colour.b, 3);
    }
}

TEST(TrimTimelineView, WithoutLevelsTheThumbnailsFillTheTrackAndWithoutThumbnailsTheTrackShows) {
    TrimTimelineView view;
    onBlack(view);
    view.setTrimRange(10, 0, 10);
    // Moves the playhead to x 1012, away from the sampled column 500.
    view.setPlayhead(1);
    view.setThumbnails({solid(Qt::blue)});
    // Blue works out as 25.5 for the track, 209.1 with the thumbnail and about 180.6 after the
    // tint. Without a thumbnail the last check expects only about 30.
    const Rgb kept = over(over(over(kBlack, kWhite, 0.1), {0, 0, 255}, 0.8), kOrange, 0.18);
    QImage picture = view.grab().toImage();
    EXPECT_NEAR(picture.pixelColor(500, 57).blue(), kept.b, 3);
    view.setThumbnails({});
    picture = view.grab().toImage();
    EXPECT_NEAR(picture.pixelColor(500, 30).blue(), over(over(kBlack, kWhite, 0.1), kOrange, 0.18).b, 3);
}

// The 0.1 s gap is applied after the limit at 0, so the start becomes 0.05 - 0.1 = -0.05 although
// x 500 itself means about 0.024 s. The geometry clamps that for drawing, and the model clamps it
// again before working out what is kept.
TEST(TrimTimelineView, ARecordingShorterThanTheHandleGapLetsTheTrimPassItsEnds) {
    Strip strip;
    strip.view.setTrimRange(0.05, 0, 0.05);
    strip.drag(12, {500});  // the start handle towards the end: held 0.1 s before it
    EXPECT_DOUBLE_EQ(strip.view.trimIn(), 0.05 - 0.1);
    EXPECT_DOUBLE_EQ(strip.view.geometryNow().inX(), 12);  // drawn at the track's start
    TrimEditModel model;
    // The length goes in first, because setTrim clamps against it.
    model.loadDuration(0.05);
    model.setTrim(strip.view.trimIn(), strip.view.trimOut());
    EXPECT_TRUE(model.keptRanges().empty());  // clamped to [0, 0.05]: a sliver
}
