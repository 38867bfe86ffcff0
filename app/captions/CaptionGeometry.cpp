/*
 * Works out caption sizes, places and timings without drawing anything or keeping state, once for
 * the live overlay in points and once for the exported layers in render pixels. On the overlay
 * side, activeSegment picks the caption, overlayCaption turns it into styled tokens and distances,
 * and the size of the measured text then goes into overlayBox or overlayTextRect. On the layer
 * side, the preset and render size give a font size, from which boxes, karaoke lines and boxed
 * measures follow. Both sides end a caption where shownEnd says.
 */
#include "CaptionGeometry.h"

#include "app/transcripts/TranscriptText.h"

#include <QString>

#include <algorithm>
#include <cmath>

namespace brimlark::captions {

double clampedFontScale(std::optional<double> stored) {
    // Must come before the clamp, which would hand a NaN straight back. Infinity also becomes 1.0
    // here rather than the maximum, while a finite 3.0 becomes 2.0 and 0.5 becomes 0.8.
    if (!stored || !std::isfinite(*stored)) return 1.0;
    return std::clamp(*stored, kMinFontScale, kMaxFontScale);
}

std::string emphasisKey(const std::string& token) { return transcript_text::matchKey(token); }

bool isEmphasized(const CaptionSegment& segment, const std::string& token) {
    // Only the token is normalised; the stored words are compared as they stand, so
    // emphasizedWords must already hold keys in the form matchKey returns.
    const std::string key = emphasisKey(token);
    return std::find(segment.emphasizedWords.begin(), segment.emphasizedWords.end(), key) !=
           segment.emphasizedWords.end();
}

// ---- Overlay

OverlayTemplateLook overlayLook(CaptionStylePreset preset) {
    switch (preset) {
    case CaptionStylePreset::clean: return {28, QFont::ExtraBold, 0.28, 0.72};
    case CaptionStylePreset::social: return {42, QFont::ExtraBold, 0.55, 0.78};
    case CaptionStylePreset::punchy: return {50, QFont::ExtraBold, 0.55, 0.78};
    case CaptionStylePreset::elegant: return {34, QFont::Medium, 0.55, 0.72};
    case CaptionStylePreset::boxed: return {26, QFont::DemiBold, std::nullopt, 0.72};
    }
    return {28, QFont::ExtraBold, 0.28, 0.72};
}

// The fixed minimums take over in low views: lowerThird in a view 200 high would get 16 and is
// raised to 24. For centerLower the font size counts too: height 600 and size 50 give 168 + 10 =
// 178.
double overlayBottomInset(CaptionPosition position, double viewHeight, double fontSize) {
    switch (position) {
    case CaptionPosition::lowerThird: return std::max(0.08 * viewHeight, 24.0);
    case CaptionPosition::lowerThirdRaised: return std::max(0.11 * viewHeight, 34.0);
    case CaptionPosition::centerLower: return std::max(0.28 * viewHeight, 70.0) + 0.2 * fontSize;
    }
    return std::max(0.08 * viewHeight, 24.0);
}

double overlayEntrance(double secondsSinceStart) {
    // A time before the start gives 0 and one past 0.28 s gives 1; a time that is not finite
    // counts as fully entered. Halfway, at 0.14 s, p is 0.5 and the result is 1 − 0.125 = 0.875.
    const double p = std::isfinite(secondsSinceStart) ? std::clamp(secondsSinceStart / 0.28, 0.0, 1.0) : 1.0;
    return 1 - std::pow(1 - p, 3);
}

double shownEnd(const std::vector<CaptionSegment>& segments, std::size_t index) {
    const CaptionSegment& segment = segments[index];
    // The three limits apply in order of rising priority: the minimum length, then the next
    // caption's start, then this caption's own start, so the result is never before startTime. A
    // caption from 2.0 to 2.1 followed by one at 2.3 ends at 2.3 at the latest. The index must be
    // valid.
    double end = std::max(segment.endTime, segment.startTime + kSentenceMinimumSeconds);
    if (index + 1 < segments.size()) end = std::min(end, segments[index + 1].startTime);
    return std::max(end, segment.startTime);
}

const CaptionSegment* activeSegment(const CaptionTrack& track, double time) {
    // Where one caption ends exactly as the next starts, both match and the earlier one in the
    // list wins. The returned pointer refers into the track and lasts only as long as its segments
    // stay unchanged.
    for (std::size_t i = 0; i < track.segments.size(); ++i)
        if (track.segments[i].startTime <= time && time <= shownEnd(track.segments, i)) return &track.segments[i];
    return nullptr;
}

OverlayCaption overlayCaption(const CaptionSegment& segment, CaptionStylePreset preset, CaptionDisplayMode mode,
                              double fontScale, QSizeF view, double time) {
    OverlayCaption caption;
    caption.look = overlayLook(preset);
    caption.boxed = preset == CaptionStylePreset::boxed;
    const double e = overlayEntrance(time - segment.startTime);
    caption.entrance = e;
    caption.fontSize = clampedFontScale(fontScale) * caption.look.baseFontSize;
    const double fs = caption.fontSize;
    caption.bottomInset = overlayBottomInset(segment.position, view.height(), fs);
    // Punchy grows from 0.96 to 1.02, so it rests slightly larger than its nominal size.
    caption.scale = preset == CaptionStylePreset::punchy ? 0.96 + 0.06 * e : 1.0;
    caption.drift =
        preset == CaptionStylePreset::clean || preset == CaptionStylePreset::elegant ? 8 * (1 - e) : 0.0;
    caption.widthLimit = caption.look.widthFraction * view.width();

    std::vector<std::string> tokens = captionTextTokens(segment.text);
    // The sizes and places above are filled in even without text. Returning here also keeps
    // tokens.back() below from being called on an empty list.
    if (tokens.empty()) return caption;
    const std::vector<CaptionWord> words = segment.displayWords();
    std::optional<std::size_t> current;
    if (mode != CaptionDisplayMode::sentence) current = CaptionSegment::activeWordIndex(time, words);

    if (mode == CaptionDisplayMode::wordByWord) {
        // The index comes from the display words but is used on the tokens of the text, so it is
        // checked against their count. With no active word, or an index past the end, the last
        // token is shown.
        const std::string token = current && *current < tokens.size() ? tokens[*current] : tokens.back();
        double k = 1;
        if (current) {
            const double since = time - words[*current].startTime;
            // The active word swells over its first 0.1 s and then stays 14 % larger: at 0.05 s k
            // is 1.07, which makes a size of 50 into 53.5.
            k = 1 + 0.14 * std::clamp(since / 0.1, 0.0, 1.0);
        }
        caption.tokens.push_back({token, fs * k, e});
        return caption;
    }
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        OverlayToken token{tokens[i] + (i + 1 < tokens.size() ? " " : ""), fs, 1.0};
        // Karaoke without an active word falls through to the other branch, so all its tokens keep
        // full strength and punchy emphasis can apply.
        if (mode == CaptionDisplayMode::karaoke && current) {
            token.alpha = i <= *current ? 1.0 : 0.55;
        } else if (preset == CaptionStylePreset::punchy && isEmphasized(segment, tokens[i])) {
            token.fontSize = fs * 1.06;
        }
        // Multiplying keeps the dimming and the entrance together: a karaoke word still to come at
        // e = 0.875 gets 0.55 × 0.875, about 0.48.
        token.alpha *= e;
        caption.tokens.push_back(std::move(token));
    }
    return caption;
}

