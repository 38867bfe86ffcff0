// The player writes its time as the rest of the application does: a 5.83 s movie is 0:06 here
// as on its card and in the trim editor.
#include "app/composition/PlayerView.h"
#include "app/core/ClockText.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace brimlark;

TEST(PlayerText, TheTimeReadsAsTheApplicationsClockText) {
    EXPECT_EQ(playerTimeText(4.48, 5.83).toStdString(), "0:04 / 0:06");
    for (const double seconds : {0.0, 0.5, 5.83, 59.5, 3599.5, 3725.0})
        EXPECT_EQ(playerClockText(seconds).toStdString(), clockText(seconds)) << seconds;
    // Before the length is known, and for what no time can be.
    for (const double unknown : {-1.0, std::nan("")}) EXPECT_EQ(playerClockText(unknown), QStringLiteral("0:00"));
}
