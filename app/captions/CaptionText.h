#pragma once
// Caption text drawn as outlines: each word a QPainterPath filled with its colour and, where the look
// has one, outlined in black at a width of 1.5 % of its font size over a dark rim of 6 % outside the
// letters, which keeps the text readable on a light picture. Paths scale exactly, so fractional
// font sizes (49.68 px) come out at their size whatever the screen. Lines break between words at a
// width limit and are centred; the overlay and the exported layers both draw with this.

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <optional>
#include <vector>

class QPainter;

namespace brimlark::captions {

struct TextRun {
    QString text;  // one word, with the blank that follows it when one does
    double fontSize = 0;  // pixels (points in the overlay)
    QFont::Weight weight = QFont::ExtraBold;
    QColor fill = Qt::white;
    std::optional<QColor> outline;  // black at the look's alpha; none: fill only
};

struct TextLayout {
    struct Placed {
        std::size_t run = 0;
        QPointF baseline;  // top-left origin, y downwards
    };
    std::vector<Placed> placed;  // runs that start within the height laid out
    QSizeF size;                 // widest line × the lines' height
};

// The system font at a whole pixel size near `fontSize` and the factor that brings its
// outlines to `fontSize` exactly.
QFont captionFont(double fontSize, QFont::Weight weight, double* scaleToSize = nullptr);
// Advance of the text at that size.
double textWidth(const QString& text, double fontSize, QFont::Weight weight);
struct FontLines {
    double ascent = 0, descent = 0, lineSpacing = 0;
};
FontLines fontLines(double fontSize, QFont::Weight weight);

// Lines of at most `width` (a word wider stands alone), each centred in `width`, from the top;
// lines starting at or below `maxHeight` are left out.
TextLayout layoutText(const std::vector<TextRun>& runs, double width, double maxHeight);

// Draws the laid-out runs with the painter's origin at the layout's top-left.
void drawText(QPainter& painter, const std::vector<TextRun>& runs, const TextLayout& layout);

} // namespace brimlark::captions
