#include "FrameTestSupport.h"
#include "app/composition/FrameStyleRenderer.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

using namespace brimlark;
using namespace brimlark::test;
namespace R = brimlark::FrameStyleRenderer;
using brimlark::testing::TemporaryFolder;

namespace {
// Padding and scale are set even for layouts with a fixed margin; the card tests show that only
// the custom layout takes its margin from the padding.
FrameStyle styleWith(FrameLayout layout, double padding = 0.06, double scale = 1.0) {
    FrameStyle style = FrameStyle::enabledDefault();
    style.layout = layout;
    style.padding = padding;
    style.scale = scale;
    return style;
}
FrameStyle styleOn(FrameBackground background) {
    FrameStyle style = FrameStyle::enabledDefault();
    style.background = std::move(background);
    return style;
}
void expectRect(const Rect& actual, const Rect& expected, const std::string& name) {
    EXPECT_NEAR(actual.x, expected.x, 1e-9) << name;
    EXPECT_NEAR(actual.y, expected.y, 1e-9) << name;
    EXPECT_NEAR(actual.width, expected.width, 1e-9) << name;
    EXPECT_NEAR(actual.height, expected.height, 1e-9) << name;
}
} // namespace

TEST(FrameStyleRenderer, CanvasSizes) {
    const FixedScreen noScreen(std::nullopt);
    struct Case {
        Size content;
        std::optional<double> aspect;
        Size expected;
    };
    // The content grows by 1.18, one side is then extended to reach the aspect, and the sides are
    // rounded and made even. 1000 x 500 becomes 1180 x 590, and 1180 / (16/9) = 663.75 gives 664.
    // 1440 x 900 becomes 1699.2 x 1062, and 1699 goes down to 1698. No side is less than 2.
    const Case cases[] = {
        {{1920, 1080}, 16.0 / 9, {2266, 1274}},
        {{1000, 500}, 16.0 / 9, {1180, 664}},
        {{800, 1000}, 16.0 / 9, {2098, 1180}},
        {{1440, 900}, 1.6, {1698, 1062}},
        {{1, 1}, std::nullopt, {2, 2}},
        {{0, -5}, 16.0 / 9, {2, 2}},  // sizes below 1 count as 1
    };
    for (const auto& c : cases) {
        EXPECT_EQ(R::framedCanvasSize(c.content, c.aspect, noScreen), c.expected)
            << c.content.width << "x" << c.content.height;
    }
}

TEST(FrameStyleRenderer, CanvasAspectFallsBackToTheMainScreenThenSixteenByNine) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const FixedScreen tallScreen(Size{1000, 2000}), noScreen(std::nullopt), flatScreen(Size{1000, 0});
    const Size content{1000, 1000};  // 1180 square before the aspect
    // A missing, zero, negative, infinite or NaN aspect counts as not given. The tall screen then
    // sets 1:2, which makes 1180 x 2360. With no screen, or one whose height is 0, 16:9 makes 1180
    // × 16/9 = 2098 wide.
    for (const std::optional<double> aspect : {std::optional<double>{}, std::optional(0.0), std::optional(-1.0),
                                               std::optional(inf), std::optional(nan)}) {
        EXPECT_EQ(R::framedCanvasSize(content, aspect, tallScreen), (Size{1180, 2360}));
        EXPECT_EQ(R::framedCanvasSize(content, aspect, noScreen), (Size{2098, 1180}));
        EXPECT_EQ(R::framedCanvasSize(content, aspect, flatScreen), (Size{2098, 1180}));
    }
    EXPECT_EQ(R::framedCanvasSize(content, 2.0, tallScreen), (Size{2360, 1180}));  // a given aspect wins
}

TEST(FrameStyleRenderer, CardRectangles) {
    struct Case {
        const char* name;
        Size content, output;
        FrameStyle style;
        Rect expected;
    };
    // The margin is a share of the output's short side: 0.07 for centered, 0.035 for large, 0.12
    // for padded. Centered in 1000 x 800 has a margin of 56, which leaves 888 of width, so the
    // card is 499.5 high and starts at (800 - 499.5)/2 = 150.25. Custom values are limited: 0.3
    // draws as 0.18 and a scale of 0.25 as 0.5, so (1000 - 288) × 0.5 = 356. Content without a
    // size takes the shape of the output, here 2:1.
    const Case cases[] = {
        {"centered", {1600, 900}, {1000, 800}, styleWith(FrameLayout::centered), {56, 150.25, 888, 499.5}},
        {"large", {1600, 900}, {1000, 800}, styleWith(FrameLayout::large), {28, 134.5, 944, 531}},
        {"padded", {1600, 900}, {1000, 800}, styleWith(FrameLayout::padded), {96, 172.75, 808, 454.5}},
        {"custom clamped", {1600, 900}, {1000, 800}, styleWith(FrameLayout::custom, 0.3, 0.25),
         {322, 299.875, 356, 200.25}},
        {"custom below zero", {100, 100}, {200, 100}, styleWith(FrameLayout::custom, -0.2), {50, 0, 100, 100}},
        {"tiny output", {50, 50}, {20, 20}, styleWith(FrameLayout::padded), {2.4, 2.4, 15.2, 15.2}},
        {"too small", {50, 50}, {100, 2}, styleWith(FrameLayout::centered), {0, 0, 0, 0}},
        {"no content size", {0, 0}, {1000, 500}, styleWith(FrameLayout::centered), {70, 35, 860, 430}},
    };
    for (const auto& c : cases) expectRect(R::cardRect(c.content, c.output, c.style), c.expected, c.name);
}

