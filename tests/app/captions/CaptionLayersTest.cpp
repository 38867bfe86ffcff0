/*
 * Checks how a caption track becomes a tree of layers whose frames, pictures and key frames show
 * captions over a movie. The tests build segments and hand them to sentenceLayer, wordLayers or
 * boxedLayers directly, or as a whole track to trackLayers and captionOverlay, and then sample
 * opacity, scale and lift at chosen movie times. Some read the drawn pictures pixel by pixel, and
 * the last ones run an overlay through LayerTreePainter on a plain grey frame. Expected numbers
 * hold for a 1920 × 1080 frame unless a test names its own size.
 */
#include "app/captions/CaptionLayers.h"
#include "app/captions/CaptionGeometry.h"

#include "CaptionTestSupport.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace brimlark::captions {
namespace {

// Layer frames count y upwards from the bottom edge, so a caption resting 0.08 of the height above
// it has y = 0.08 × 1080 = 86.4 in the tests below.
constexpr QSizeF k1080{1920, 1080};

using brimlark::testing::captionSegment;
using brimlark::testing::timedCaptionSegment;

// Without a mode the track leaves the choice to the code under test; the dispatch test expects one
// layer per segment for clean and boxed then, the same as in sentence mode.
CaptionTrack track(CaptionStylePreset preset, std::vector<CaptionSegment> segments,
                   std::optional<CaptionDisplayMode> mode = std::nullopt) {
    CaptionTrack t;
    t.enabled = true;
    t.stylePreset = preset;
    t.segments = std::move(segments);
    t.displayMode = mode;
    return t;
}

// Times are seconds of the movie, not of the layer: a caption from 2 to 4 is a quarter of the way
// through at 2.5.
double opacityAt(const Layer& layer, double t) { return layer.valueAt(LayerProperty::opacity, t); }
double scaleAt(const Layer& layer, double t) { return layer.valueAt(LayerProperty::scale, t); }
double liftAt(const Layer& layer, double t) { return layer.valueAt(LayerProperty::translationY, t); }

// Returns the first animation of the property, or null when there is none. The pointer goes into
// the layer's own vector, so it must not be used after the layer is gone or its animations change.
const LayerAnimation* animationOf(const Layer& layer, LayerProperty property) {
    for (const LayerAnimation& a : layer.animations)
        if (a.property == property) return &a;
    return nullptr;
}
// Needs a non-null animation with at least one key, in time order. Callers therefore pass only
// properties they expect the layer to animate.
double durationOf(const LayerAnimation* a) { return a->keys.back().seconds - a->keys.front().seconds; }

struct Sample {
    double seconds;
    double value;
};

// A failure names the sampled time, since the line number alone would not tell which sample of the
// list was wrong.
void expectOpacities(const Layer& layer, std::initializer_list<Sample> samples) {
    for (const Sample& s : samples) EXPECT_NEAR(opacityAt(layer, s.seconds), s.value, 1e-9) << "at " << s.seconds;
}

TEST(CaptionLayers, SentenceAnimationsPerPreset) {
    // The segment is 2 s long so that fractions of its length are easy to tell from fixed times:
    // the clean fade-in of 0.32 s is 0.16 × 2, and the fade-out of 0.28 s is 0.14 × 2.
    const CaptionSegment s = captionSegment("Hello world", 2, 4);  // D = 2
    const Layer clean = sentenceLayer(s, CaptionStylePreset::clean, k1080, 1);
    // The layer itself is transparent and only its key frames make it visible. This is why the
    // samples at 0 s and 9 s, outside the segment, must read 0.
    EXPECT_EQ(clean.opacity, 0);
    expectOpacities(clean, {{0, 0}, {2, 0}, {2.16, 0.5}, {2.32, 1}, {3, 1}, {3.72, 1}, {3.86, 0.5}, {4, 0}, {9, 0}});
    // Negative lift means above the resting place. The caption starts 8 points up, is at -4
    // halfway through the 0.38 s drift (2 + 0.19) and rests from 2.38 s.
    EXPECT_NEAR(liftAt(clean, 2), -8, 1e-9);
    EXPECT_NEAR(liftAt(clean, 2.19), -4, 1e-9);
    EXPECT_NEAR(liftAt(clean, 2.38), 0, 1e-9);
    EXPECT_EQ(scaleAt(clean, 2), 1);
    EXPECT_FALSE(clean.contents.isNull());
    EXPECT_EQ(clean.contents.size(), QSize(2765, 219));  // twice the 1382.4 × 109.296 box, rounded up

    const Layer social = sentenceLayer(s, CaptionStylePreset::social, k1080, 1);
    // Social grows instead of drifting: from 0.96 at 2 s through 0.98 at 2.21 s to 1, so the
    // growth takes twice 0.21 = 0.42 s and the lift stays 0.
    EXPECT_NEAR(scaleAt(social, 2), 0.96, 1e-9);
    EXPECT_NEAR(scaleAt(social, 2.21), 0.98, 1e-9);
    EXPECT_NEAR(scaleAt(social, 3), 1.0, 1e-9);
    EXPECT_EQ(liftAt(social, 2), 0);

    const Layer punchy = sentenceLayer(s, CaptionStylePreset::punchy, k1080, 1);
    // Punchy overshoots before it settles. The peak of 1.06 lies at 55 % of the 0.42 s pop, at 2 +
    // 0.231 = 2.231 s, and the scale is back to 1 at 2.42 s.
    EXPECT_NEAR(scaleAt(punchy, 2), 0.92, 1e-9);
    EXPECT_NEAR(scaleAt(punchy, 2 + 0.55 * 0.42), 1.06, 1e-9);
    EXPECT_NEAR(scaleAt(punchy, 2.42), 1.0, 1e-9);
    EXPECT_NEAR(durationOf(animationOf(punchy, LayerProperty::scale)), 0.42, 1e-9);

    // The temporary layer lives until the end of this statement, so the returned pointer may be
    // compared here but not stored for later.
    EXPECT_NE(animationOf(sentenceLayer(s, CaptionStylePreset::elegant, k1080, 1), LayerProperty::translationY),
              nullptr);
    // The boxed sentence has a single animation; the short-segment test below finds it to be the
    // opacity, so the box neither moves nor grows.
    EXPECT_EQ(sentenceLayer(s, CaptionStylePreset::boxed, k1080, 1).animations.size(), 1u);
}

TEST(CaptionLayers, ShortSegmentsStillShowForTheirMinimum) {
    // Start and end are equal, so without a minimum the length would be 0 and every key frame
    // would fall on the same instant.
    const CaptionSegment s = captionSegment("Blink", 5, 5);
    const std::vector<Layer> layers = trackLayers(track(CaptionStylePreset::clean, {s}), k1080, std::nullopt);
    ASSERT_EQ(layers.size(), 1u);
    const Layer& sentence = layers[0];
    // Both animations must be stretched to the same 0.35 s; a drift timed by the raw length would
    // no longer match the fade.
    EXPECT_NEAR(durationOf(animationOf(sentence, LayerProperty::opacity)), 0.35, 1e-9);
    EXPECT_NEAR(durationOf(animationOf(sentence, LayerProperty::translationY)), 0.35, 1e-9);
    EXPECT_GT(opacityAt(sentence, 5.2), 0.9);
    const auto boxes = trackLayers(track(CaptionStylePreset::boxed, {s}), k1080, std::nullopt);
    ASSERT_EQ(boxes.size(), 1u);
    // The box shows as long as the caption does: the sentence minimum, which is above its own.
    const LayerAnimation* op = animationOf(boxes[0], LayerProperty::opacity);
    EXPECT_NEAR(durationOf(op), 0.35, 1e-9);
    // Four keys make the fade: transparent at 5, full at 5.06, still full at 5.29 and transparent
    // at 5.35. With f = 0.06 / 0.35 ≈ 0.171, below the 0.25 cap, each ramp takes 0.06 s.
    ASSERT_EQ(op->keys.size(), 4u);
    EXPECT_NEAR(op->keys[1].seconds, 5.06, 1e-12);  // f = min(0.06 / 0.35, 0.25)
    EXPECT_NEAR(op->keys[2].seconds, 5.29, 1e-12);

    // A box of its own minimum inside a longer caption whose words are short.
    CaptionSegment words = captionSegment("a b", 5, 5.6);
    // The second word is timed for only 0.05 s (5.5 to 5.55), yet its box must stay for 5.6 - 5.5
    // = 0.1 s.
    words.words = {{"a", 5, 5.05, 1}, {"b", 5.5, 5.55, 1}};
    const auto wordBoxes =
        boxedLayers(words, CaptionDisplayMode::wordByWord, CaptionStylePreset::boxed, k1080, 1, std::nullopt);
    ASSERT_EQ(wordBoxes.size(), 2u);
    EXPECT_NEAR(durationOf(animationOf(wordBoxes[1], LayerProperty::opacity)), 0.1, 1e-9);  // to the caption's end
}

// Captions whose times overlap (an older track, a hand-made file) or that are too short for their
// minimum before the next begins: the movie shows one caption at a time, the one the overlay shows.
TEST(CaptionLayers, OneCaptionAtATimeAsTheOverlayShowsIt) {
    // Two kinds of conflict: the second caption begins at 2.5 while the first runs to 3, and the
    // third has only 4.2 - 4.05 = 0.15 s before its successor, less than the 0.35 s minimum.
    const std::vector<CaptionSegment> segments = {captionSegment("First words", 1, 3), captionSegment("Second", 2.5, 4),
                                                  captionSegment("Blink", 4.05, 4.1), captionSegment("Last one", 4.2, 6)};
    for (const CaptionStylePreset preset : {CaptionStylePreset::clean, CaptionStylePreset::boxed}) {
        const CaptionTrack t = track(preset, segments);
        // trackLayers gets the overlapping segments as they are, so it has to put them in sequence
        // itself. Only the copy made below for activeSegment goes through sequentialSegments here.
        const std::vector<Layer> layers = trackLayers(t, k1080, std::nullopt);
        CaptionTrack stored = t;
        stored.segments = sequentialSegments(t.segments);
        // Steps of 10 ms from 0 to 7 s cover the times before the first caption, every handover
        // and the time after the last one. Whole steps divided by 100 keep rounding errors from
        // adding up.
        for (int step = 0; step <= 700; ++step) {
            const double time = step / 100.0;
            int shown = 0;
            // The small threshold keeps rounding residue at the end of a fade from counting as a
            // shown caption.
            for (const Layer& layer : layers) shown += opacityAt(layer, time) > 1e-6 ? 1 : 0;
            EXPECT_LE(shown, 1) << "at " << time << " s";
            // The check goes one way only: a visible layer needs an active segment, but an active
            // segment may have no visible layer, because a caption is still transparent at its
            // very start.
            if (shown == 1) {
                EXPECT_NE(activeSegment(stored, time), nullptr) << "at " << time << " s";
            }
        }
    }
}

// White letters over a white picture (a light screen): only the dark rim around them can be read.
TEST(CaptionLayers, TextStaysReadableOverWhite) {
    for (const CaptionStylePreset preset : {CaptionStylePreset::clean, CaptionStylePreset::social,
                                            CaptionStylePreset::punchy, CaptionStylePreset::elegant}) {
        const Layer layer = sentenceLayer(captionSegment("Ship the build", 0, 2), preset, k1080, 1);
        ASSERT_FALSE(layer.contents.isNull());
        // The picture is drawn straight onto white, past the layer's own opacity of 0, so the test
        // judges the ink alone and no key frame matters. RGB32 has no transparency, so each pixel
        // holds the final blended colour.
        QImage onWhite(layer.contents.size(), QImage::Format_RGB32);
        onWhite.fill(Qt::white);
        QPainter(&onWhite).drawImage(0, 0, layer.contents);
        int dark = 0;
        for (int y = 0; y < onWhite.height(); ++y)
            for (int x = 0; x < onWhite.width(); ++x) dark += qGray(onWhite.pixel(x, y)) < 110 ? 1 : 0;
        EXPECT_GT(dark, 2000) << static_cast<int>(preset);
    }
}

TEST(CaptionLayers, WordByWordWordsPopOneAfterAnother) {
    // The three words cover a successor that comes too soon (0.05 s after the first), a word with
    // plenty of time (0.45 s), and a last word that has only the segment's end to stop it.
    const CaptionSegment s = timedCaptionSegment({{"one", 1.0}, {"two", 1.05}, {"three", 1.5}}, 2.0);
    const auto layers = wordLayers(s, CaptionDisplayMode::wordByWord, CaptionStylePreset::social, k1080, 1);
    ASSERT_EQ(layers.size(), 3u);
    const double F = 73.44;
    for (const Layer& layer : layers) {
        // With F = 73.44 the height is 1.32 × 73.44 ≈ 96.94 and the shadow radius 0.05 × 73.44 ≈
        // 3.67. Width varies with the word but must not fall below F.
        EXPECT_NEAR(layer.frame.height, 1.32 * F, 1e-9);
        EXPECT_NEAR(layer.frame.midX(), 960, 1e-9);  // every word alone on the same spot
        EXPECT_NEAR(layer.frame.y, 86.4, 1e-9);
        EXPECT_GE(layer.frame.width, F);
        ASSERT_TRUE(layer.shadow);
        EXPECT_NEAR(layer.shadow->radius, 0.05 * F, 1e-9);
        EXPECT_EQ(layer.shadow->opacity, 0.9);
        EXPECT_TRUE(layer.shadow->offset.isNull());
    }
    // The first word stays 0.08 s though the next starts after 0.05 s.
    EXPECT_NEAR(durationOf(animationOf(layers[0], LayerProperty::opacity)), 0.08, 1e-9);
    // From 1.05 to 1.08 s the first two words overlap, since the minimum of the first wins over
    // the start of the second.
    EXPECT_GT(opacityAt(layers[0], 1.06), 0.9);
    EXPECT_NEAR(opacityAt(layers[0], 1.08), 0, 1e-9);
    // The pop runs on the word's own clock: 0.86 at its start, the peak of 1.16 halfway at 0.11 s,
    // and 1 again at 0.22 s.
    EXPECT_NEAR(scaleAt(layers[1], 1.05), 0.86, 1e-9);
    EXPECT_NEAR(scaleAt(layers[1], 1.05 + 0.11), 1.16, 1e-9);
    EXPECT_NEAR(scaleAt(layers[1], 1.05 + 0.22), 1.0, 1e-9);
    EXPECT_NEAR(durationOf(animationOf(layers[2], LayerProperty::opacity)), 0.5, 1e-9);  // to the segment's end
    EXPECT_NEAR(opacityAt(layers[2], 1.6), 1, 1e-9);
}

TEST(CaptionLayers, KaraokeContainersLightUpAtTheirWords) {
    const CaptionSegment s = timedCaptionSegment({{"one", 1.0}, {"two", 1.5}, {"three", 2.0}}, 3.0);  // D = 2
    const auto containers = wordLayers(s, CaptionDisplayMode::karaoke, CaptionStylePreset::clean, k1080, 1);
    ASSERT_EQ(containers.size(), 3u);
    for (const Layer& container : containers) {
        // Each word is a container with two copies on top of each other. The container fades with
        // the whole segment, while the lit copy inside has its own timing, so what is seen is the
        // product of both opacities.
        ASSERT_EQ(container.sublayers.size(), 2u);
        EXPECT_NEAR(container.frame.y, 86.4, 1e-9);  // one line: on the bottom offset
        EXPECT_EQ(container.sublayers[0].opacity, 1);  // the dim copy
        EXPECT_EQ(container.sublayers[1].opacity, 0);  // the lit copy, shown by its key frames
        // lead = 0.16 / 2 = 0.08 of the segment's 2 s
        EXPECT_NEAR(opacityAt(container, 1.16), 1, 1e-9);
        EXPECT_NEAR(opacityAt(container, 1.08), 0.5, 1e-9);
        EXPECT_NEAR(opacityAt(container, 2.8), 1, 1e-9);
        EXPECT_NEAR(opacityAt(container, 2.9), 0.5, 1e-9);
    }
    // The second word starts at 1.5 s: its lit copy is off at 1.4, half lit 0.04 s after the
    // start, and then stays on. Only the container's fade-out takes it away, which keeps dim and
    // lit copies fading together.
    const Layer& second = containers[1].sublayers[1];
    EXPECT_EQ(opacityAt(second, 1.4), 0);
    EXPECT_NEAR(opacityAt(second, 1.54), 0.5, 1e-9);
    EXPECT_EQ(opacityAt(second, 2.9), 1);  // lit until the container fades
    EXPECT_LT(containers[0].frame.maxX(), containers[1].frame.minX());
    // The dim copy is white at 0.55, the lit one white.
    const auto brightest = [](const QImage& image) {
        int alpha = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) alpha = std::max(alpha, qAlpha(image.pixel(x, y)));
        return alpha;
    };
    // The dimming is in the picture itself, not in the layer's opacity, which is 1 above: 0.55 ×
    // 255 ≈ 140, with some room for rounding.
    EXPECT_NEAR(brightest(containers[0].sublayers[0].contents), 140, 3);
    EXPECT_EQ(brightest(containers[0].sublayers[1].contents), 255);
}

