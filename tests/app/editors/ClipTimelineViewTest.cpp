// The clip timeline widget offscreen: the mouse reaches the model and the haptic hook, hover sets
// the cursor, Space with or without Shift toggles, and the strip's pictures arrive one by one from
// the worker, a newer strip fencing off the older one's.

#include "app/editors/ClipTimelineView.h"

#include "app/controls/HapticFeedback.h"
#include "app/core/WorkerPool.h"

#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

using namespace brimlark;
using Drag = ClipTimelineModel::Drag;

namespace {

QImage filled(QSize size, Qt::GlobalColor color) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// A 534 × 56 timeline of a 10 s recording with the range 2–6 s, shown offscreen.
struct Shown {
    explicit Shown(ClipTimelineView::ThumbnailReader reader = {}) : view(nullptr, std::move(reader)) {
        view.resize(534, 56);
        view.show();
        view.onTrimChanged = [this](double s, double e) { events.push_back("trim " + text(s) + "-" + text(e)); };
        view.onScrub = [this](double s) { events.push_back("scrub " + text(s)); };
        view.onHandleSeek = [this](double s) { events.push_back("seek " + text(s)); };
        view.onTogglePlay = [this] { events.push_back("toggle"); };
    }
    static std::string text(double seconds) { return clipSecondsText(seconds + 0.0); }
    QPoint at(double seconds) const { return QPoint(int(std::lround(view.model().xForSeconds(seconds))), 28); }

    ClipTimelineView view;
    std::vector<std::string> events;
};

TEST(ClipTimelineView, TheMouseMovesTheRangeScrubsAndGivesFeedbackOnlyForAHandle) {
    Shown t;
    QTest::mousePress(&t.view, Qt::LeftButton, {}, QPoint(200, 28));
    EXPECT_TRUE(t.events.empty()) << "nothing before the duration is known";
    QTest::mouseRelease(&t.view, Qt::LeftButton, {}, QPoint(200, 28));

    t.view.configure(10, 2, 6);
    HapticFeedback::Counter haptics;
    QTest::mousePress(&t.view, Qt::LeftButton, {}, t.at(2));
    EXPECT_EQ(t.view.model().drag(), Drag::left);
    QTest::mouseMove(&t.view, t.at(9));  // stops 0.3 s before the end handle
    QTest::mouseRelease(&t.view, Qt::LeftButton, {}, t.at(9));
    EXPECT_EQ(haptics.count(), 1);

    QTest::mousePress(&t.view, Qt::LeftButton, {}, t.at(8.5));  // away from both handles
    QTest::mouseMove(&t.view, t.at(9.5));
    QTest::mouseRelease(&t.view, Qt::LeftButton, {}, t.at(9.5));
    EXPECT_EQ(haptics.count(), 1) << "a scrub gives no feedback";
    EXPECT_EQ(t.events, (std::vector<std::string>{"trim 5.7-6.0", "seek 5.7", "scrub 8.5", "scrub 9.5"}));
    EXPECT_EQ(t.view.model().drag(), Drag::none);
}

TEST(ClipTimelineView, HoverOverAHandleShowsTheResizeCursorAndLeavingClearsIt) {
    Shown t;
    t.view.configure(10, 2, 6);
    struct Case {
        double seconds;
        Drag hover;
        Qt::CursorShape cursor;
    };
    for (const Case& c : {Case{2, Drag::left, Qt::SizeHorCursor}, Case{4, Drag::none, Qt::PointingHandCursor},
                          Case{6, Drag::right, Qt::SizeHorCursor}, Case{9, Drag::none, Qt::PointingHandCursor}}) {
        QTest::mouseMove(&t.view, t.at(c.seconds));
        EXPECT_EQ(t.view.model().hover(), c.hover) << c.seconds;
        EXPECT_EQ(t.view.cursor().shape(), c.cursor) << c.seconds;
    }
    QTest::mouseMove(&t.view, t.at(6));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&t.view, &leave);
    EXPECT_EQ(t.view.model().hover(), Drag::none);
    EXPECT_EQ(t.view.cursor().shape(), Qt::ArrowCursor);
    EXPECT_TRUE(t.events.empty());
}

