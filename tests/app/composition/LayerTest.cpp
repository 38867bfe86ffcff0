// The layer tree: key frames in movie time, bottom-left geometry, rounded
// clips, shadows, and a painter whose kept parts never go stale.
#include "app/composition/Composition.h"
#include "app/composition/Layer.h"
#include "FrameTestSupport.h"

#include <QPainter>

#include <gtest/gtest.h>

using namespace brimlark;
using test::at;
using test::bands;

namespace {

bool near(QColor a, QColor b, int tolerance = 3) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

QImage solid(int width, int height, QColor color) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

// A 200 × 100 tree: blue background, a 100 × 50 card whose lower-left corner
// sits at (20, 10), showing that part of the video with rounded corners.
std::shared_ptr<Layer> cardTree(double radius) {
    auto root = std::make_shared<Layer>();
    root->frame = {0, 0, 200, 100};
    root->clipsToBounds = true;
    root->add({.frame = {0, 0, 200, 100}, .backgroundColor = QColor(Qt::blue)});
    root->add({.frame = {20, 10, 100, 50},
               .showsVideo = true,
               .contentsRect = QRectF(20.0 / 200, 40.0 / 100, 100.0 / 200, 50.0 / 100),
               .cornerRadius = radius,
               .clipsToBounds = true});
    return root;
}

} // namespace

TEST(LayerAnimation, KeyValuesShowOnlyWhileTheAnimationRuns) {
    const auto fade = LayerAnimation::over(LayerProperty::opacity, 2, 1, {0, 0.5, 1}, {0, 1, 0.5});
    auto held = fade;
    held.holdsAfter = true;
    struct Case {
        double seconds;
        std::optional<double> value, heldValue;
    };
    const Case cases[] = {{1.99, {}, {}},     {2, 0, 0},      {2.25, 0.5, 0.5}, {2.5, 1, 1},
                          {2.75, 0.75, 0.75}, {3, 0.5, 0.5},  {3.5, {}, 0.5}};
    for (const auto& c : cases) {
        EXPECT_EQ(fade.valueAt(c.seconds), c.value) << c.seconds;
        EXPECT_EQ(held.valueAt(c.seconds), c.heldValue) << c.seconds;
    }
    Layer layer{.opacity = 0, .animations = {fade}};
    EXPECT_EQ(layer.valueAt(LayerProperty::opacity, 1), 0);    // its own value outside
    EXPECT_EQ(layer.valueAt(LayerProperty::opacity, 2.5), 1);
    EXPECT_EQ(layer.valueAt(LayerProperty::scale, 2.5), 1);    // another property is untouched
}

TEST(LayerTreePainter, TheVideoLayerShowsItsPartOfTheFrameOnTheCardBottomUp) {
    // The video: left half red, right half green; its top 40 rows white.
    QImage video = bands(200, 100, {Qt::red, Qt::green});
    QPainter(&video).fillRect(QRect(0, 0, 200, 40), Qt::white);

    LayerTreePainter painter(cardTree(0));
    const QImage out = painter.paint(video, 0);
    ASSERT_EQ(out.size(), QSize(200, 100));
    // The card lies in image rows 40…89 (y up: 10…60 from the bottom), columns 20…119.
    EXPECT_TRUE(near(at(out, 10, 50), Qt::blue));
    EXPECT_TRUE(near(at(out, 50, 35), Qt::blue));  // above the card
    EXPECT_TRUE(near(at(out, 50, 95), Qt::blue));  // below it
    EXPECT_TRUE(near(at(out, 30, 42), Qt::red));
    EXPECT_TRUE(near(at(out, 115, 88), Qt::green));
    EXPECT_TRUE(near(at(out, 130, 50), Qt::blue));
}

TEST(LayerTreePainter, RoundedCardsShowTheBackgroundInTheirCorners) {
    const QImage video = solid(200, 100, Qt::red);
    for (const double radius : {0.0, 12.0}) {
        LayerTreePainter painter(cardTree(radius));
        const QImage out = painter.paint(video, 0);
        EXPECT_TRUE(near(at(out, 21, 41), radius > 0 ? QColor(Qt::blue) : QColor(Qt::red))) << radius;
        EXPECT_TRUE(near(at(out, 118, 88), radius > 0 ? QColor(Qt::blue) : QColor(Qt::red))) << radius;
        EXPECT_TRUE(near(at(out, 70, 65), Qt::red)) << radius;
    }
}

TEST(LayerTreePainter, KeptPartsNeverShowAnEarlierFrame) {
    auto tree = cardTree(8);
    tree->sublayers[1].shadow = LayerShadow{.opacity = 0.5, .radius = 6, .offset = {0, -4}};
    Layer caption{.frame = {130, 20, 40, 20}, .backgroundColor = QColor(Qt::yellow), .opacity = 0};
    caption.animations.push_back(LayerAnimation::over(LayerProperty::opacity, 1, 1, {0, 0.1, 0.9, 1}, {0, 1, 1, 0}));
    tree->add(caption);

    LayerTreePainter reused(tree);
    reused.paint(solid(200, 100, Qt::red), 0);
    const QImage second = reused.paint(solid(200, 100, Qt::green), 1.5);
    LayerTreePainter fresh(tree);
    EXPECT_EQ(second, fresh.paint(solid(200, 100, Qt::green), 1.5));
    EXPECT_TRUE(near(at(second, 150, 70), Qt::yellow));   // the caption while it shows
    EXPECT_TRUE(near(at(reused.paint(solid(200, 100, Qt::green), 3), 150, 70), Qt::blue));  // and after
}

