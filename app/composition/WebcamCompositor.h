#pragma once
// The frame compositor of framed recordings: each output frame is the style's
// background, a soft shadow, the window frame filling a rounded card, and the
// camera picture mirrored into a bubble on the card. Same canvas and card as
// the still framing (FrameStyleRenderer), so a framed recording looks the same
// in every player and in the exported file.
//
// Coordinates are output pixels with the origin at the bottom-left, y upwards.

#include "Composition.h"
#include "FrameEnvironment.h"
#include "FrameStyleRenderer.h"
#include "VideoCompositing.h"
#include "app/core/CaptureModel.h"
#include "app/core/FrameStyle.h"
#include "platform/media/ColorConversion.h"
#include "platform/media/CropScale.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace brimlark {

// Made once per framed composition and never changed.
class BrimlarkWebcamInstruction final : public VideoCompositionInstruction {
public:
    BrimlarkWebcamInstruction(MediaTimeRange timeRange, TrackID windowTrackID, TrackID webcamTrackID, FrameStyle style,
                              RecordingOptions options, Size renderSize, Size contentSize, double referenceWidth);

    static constexpr bool enablePostProcessing = false;
    static constexpr bool containsTweening = true;
    static constexpr TrackID passthroughTrackID = kInvalidTrackID;

    const MediaTimeRange timeRange;
    const TrackID windowTrackID;
    const TrackID webcamTrackID;  // kInvalidTrackID without a camera movie
    const FrameStyle style;
    const RecordingOptions options;  // webcamPosition, webcamSize, webcamShape
    const Size renderSize;           // the framed canvas
    const Size contentSize;          // the window movie upright
    const double referenceWidth;     // screen width the bubble size refers to

    // The window track, then the camera track when there is one.
    std::vector<TrackID> requiredSourceTrackIDs() const;
};

namespace WebcamBubbleGeometry {
// Where the camera bubble sits on a card; the zero rectangle when the card is
// 2 or less on a side. Its width is webcamSize scaled by card width over the
// reference width (within 8 % … 75 % of the card), so it covers the same share
// of the card as it covered of the screen.
Rect bubbleRect(const Rect& card, const RecordingOptions& options, double referenceWidth);
// The bubble's corner radius by shape: a circle, a 3:4 portrait's rounded
// corners, or square for the screen-side fade.
double cornerRadius(const Rect& bubble, const RecordingOptions& options);
} // namespace WebcamBubbleGeometry

// Draws frames one at a time. Keeps everything that is the same from frame to
// frame for one style and size: the background, the background with the
// card's shadow, the card's and the bubble's rounded outlines. Not thread-safe:
// one thread uses one renderer.
class WebcamFrameRenderer {
public:
    explicit WebcamFrameRenderer(const DesktopPicture& desktop = systemDesktopPicture());

    // One output frame into `target` (made canvas-sized premultiplied ARGB
    // when it is not). Either source may be missing.
    void composeFrame(const QImage* window, const QImage* camera, const BrimlarkWebcamInstruction& instruction,
                      QImage& target);

    // What the window and the camera are drawn over: the background, with the
    // card's shadow when the card is drawn (`withCard`). Kept until the style,
    // the canvas or the content size changes.
    const QImage& backdrop(const BrimlarkWebcamInstruction& instruction, QSize canvas, bool withCard);
    // An instruction's canvas in whole pixels.
    static QSize canvasOf(const BrimlarkWebcamInstruction& instruction);

    // The card's shadow: its blur, how far it drops (downwards), and the
    // rectangle it is cut to, already dropped.
    struct CardShadow {
        double sigma = 0;
        double drop = 0;
        Rect extent;
    };
    static CardShadow cardShadow(const Rect& card, const FrameStyleRenderer::CardMetrics& metrics);

    // A pixel of an outline's edge: where in its box, and how much of it is inside.
    struct EdgePixel {
        std::int32_t offset;
        std::uint8_t coverage;
    };
    struct Outline {
        QRect box;  // whole pixels holding the shape, top-left origin
        std::vector<EdgePixel> edge;  // the box's pixels that are not wholly inside
    };

private:
    struct CardLayer {
        FrameStyle style;
        QSize canvas;
        Size content;
        Rect card;
        QImage base;  // background with the card's shadow
        Outline outline;
    };
    struct BubbleLayer {
        Rect bubble;
        double radius = 0;
        QSize canvas;
        Outline outline;
    };

    static void drawCardShadow(QImage& base, const Rect& card, const FrameStyleRenderer::CardMetrics& metrics);
    const QImage& background(const FrameStyle& style, QSize canvas);
    const CardLayer& cardLayer(const BrimlarkWebcamInstruction& instruction, QSize canvas);
    const BubbleLayer& bubbleLayer(const Rect& bubble, double radius, QSize canvas);

    const DesktopPicture& desktop_;
    std::optional<FrameBackground> backgroundKey_;
    QSize backgroundSize_;
    QImage background_;
    std::optional<CardLayer> card_;
    std::optional<BubbleLayer> bubble_;
    QImage underBubble_;
};

// The same frames as WebcamFrameRenderer, or as the layer instructions with a
// frame layer tree over them (FrameLayers), drawn in 4:2:0 from 4:2:0
// pictures, for an export: the backdrop is drawn and converted once; per
// frame the window is scaled into its box (the card's, or the whole canvas
// when it fills it) and the camera, mirrored, into the bubble's, and only the
// outlines' edges are blended with what lies under them. Colours go through
// no RGB, so the pictures keep their own matrix and `matrix` (the movie's)
// converts the backdrop, which is kept as 4:2:0 only. Needs a canvas even on
// both sides.
class FramedPictureCompositor final : public PictureCompositor {
public:
    // For BrimlarkWebcamInstructions only.
    explicit FramedPictureCompositor(platform::ColorMatrix matrix,
                                     const DesktopPicture& desktop = systemDesktopPicture());

