/*
 * Checks the arithmetic of captions against values worked out by hand, without rendering a movie.
 * For the burnt-in layers, the font size comes from the frame and then sets the sentence box and
 * the measures of the boxed style, with heights counted upwards from the bottom. For the live
 * overlay, overlayCaption turns a segment, a style, a mode, a scale, a view size and a time into
 * tokens, and overlayBox places a box around their measured text. The last tests cover the choice
 * of export preset and the error texts. The tests share no state and can run in any order.
 */
#include "app/captions/CaptionBurnExporter.h"
#include "app/captions/CaptionGeometry.h"

#include "CaptionTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace brimlark::captions {
namespace {

using brimlark::testing::captionSegment;
using brimlark::testing::timedCaptionSegment;

// The size is a fraction of the shorter side, but never below the style's minimum. Clean takes
// 0.046: 0.046 × 1080 = 49.68, while 0.046 × 360 = 16.56 is raised to 28.
TEST(CaptionLayerNumbers, FontSizesFollowTheRenderWithMinimums) {
    struct Case {
        CaptionStylePreset preset;
        double at1080, at360;
    } cases[] = {{CaptionStylePreset::clean, 49.68, 28},   {CaptionStylePreset::social, 73.44, 44},
                 {CaptionStylePreset::punchy, 84.24, 52},  {CaptionStylePreset::elegant, 58.32, 34},
                 {CaptionStylePreset::boxed, 47.52, 26}};
    for (const Case& c : cases) {
        SCOPED_TRACE(captionRawValue(c.preset));
        EXPECT_NEAR(layerFontSize(c.preset, {1920, 1080}, 1), c.at1080, 1e-9);
        EXPECT_NEAR(layerFontSize(c.preset, {640, 360}, 1), c.at360, 1e-9);
        // The shorter side counts, whichever way round.
        EXPECT_NEAR(layerFontSize(c.preset, {1080, 1920}, 1), c.at1080, 1e-9);
        EXPECT_NEAR(layerFontSize(c.preset, {1920, 1080}, 2), 2 * c.at1080, 1e-9);
    }
}

TEST(CaptionLayerNumbers, StoredScalesAreClampedAndNonNumbersAreOne) {
    EXPECT_EQ(clampedFontScale(std::nullopt), 1.0);
    EXPECT_EQ(clampedFontScale(0.5), 0.8);
    EXPECT_EQ(clampedFontScale(3.0), 2.0);
    EXPECT_EQ(clampedFontScale(1.35), 1.35);
    EXPECT_EQ(clampedFontScale(std::numeric_limits<double>::quiet_NaN()), 1.0);
    // Infinity is not clamped to the upper limit of 2; like NaN it counts as no usable scale.
    EXPECT_EQ(clampedFontScale(std::numeric_limits<double>::infinity()), 1.0);
}

// The expected sizes are 0.72 × 1920 = 1382.4 wide, 2.2 × 49.68 = 109.296 high and 0.08 × 1080 =
// 86.4 above the bottom.
TEST(CaptionLayerNumbers, CleanSentenceBoxAt1080) {
    const double F = layerFontSize(CaptionStylePreset::clean, {1920, 1080}, 1);
    const QRectF box = sentenceBox(CaptionStylePreset::clean, {1920, 1080}, F, CaptionPosition::lowerThird);
    EXPECT_NEAR(box.width(), 1382.4, 1e-9);
    EXPECT_NEAR(box.height(), 109.296, 1e-9);
    EXPECT_NEAR(box.y(), 86.4, 1e-9);
    EXPECT_NEAR(box.x(), (1920 - 1382.4) / 2, 1e-9);
    // Social and punchy are wider; the positions move the bottom.
    EXPECT_NEAR(sentenceBox(CaptionStylePreset::punchy, {1920, 1080}, F, CaptionPosition::lowerThird).width(), 1497.6,
                1e-9);
    // The raised position is 0.11 of the height, 0.11 × 1080 = 118.8, and the next one 0.28, which
    // gives 302.4.
    EXPECT_NEAR(layerBottomOffset(CaptionPosition::lowerThirdRaised, 1080), 118.8, 1e-9);
    EXPECT_NEAR(layerBottomOffset(CaptionPosition::centerLower, 1080), 302.4, 1e-9);
}

TEST(CaptionLayerNumbers, KaraokeLinesFillGreedilyAndStackUpwards) {
    const double S = 10, LH = 66, B = 86.4, W = 1000;
    {  // Fits on one line: everything on the bottom offset, centred.
        // The line is 100 + 200 + 100 plus two gaps of 10, so 420 wide and within the limit of
        // 740. Centred in 1000 it runs from 290 to 710, and the second word starts at 290 + 100 +
        // 10 = 400.
        const auto placed = karaokePlacement({100, 200, 100}, S, 740, W, B, LH);
        ASSERT_EQ(placed.size(), 3u);
        for (const auto& p : placed) EXPECT_DOUBLE_EQ(p.rect.y(), B);
        EXPECT_DOUBLE_EQ(placed[0].rect.x(), (W - 420) / 2);
        EXPECT_DOUBLE_EQ(placed[1].rect.x(), (W - 420) / 2 + 110);
        EXPECT_DOUBLE_EQ(placed[2].rect.right(), (W + 420) / 2);
    }
    {  // Three lines: the first 2 × LH above the bottom, the last on it.
        // Two words take 300 + 10 + 300 = 610 of the 700 allowed and a third would make 920, so
        // the lines hold two, two and one. Their heights are 218.4, 152.4 and 86.4.
        const auto placed = karaokePlacement({300, 300, 300, 300, 300}, S, 700, W, B, LH);
        ASSERT_EQ(placed.size(), 5u);
        EXPECT_DOUBLE_EQ(placed[0].rect.y(), B + 2 * LH);
        EXPECT_DOUBLE_EQ(placed[1].rect.y(), B + 2 * LH);
        EXPECT_DOUBLE_EQ(placed[2].rect.y(), B + LH);
        EXPECT_DOUBLE_EQ(placed[4].rect.y(), B);
    }
    {  // A word wider than the limit stands alone and overflows; no line breaks before its first word.
        const auto placed = karaokePlacement({900, 50}, S, 700, W, B, LH);
        ASSERT_EQ(placed.size(), 2u);
        EXPECT_DOUBLE_EQ(placed[0].rect.y(), B + LH);
        // (1000 - 900) / 2: the word is centred in the full width even though it passes the limit.
        // An empty line before it would have lifted it one line higher.
        EXPECT_DOUBLE_EQ(placed[0].rect.x(), 50);
        EXPECT_DOUBLE_EQ(placed[1].rect.y(), B);
    }
}

TEST(CaptionLayerNumbers, BoxedMeasuresAndTextColourByLuminance) {
    const BoxedMeasures m = boxedMeasures(47.52, 44.2, 11.3);
    // The two font measures add up to 55.5, which goes up to a whole 56 before a fifth of the font
    // size is added.
    EXPECT_NEAR(m.textHeight, 56 + 0.2 * 47.52, 1e-9);
    EXPECT_NEAR(m.verticalPadding, 0.34 * 47.52, 1e-9);
    EXPECT_NEAR(m.horizontalPadding, 0.7 * 47.52, 1e-9);
    EXPECT_NEAR(m.cornerRadius, 0.42 * 47.52, 1e-9);
    EXPECT_NEAR(m.boxHeight, m.textHeight + 2 * 0.34 * 47.52, 1e-9);

    // Without a brand colour the box is black at 0.8, or 204 of 255; with one it takes that colour
    // at 235. Text stays white up to a luminance of at least 0.50 and is black by 0.82, so the
    // switch lies somewhere between.
    struct Case {
        std::optional<QColor> brand;
        QColor text;
        QColor box;
    } cases[] = {
        {std::nullopt, Qt::white, QColor(0, 0, 0, 204)},
        {QColor(Qt::white), Qt::black, QColor(255, 255, 255, 235)},
        {QColor("#1E90FF"), Qt::white, QColor(0x1E, 0x90, 0xFF, 235)},  // luminance 0.50
        {QColor("#FFD700"), Qt::black, QColor(0xFF, 0xD7, 0x00, 235)},  // gold, 0.82
        {QColor("#000000"), Qt::white, QColor(0, 0, 0, 235)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.brand ? c.brand->name().toStdString() : "none");
        EXPECT_EQ(boxedTextColor(c.brand), c.text);
        EXPECT_EQ(boxedBoxColor(c.brand).rgba(), c.box.rgba());
    }
}

TEST(CaptionLayerNumbers, WordSpansAndBoxedUnits) {
    const CaptionSegment s = timedCaptionSegment({{"one", 1.0}, {"two", 1.05}, {"three", 1.5}}, 2.0);
    // A word lasts until the next one starts, but at least 0.08 s.
    const auto spans = wordByWordSpans(s, s.displayWords());
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_DOUBLE_EQ(spans[0].duration, 0.08);  // its successor starts 0.05 s later: it still stays 0.08 s
    EXPECT_DOUBLE_EQ(spans[0].fade, 0.25);
    EXPECT_NEAR(spans[1].duration, 0.45, 1e-12);
    // The fade is a share of the word's duration, here 0.05 s out of 0.45 s, about 0.11. For the
    // first word 0.05 / 0.08 would be 0.625, so it is held at 0.25.
    EXPECT_NEAR(spans[1].fade, 0.05 / 0.45, 1e-12);
    EXPECT_DOUBLE_EQ(spans[2].duration, 0.5);  // the last word lasts to the segment's end

    const auto perWord = boxedUnits(s, CaptionDisplayMode::wordByWord);
    ASSERT_EQ(perWord.size(), 3u);
    EXPECT_EQ(perWord[0].text, "one");
    // The box keeps the word's minimum duration, 1.0 + 0.08, and so overlaps the next one, which
    // starts at 1.05.
    EXPECT_NEAR(perWord[0].end, 1.08, 1e-12);
    EXPECT_DOUBLE_EQ(perWord[2].end, 2.0);
    // In both of these modes one box holds the whole text, so the word times do not split it.
    for (CaptionDisplayMode mode : {CaptionDisplayMode::sentence, CaptionDisplayMode::karaoke}) {
        const auto units = boxedUnits(s, mode);
        ASSERT_EQ(units.size(), 1u);
        EXPECT_EQ(units[0].text, "one two three");
        EXPECT_DOUBLE_EQ(units[0].start, 1.0);
    }
}

// ---- The live overlay

TEST(CaptionOverlayNumbers, TemplateSizesAndPositions) {
    const CaptionSegment s = captionSegment("Hello there", 0, 2);
    // Passes the stored scale through the clamp first, so 3.0 counts as 2 and 0.5 as 0.8: 42 × 2 =
    // 84 and 42 × 0.8 = 33.6.
    const auto fontSize = [&](std::optional<double> scale) {
        return overlayCaption(s, CaptionStylePreset::social, CaptionDisplayMode::sentence,
                              clampedFontScale(scale), {800, 450}, 1)
            .fontSize;
    };
    EXPECT_DOUBLE_EQ(fontSize(std::nullopt), 42);
    EXPECT_DOUBLE_EQ(fontSize(3.0), 84);
    EXPECT_NEAR(fontSize(0.5), 33.6, 1e-12);

    // A view 200 points high: the minimums apply.
    EXPECT_DOUBLE_EQ(overlayBottomInset(CaptionPosition::lowerThird, 200, 28), 24);
    EXPECT_DOUBLE_EQ(overlayBottomInset(CaptionPosition::lowerThirdRaised, 200, 28), 34);
    // This position also adds a fifth of the font size, 5.6 here, to its minimum of 70.
    EXPECT_DOUBLE_EQ(overlayBottomInset(CaptionPosition::centerLower, 200, 28), 70 + 0.2 * 28);
    // 0.08 × 1000 = 80 is above the minimum of 24, where 0.08 × 200 = 16 was not.
    EXPECT_DOUBLE_EQ(overlayBottomInset(CaptionPosition::lowerThird, 1000, 28), 80);

    struct Case {
        CaptionStylePreset preset;
        double size;
        // No value means that the style has no outline at all.
        std::optional<double> outline;
        double width;
    } cases[] = {{CaptionStylePreset::clean, 28, 0.28, 0.72},   {CaptionStylePreset::social, 42, 0.55, 0.78},
                 {CaptionStylePreset::punchy, 50, 0.55, 0.78},  {CaptionStylePreset::elegant, 34, 0.55, 0.72},
                 {CaptionStylePreset::boxed, 26, std::nullopt, 0.72}};
    for (const Case& c : cases) {
        const OverlayTemplateLook look = overlayLook(c.preset);
        EXPECT_EQ(look.baseFontSize, c.size);
        EXPECT_EQ(look.outlineAlpha, c.outline);
        EXPECT_EQ(look.widthFraction, c.width);
    }
}

TEST(CaptionOverlayNumbers, EntranceFadesDriftsAndGrows) {
    const CaptionSegment s = captionSegment("Fade in slowly", 10, 12);
    // The entrance lasts 0.28 s and slows towards its end. Halfway, at 0.14 s, the alpha is 1 -
    // 0.5³ = 0.875, and the drift has fallen from 8 to 8 × 0.125 = 1.
    struct Case {
        double since;
        double alpha, drift, punchyScale;
    } cases[] = {{0, 0, 8, 0.96}, {0.14, 0.875, 1, 0.96 + 0.06 * 0.875}, {0.28, 1, 0, 1.02}, {1.5, 1, 0, 1.02}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.since);
        const auto clean = overlayCaption(s, CaptionStylePreset::clean, CaptionDisplayMode::sentence, 1, {800, 450},
                                          10 + c.since);
        EXPECT_NEAR(clean.tokens.front().alpha, c.alpha, 1e-12);
        EXPECT_NEAR(clean.drift, c.drift, 1e-12);
        // A style enters either by drifting or by growing: clean keeps its scale at 1, and punchy
        // keeps its drift at 0.
        EXPECT_EQ(clean.scale, 1);
        const auto punchy = overlayCaption(s, CaptionStylePreset::punchy, CaptionDisplayMode::sentence, 1, {800, 450},
                                           10 + c.since);
        EXPECT_NEAR(punchy.scale, c.punchyScale, 1e-12);
        EXPECT_EQ(punchy.drift, 0);
    }
}