TEST(FrameStyleRenderer, CardMetricsClampCornerRadius) {
    struct Case {
        FrameLayout layout;
        double padding, cornerRadius;
        double pad, radius;
    };
    // Canvas 1920 x 1200: the shorter side is 1200.
    const Case cases[] = {
        {FrameLayout::centered, 0.06, 0.025, 84, 30},
        {FrameLayout::large, 0.06, 0.5, 42, 144},   // 0.5 draws as 0.12
        {FrameLayout::padded, 0.06, 0, 144, 0},
        {FrameLayout::custom, 0.1, -1, 120, 0},
        {FrameLayout::custom, 0, 0.2, 0, 144},
    };
    for (const auto& c : cases) {
        FrameStyle style = styleWith(c.layout, c.padding);
        style.cornerRadius = c.cornerRadius;
        const auto metrics = R::cardMetrics(style, {1920, 1200});
        EXPECT_DOUBLE_EQ(metrics.pad, c.pad);
        EXPECT_DOUBLE_EQ(metrics.cornerRadius, c.radius);
    }
}

TEST(FrameStyleRenderer, BackgroundsAndTheirFallbacks) {
    TemporaryFolder folder;
    const std::string notAPicture = (folder.path() / "broken.png").string();
    std::ofstream(notAPicture) << "not a png";
    const QColor aurora[] = {QColor("#7C5CFF"), QColor("#2A6FF3")};
    const QColor graphite[] = {QColor("#1F2228"), QColor("#0B0D12")};
    const FixedDesktop noPicture, greenPicture(bands(40, 30, {Qt::green}));
    struct Case {
        const char* name;
        FrameBackground background;
        const FixedDesktop& desktop;
        QColor top, bottom;
    };
    // Unusable images and unknown gradient names fall back to aurora, a missing desktop picture to
    // graphite, and an unreadable colour to black. Spaces around a colour are ignored.
    const Case cases[] = {
        {"gradient", FrameBackground::gradient("sunset"), noPicture, QColor("#FF7E5F"), QColor("#FEB47B")},
        {"unknown gradient", FrameBackground::gradient("Aurora"), noPicture, aurora[0], aurora[1]},
        {"solid", FrameBackground::solid(" #112233 "), noPicture, QColor("#112233"), QColor("#112233")},
        {"bad solid", FrameBackground::solid("#12"), noPicture, Qt::black, Qt::black},
        {"missing image", FrameBackground::image("/nonexistent/picture.png"), noPicture, aurora[0], aurora[1]},
        {"unreadable image", FrameBackground::image(notAPicture), noPicture, aurora[0], aurora[1]},
        {"folder as image", FrameBackground::image(folder.path().string()), noPicture, aurora[0], aurora[1]},
        {"no desktop picture", FrameBackground::desktop(), noPicture, graphite[0], graphite[1]},
        {"desktop picture", FrameBackground::desktop(), greenPicture, Qt::green, Qt::green},
    };
    for (const auto& c : cases) {
        const auto image = R::backgroundImage(styleOn(c.background), {200, 100}, c.desktop);
        ASSERT_TRUE(image) << c.name;
        EXPECT_EQ(image->size(), QSize(200, 100)) << c.name;
        // The top and bottom rows stand for the two ends of the gradient. The tolerance of 4
        // allows for a row's colour lying slightly inside the end colour.
        EXPECT_TRUE(near(at(*image, 100, 0), c.top, 4)) << c.name << " top " << at(*image, 100, 0).name().toStdString();
        EXPECT_TRUE(near(at(*image, 100, 99), c.bottom, 4)) << c.name << " bottom "
                                                           << at(*image, 100, 99).name().toStdString();
    }
    EXPECT_FALSE(R::backgroundImage(styleOn(FrameBackground::none()), {200, 100}, noPicture));
    // A canvas side of 1 gives no image, even for a background that could be drawn.
    EXPECT_FALSE(R::backgroundImage(styleOn(FrameBackground::solid("#112233")), {1, 100}, noPicture));
}