    // One that draws every frame of `video`, overlay included; none when some
    // cannot be drawn in 4:2:0: a render size that is not whole even pixels,
    // another kind of instruction, a layer instruction of more than one layer
    // or one whose picture is turned, sheared or flipped, an overlay over the
    // compositor's frames, or one that is not a frame layer tree (layers that
    // never change, and over them one video layer showing its own place of the
    // frame unmoved, cut to its rounded bounds, with nothing over it). The
    // layer's picture must cover that video layer, as cardTransform places it.
    static std::unique_ptr<FramedPictureCompositor> make(platform::ColorMatrix matrix, const VideoComposition& video,
                                                         const DesktopPicture& desktop = systemDesktopPicture());

    // Throws brimlark::Error (BrimlarkWebcamCompositor's foreignInstruction)
    // for an instruction it was not made for.
    platform::VideoFrame compose(const VideoCompositionInstruction& instruction,
                                 const std::map<TrackID, const platform::VideoFrame*>& pictures) override;

    // A rounded shape over whole 2x2 blocks of pixels: its box (even sides and
    // corner, inside the canvas), and the luma samples and chroma samples of
    // the box that are not wholly inside, by how much they are.
    struct Outline {
        QRect box;
        std::vector<WebcamFrameRenderer::EdgePixel> luma, chroma;  // offsets: rows of box width (halved for chroma)
        // What it was made for.
        QRectF shape;
        double radius = 0;
        QSize canvas;
    };

private:
    // What the layer instructions are drawn on: the canvas, and the frame
    // layer tree's layers under its video layer, whose rounded bounds (image
    // pixels) the picture is cut to.
    struct LayerCanvas {
        QSize canvas;
        std::shared_ptr<const Layer> under;  // none: black
        std::optional<QRectF> card;
        double radius = 0;
    };
    static std::optional<LayerCanvas> layerCanvas(QSize canvas, const std::shared_ptr<const Layer>& overlay);

    platform::VideoFrame composeFramed(const BrimlarkWebcamInstruction& instruction,
                                       const std::map<TrackID, const platform::VideoFrame*>& pictures);
    platform::VideoFrame composeLayers(const LayerCompositionInstruction& instruction,
                                       const std::map<TrackID, const platform::VideoFrame*>& pictures);
    // What the backdrop is drawn for: a framed instruction's look, or the layer canvas.
    struct BackdropKey {
        FrameStyle style;
        QSize canvas;
        Size content;
        bool withCard = false;
        bool ofLayers = false;
        bool operator==(const BackdropKey&) const = default;
    };

    // The backdrop as 4:2:0, drawn by `draw` in RGB when `key` is not what it was drawn for.
    const platform::I420Planes& backdrop(const BackdropKey& key, const std::function<QImage()>& draw);
    // A new frame: the backdrop, and `window` (may be none) scaled into the
    // whole pixels of `shape` from `sourceOf` them, cut to the shape rounded by
    // `radius`.
    platform::NewI420Picture drawWindow(const platform::VideoFrame* window, const QRectF& shape, double radius,
                                        QSize canvas, const std::function<QRectF(const QRectF& box)>& sourceOf);
    const Outline& outlineOf(std::optional<Outline>& cache, const QRectF& shape, double radius, QSize canvas);

    const platform::ColorMatrix matrix_;
    const DesktopPicture& desktop_;
    std::optional<LayerCanvas> layers_;  // only from make()
    std::optional<BackdropKey> backdropKey_;
    platform::NewI420Picture backdrop_;
    std::optional<Outline> card_, bubble_;
    platform::NewI420Picture black_;  // a picture of black, for a card without one
    std::vector<std::uint8_t> scratch_;  // the camera's picture before it is mirrored, and what lay under it
    platform::I420PicturePool frames_;
};

// Takes frame requests on any thread and answers them in order on a render
// thread of its own. Destroying it answers every request already taken, then
// joins the thread.
class BrimlarkWebcamCompositor final : public VideoCompositor {
public:
    static constexpr const char* errorDomain = "Brimlark.WebcamCompositor";
    enum ErrorCode : long { foreignInstruction = 1, noPixelBuffer = 2 };
    // Sources arrive and outputs are made in this format, so nothing is converted.
    static constexpr QImage::Format pixelFormat = QImage::Format_ARGB32_Premultiplied;

    explicit BrimlarkWebcamCompositor(const DesktopPicture& desktop = systemDesktopPicture());
    ~BrimlarkWebcamCompositor() override;
    BrimlarkWebcamCompositor(const BrimlarkWebcamCompositor&) = delete;
    BrimlarkWebcamCompositor& operator=(const BrimlarkWebcamCompositor&) = delete;

    void renderContextChanged() {}
    // Returns at once; the request is finished later on the render thread.
    void startRequest(VideoCompositionRequest request) override;

private:
    void run();
    void answer(VideoCompositionRequest& request);

    WebcamFrameRenderer renderer_;  // used on the render thread only
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<VideoCompositionRequest> queue_;
    bool stopping_ = false;
    std::thread thread_;  // last, so it starts after everything it uses
};

} // namespace brimlark