// Drawings are drawn once their layer shows and let go soon after it stops, so a painter holds few
// however many a tree has; one that shows again (a seek back) is drawn again, the same.
TEST(LayerTreePainter, DrawingsAreDrawnAsTheyShowAndLetGoAfter) {
    auto root = std::make_shared<Layer>();
    root->frame = {0, 0, 100, 100};
    constexpr int kLayers = 200;
    std::vector<int> draws(kLayers);
    for (int i = 0; i < kLayers; ++i) {
        Layer layer{.frame = {10, 10, 40, 20}, .opacity = 0};
        layer.drawing = std::make_shared<LayerDrawing>(LayerDrawing{QSize(80, 40), [&draws, i](QPainter& p) {
                                                                        ++draws[i];
                                                                        p.fillRect(0, 0, 80, 40, QColor(i, 255 - i, 0));
                                                                    }});
        // Shown from i + 0.1 s to i + 0.9 s, and casting a shadow made from its picture.
        layer.animations.push_back(LayerAnimation::over(LayerProperty::opacity, i, 1, {0.1, 0.2, 0.8, 0.9}, {0, 1, 1, 0}));
        layer.shadow = LayerShadow{.opacity = 0.5, .radius = 4};
        root->add(std::move(layer));
    }
    LayerTreePainter painter(root);
    std::size_t most = 0;
    QImage firstShown;
    for (int step = 0; step < kLayers * 4; ++step) {
        const QImage out = painter.paint(QImage(), step / 4.0);
        if (step == 2) firstShown = out;
        most = std::max(most, painter.heldDrawings());
    }
    EXPECT_EQ(draws, std::vector<int>(kLayers, 1));  // each once, kept while it showed
    EXPECT_GT(most, 0u);
    EXPECT_LE(most, 9u);  // the one shown and a few spare
    EXPECT_TRUE(near(at(firstShown, 30, 80), QColor(0, 255, 0)));
    EXPECT_EQ(painter.paint(QImage(), 0.5), firstShown);  // back to the start: drawn again, the same
    EXPECT_EQ(draws[0], 2);
}

TEST(LayerTreePainter, AShadowFallsBelowItsPlate) {
    auto root = std::make_shared<Layer>();
    root->frame = {0, 0, 200, 100};
    root->add({.frame = {0, 0, 200, 100}, .backgroundColor = QColor(Qt::white)});
    root->add({.frame = {50, 40, 100, 40},
               .backgroundColor = QColor(Qt::white),
               .shadow = LayerShadow{.opacity = 1, .radius = 8, .offset = {0, -10}}});
    const QImage out = LayerTreePainter(root).paint(QImage(), 0);
    // The plate's lower edge is image row 60; the shadow darkens what lies below it, not above.
    EXPECT_LT(at(out, 100, 64).red(), 160);
    EXPECT_GT(at(out, 100, 16).red(), 250);
}

TEST(LayerTreePainter, GroupsFadeAsOneAndScaleAboutTheirCentre) {
    auto root = std::make_shared<Layer>();
    root->frame = {0, 0, 100, 100};
    Layer group{.frame = {25, 25, 50, 50}, .opacity = 0.5, .scale = 0.5};
    group.add({.frame = {0, 0, 50, 50}, .backgroundColor = QColor(Qt::white)});
    group.add({.frame = {0, 0, 50, 50}, .backgroundColor = QColor(Qt::white)});
    root->add(group);
    const QImage out = LayerTreePainter(root).paint(QImage(), 0);
    // Two white layers in a half-strength group: half white, not three quarters.
    EXPECT_NEAR(at(out, 50, 50).red(), 128, 3);
    // Scaled to 25 × 25 about (50, 50): 40 is inside, 30 outside.
    EXPECT_NEAR(at(out, 40, 40).red(), 128, 3);
    EXPECT_EQ(at(out, 30, 30).red(), 0);
}

TEST(PassthroughVideoComposition, OneLayerOverTheWholeDurationAtThirtyFrames) {
    const VideoComposition video = makePassthroughVideoComposition(3, {2880, 1800}, QTransform(), 12.5);
    EXPECT_EQ(video.renderSize, (Size{2880, 1800}));
    EXPECT_EQ(video.frameDuration, (MediaTime{20, 600}));
    ASSERT_EQ(video.instructions.size(), 1u);
    const auto* instruction = dynamic_cast<const LayerCompositionInstruction*>(video.instructions[0].get());
    ASSERT_NE(instruction, nullptr);
    EXPECT_EQ(instruction->timeRange, (MediaTimeRange{0, 12.5}));
    ASSERT_EQ(instruction->layers.size(), 1u);
    EXPECT_EQ(instruction->layers[0].track, 3);
    EXPECT_FALSE(video.overlay);
}
