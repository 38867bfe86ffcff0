#pragma once
// The blurred copy of a screenshot that the blur brush reveals. The whole picture
// is blurred once per canvas; each brush dab only copies from it through a clip.

#include <QImage>
#include <QSize>

#include <optional>

namespace brimlark::BlurStrokeRenderer {

// The Gaussian's standard deviation for a picture `pixelWidth` wide: max(2, 9 × width / 1500),
// so the blur hides text equally well on small and large screenshots.
double blurRadius(double pixelWidth);

// The brush's radius in pixels: 17 × max(1, width / 1500).
double brushRadius(double pixelWidth);

// `image` blurred as a whole, at `pixelSize` (the image is scaled to it first when it
// differs). Edges are clamped, so the copy does not fade to transparent at its border.
// None for an empty image or size.
std::optional<QImage> makeBlurredSource(const QImage& image, QSize pixelSize);

} // namespace brimlark::BlurStrokeRenderer
