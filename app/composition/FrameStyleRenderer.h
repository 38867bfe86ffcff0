#pragma once
// The one definition of the framed look: the canvas a framed recording is
// exported at, where the card sits inside any canvas, its corner radius and
// shadow, and how each background fills the canvas. Every framed drawing path
// (still images, the frame compositor, previews, export) calls these rather
// than repeating the formulas.
//
// Sizes and rectangles are in points with the origin at the bottom-left and y
// growing upwards; images are drawn with QPainter, whose origin is the top-left
// (`imageRect` converts). Stateless: any function may run on any thread.

#include "FrameEnvironment.h"
#include "app/core/FrameStyle.h"
#include "platform/foundation/Geometry.h"

#include <QImage>
#include <QRectF>

#include <optional>
#include <string_view>

class QPainter;

namespace brimlark::FrameStyleRenderer {

// The card's margin as a fraction of the canvas's shorter side, by layout.
double marginFraction(const FrameStyle& style);

// What a style's numbers come to on a canvas: its shorter side, the margin in
// points, and the card's corner radius (0 for square corners).
struct CardMetrics {
    double shortSide = 0;
    double pad = 0;
    double cornerRadius = 0;
};
CardMetrics cardMetrics(const FrameStyle& style, Size canvas);

// The canvas for framing content of this size: the content plus 9 % on every
// side, grown to the screen's aspect (the given one when positive and finite,
// else the main screen's, else 16:9); both sides even and at least 2.
Size framedCanvasSize(Size content, std::optional<double> screenAspect,
                      const ScreenInfo& screens = systemScreenInfo());

// The card for content of this size inside the canvas (the canvas's own shape
// when the content has no size), or the empty rectangle when the canvas is too
// small.
Rect cardRect(Size content, Size output, const FrameStyle& style);

// The content framed on a new canvas of the output size: background, shadow,
// rounded card. The content replaces what is under the card, alpha included.
// Hands back the content itself when the output is not larger than 1 on both sides.
QImage render(const QImage& content, Size output, const FrameStyle& style,
              const DesktopPicture& desktop = systemDesktopPicture());

// The style's background alone at this size (premultiplied ARGB); none for the
// "none" background or a size not larger than 1 on both sides.
std::optional<QImage> backgroundImage(const FrameStyle& style, Size size,
                                      const DesktopPicture& desktop = systemDesktopPicture());

// The gradient preset `id` (the first preset for an unknown id) filling `rect`, as a framed
// picture's background draws it.
void drawGradientPreset(QPainter& painter, const QRectF& rect, std::string_view id);

// The current desktop picture, read anew on every call.
std::optional<QImage> desktopWallpaperImage(const DesktopPicture& desktop = systemDesktopPicture());

// A bottom-left rectangle as a QPainter rectangle in an image of this height.
QRectF imageRect(const Rect& rect, double imageHeight);

// Whole pixels of an image side from points: rounded, and kept within what an
// image can hold.
int pixelExtent(double points);

} // namespace brimlark::FrameStyleRenderer
