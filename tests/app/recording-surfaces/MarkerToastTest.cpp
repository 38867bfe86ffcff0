// The marker toast's cycle on a fake clock: shown, updated, held, faded out and gone.

#include "app/recording-surfaces/MarkerToastWindow.h"
#include "app/recording-surfaces/SurfaceClock.h"

#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

using namespace brimlark;

TEST(MarkerToast, ANewMarkerChangesTheTextAndRestartsTheHoldThenItFadesAway) {
    FakeSurfaceClock clock;
    MarkerToastWindow toast(&clock);
    toast.show("Marker  ·  0:04");
    QPointer<FloatingSurface> window = toast.window();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isClickThrough());
    EXPECT_EQ(window->size(), QSize(280, 56));
    EXPECT_EQ(toast.view()->text(), QStringLiteral("Marker  ·  0:04"));

    clock.advance(0.5);
    toast.show("Marker  ·  0:05");
    EXPECT_EQ(toast.window(), window.data());  // the same toast, new text
    EXPECT_EQ(toast.view()->text(), QStringLiteral("Marker  ·  0:05"));
    clock.advance(1.0);  // 1.5 s after the first marker, 1.0 s after the second: still held
    EXPECT_FALSE(toast.isFading());
    clock.advance(0.25);
    EXPECT_TRUE(toast.isFading());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toast.window(); }, 5000));
    EXPECT_EQ(toast.retiredWindowCount(), 1u);
}

TEST(MarkerToast, DismissTakesItAwayAtOnce) {
    FakeSurfaceClock clock;
    MarkerToastWindow toast(&clock);
    toast.dismiss();  // nothing shown: harmless
    toast.show("Marker  ·  0:01");
    toast.dismiss();
    EXPECT_FALSE(toast.window());
    EXPECT_EQ(clock.pendingTimers(), 1u);  // only the retired window's close is left
}