TEST(CaptionLayers, TrackDispatchPerPresetAndMode) {
    // The segments have two and three words, so the layer count tells the paths apart: 2 means one
    // layer per segment, 2 + 3 = 5 means one per word.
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
        const CaptionTrack t = track(c.preset, {a, b}, c.mode);
        EXPECT_EQ(trackLayers(t, k1080, std::nullopt).size(), c.layers);
        // The overlay's parent: the frame's size, clipping, the video first.
        const auto overlay = captionOverlay(t, k1080, std::nullopt);
        ASSERT_NE(overlay, nullptr);
        EXPECT_EQ(overlay->frame.width, 1920);
        EXPECT_TRUE(overlay->clipsToBounds);
        ASSERT_EQ(overlay->sublayers.size(), c.layers + 1);
        EXPECT_TRUE(overlay->sublayers[0].showsVideo);
    }
    CaptionTrack off = track(CaptionStylePreset::clean, {a, b});
    off.enabled = false;
    EXPECT_TRUE(trackLayers(off, k1080, std::nullopt).empty());
    // A switched-off track and a track without segments give no overlay at all rather than one
    // that holds just the video, so callers must expect null.
    EXPECT_EQ(captionOverlay(off, k1080, std::nullopt), nullptr);
    EXPECT_EQ(captionOverlay(track(CaptionStylePreset::clean, {}), k1080, std::nullopt), nullptr);
    // An empty text has no words: word modes fall back to one (empty) sentence layer.
    EXPECT_EQ(
        wordLayers(captionSegment("", 0, 1), CaptionDisplayMode::karaoke, CaptionStylePreset::clean, k1080, 1).size(),
        1u);
}

