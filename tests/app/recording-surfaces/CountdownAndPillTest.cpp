// The countdown and the processing pill on a fake clock, and what all floating surfaces share.

#include "app/recording-surfaces/CountdownWindowController.h"
#include "app/recording-surfaces/ProcessingHUDController.h"
#include "app/recording-surfaces/SurfaceClock.h"

#include "app/controls/CaptureExclusion.h"
#include "app/controls/ControlsTestSupport.h"

#include <QPointer>
#include <gtest/gtest.h>

#include <algorithm>

using namespace brimlark;

namespace {

// winId() creates the native window if there is none yet, so asking can itself change the widget.
// Ids are compared as 32-bit values, the type the cast gives them.
bool isExcluded(QWidget* window) {
    const auto ids = CaptureExclusion::excludedWindowIds();
    return std::find(ids.begin(), ids.end(), static_cast<std::uint32_t>(window->winId())) != ids.end();
}

} // namespace

// Time moves only through clock.advance, so the three seconds pass without waiting and their edges
// can be tested to the millisecond.
TEST(Countdown, CountsThreeTwoOneAndCompletesOnceAfterThreeSeconds) {
    FakeSurfaceClock clock;
    CountdownWindowController countdown(&clock);
    int completions = 0;
    bool windowGoneAtCompletion = false;
    countdown.show(nullptr, {}, [&] {
        ++completions;
        // Read inside the completion, because afterwards it would no longer show which came first,
        // the closing or the callback.
        windowGoneAtCompletion = countdown.window() == nullptr;
    });
    // A QPointer turns null when its object is deleted, which lets the test tell a hidden disc
    // from a released one further down.
    QPointer<FloatingSurface> disc = countdown.window();
    ASSERT_TRUE(disc);
    EXPECT_TRUE(disc->isVisible());
    EXPECT_EQ(disc->size(), QSize(180, 180));
    EXPECT_EQ(disc->windowLevel(), SurfaceLevel::screenSaver);
    EXPECT_TRUE(disc->isClickThrough());
    EXPECT_TRUE(disc->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(isExcluded(disc));

    // One digit is read at 0 s, 1 s and 2 s; the clock then stands at 2 s, so the 0.999 s step
    // ends just before the third second and the last 0.001 s reaches it.
    std::vector<QString> digits{countdown.digit()};
    for (int i = 0; i < 2; ++i) {
        clock.advance(1.0);
        digits.push_back(countdown.digit());
    }
    EXPECT_EQ(digits, (std::vector<QString>{"3", "2", "1"}));
    clock.advance(0.999);
    EXPECT_EQ(completions, 0);
    clock.advance(0.001);
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(windowGoneAtCompletion) << "the disc closes before the completion runs";
    EXPECT_FALSE(disc->isVisible());
    // A closed window is hidden at once but kept in the retired list, and is deleted only when the
    // clock has moved on by another second.
    EXPECT_EQ(countdown.retiredWindowCount(), 1u);
    clock.advance(1.0);
    EXPECT_EQ(countdown.retiredWindowCount(), 0u);
    EXPECT_FALSE(disc) << "closed and released a second later";
    clock.advance(10);
    EXPECT_EQ(completions, 1);
}

TEST(Countdown, CloseAndReplaceDropTheCompletion) {
    FakeSurfaceClock clock;
    CountdownWindowController countdown(&clock);
    std::vector<std::string> completed;

    countdown.show(nullptr, {}, [&] { completed.push_back("closed"); });
    clock.advance(2.5);
    countdown.close();
    EXPECT_EQ(countdown.window(), nullptr) << "gone at once";
    // Goes well past the 3 s at which the closed countdown would have completed, and also past the
    // release of its disc.
    clock.advance(5);

    countdown.show(nullptr, {}, [&] { completed.push_back("first"); });
    clock.advance(0.5);
    countdown.show(nullptr, {}, [&] { completed.push_back("second"); });
    // The first show would have completed 2.5 s after the second one, so an empty list at 2.9 s
    // proves that its completion was dropped and not merely delayed.
    clock.advance(2.9);
    EXPECT_TRUE(completed.empty());
    clock.advance(0.1);
    EXPECT_EQ(completed, std::vector<std::string>{"second"}) << "3 s after the second show";
    clock.advance(5);
    EXPECT_EQ(completed.size(), 1u);

    countdown.close();  // nothing shown: only the token and the completion go
    EXPECT_EQ(countdown.retiredWindowCount(), 0u);
}

TEST(Countdown, ATickAfterTheControllerIsGoneDoesNothing) {
    FakeSurfaceClock clock;
    int completions = 0;
    {
        // The inner scope destroys the controller halfway through its count. The clock is declared
        // outside because it must outlive the controller that points to it.
        CountdownWindowController countdown(&clock);
        countdown.show(nullptr, {}, [&] { ++completions; });
        clock.advance(1.5);
    }
    // No pending timer means the ticks were cancelled on destruction, not just ignored when they
    // fire.
    EXPECT_EQ(clock.pendingTimers(), 0u);
    clock.advance(5);
    EXPECT_EQ(completions, 0);
}

TEST(ProcessingPill, ASecondShowChangesOnlyTheText) {
    FakeSurfaceClock clock;
    ProcessingHUDController pill(&clock);
    pill.show("Finishing recording…");
    QPointer<FloatingSurface> window = pill.window();
    ASSERT_TRUE(window);
    const QRect frame = window->geometry();
    EXPECT_EQ(frame.size(), QSize(320, 52));
    EXPECT_EQ(window->windowLevel(), SurfaceLevel::statusBar);
    EXPECT_TRUE(window->isClickThrough());
    EXPECT_TRUE(isExcluded(window));
    EXPECT_TRUE(pill.view()->isSpinning());

    window->move(frame.topLeft() + QPoint(37, 11));  // wherever it is now, it stays
    const QRect moved = window->geometry();
    pill.show("Processing recording…");
    EXPECT_EQ(pill.window(), window.data());
    EXPECT_EQ(window->geometry(), moved);
    EXPECT_EQ(pill.view()->text(), "Processing recording…");

    // Eighty wide letters can't fit, and the pill keeps its 320 width, so the text has to give
    // way.
    pill.show(QString(80, QChar('w')));
    EXPECT_TRUE(pill.view()->drawnText().endsWith(QChar(0x2026))) << "cut short with an ellipsis";
    EXPECT_EQ(window->width(), 320);

    pill.close();
    // A second close must change nothing: the retired count below stays at 1 instead of adding the
    // window again.
    pill.close();
    EXPECT_EQ(pill.window(), nullptr);
    EXPECT_EQ(pill.retiredWindowCount(), 1u);
    EXPECT_FALSE(window->isVisible());
    clock.advance(1.0);
    EXPECT_EQ(pill.retiredWindowCount(), 0u);
    EXPECT_FALSE(window);
}

TEST(SurfaceStack, RaisesShownSurfacesInAscendingLevel) {
    FakeSurfaceClock clock;
    ProcessingHUDController pill(&clock);
    CountdownWindowController countdown(&clock);
    FloatingSurface floating({.level = SurfaceLevel::floating});
    // The surfaces are shown in the order countdown, floating, pill, which is not their level
    // order, so the list can match only if it is sorted by level. The empty completion is never
    // due because the clock stands still.
    countdown.show(nullptr, {}, {});
    floating.orderFront();
    pill.show("Finishing recording…");
    EXPECT_EQ(SurfaceStack::orderedSurfaces(),
              (std::vector<FloatingSurface*>{&floating, pill.window(), countdown.window()}));
    countdown.close();
    // The countdown's disc leaves the list as soon as it is closed, without waiting for the second
    // after which it would be deleted.
    EXPECT_EQ(SurfaceStack::orderedSurfaces(), (std::vector<FloatingSurface*>{&floating, pill.window()}));
    pill.close();
    floating.orderOut();
    // The list is read through a static function and isn't tied to these controllers, so a surface
    // left shown by another test in the same process would make this fail.
    EXPECT_TRUE(SurfaceStack::orderedSurfaces().empty());
}