OverlayBox overlayBox(const OverlayCaption& caption, QSizeF view, QSizeF measured) {
    const double fs = caption.fontSize;
    const double px = 0.7 * fs, py = 0.34 * fs;
    const double width = measured.width() + 2 * px, height = measured.height() + 2 * py;
    OverlayBox box;
    // As y runs upwards, QRectF's top() is the lower edge here. With size 20, text of 100 × 24 and
    // a view 400 wide, the box is 128 × 37.6 with its left at 136, and the text starts at 150.
    box.box = QRectF((view.width() - width) / 2, caption.bottomInset + caption.drift, width, height);
    box.text = QRectF(box.box.left() + px, box.box.center().y() - measured.height() / 2, measured.width(),
                      measured.height());
    box.cornerRadius = 0.42 * fs;
    box.alpha = 0.8 * caption.entrance;
    return box;
}

QRectF overlayTextRect(const OverlayCaption& caption, QSizeF view, QSizeF measured) {
    return QRectF((view.width() - caption.widthLimit) / 2, caption.bottomInset + caption.drift, caption.widthLimit,
                  measured.height() + 12);
}

// ---- Layers

LayerPresetLook layerLook(CaptionStylePreset preset) {
    switch (preset) {
    case CaptionStylePreset::clean: return {0.046, 28, QFont::ExtraBold, 0.72, 0.74, 0.32};
    case CaptionStylePreset::social: return {0.068, 44, QFont::ExtraBold, 0.78, 0.82, 0.55};
    case CaptionStylePreset::punchy: return {0.078, 52, QFont::ExtraBold, 0.78, 0.82, 0.55};
    case CaptionStylePreset::elegant: return {0.054, 34, QFont::Medium, 0.72, 0.74, 0.55};
    case CaptionStylePreset::boxed: return {0.044, 26, QFont::DemiBold, 0.72, 0.74, 0.55};
    }
    return {0.046, 28, QFont::ExtraBold, 0.72, 0.74, 0.32};
}