TEST(CaptionLayers, BoxedLayersTakeTheBrandColour) {
    const CaptionSegment s = captionSegment("Boxed words", 0, 2);
    const auto white =
        boxedLayers(s, CaptionDisplayMode::sentence, CaptionStylePreset::boxed, k1080, 1, QColor(Qt::white));
    ASSERT_EQ(white.size(), 1u);
    ASSERT_EQ(white[0].sublayers.size(), 2u);
    // The brand colour keeps its hue but gets an alpha of 235. Without a brand colour the box is
    // black with alpha 204, which is 0.8 × 255, as checked at the end.
    EXPECT_EQ(white[0].sublayers[0].backgroundColor->rgba(), QColor(255, 255, 255, 235).rgba());
    const QImage text = white[0].sublayers[1].contents;
    ASSERT_FALSE(text.isNull());
    // The label is black text on the white box.
    int dark = 0;
    for (int y = 0; y < text.height(); ++y)
        for (int x = 0; x < text.width(); ++x) {
            const QRgb p = text.pixel(x, y);
            // Only nearly opaque pixels are judged, because the smoothed edges of letters are
            // partly transparent. The count afterwards proves that such pixels exist, or the loop
            // could pass on an empty picture.
            if (qAlpha(p) > 200) {
                EXPECT_LT(qRed(p), 40);
                ++dark;
            }
        }
    EXPECT_GT(dark, 50);
    const double F = 47.52;
    EXPECT_NEAR(white[0].frame.y, 86.4, 1e-9);
    EXPECT_NEAR(white[0].sublayers[0].cornerRadius, 0.42 * F, 1e-9);
    EXPECT_NEAR(white[0].frame.midX(), 960, 1e-9);

    const auto none = boxedLayers(s, CaptionDisplayMode::sentence, CaptionStylePreset::boxed, k1080, 1, std::nullopt);
    EXPECT_EQ(none[0].sublayers[0].backgroundColor->rgba(), QColor(0, 0, 0, 204).rgba());
}