TEST(CaptionOverlayNumbers, KaraokeDimsWhatIsStillToComeAndWordByWordPops) {
    const CaptionSegment s = timedCaptionSegment({{"one", 0}, {"two", 1}, {"three", 2}}, 3);
    const auto karaoke =
        overlayCaption(s, CaptionStylePreset::clean, CaptionDisplayMode::karaoke, 1, {800, 450}, 0.14);
    ASSERT_EQ(karaoke.tokens.size(), 3u);
    EXPECT_NEAR(karaoke.tokens[0].alpha, 0.875, 1e-12);
    // The entrance and the dimming multiply: 0.55 × 0.875 = 0.48125 for a word not yet spoken.
    EXPECT_NEAR(karaoke.tokens[1].alpha, 0.55 * 0.875, 1e-12);
    const auto second =
        overlayCaption(s, CaptionStylePreset::clean, CaptionDisplayMode::karaoke, 1, {800, 450}, 1.5);
    EXPECT_DOUBLE_EQ(second.tokens[0].alpha, 1);
    // The second word began at 1 s, so at 1.5 s it has full strength, as does the word already
    // spoken.
    EXPECT_DOUBLE_EQ(second.tokens[1].alpha, 1);
    EXPECT_DOUBLE_EQ(second.tokens[2].alpha, 0.55);
    // Each token but the last carries the space after it, so the tokens joined together give the
    // sentence.
    EXPECT_EQ(second.tokens[0].text, "one ");
    EXPECT_EQ(second.tokens[2].text, "three");

    // The word grows from its normal size to 1.14 times in the first 0.1 s and then stays there.
    // At 1.05 s it is halfway: 42 × 1.07 = 44.94. At 2.0 s the next word takes over and starts
    // again at 1.
    struct Case {
        double time;
        std::string token;
        double factor;
    } cases[] = {{1.05, "two", 1.07}, {1.1, "two", 1.14}, {1.6, "two", 1.14}, {2.0, "three", 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        const auto word =
            overlayCaption(s, CaptionStylePreset::social, CaptionDisplayMode::wordByWord, 1, {800, 450}, c.time);
        ASSERT_EQ(word.tokens.size(), 1u);
        EXPECT_EQ(word.tokens[0].text, c.token);
        EXPECT_NEAR(word.tokens[0].fontSize, 42 * c.factor, 1e-9);
    }
}

TEST(CaptionOverlayNumbers, PunchyEnlargesEmphasisedWordsOnly) {
    CaptionSegment s = captionSegment("This is Amazing! really", 0, 2);
    // Stored in lower case without punctuation, yet it must match the token written with a capital
    // and an exclamation mark; emphasisKey reduces a word to this form.
    s.emphasizedWords = {"amazing"};
    const auto punchy = overlayCaption(s, CaptionStylePreset::punchy, CaptionDisplayMode::sentence, 1, {800, 450}, 1);
    EXPECT_NEAR(punchy.tokens[2].fontSize, 53, 1e-9);
    EXPECT_DOUBLE_EQ(punchy.tokens[0].fontSize, 50);
    const auto social = overlayCaption(s, CaptionStylePreset::social, CaptionDisplayMode::sentence, 1, {800, 450}, 1);
    // The same segment keeps its base size in another style, so the emphasis belongs to punchy and
    // not to the segment alone.
    EXPECT_DOUBLE_EQ(social.tokens[2].fontSize, 42);
    EXPECT_EQ(emphasisKey("¡Amazing!"), "amazing");
}

// activeSegment returns a pointer, null when nothing is shown, so a caller must test it before
// reading the text. The gap from 2 to 3 s and the time before 0 are such cases.
TEST(CaptionOverlayNumbers, ShownSegmentIncludesBothEndsAndEmptyTextDrawsNothing) {
    CaptionTrack track;
    track.enabled = true;
    track.segments = {captionSegment("first", 0, 1), captionSegment("second", 1, 2), captionSegment("third", 3, 4)};
    EXPECT_EQ(activeSegment(track, 1.0)->text, "first");  // the first wins where two touch
    EXPECT_EQ(activeSegment(track, 2.0)->text, "second");
    EXPECT_EQ(activeSegment(track, 2.5), nullptr);
    EXPECT_EQ(activeSegment(track, -0.1), nullptr);
    for (CaptionStylePreset preset : kCaptionStylePresets)
        EXPECT_TRUE(overlayCaption(captionSegment("   ", 0, 1), preset, CaptionDisplayMode::sentence, 1, {800, 450}, 0.5)
                        .tokens.empty());
}

TEST(CaptionOverlayNumbers, BoxAroundMeasuredText) {
    const CaptionSegment s = captionSegment("Boxed", 0, 2);
    const auto caption = overlayCaption(s, CaptionStylePreset::boxed, CaptionDisplayMode::sentence, 1, {800, 450}, 0.14);
    // The text's measured size is passed in, so the result does not depend on the fonts installed.
    // With padding the box is 100 + 36.4 = 136.4 wide and 31 + 17.68 = 48.68 high.
    const OverlayBox box = overlayBox(caption, {800, 450}, {100, 31});
    EXPECT_NEAR(box.box.width(), 100 + 2 * 0.7 * 26, 1e-9);
    EXPECT_NEAR(box.box.height(), 31 + 2 * 0.34 * 26, 1e-9);
    EXPECT_NEAR(box.box.y(), 36, 1e-9);  // 0.08 × 450, no drift for boxed
    EXPECT_NEAR(box.box.center().x(), 400, 1e-9);
    EXPECT_NEAR(box.text.center().y(), box.box.center().y(), 1e-9);
    EXPECT_NEAR(box.cornerRadius, 0.42 * 26, 1e-9);
    // The box fades in with its text: its full strength of 0.8 times the entrance's 0.875 gives
    // 0.7.
    EXPECT_NEAR(box.alpha, 0.8 * 0.875, 1e-9);
}

// ---- The burn-in's preset ladder

TEST(CaptionBurnPresets, LadderByLongSideWithCompatibilityQueries) {
    // The longer side picks the smallest preset that holds it, with one pixel to spare: 961 still
    // takes 960, but 962 moves up to 1280. A rejected preset leads to the next one up, and past
    // 3840 the highest quality is taken without a query. NaN fits no step, so it ends there too.
    struct Case {
        Size render;
        std::vector<ExportPreset> rejected;
        ExportPreset expected;
        int queries;
    } cases[] = {
        {{961, 540}, {}, ExportPreset::preset960x540, 1},
        {{962, 540}, {}, ExportPreset::preset1280x720, 1},
        {{1080, 1920}, {}, ExportPreset::preset1920x1080, 1},
        {{5120, 2880}, {}, ExportPreset::highestQuality, 0},
        {{3841, 100}, {}, ExportPreset::preset3840x2160, 1},
        {{3842, 100}, {}, ExportPreset::highestQuality, 0},
        {{1920, 1080}, {ExportPreset::preset1920x1080}, ExportPreset::preset3840x2160, 2},
        {{1920, 1080}, {ExportPreset::preset1920x1080, ExportPreset::preset3840x2160}, ExportPreset::highestQuality, 2},
        {{std::nan(""), 100}, {}, ExportPreset::highestQuality, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.render.width) + "x" + std::to_string(c.render.height));
        int queries = 0;
        // Stands in for the compatibility check and counts its calls, so the test also fixes how
        // often it is asked: two rejections mean two queries, not a third for the last resort.
        const ExportPreset chosen = CaptionBurnExporter::choosePreset(c.render, [&](ExportPreset preset) {
            ++queries;
            return std::find(c.rejected.begin(), c.rejected.end(), preset) == c.rejected.end();
        });
        EXPECT_EQ(chosen, c.expected);
        EXPECT_EQ(queries, c.queries);
    }
}

// The first message joins a fixed prefix and the given reason; the missing track has a sentence of
// its own without that prefix.
TEST(CaptionBurnErrors, MessagesAreVerbatim) {
    EXPECT_EQ(CaptionBurnExporter::exportFailed("No compatible export preset.").message(),
              "Caption rendering failed: No compatible export preset.");
    EXPECT_EQ(CaptionBurnExporter::missingVideoTrack().message(), "The recording has no video track to caption.");
}

} // namespace
} // namespace brimlark::captions