TEST(ClipTimelineView, SpaceWithOrWithoutShiftTogglesAndOtherKeysPassOn) {
    Shown t;
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool toggles;
    };
    for (const Case& c : {Case{Qt::Key_Space, Qt::NoModifier, true}, Case{Qt::Key_Space, Qt::ShiftModifier, true},
                          Case{Qt::Key_Return, Qt::NoModifier, false}, Case{Qt::Key_A, Qt::NoModifier, false}}) {
        t.events.clear();
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, c.key == Qt::Key_Space ? " " : "");
        press.ignore();
        QCoreApplication::sendEvent(&t.view, &press);
        EXPECT_EQ(t.events.size(), c.toggles ? 1u : 0u) << c.key << " " << c.modifiers;
        EXPECT_EQ(press.isAccepted(), c.toggles) << c.key;
        // As a shortcut elsewhere would: the view claims Space first.
        QKeyEvent override(QEvent::ShortcutOverride, c.key, c.modifiers);
        override.ignore();
        QCoreApplication::sendEvent(&t.view, &override);
        EXPECT_EQ(override.isAccepted(), c.key == Qt::Key_Space) << c.key;
    }
}

// Pictures are asked for at the plan's times and size; a newer strip started before the older
// one's pictures reach the main thread keeps none of them; failed frames become placeholders.
TEST(ClipTimelineView, ThePicturesArriveForTheNewestStripOnlyWithPlaceholdersForFailures) {
    std::mutex mutex;
    std::map<std::string, std::vector<double>> asked;  // the two strips are read side by side
    QSize askedSize;
    Shown t([&](const std::filesystem::path& movie, const std::vector<double>& seconds, double tolerance,
                QSize maxPixels, const std::function<void(std::size_t, std::optional<QImage>)>& each) {
        {
            std::lock_guard lock(mutex);
            asked[movie.string()] = seconds;
            askedSize = maxPixels;
        }
        EXPECT_EQ(tolerance, 0.25);
        const bool newer = movie == "b.mp4";
        for (std::size_t i = 0; i < seconds.size(); ++i)
            each(i, i == 3 ? std::nullopt : std::optional(filled(maxPixels, newer ? Qt::blue : Qt::red)));
    });
    t.view.setPendingThumbnailSource("a.mp4");
    t.view.generateThumbnailsIfReady();
    EXPECT_TRUE(asked.empty()) << "nothing before the duration is known";

    t.view.configure(10, 0, 0);
    t.view.generateThumbnailsIfReady();
    t.view.setPendingThumbnailSource("b.mp4");
    t.view.generateThumbnailsIfReady();
    WorkerPool::shared().waitForDone();
    QCoreApplication::processEvents();  // every picture of both strips has had its turn

    std::lock_guard lock(mutex);
    ASSERT_EQ(asked.size(), 2u);
    ASSERT_EQ(asked["b.mp4"].size(), 8u);
    EXPECT_DOUBLE_EQ(asked["b.mp4"][0], 10 * 0.5 / 8);
    EXPECT_DOUBLE_EQ(asked["b.mp4"][7], 10 * 7.5 / 8);
    EXPECT_EQ(askedSize, QSize(142, 80));
    const auto& pictures = t.view.model().thumbnails();
    ASSERT_EQ(pictures.size(), 8u);
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        if (i == 3) EXPECT_EQ(pictures[i], ClipTimelineModel::placeholderThumbnail());
        else EXPECT_EQ(pictures[i].pixel(1, 1), QColor(Qt::blue).rgb()) << i;
    }

    // Laid out again with the same source and a full strip: nothing is read again.
    t.view.resize(540, 56);
    QCoreApplication::processEvents();
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(t.view.model().thumbnails().size(), 8u);
}

} // namespace
