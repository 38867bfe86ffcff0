#pragma once
// The framed look as a layer tree over the composed video: the background,
// the card's shadow plate and the video layer on the card with rounded
// corners. Its numbers are the frame compositor's (`FrameStyleRenderer`), so
// both ways of drawing a framed recording look alike. Also the preview of one
// movie framed, without a camera bubble.

#include "Composition.h"
#include "FrameEnvironment.h"
#include "Layer.h"
#include "app/core/FrameStyle.h"

#include <filesystem>
#include <optional>

namespace brimlark {

// Adds to `parent`, bottom to top: the background over (0, 0, render size)
// when the style has one, the white shadow plate under the card when the style
// asks for a shadow, and the video layer on the card, showing the card's place
// of the rendered frame with the style's rounded corners. Returns the video
// layer (valid until the parent's next add).
Layer& buildFrameLayers(Layer& parent, const FrameStyle& style, Size renderSize, Size contentSize,
                        const DesktopPicture& desktop = systemDesktopPicture());

// A layer for a background: the gradient preset's colours top to bottom (grey
// for a colour that does not read), a solid colour (black when it does not
// read), an image or the desktop picture filling it keeping their shape (the
// "aurora" gradient for an unreadable image, "graphite" without a desktop
// picture); none for no background. The caller sets the frame.
std::optional<Layer> makeBackgroundLayer(const FrameBackground& background,
                                         const DesktopPicture& desktop = systemDesktopPicture());

// An image filling its layer keeping its shape, cut at the bounds; black
// where there is no image.
Layer imageLayer(const QImage& image);

struct FramePreviewComposition {
    Composition composition;
    VideoComposition videoComposition;
};

// One movie's first video track framed on the canvas its upright size gets,
// for a looping preview: its picture drawn into the card, the frame layers
// over it. None without an enabled style, without a picture of more than 1
// point a side, or when the movie cannot be read. A movie whose length cannot
// be read is framed for its first second. Reads the file: blocks.
std::optional<FramePreviewComposition> makeFramePreviewComposition(const std::filesystem::path& movie,
                                                                   const std::optional<FrameStyle>& style,
                                                                   const ScreenInfo& screens = systemScreenInfo(),
                                                                   const DesktopPicture& desktop = systemDesktopPicture());

// The layer transform that draws an upright picture of `content` size exactly
// into the card (bottom-left points) of a render of `renderSize`.
QTransform cardTransform(Size content, const Rect& card, Size renderSize);

} // namespace brimlark