QFont::Weight layerTextWeight(CaptionStylePreset preset) {
    return preset == CaptionStylePreset::elegant ? QFont::Medium : QFont::ExtraBold;
}

double layerFontSize(CaptionStylePreset preset, QSizeF render, double fontScale) {
    const LayerPresetLook look = layerLook(preset);
    // The scale is applied after the minimum, so it can take the size below it: clean on 640 × 360
    // gives 16.56, raised to 28, and a scale of 0.8 makes that 22.4. The scale is not clamped
    // here; trackLayers does that.
    return fontScale * std::max(std::min(render.width(), render.height()) * look.sizeFraction, look.minimumSize);
}

double layerBottomOffset(CaptionPosition position, double renderHeight) {
    switch (position) {
    case CaptionPosition::lowerThird: return 0.08 * renderHeight;
    case CaptionPosition::lowerThirdRaised: return 0.11 * renderHeight;
    case CaptionPosition::centerLower: return 0.28 * renderHeight;
    }
    return 0.08 * renderHeight;
}

QRectF sentenceBox(CaptionStylePreset preset, QSizeF render, double fontSize, CaptionPosition position) {
    // These fractions equal sentenceWidthFraction in layerLook, so the two have to change
    // together.
    const double fraction =
        preset == CaptionStylePreset::social || preset == CaptionStylePreset::punchy ? 0.78 : 0.72;
    const double width = render.width() * fraction;
    return QRectF((render.width() - width) / 2, layerBottomOffset(position, render.height()), width, 2.2 * fontSize);
}

