#include "app/captions/CaptionLayers.h"
#include "app/captions/CaptionGeometry.h"

#include <QPainter>
#include "CaptionTestSupport.h"

#include <gtest/gtest.h>

namespace brimlark::captions {
namespace {

constexpr QSizeF k1080{1920, 1080};

using brimlark::testing::captionSegment;
using brimlark::testing::timedCaptionSegment;

CaptionTrack track(CaptionStylePreset preset, std::vector<CaptionSegment> segments,
                   std::optional<CaptionDisplayMode> mode = std::nullopt) {
    CaptionTrack t;
    t.enabled = true;
    t.stylePreset = preset;
    t.segments = std::move(segments);
    t.displayMode = mode;
    return t;
}

// (time, expected value) pairs for one animated property of a layer.
struct Sample {
    double seconds;
    double value;
};

void expectOpacities(const CaptionLayer& layer, std::initializer_list<Sample> samples) {
    for (const Sample& s : samples) EXPECT_NEAR(layer.opacityAt(s.seconds), s.value, 1e-9) << "at " << s.seconds;
}

TEST(CaptionLayers, SentenceAnimationsPerPreset) {
    const CaptionSegment s = captionSegment("Hello world", 2, 4);  // D = 2
    const CaptionLayer clean = sentenceLayer(s, CaptionStylePreset::clean, k1080, 1);
    EXPECT_EQ(clean.restingOpacity, 0);
    expectOpacities(clean, {{0, 0}, {2, 0}, {2.16, 0.5}, {2.32, 1}, {3, 1}, {3.72, 1}, {3.86, 0.5}, {4, 0}, {9, 0}});
    EXPECT_NEAR(clean.translationYAt(2), -8, 1e-9);
    EXPECT_NEAR(clean.translationYAt(2.19), -4, 1e-9);
    EXPECT_NEAR(clean.translationYAt(2.38), 0, 1e-9);
    EXPECT_EQ(clean.scaleAt(2), 1);

    const CaptionLayer social = sentenceLayer(s, CaptionStylePreset::social, k1080, 1);
    EXPECT_NEAR(social.scaleAt(1), 0.96, 1e-9);  // held before it begins
    EXPECT_NEAR(social.scaleAt(2.21), 0.98, 1e-9);
    EXPECT_NEAR(social.scaleAt(3), 1.0, 1e-9);
    EXPECT_EQ(social.translationYAt(2), 0);

    const CaptionLayer punchy = sentenceLayer(s, CaptionStylePreset::punchy, k1080, 1);
    EXPECT_NEAR(punchy.scaleAt(2), 0.92, 1e-9);
    EXPECT_NEAR(punchy.scaleAt(2 + 0.55 * 0.42), 1.06, 1e-9);
    EXPECT_NEAR(punchy.scaleAt(2.42), 1.0, 1e-9);
    ASSERT_NE(punchy.animation("captionScale"), nullptr);
    EXPECT_EQ(punchy.animation("captionScale")->keyTimes, (std::vector<double>{0, 0.55, 1}));

    const CaptionLayer elegant = sentenceLayer(s, CaptionStylePreset::elegant, k1080, 1);
    EXPECT_NE(elegant.animation("captionDrift"), nullptr);
}

TEST(CaptionLayers, ShortSegmentsStillShowForTheirMinimum) {
    const CaptionSegment s = captionSegment("Blink", 5, 5);
    const CaptionLayer sentence = sentenceLayer(s, CaptionStylePreset::clean, k1080, 1);
    EXPECT_DOUBLE_EQ(sentence.animation("captionOpacity")->durationSeconds, 0.35);
    EXPECT_DOUBLE_EQ(sentence.animation("captionDrift")->durationSeconds, 0.35);
    EXPECT_GT(sentence.opacityAt(5.2), 0.9);
    const auto boxes = boxedLayers(s, CaptionDisplayMode::sentence, CaptionStylePreset::boxed, k1080, 1, std::nullopt);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_DOUBLE_EQ(boxes[0].animation("op")->durationSeconds, 0.2);
    EXPECT_EQ(boxes[0].animation("op")->keyTimes, (std::vector<double>{0, 0.25, 0.75, 1}));
}

TEST(CaptionLayers, WordByWordWordsPopOneAfterAnother) {
    const CaptionSegment s = timedCaptionSegment({{"one", 1.0}, {"two", 1.05}, {"three", 1.5}}, 2.0);
    const auto layers = wordLayers(s, CaptionDisplayMode::wordByWord, CaptionStylePreset::social, k1080, 1);
    ASSERT_EQ(layers.size(), 3u);
    const double F = 73.44;
    for (const CaptionLayer& layer : layers) {
        EXPECT_NEAR(layer.frame.height(), 1.32 * F, 1e-9);
        EXPECT_NEAR(layer.frame.center().x(), 960, 1e-9);  // every word alone on the same spot
        EXPECT_NEAR(layer.frame.y(), 86.4, 1e-9);
        EXPECT_GE(layer.frame.width(), F);
        EXPECT_NEAR(*layer.shadowRadius, 0.05 * F, 1e-9);
        EXPECT_FALSE(layer.shadow.isNull());
    }
    // The first word stays 0.08 s though the next starts after 0.05 s.
    EXPECT_DOUBLE_EQ(layers[0].animation("op")->durationSeconds, 0.08);
    EXPECT_GT(layers[0].opacityAt(1.06), 0.9);
    EXPECT_NEAR(layers[0].opacityAt(1.08), 0, 1e-9);
    EXPECT_NEAR(layers[1].scaleAt(1.05), 0.86, 1e-9);
    EXPECT_NEAR(layers[1].scaleAt(1.05 + 0.11), 1.16, 1e-9);
    EXPECT_NEAR(layers[1].scaleAt(1.05 + 0.22), 1.0, 1e-9);
    EXPECT_DOUBLE_EQ(layers[2].animation("op")->durationSeconds, 0.5);  // the last lasts to the end
    EXPECT_NEAR(layers[2].opacityAt(1.6), 1, 1e-9);
}

TEST(CaptionLayers, KaraokeContainersLightUpAtTheirWords) {
    const CaptionSegment s = timedCaptionSegment({{"one", 1.0}, {"two", 1.5}, {"three", 2.0}}, 3.0);  // D = 2
    const auto containers = wordLayers(s, CaptionDisplayMode::karaoke, CaptionStylePreset::clean, k1080, 1);
    ASSERT_EQ(containers.size(), 3u);
    for (const CaptionLayer& container : containers) {
        ASSERT_EQ(container.sublayers.size(), 2u);
        EXPECT_NEAR(container.frame.y(), 86.4, 1e-9);  // one line: on the bottom offset
        EXPECT_EQ(container.sublayers[0].contentsAlpha, 0.55);
        EXPECT_EQ(container.sublayers[0].restingOpacity, 1);
        EXPECT_EQ(container.sublayers[1].restingOpacity, 0);
        // lead = 0.16 / 2 = 0.08 of the segment's 2 s
        EXPECT_NEAR(container.opacityAt(1.16), 1, 1e-9);
        EXPECT_NEAR(container.opacityAt(1.08), 0.5, 1e-9);
        EXPECT_NEAR(container.opacityAt(2.8), 1, 1e-9);
        EXPECT_NEAR(container.opacityAt(2.9), 0.5, 1e-9);
    }
    const CaptionLayer& second = containers[1].sublayers[1];
    EXPECT_EQ(second.opacityAt(1.4), 0);
    EXPECT_NEAR(second.opacityAt(1.54), 0.5, 1e-9);
    EXPECT_EQ(second.opacityAt(2.9), 1);  // lit until the container fades
    EXPECT_LT(containers[0].frame.right(), containers[1].frame.left());
}

TEST(CaptionLayers, TrackDispatchPerPresetAndMode) {
    const CaptionSegment a = timedCaptionSegment({{"one", 0.0}, {"two", 0.5}}, 1.0);
    const CaptionSegment b = timedCaptionSegment({{"three", 2.0}, {"four", 2.5}, {"five", 2.7}}, 3.0);
    struct Case {
        CaptionStylePreset preset;
        std::optional<CaptionDisplayMode> mode;
        std::size_t layers;
    } cases[] = {
        {CaptionStylePreset::clean, std::nullopt, 2},
        {CaptionStylePreset::clean, CaptionDisplayMode::sentence, 2},
        {CaptionStylePreset::social, CaptionDisplayMode::wordByWord, 5},
        {CaptionStylePreset::punchy, CaptionDisplayMode::karaoke, 5},
        {CaptionStylePreset::boxed, std::nullopt, 2},
        {CaptionStylePreset::boxed, CaptionDisplayMode::karaoke, 2},  // one box per segment, as in sentence
        {CaptionStylePreset::boxed, CaptionDisplayMode::wordByWord, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(captionRawValue(c.preset) + " " + (c.mode ? captionRawValue(*c.mode) : "none"));
        EXPECT_EQ(trackLayers(track(c.preset, {a, b}, c.mode), k1080, std::nullopt).size(), c.layers);
    }
    CaptionTrack off = track(CaptionStylePreset::clean, {a, b});
    off.enabled = false;
    EXPECT_TRUE(trackLayers(off, k1080, std::nullopt).empty());
    EXPECT_EQ(captionOverlay(off, k1080, std::nullopt), nullptr);
    EXPECT_TRUE(trackLayers(track(CaptionStylePreset::clean, {}), k1080, std::nullopt).empty());
    // An empty text has no words: word modes fall back to one (empty) sentence layer.
    EXPECT_EQ(wordLayers(captionSegment("", 0, 1), CaptionDisplayMode::karaoke, CaptionStylePreset::clean, k1080, 1).size(), 1u);
}

TEST(CaptionLayers, BoxedLayersTakeTheBrandColour) {
    const CaptionSegment s = captionSegment("Boxed words", 0, 2);
    const auto white = boxedLayers(s, CaptionDisplayMode::sentence, CaptionStylePreset::boxed, k1080, 1, QColor(Qt::white));
    ASSERT_EQ(white.size(), 1u);
    ASSERT_EQ(white[0].sublayers.size(), 2u);
    EXPECT_EQ(white[0].sublayers[0].background->rgba(), QColor(255, 255, 255, 235).rgba());
    const QImage text = white[0].sublayers[1].contents;
    ASSERT_FALSE(text.isNull());
    // The label is black text on the white box.
    int dark = 0;
    for (int y = 0; y < text.height(); ++y)
        for (int x = 0; x < text.width(); ++x) {
            const QRgb p = text.pixel(x, y);
            if (qAlpha(p) > 200) {
                EXPECT_LT(qRed(p), 40);
                ++dark;
            }
        }
    EXPECT_GT(dark, 50);
    const double F = 47.52;
    EXPECT_NEAR(white[0].frame.y(), 86.4, 1e-9);
    EXPECT_NEAR(white[0].sublayers[0].cornerRadius, 0.42 * F, 1e-9);
    EXPECT_NEAR(white[0].frame.center().x(), 960, 1e-9);

    const auto none = boxedLayers(s, CaptionDisplayMode::sentence, CaptionStylePreset::boxed, k1080, 1, std::nullopt);
    EXPECT_EQ(none[0].sublayers[0].background->rgba(), QColor(0, 0, 0, 204).rgba());
}

TEST(CaptionLayers, PunchyEmphasisDrawsLargerWords) {
    // The same words with and without emphasis: the emphasised caption is wider.
    CaptionSegment plain = captionSegment("wow Amazing!", 0, 2);
    CaptionSegment emphasised = plain;
    emphasised.emphasizedWords = {"amazing"};
    const auto inkWidth = [](const CaptionLayer& layer) {
        const QImage& image = layer.contents;
        int left = image.width(), right = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 0) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        return right - left;
    };
    const int base = inkWidth(sentenceLayer(plain, CaptionStylePreset::punchy, k1080, 1));
    EXPECT_GT(inkWidth(sentenceLayer(emphasised, CaptionStylePreset::punchy, k1080, 1)), base + 4);
    EXPECT_NEAR(inkWidth(sentenceLayer(emphasised, CaptionStylePreset::social, k1080, 1)),
                inkWidth(sentenceLayer(plain, CaptionStylePreset::social, k1080, 1)), 1);
}

TEST(CaptionLayers, HugeTextsAllocateNothingLargerThanTheFrame) {
    const std::string longWord(10000, 'W');
    std::string manyWords;
    for (int i = 0; i < 2000; ++i) manyWords += "word ";
    const QSizeF render(640, 360);
    for (CaptionStylePreset preset : kCaptionStylePresets)
        for (CaptionDisplayMode mode : kCaptionDisplayModes)
            for (const std::string& text : {longWord, manyWords, std::string("👋🏽 مرحبا بالعالم")}) {
                // Two thousand words make two thousand layers in the word modes: one look of each path is enough.
                if (text == manyWords && preset != CaptionStylePreset::clean && preset != CaptionStylePreset::boxed)
                    continue;
                const auto layers = trackLayers(track(preset, {captionSegment(text, 0, 2)}, mode), render, std::nullopt);
                const auto check = [&](const CaptionLayer& layer, auto&& self) -> void {
                    EXPECT_LE(layer.contents.width(), 640);
                    EXPECT_LE(layer.contents.height(), 360);
                    EXPECT_LE(layer.shadow.width(), 640 + 20);
                    for (const CaptionLayer& sub : layer.sublayers) self(sub, self);
                };
                for (const CaptionLayer& layer : layers) check(layer, check);
            }
}

TEST(CaptionLayers, OverlayDrawsOnlyInsideItsCoveredRectAndTime) {
    const auto overlay = captionOverlay(track(CaptionStylePreset::clean, {captionSegment("Burnt in words", 1, 2)}),
                                        QSizeF(640, 360), std::nullopt);
    ASSERT_NE(overlay, nullptr);
    const QSize size(640, 360);
    EXPECT_TRUE(overlay->coveredRect(size, 0.5).isEmpty());
    EXPECT_TRUE(overlay->coveredRect(size, 2.5).isEmpty());
    const QRect covered = overlay->coveredRect(size, 1.5);
    ASSERT_FALSE(covered.isEmpty());
    QImage frame(size, QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::black);
    {
        QPainter painter(&frame);
        overlay->paint(painter, size, 1.5);
    }
    int changed = 0;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            if (frame.pixel(x, y) != qRgb(0, 0, 0)) {
                ++changed;
                EXPECT_TRUE(covered.contains(x, y)) << x << "," << y;
            }
    EXPECT_GT(changed, 200);
    // Near the bottom: the caption's box starts 0.08 × 360 above it.
    EXPECT_GT(covered.bottom(), 360 - 28.8 - 2 * 28 - 10);
}

} // namespace
} // namespace brimlark::captions
