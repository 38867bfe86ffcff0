#pragma once
// The numbers of caption drawing as plain functions, so each worked example is a test: the live
// overlay's sizes, placement and entrance, and the exported layers' font sizes, boxes, karaoke lines,
// word timings and boxed measures. Lengths are points (overlay) or render pixels (layers); vertical
// places are distances above the bottom edge (y upwards), as the layouts are designed.

#include "app/transcripts/CaptionTrack.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <string>
#include <vector>

namespace brimlark::captions {

// A stored size factor as drawn: 1.0 when absent or not a number, else clamped to 0.8 … 2.0.
double clampedFontScale(std::optional<double> stored);
inline constexpr double kMinFontScale = 0.8, kMaxFontScale = 2.0;

// The emphasis key of a token, as the generator marks emphasis: lower-cased, trimmed of what is
// not a letter or digit at both ends.
std::string emphasisKey(const std::string& token);
bool isEmphasized(const CaptionSegment& segment, const std::string& token);

// ---- The live overlay over the review player (points, fixed sizes).

struct OverlayTemplateLook {
    double baseFontSize = 0;
    QFont::Weight weight = QFont::ExtraBold;
    std::optional<double> outlineAlpha;  // none: no outline (boxed)
    double widthFraction = 0;            // of the view's width
};
OverlayTemplateLook overlayLook(CaptionStylePreset preset);

// Distance of the caption's bottom from the view's bottom edge.
double overlayBottomInset(CaptionPosition position, double viewHeight, double fontSize);

// The entrance over the first 0.28 s: e = 1 − (1 − p)³ of p = elapsed / 0.28 limited to 0 … 1.
double overlayEntrance(double secondsSinceStart);

// The first segment containing `time`, both ends included; none in the gaps.
// When the caption at `index` of sequential `segments` stops showing: a short one stays for at
// least kSentenceMinimumSeconds, but never into the next one. The overlay and the exported layers
// both go by it, so they show the same single caption at every time.
double shownEnd(const std::vector<CaptionSegment>& segments, std::size_t index);
const CaptionSegment* activeSegment(const CaptionTrack& track, double time);

struct OverlayToken {
    std::string text;  // the token, with one blank after it unless it is the last drawn
    double fontSize = 0;
    double alpha = 1;  // of white, entrance included
};

// What one segment looks like at one time before its text is measured.
struct OverlayCaption {
    std::vector<OverlayToken> tokens;  // empty: nothing is drawn, not even a box
    double entrance = 0;               // e
    double fontSize = 0;               // fs
    double bottomInset = 0;            // b
    double scale = 1;                  // s, about the caption's centre
    double drift = 0;                  // d, points above the resting place
    double widthLimit = 0;             // L
    OverlayTemplateLook look;
    bool boxed = false;
};
OverlayCaption overlayCaption(const CaptionSegment& segment, CaptionStylePreset preset, CaptionDisplayMode mode,
                              double fontScale, QSizeF view, double time);

// The boxed template's box around text of measured size w × h (whole points), bottom at b + d.
struct OverlayBox {
    QRectF box;   // y upwards from the view's bottom
    QRectF text;  // w × h, px inside the box, centred vertically
    double cornerRadius = 0;
    double alpha = 0;  // of black
};
OverlayBox overlayBox(const OverlayCaption& caption, QSizeF view, QSizeF measured);
// Every other template's text rectangle: width L centred, bottom at b + d, height h + 12.
QRectF overlayTextRect(const OverlayCaption& caption, QSizeF view, QSizeF measured);

// ---- The layers of exported movies (render pixels, sizes relative to the render).

struct LayerPresetLook {
    double sizeFraction = 0;
    double minimumSize = 0;
    QFont::Weight weight = QFont::ExtraBold;
    double sentenceWidthFraction = 0;
    double karaokeLineFraction = 0;
    double strokeAlpha = 0;
};
LayerPresetLook layerLook(CaptionStylePreset preset);
// Weight of the sentence, word and karaoke text: medium for elegant, heavy otherwise.
QFont::Weight layerTextWeight(CaptionStylePreset preset);

// F = scale × max(min(W, H) × fraction, minimum).
double layerFontSize(CaptionStylePreset preset, QSizeF render, double fontScale);
// B: the bottom offset as a fraction of H.
double layerBottomOffset(CaptionPosition position, double renderHeight);
// The sentence layer's frame: BW × 2.2 F centred, bottom at B.
QRectF sentenceBox(CaptionStylePreset preset, QSizeF render, double fontSize, CaptionPosition position);

// Karaoke: greedy lines of words of these widths, each line centred, the last on B.
struct PlacedWord {
    std::size_t index = 0;
    QRectF rect;  // y upwards
};
std::vector<PlacedWord> karaokePlacement(const std::vector<double>& wordWidths, double spaceWidth, double lineLimit,
                                         double renderWidth, double bottom, double lineHeight);

// Timings of the exported animations.
inline constexpr double kSentenceMinimumSeconds = kMinimumCaptionSeconds, kWordMinimumSeconds = 0.08,
                        kBoxMinimumSeconds = 0.2;
struct WordSpan {
    double start = 0;
    double duration = 0;  // d = max(span, 0.08)
    double fade = 0;      // f = min(0.05 / d, 0.25)
};
// One span per display word: to the next word's start, the last to the segment's end.
std::vector<WordSpan> wordByWordSpans(const CaptionSegment& segment, const std::vector<CaptionWord>& words);

// A boxed unit: one box shown from `start` to `end`.
struct BoxedUnit {
    std::string text;
    double start = 0;
    double end = 0;
};
std::vector<BoxedUnit> boxedUnits(const CaptionSegment& segment, CaptionDisplayMode mode);

struct BoxedMeasures {
    double textHeight = 0;  // ceil(ascent + descent) + 0.2 F
    double verticalPadding = 0, horizontalPadding = 0, cornerRadius = 0;
    double boxHeight = 0;
};
BoxedMeasures boxedMeasures(double fontSize, double ascent, double descent);

// Black on a light brand colour (luminance above 0.6), white otherwise and without one.
QColor boxedTextColor(const std::optional<QColor>& brand);
// The brand colour at 0.92, or black at 0.8 without one.
QColor boxedBoxColor(const std::optional<QColor>& brand);

} // namespace brimlark::captions