TEST(CaptionLayers, PunchyEmphasisDrawsLargerWords) {
    // The same words with and without emphasis: the emphasised caption is wider.
    CaptionSegment plain = captionSegment("wow Amazing!", 0, 2);
    CaptionSegment emphasised = plain;
    // The listed word is lower case and bare while the text has "Amazing!", so the match has to
    // ignore both case and punctuation.
    emphasised.emphasizedWords = {"amazing"};
    const auto inkWidth = [](const Layer& layer) {
        const QImage& image = layer.contents;
        // The distance between the leftmost and rightmost inked columns, which measures the
        // letters and not the picture's transparent margins.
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
    // Only punchy reacts to emphasis here; social must draw both captions equally wide, give or
    // take one pixel.
    EXPECT_NEAR(inkWidth(sentenceLayer(emphasised, CaptionStylePreset::social, k1080, 1)),
                inkWidth(sentenceLayer(plain, CaptionStylePreset::social, k1080, 1)), 1);
}

TEST(CaptionLayers, HugeTextsAllocateNoPictureLargerThanTheFrame) {
    // Both long texts have 10000 characters: one offers no place to break a line, the other 2000
    // short words that word modes may turn into very many layers.
    const std::string longWord(10000, 'W');
    std::string manyWords;
    for (int i = 0; i < 2000; ++i) manyWords += "word ";
    const QSizeF render(640, 360);
    for (CaptionStylePreset preset : kCaptionStylePresets)
        for (CaptionDisplayMode mode : kCaptionDisplayModes)
            for (const std::string& text : {longWord, manyWords, std::string("👋🏽 مرحبا بالعالم")}) {
                // The long texts cost seconds each: the outlined and the boxed path are enough for them.
                const bool long_ = text == longWord || text == manyWords;
                if (long_ && preset != CaptionStylePreset::clean && preset != CaptionStylePreset::boxed) continue;
                const auto layers =
                    trackLayers(track(preset, {captionSegment(text, 0, 2)}, mode), render, std::nullopt);
                EXPECT_FALSE(layers.empty());
                const auto check = [&](const Layer& layer, auto&& self) -> void {
                    // Widening to 64 bits before multiplying keeps a huge faulty picture from
                    // overflowing into a small number. The limit is 640 × 360 = 230400 pixels for
                    // each single picture, not for their sum, and a layer without a picture counts
                    // as 0.
                    EXPECT_LE(qint64(layer.contents.width()) * layer.contents.height(), 640 * 360);
                    for (const Layer& sub : layer.sublayers) self(sub, self);
                };
                for (const Layer& layer : layers) check(layer, check);
            }
}

TEST(CaptionLayers, PaintedOnlyWhileShownAndNearTheBottom) {
    const auto overlay = captionOverlay(track(CaptionStylePreset::clean, {captionSegment("Burnt in words", 1, 2)}),
                                        QSizeF(640, 360), std::nullopt);
    ASSERT_NE(overlay, nullptr);
    QImage grey(640, 360, QImage::Format_ARGB32_Premultiplied);
    grey.fill(QColor(90, 90, 90));
    LayerTreePainter painter(overlay);
    // Outside the caption's 1 to 2 s the painter must return the video frame unchanged, pixel for
    // pixel.
    for (double at : {0.5, 2.5}) EXPECT_EQ(painter.paint(grey, at), grey) << at;
    const QImage shown = painter.paint(grey, 1.5);
    int changed = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (shown.pixel(x, y) != grey.pixel(x, y)) {
                ++changed;
                // The 2.2 × 28 high box, 0.08 × 360 above the bottom.
                ASSERT_GE(y, 360 - 28.8 - 61.6 - 1);
                ASSERT_LE(y, 360 - 28.8 + 1);
            }
    EXPECT_GT(changed, 200);
}


// A whole track's overlay holds no pictures until they show: a painter going through the movie
// holds those of the captions on screen and a few more, however many captions the track has, and
// paints what the pictures drawn up front paint.
TEST(CaptionLayers, OverlayDrawsEachCaptionOnlyAsItShows) {
    const QSizeF render(320, 180);
    constexpr int kCaptions = 40;
    std::vector<CaptionSegment> plain, timed;
    for (int i = 0; i < kCaptions; ++i) {
        // Captions follow each other without a gap, 0.2 s each, from 0.1 to 8.1 s. That is shorter
        // than the 0.35 s minimum, so each one has to give way to the next.
        const double start = 0.1 + 0.2 * i;
        plain.push_back(captionSegment("Caption " + std::to_string(i) + " of many", start, start + 0.2));
        timed.push_back(timedCaptionSegment({{"Word", start}, {std::to_string(i), start + 0.05}}, start + 0.2));
    }
    const struct Case {
        CaptionStylePreset preset;
        std::optional<CaptionDisplayMode> mode;
        // A reference, so both vectors must outlive the table of cases.
        const std::vector<CaptionSegment>& segments;
    } cases[] = {
        {CaptionStylePreset::clean, std::nullopt, plain},
        {CaptionStylePreset::boxed, std::nullopt, plain},
        {CaptionStylePreset::punchy, CaptionDisplayMode::karaoke, timed},
        {CaptionStylePreset::social, CaptionDisplayMode::wordByWord, timed},
    };
    QImage grey(320, 180, QImage::Format_ARGB32_Premultiplied);
    grey.fill(QColor(90, 90, 90));
    for (const Case& c : cases) {
        SCOPED_TRACE(captionRawValue(c.preset) + " " + (c.mode ? captionRawValue(*c.mode) : "none"));
        const CaptionTrack t = track(c.preset, c.segments, c.mode);
        const auto overlay = captionOverlay(t, render, std::nullopt);
        ASSERT_NE(overlay, nullptr);
        int pictures = 0;
        const auto count = [&](const Layer& layer, auto&& self) -> void {
            pictures += layer.contents.isNull() ? 0 : 1;
            for (const Layer& sub : layer.sublayers) self(sub, self);
        };
        count(*overlay, count);
        // The layers are already there but carry no pictures before the first paint.
        EXPECT_EQ(pictures, 0);

        auto upFront = std::make_shared<Layer>(*overlay);
        // Keeps the video, which is the first sublayer, and replaces the caption layers with those
        // of trackLayers, whose pictures exist from the start. Painting both trees must give equal
        // frames.
        upFront->sublayers.resize(1);  // the video
        for (Layer& layer : trackLayers(t, render, std::nullopt)) upFront->sublayers.push_back(std::move(layer));
        LayerTreePainter whenShown(overlay), drawnFirst(upFront);
        std::size_t most = 0;
        for (int frame = 0; frame <= 2 * kCaptions; ++frame) {
            // Frames come every 0.1 s, so they fall in turn on a boundary between captions and in
            // the middle of one: 0.1 s starts the first caption, 0.2 s is its middle.
            const double at = 0.1 * frame;
            ASSERT_EQ(whenShown.paint(grey, at), drawnFirst.paint(grey, at)) << "at " << at << " s";
            most = std::max(most, whenShown.heldDrawings());
        }
        // Some pictures must have been held, or nothing was drawn on demand. The upper limit stays
        // at 16 although the karaoke case alone has 40 × 2 words with two copies each.
        EXPECT_GT(most, 0u);
        EXPECT_LE(most, 16u);
    }
}

} // namespace
} // namespace brimlark::captions
