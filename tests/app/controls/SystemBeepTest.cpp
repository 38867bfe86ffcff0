/*
 * Checks that nested beep counters keep separate counts: of four beeps, the inner takes two and
 * the outer the ones before and after.
 */
#include "app/controls/SystemBeep.h"

#include <gtest/gtest.h>

using brimlark::SystemBeep;

TEST(SystemBeep, ACounterTakesTheBeepsOfItsScopeAndRestoresTheHookBefore) {
    SystemBeep::Counter outer;
    SystemBeep::play();
    {
        SystemBeep::Counter inner;
        SystemBeep::play();
        SystemBeep::play();
        EXPECT_EQ(inner.count(), 2);
    }
    SystemBeep::play();
    EXPECT_EQ(outer.count(), 2);  // the inner scope's beeps never reached it
}
