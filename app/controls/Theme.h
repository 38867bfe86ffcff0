#pragma once
// The product's colours, fonts and motion rule, shared by every control and window.

#include <QColor>
#include <QFont>
#include <QPalette>

class QWidget;

namespace brimlark {

enum class Appearance { light, dark };

// The accent for selection, progress and on states: a little lighter orange in dark appearance.
QColor brimlarkAccent(Appearance appearance);
// The accent as resolved for the appearance the widget is drawn in.
QColor brimlarkAccent(const QWidget* widget);
// The fixed orange of on looks (glass button, selected window card); it does not follow the appearance.
QColor brimlarkFixedOrange();

// A widget is drawn in dark appearance when its window colour is dark.
Appearance appearanceOf(const QPalette& palette);
Appearance appearanceOf(const QWidget* widget);

// The always-dark palette of floating surfaces (popover menu, HUD) and of the controls gallery.
QPalette darkSurfacePalette();

// Colour with a different alpha, for the many "white at alpha 0.08" looks.
QColor withAlpha(QColor color, double alpha);
QColor whiteAlpha(double alpha);

// The system font (or the system monospaced font) at a pixel size and weight.
QFont controlFont(int pixelSize, QFont::Weight weight, bool monospaced = false);
// The same at a fractional size (13.5, 12.5 …): the font keeps the fraction instead of rounding it,
// carried in the point size at the screen's logical resolution since QFont has whole pixel sizes
// only. (Qt 6.4 still draws the glyphs at the nearest whole pixel size.) A size that is not finite
// or below 1 counts as 1.
QFont controlFont(double pixelSize, QFont::Weight weight, bool monospaced = false);

// True when animations should jump to their end: what the installed ReduceMotionProvider answers
// (ReduceMotion.h; by default BRIMLARK_REDUCE_MOTION=1 from the environment).
bool reduceMotion();

// Controls are main-thread objects; every entry point checks it and stops the program when not.
void assertMainThread();

} // namespace brimlark
