// The framed look as layers: what the tree holds for a style, and where.
#include "FrameTestSupport.h"
#include "app/composition/FrameLayers.h"
#include "app/composition/FrameStyleRenderer.h"

#include <gtest/gtest.h>

using namespace brimlark;
using namespace brimlark::test;

namespace {

// The solid background keeps these tests independent of any picture or desktop; tests that need
// another one replace it afterwards.
FrameStyle styleWith(FrameLayout layout, bool shadow, double cornerRadius) {
    FrameStyle style = FrameStyle::enabledDefault();
    style.layout = layout;
    style.shadow = shadow;
    style.cornerRadius = cornerRadius;
    style.background = FrameBackground::solid("#336699");
    return style;
}

} // namespace

TEST(FrameLayers, APaddedCardCastsItsShadowByTheShortSide) {
    Layer root{.frame = {0, 0, 1280, 800}};
    const FrameStyle style = styleWith(FrameLayout::padded, true, 0.05);
    buildFrameLayers(root, style, {1280, 800}, {1280, 800}, FixedDesktop());
    ASSERT_EQ(root.sublayers.size(), 3u);  // background, shadow plate, video
    const Layer& plate = root.sublayers[1];
    ASSERT_TRUE(plate.shadow);
    EXPECT_DOUBLE_EQ(plate.shadow->radius, 24.96);  // S 800, pad 96: 96 × 0.26
    EXPECT_DOUBLE_EQ(plate.shadow->offset.x(), 0);
    // The offset is 96 × 0.12. It is negative because y points up in layer frames, so the shadow
    // falls below the card.
    EXPECT_DOUBLE_EQ(plate.shadow->offset.y(), -11.52);
    EXPECT_DOUBLE_EQ(plate.shadow->opacity, 0.22);
    // The corner radius follows the short side as well: 800 × 0.05.
    EXPECT_DOUBLE_EQ(plate.cornerRadius, 40);
    EXPECT_EQ(plate.backgroundColor, QColor::fromRgbF(1, 1, 1, 0.96f));

    const Layer& video = root.sublayers[2];
    const Rect card = FrameStyleRenderer::cardRect({1280, 800}, {1280, 800}, style);
    // Plate and video share one rectangle; if they differed, the white plate would show beside the
    // picture.
    EXPECT_EQ(video.frame, card);
    EXPECT_EQ(plate.frame, card);
    EXPECT_TRUE(video.showsVideo);
    EXPECT_TRUE(video.clipsToBounds);
    // The contents cover the whole canvas, so the layer picks the part that lies under the card,
    // as fractions of the canvas.
    EXPECT_NEAR(video.contentsRect.x(), card.minX() / 1280, 1e-12);
    // Contents are measured from the top while frames are measured from the bottom, hence the
    // flip: a card whose upper edge is at 704 starts at (800 - 704)/800 = 0.12.
    EXPECT_NEAR(video.contentsRect.y(), (800 - card.maxY()) / 800, 1e-12);
    EXPECT_NEAR(video.contentsRect.width(), card.width / 1280, 1e-12);
    EXPECT_NEAR(video.contentsRect.height(), card.height / 800, 1e-12);
}

TEST(FrameLayers, ShadowAndCornersFollowTheStyle) {
    struct Case {
        bool shadow;
        double cornerRadius;
        FrameBackground background;
        size_t layers;
        double radius;
    };
    // Without a shadow the plate is left out rather than made invisible, which is what the layer
    // count shows. A negative corner radius counts as 0, and 0.05 of the short side 800 gives 40.
    const Case cases[] = {
        {false, 0.05, FrameBackground::gradient("ocean"), 2, 40},  // background and video only
        {true, 0, FrameBackground::solid("#000000"), 3, 0},        // square corners on plate and video
        {true, -1, FrameBackground::none(), 2, 0},                 // no background layer at all
    };
    for (const auto& c : cases) {
        FrameStyle style = styleWith(FrameLayout::padded, c.shadow, c.cornerRadius);
        style.background = c.background;
        Layer root{.frame = {0, 0, 1280, 800}};
        buildFrameLayers(root, style, {1280, 800}, {1280, 800}, FixedDesktop());
        ASSERT_EQ(root.sublayers.size(), c.layers) << c.background.diagnosticLabel();
        EXPECT_TRUE(root.sublayers.back().showsVideo);
        for (const Layer& layer : root.sublayers) {
            // A background fills the root and has no corners to check. The remaining layers, plate
            // and video, must have the same radius, or the plate would stick out at the corners.
            if (layer.frame != root.frame) {
                EXPECT_EQ(layer.cornerRadius, c.radius);
            }
        }
    }
}

TEST(FrameLayers, BackgroundLayersFallBackWhenTheirPictureIsMissing) {
    const auto aurora = FrameStyle::gradientPreset("aurora");
    const auto graphite = FrameStyle::gradientPreset("graphite");
    // A missing layer or gradient turns into a pair of empty names, so the comparison fails with a
    // readable message instead of reading an empty optional.
    const auto gradientOf = [](const std::optional<Layer>& layer) {
        return layer && layer->gradient ? std::pair(layer->gradient->start.name(), layer->gradient->end.name())
                                        : std::pair(QString(), QString());
    };
    // QColor::name() writes hex digits in lower case, so the preset's text is lowered before
    // comparing.
    const auto lower = [](std::string_view hex) { return QString::fromUtf8(hex.data(), int(hex.size())).toLower(); };
    EXPECT_EQ(gradientOf(makeBackgroundLayer(FrameBackground::image("/nonexistent/picture.png"), FixedDesktop())),
              std::pair(lower(aurora.topHex), lower(aurora.bottomHex)));
    // This path exists and can be opened, but yields endless zero bytes, so it must end in the
    // same fallback as a missing file.
    EXPECT_EQ(gradientOf(makeBackgroundLayer(FrameBackground::image("/dev/zero"), FixedDesktop())),
              std::pair(lower(aurora.topHex), lower(aurora.bottomHex)));
    EXPECT_EQ(gradientOf(makeBackgroundLayer(FrameBackground::desktop(), FixedDesktop())),
              std::pair(lower(graphite.topHex), lower(graphite.bottomHex)));
    EXPECT_EQ(makeBackgroundLayer(FrameBackground::solid("not a colour"), FixedDesktop())->backgroundColor,
              QColor(Qt::black));
    EXPECT_FALSE(makeBackgroundLayer(FrameBackground::none(), FixedDesktop()));
    // The picture keeps its own 4 x 2 size in the layer; filling the canvas is left to the
    // gravity.
    const auto picture = makeBackgroundLayer(FrameBackground::desktop(), FixedDesktop(bands(4, 2, {Qt::red})));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->gravity, ContentsGravity::resizeAspectFill);
    EXPECT_EQ(picture->contents.size(), QSize(4, 2));
}
