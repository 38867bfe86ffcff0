/*
 * Grabs a scroll area holding a small framed picture and checks the card's place and the colour
 * around it. The same area and view serve both cases, so the second also shows that a gradient can
 * replace the plain window colour.
 */
#include "app/editors/CenteringScrollArea.h"
#include "app/editors/EditorCanvasView.h"

#include "CanvasTestSupport.h"

#include <gtest/gtest.h>

using namespace brimlark;
using namespace brimlark::testing;

TEST(CenteringScrollArea, CentresTheCardOverTheWindowColourOrTheGradient) {
    CenteringScrollArea area;
    area.resize(800, 600);
    auto* view = new EditorCanvasView(whiteImage(200, 100));
    area.setWidget(view);
    view->model().gradientGenerator.seed(11);
    view->model().toggleFrameMode();  // 312 × 212, the picture at 56

    struct Case {
        const char* name;
        std::optional<FrameGradient> gradient;
    };
    const FrameGradient blueToRed{QColor(0, 0, 255), QColor(255, 0, 0), 0};
    for (const Case& c : {Case{"window colour", std::nullopt}, Case{"gradient", blueToRed}}) {
        SCOPED_TRACE(c.name);
        // The area's surroundings follow this call alone: the first case expects the window colour
        // although the model is already in frame mode.
        area.setFrameGradient(c.gradient);
        area.show();
        const QImage shot = area.grab().toImage();
        ASSERT_EQ(shot.size(), QSize(800, 600));
        // Centred by halving the spare room: (800 − 312) / 2 = 244 and (600 − 212) / 2 = 194.
        EXPECT_EQ(view->geometry(), QRect(244, 194, 312, 212));
        // The picture in the middle of the card.
        EXPECT_TRUE(isWhite(shot.pixel(244 + 56 + 100, 194 + 56 + 50)));
        const QRgb left = shot.pixel(3, 300), right = shot.pixel(796, 300);
        if (c.gradient) {
            EXPECT_GT(qBlue(left), 200);  // left to right: blue, then red
            EXPECT_GT(qRed(right), 200);
        } else {
            EXPECT_EQ(left, CenteringScrollArea::windowColor().rgb());
            EXPECT_EQ(right, CenteringScrollArea::windowColor().rgb());
        }
    }
}