std::vector<PlacedWord> karaokePlacement(const std::vector<double>& wordWidths, double spaceWidth, double lineLimit,
                                         double renderWidth, double bottom, double lineHeight) {
    // Starting with one empty line keeps lines.back() valid; with no words that line stays empty
    // and nothing is placed.
    std::vector<std::vector<std::size_t>> lines(1);
    double lineWidth = 0;
    for (std::size_t i = 0; i < wordWidths.size(); ++i) {
        const double w = wordWidths[i];
        // A word wider than the limit gets a line of its own, since an empty line accepts
        // anything. With widths 40, 50 and 30, a space of 10 and a limit of 100, the first two
        // fill the line exactly and the third wraps.
        if (!lines.back().empty() && lineWidth + spaceWidth + w > lineLimit) {
            lines.emplace_back();
            lineWidth = 0;
        }
        // The space depends on whether the line is still empty, so this must run before the
        // push_back.
        lineWidth += w + (lines.back().empty() ? 0 : spaceWidth);
        lines.back().push_back(i);
    }
    std::vector<PlacedWord> placed;
    const std::size_t n = lines.size();
    for (std::size_t k = 0; k < n; ++k) {
        const double y = bottom + lineHeight * double(n - 1 - k);
        double total = 0;
        for (std::size_t i : lines[k]) total += wordWidths[i];
        if (!lines[k].empty()) total += spaceWidth * double(lines[k].size() - 1);
        double x = (renderWidth - total) / 2;
        for (std::size_t i : lines[k]) {
            placed.push_back({i, QRectF(x, y, wordWidths[i], lineHeight)});
            x += wordWidths[i] + spaceWidth;
        }
    }
    return placed;
}

std::vector<WordSpan> wordByWordSpans(const CaptionSegment& segment, const std::vector<CaptionWord>& words) {
    std::vector<WordSpan> spans;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const double until = i + 1 < words.size() ? words[i + 1].startTime : segment.endTime;
        // Words at 1.0 and 1.4 in a segment ending at 1.45 last 0.4 and, raised from 0.05, 0.08 s,
        // so the last one can outlast its segment. Their fades are 0.125 and 0.25 of that; the cap
        // keeps the fade-in ahead of the fade-out.
        const double d = std::max(until - words[i].startTime, kWordMinimumSeconds);
        spans.push_back({words[i].startTime, d, std::min(0.05 / d, 0.25)});
    }
    return spans;
}

std::vector<BoxedUnit> boxedUnits(const CaptionSegment& segment, CaptionDisplayMode mode) {
    const std::vector<CaptionWord> words =
        mode == CaptionDisplayMode::wordByWord ? segment.displayWords() : std::vector<CaptionWord>{};
    // Sentence and karaoke modes, like a segment without display words, become one box around the
    // whole text.
    if (words.empty()) return {{segment.text, segment.startTime, segment.endTime}};
    std::vector<BoxedUnit> units;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const double next = i + 1 < words.size() ? words[i + 1].startTime : segment.endTime;
        units.push_back({words[i].text, words[i].startTime, std::max(next, words[i].startTime + kWordMinimumSeconds)});
    }
    return units;
}

BoxedMeasures boxedMeasures(double fontSize, double ascent, double descent) {
    BoxedMeasures m;
    // The ascent and descent are rounded up together: 46.3 and 12.1 at size 50 give 59 + 10 = 69,
    // and with 17 of padding above and below the box is 103 high.
    m.textHeight = std::ceil(ascent + descent) + 0.2 * fontSize;
    m.verticalPadding = 0.34 * fontSize;
    m.horizontalPadding = 0.7 * fontSize;
    m.cornerRadius = 0.42 * fontSize;
    m.boxHeight = m.textHeight + 2 * m.verticalPadding;
    return m;
}

QColor boxedTextColor(const std::optional<QColor>& brand) {
    if (!brand || !brand->isValid()) return Qt::white;
    const QColor rgb = brand->toRgb();
    // Green weighs most: pure green reaches 0.7152 and takes black text, while pure red at 0.2126
    // takes white. The alpha of the brand colour plays no part.
    const double luminance = 0.2126 * rgb.redF() + 0.7152 * rgb.greenF() + 0.0722 * rgb.blueF();
    return luminance > 0.6 ? Qt::black : Qt::white;
}

QColor boxedBoxColor(const std::optional<QColor>& brand) {
    QColor color = brand && brand->isValid() ? brand->toRgb() : QColor(Qt::black);
    // Replaces whatever alpha the brand colour carried. An invalid colour counts as none.
    color.setAlphaF(brand && brand->isValid() ? 0.92f : 0.8f);
    return color;
}

} // namespace brimlark::captions
