// The clip timeline's decisions: handles that stop the minimum apart and seek, scrubbing elsewhere,
// hover, and a thumbnail strip that ignores late pictures of an earlier generation.

#include "app/editors/ClipTimelineModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace brimlark;
using Drag = ClipTimelineModel::Drag;

namespace {

// A 534-point strip: a 518-point track from x = 8.
struct Timeline {
    ClipTimelineModel model;
    std::vector<std::string> events;

    Timeline(double duration, double start, double end) {
        model.setViewWidth(534);
        model.configure(duration, start, end);
        model.onTrimChanged = [this](double s, double e) { events.push_back("trim " + text(s) + "-" + text(e)); };
        model.onScrub = [this](double s) { events.push_back("scrub " + text(s)); };
        model.onHandleSeek = [this](double s) { events.push_back("seek " + text(s)); };
    }
    static std::string text(double seconds) { return clipSecondsText(seconds + 0.0); }
    double x(double seconds) const { return model.xForSeconds(seconds); }
};

TEST(ClipTimelineModel, HandlesStopTheMinimumApartAndSeekWhileOtherPressesScrub) {
    Timeline t(10, 2, 6);
    t.model.press(t.x(2) + 11);  // within reach of the start handle
    EXPECT_EQ(t.model.drag(), Drag::left);
    t.model.dragTo(t.x(9));      // past the end handle: stops 0.3 s before it
    t.model.dragTo(-50);         // past the left edge: 0
    EXPECT_TRUE(t.model.release());
    EXPECT_EQ(t.events, (std::vector<std::string>{"trim 5.7-6.0", "seek 5.7", "trim 0.0-6.0", "seek 0.0"}));

    t.events.clear();
    t.model.press(t.x(6) - 5);
    EXPECT_EQ(t.model.drag(), Drag::right);
    t.model.dragTo(900);         // past the right edge: the duration
    t.model.dragTo(t.x(0));      // onto the start: 0.3 s after it
    t.model.release();
    EXPECT_EQ(t.events, (std::vector<std::string>{"trim 0.0-10.0", "seek 10.0", "trim 0.0-0.3", "seek 0.3"}));

    t.events.clear();
    t.model.press(t.x(5));       // away from both handles
    EXPECT_EQ(t.model.drag(), Drag::scrub);
    t.model.dragTo(t.x(7.5));
    EXPECT_FALSE(t.model.release());  // no handle let go: no feedback
    t.model.dragTo(t.x(8));           // no drag any more: nothing
    EXPECT_EQ(t.events, (std::vector<std::string>{"scrub 5.0", "scrub 7.5"}));

    // Where both handles are in reach the start handle is taken.
    Timeline close(10, 4, 4.1);  // configured to 4–4.3
    close.model.press(close.x(4.15));
    EXPECT_EQ(close.model.drag(), Drag::left);

    // A recording shorter than the minimum: the range stays the whole recording.
    Timeline shortOne(0.2, 0, 0.1);
    shortOne.model.press(shortOne.x(0));
    shortOne.model.dragTo(shortOne.x(0.2));
    EXPECT_EQ(shortOne.events, (std::vector<std::string>{"trim 0.0-0.2", "seek 0.0"}));

    // Before the duration is known nothing reacts.
    Timeline unconfigured(0, 0, 0);
    unconfigured.model.press(100);
    unconfigured.model.dragTo(200);
    EXPECT_EQ(unconfigured.model.drag(), Drag::none);
    EXPECT_TRUE(unconfigured.events.empty());
}

TEST(ClipTimelineModel, HoverFollowsTheHandleWithinReach) {
    Timeline t(10, 2, 6);
    EXPECT_TRUE(t.model.hoverAt(t.x(2) - 12));
    EXPECT_EQ(t.model.hover(), Drag::left);
    EXPECT_FALSE(t.model.hoverAt(t.x(2)));  // unchanged: no redraw
    EXPECT_TRUE(t.model.hoverAt(t.x(6) + 3));
    EXPECT_EQ(t.model.hover(), Drag::right);
    EXPECT_TRUE(t.model.hoverAt(t.x(4)));
    EXPECT_EQ(t.model.hover(), Drag::none);
    t.model.hoverAt(t.x(6));
    EXPECT_TRUE(t.model.leave());
    EXPECT_EQ(t.model.hover(), Drag::none);
}

TEST(ClipTimelineModel, ThumbnailsOfAnEarlierGenerationAreIgnoredAndFailedFramesArePlaceholders) {
    ClipTimelineModel model;
    QImage red(142, 80, QImage::Format_RGB32);
    red.fill(Qt::red);

    const auto first = model.beginThumbnails();
    EXPECT_TRUE(model.addThumbnail(first, 0, red));
    const auto second = model.beginThumbnails();
    EXPECT_TRUE(model.thumbnails().empty());
    EXPECT_FALSE(model.addThumbnail(first, 1, red));  // late picture of the first strip
    EXPECT_TRUE(model.thumbnails().empty());

    EXPECT_TRUE(model.addThumbnail(second, 2, std::nullopt));  // earlier slots filled with placeholders
    ASSERT_EQ(model.thumbnails().size(), 3u);
    EXPECT_TRUE(model.addThumbnail(second, 1, red));           // a slot filled in later
    EXPECT_TRUE(model.addThumbnail(second, 3, QImage()));      // an empty picture counts as failed

    const QImage placeholder = ClipTimelineModel::placeholderThumbnail();
    EXPECT_EQ(placeholder.size(), QSize(64, 36));
    EXPECT_EQ(placeholder.pixel(10, 10), QColor::fromRgbF(0.12f, 0.12f, 0.14f).rgb());
    ASSERT_EQ(model.thumbnails().size(), 4u);
    EXPECT_EQ(model.thumbnails()[0], placeholder);
    EXPECT_EQ(model.thumbnails()[1], red);
    EXPECT_EQ(model.thumbnails()[2], placeholder);
    EXPECT_EQ(model.thumbnails()[3], placeholder);
}

} // namespace