TEST(FrameStyleRenderer, ImageBackgroundCoversTheCanvasCuttingEvenly) {
    TemporaryFolder folder;
    const std::string path = (folder.path() / "wide.png").string();
    // 4000 x 1000 in four 1000-wide bands: only the middle 1000 points remain
    // in a 1000 x 1000 canvas (1500 cut on each side).
    ASSERT_TRUE(bands(4000, 1000, {Qt::red, Qt::green, Qt::blue, Qt::yellow}).save(QString::fromStdString(path)));
    const auto image = R::backgroundImage(styleOn(FrameBackground::image(path)), {1000, 1000}, FixedDesktop());
    ASSERT_TRUE(image);
    // The picture already has the canvas height, so it isn't scaled, and columns 1500 to 2499
    // remain: green up to 499, blue from 500. The samples stay a few pixels away from the edges,
    // where smoothing could mix colours.
    EXPECT_TRUE(near(at(*image, 2, 500), Qt::green));
    EXPECT_TRUE(near(at(*image, 497, 500), Qt::green));
    EXPECT_TRUE(near(at(*image, 503, 500), Qt::blue));
    EXPECT_TRUE(near(at(*image, 997, 500), Qt::blue));
}

TEST(FrameStyleRenderer, RenderReplacesUnderTheCardAndRoundsItsCorners) {
    const FixedDesktop desktop;
    // Content: opaque red with a transparent band at its left edge.
    QImage content = bands(160, 90, {Qt::red});
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 10; ++x) content.setPixelColor(x, y, Qt::transparent);
    const Size output{400, 300};
    struct Case {
        const char* name;
        FrameBackground background;
        bool shadow;
        double cornerRadius;
    };
    // The corner value 0.5 is drawn as 0.12 of the short side 300, a radius of 36, where 0.05
    // gives 15. The cases also pair a shadow with no background, where the plate is all that could
    // show through the content.
    const Case cases[] = {
        {"solid, shadow, rounded", FrameBackground::solid("#0000FF"), true, 0.05},
        {"none, no shadow, square", FrameBackground::none(), false, 0},
        {"none, shadow, corner clamp", FrameBackground::none(), true, 0.5},
    };
    for (const auto& c : cases) {
        FrameStyle style = styleOn(c.background);
        style.shadow = c.shadow;
        style.cornerRadius = c.cornerRadius;
        const QImage framed = R::render(content, output, style, desktop);
        ASSERT_EQ(framed.size(), QSize(400, 300)) << c.name;
        const Rect card = R::cardRect({160, 90}, output, style);
        // The card is measured from the bottom, so the canvas height of 300 is needed to turn it
        // into image rows.
        const QRect area = R::imageRect(card, 300).toAlignedRect();
        const int midY = area.center().y();
        EXPECT_TRUE(near(at(framed, area.center().x(), midY), Qt::red)) << c.name;
        // The transparent column leaves the canvas clear, shadow plate or not.
        EXPECT_EQ(at(framed, area.left() + 5, midY).alpha(), 0) << c.name;
        // The card's outermost corner pixel is content only with square corners.
        const bool square = c.cornerRadius <= 0;
        // With a radius of 15 this pixel lies about 19 from the centre of the corner's arc, so it
        // is outside the card and must not be red. The wide tolerance of 40 allows for softened
        // edges on the square card.
        EXPECT_EQ(near(at(framed, area.right() - 1, area.top() + 1), Qt::red, 40), square) << c.name;
        // Only without both background and shadow is nothing drawn beside the card, so only then
        // must the canvas corner be fully transparent.
        if (c.background.kind() == FrameBackground::Kind::none && !c.shadow) {
            EXPECT_EQ(at(framed, 2, 2).alpha(), 0) << c.name;
        }
    }
}

TEST(FrameStyleRenderer, DegenerateOutputsHandBackTheContentOrTheBackground) {
    const QImage content = bands(160, 90, {Qt::red});
    const FrameStyle style = styleOn(FrameBackground::solid("#0000FF"));
    // An output side of 1 can't form a canvas, so the content comes back unchanged and in its own
    // size. The 100 x 2 output below is a valid canvas but too low for a card, so it holds the
    // background alone.
    EXPECT_EQ(R::render(content, {1, 300}, style, FixedDesktop()), content);
    const QImage backgroundOnly = R::render(content, {100, 2}, style, FixedDesktop());
    EXPECT_EQ(backgroundOnly.size(), QSize(100, 2));
    EXPECT_TRUE(near(at(backgroundOnly, 50, 1), Qt::blue));
}
