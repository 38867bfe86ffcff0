/*
 * Measures words, breaks them into centred lines and paints them as filled outlines. Measuring and
 * drawing both go through captionFont, which pairs a font of whole pixel size with a scale factor,
 * so widths from layoutText match the shapes drawText paints. A TextLayout refers to its runs by
 * index, so drawText must get the same vector the layout was made from.
 */
#include "CaptionText.h"

#include "app/controls/Theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace brimlark::captions {

namespace {

// Sizes past this are drawn as paths scaled up from it: glyph caches stay small.
constexpr int kLargestRasterSize = 400;
// The readability rim under outlined text: its width outside the letters as a fraction of the font
// size, and its least opacity.
constexpr double kRimFraction = 0.06;
constexpr double kRimAlpha = 0.7;

// NaN and infinity become 1, and the lower bound of 1 keeps later divisions and pen widths above
// zero.
double finiteSize(double fontSize) {
    return std::isfinite(fontSize) ? std::clamp(fontSize, 1.0, 4096.0) : 1.0;
}

} // namespace

QFont captionFont(double fontSize, QFont::Weight weight, double* scaleToSize) {
    const double size = finiteSize(fontSize);
    // For example 49.68 gives a 50 pixel font and a factor of 0.9936, while 1000 gives 400 pixels
    // and a factor of 2.5.
    const int pixels = std::clamp(static_cast<int>(std::lround(size)), 1, kLargestRasterSize);
    if (scaleToSize) *scaleToSize = size / pixels;
    return controlFont(pixels, weight);
}

double textWidth(const QString& text, double fontSize, QFont::Weight weight) {
    double scale = 1;
    const QFont font = captionFont(fontSize, weight, &scale);
    return QFontMetricsF(font).horizontalAdvance(text) * scale;
}

FontLines fontLines(double fontSize, QFont::Weight weight) {
    double scale = 1;
    const QFontMetricsF metrics(captionFont(fontSize, weight, &scale));
    return {metrics.ascent() * scale, metrics.descent() * scale, metrics.lineSpacing() * scale};
}

TextLayout layoutText(const std::vector<TextRun>& runs, double width, double maxHeight) {
    struct Measured {
        double advance = 0, inkWidth = 0;  // with and without the trailing blank
        FontLines lines;
    };
    TextLayout layout;
    std::vector<Measured> measured;
    measured.reserve(runs.size());
    for (const TextRun& run : runs) {
        Measured m;
        m.advance = textWidth(run.text, run.fontSize, run.weight);
        QString trimmed = run.text;
        while (trimmed.endsWith(u' ')) trimmed.chop(1);
        m.inkWidth = trimmed.size() == run.text.size() ? m.advance : textWidth(trimmed, run.fontSize, run.weight);
        m.lines = fontLines(run.fontSize, run.weight);
        measured.push_back(m);
    }
    double top = 0;
    std::size_t i = 0;
    // The height is tested where a line starts, so the last line may reach past it. With a spacing
    // of 60 and a limit of 180, lines start at 0, 60 and 120, and a fourth at 180 is dropped.
    while (i < runs.size() && top < maxHeight) {
        // One line: as many runs as fit, at least one.
        std::size_t end = i;
        double lineWidth = 0;
        while (end < runs.size()) {
            // The trailing blank of the last word does not count against the width. In a width of
            // 100, after a word advancing 65 with its blank, a next word 35 wide fits and one 36
            // wide breaks.
            const double candidate = lineWidth + measured[end].inkWidth;
            // The first run is taken whatever its width; otherwise a word wider than the limit
            // would leave the outer loop stuck.
            if (end > i && candidate > width) break;
            lineWidth += measured[end].advance;
            ++end;
        }
        double inkWidth = 0, ascent = 0, spacing = 0;
        for (std::size_t k = i; k < end; ++k) {
            // Leaving out the last blank keeps the visible letters centred.
            inkWidth += k + 1 == end ? measured[k].inkWidth : measured[k].advance;
            ascent = std::max(ascent, measured[k].lines.ascent);
            spacing = std::max(spacing, measured[k].lines.lineSpacing);
        }
        double x = (width - inkWidth) / 2;
        for (std::size_t k = i; k < end; ++k) {
            // Runs of different sizes share one baseline, set by the tallest ascent in the line.
            layout.placed.push_back({k, QPointF(x, top + ascent)});
            x += measured[k].advance;
        }
        layout.size.setWidth(std::max(layout.size.width(), inkWidth));
        top += spacing;
        i = end;
    }
    layout.size.setHeight(top);
    return layout;
}

void drawText(QPainter& painter, const std::vector<TextRun>& runs, const TextLayout& layout) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (const TextLayout::Placed& placed : layout.placed) {
        const TextRun& run = runs[placed.run];
        if (run.text.trimmed().isEmpty()) continue;
        double scale = 1;
        const QFont font = captionFont(run.fontSize, run.weight, &scale);
        QPainterPath path;
        path.addText(QPointF(0, 0), font, run.text);
        QTransform place;
        place.translate(placed.baseline.x(), placed.baseline.y());
        place.scale(scale, scale);
        // The path is scaled rather than the painter, so the pen widths below stay in final units.
        path = place.map(path);
        if (run.outline) {
            // A dark rim outside the letters, under the fill: the look's thin outline alone leaves white
            // text unreadable over a light picture.
            QColor rimColor(Qt::black);
            rimColor.setAlphaF(static_cast<float>(std::max(double(run.outline->alphaF()), kRimAlpha)));
            // A stroke is centred on the path, so half of it falls outside: at size 50 the pen is
            // 6 wide and 3 shows around the letters. The fill is painted over the inner half.
            QPen rim(rimColor, 2 * kRimFraction * finiteSize(run.fontSize));
            rim.setJoinStyle(Qt::RoundJoin);
            painter.strokePath(path, rim);
        }
        painter.fillPath(path, run.fill);
        if (run.outline) {
            QPen pen(*run.outline, 0.015 * finiteSize(run.fontSize));
            pen.setJoinStyle(Qt::RoundJoin);
            painter.strokePath(path, pen);
        }
    }
    painter.restore();
}

} // namespace brimlark::captions
