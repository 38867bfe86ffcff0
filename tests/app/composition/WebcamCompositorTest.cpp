/*
 * Checks how a recorded window and a mirrored webcam bubble are drawn into a styled frame, from
 * pure geometry up to finished pictures. Rectangles and shadow sizes are compared with hand-worked
 * numbers first, then composed images are sampled pixel by pixel on plain colour bands. The
 * asynchronous compositor is fed a queue of requests whose answers come back through futures.
 * Last, the 4:2:0 compositor is held against the RGB drawing of the same scene. The picture tests
 * share one small scene, whose rectangles are worked out afresh from its current settings at each
 * call.
 */
#include "FrameTestSupport.h"
#include "app/composition/CompositionRenderer.h"
#include "app/composition/FrameLayers.h"
#include "app/composition/WebcamCompositor.h"

#include <gtest/gtest.h>

#include <future>

using namespace brimlark;
using namespace brimlark::test;
namespace R = brimlark::FrameStyleRenderer;

namespace {

// `size` is measured against a reference width, so it becomes pixels directly only when that width
// equals the card's. Leaving out `shape` leaves the option unset, which the corner table expects
// to behave like a circle.
RecordingOptions bubbleOptions(std::string position, std::int64_t size, std::optional<std::string> shape = {}) {
    RecordingOptions options;
    options.webcamPosition = std::move(position);
    options.webcamSize = size;
    options.webcamShape = std::move(shape);
    return options;
}

void expectBubbleRect(const Rect& actual, const Rect& expected, const std::string& name) {
    EXPECT_NEAR(actual.x, expected.x, 0.01) << name;
    EXPECT_NEAR(actual.y, expected.y, 0.01) << name;
    EXPECT_NEAR(actual.width, expected.width, 0.01) << name;
    EXPECT_NEAR(actual.height, expected.height, 0.01) << name;
}

// A test changes the public fields first and asks for instructions or rectangles afterwards: an
// instruction made earlier was built from the old settings.
struct Frame {
    FrameStyle style = FrameStyle::enabledDefault();
    RecordingOptions options = bubbleOptions("bottom-left", 80, "screen-side-fade");
    // The same 16:9 content size places the card for every canvas, while the test windows are
    // 160x92, so filling the card has to crop.
    Size canvas{400, 300};
    Size content{160, 90};

    Frame() {
        // Pure blue appears in none of the window or camera bands, so a blue sample means that
        // nothing was drawn there. With the shadow off, that holds right up to the card's edge.
        style.background = FrameBackground::solid("#0000FF");
        style.shadow = false;
        style.cornerRadius = 0.05;
    }
    std::shared_ptr<BrimlarkWebcamInstruction> instruction(TrackID webcam = 2) const {
        // The reference width is the card's, so the bubble is webcamSize wide.
        const double cardWidth = R::cardRect(content, canvas, style).width;
        // Track 1 is the window and track 2 the camera; the source frames handed over in the tests
        // below use the same numbers as keys.
        return std::make_shared<BrimlarkWebcamInstruction>(MediaTimeRange{0, 10}, 1, webcam, style, options, canvas,
                                                           content, cardWidth);
    }
    // Here y grows upwards, as the bubble table shows: bottom corners have the smaller y. Pixel
    // positions must go through `imageRect`, which is given the canvas height to turn them over.
    Rect card() const { return R::cardRect(content, canvas, style); }
    // `toAlignedRect` rounds outwards, so the outermost pixels may be only partly covered. The
    // tests therefore sample at least a pixel inside or two outside along straight edges.
    QRect cardPixels() const { return R::imageRect(card(), canvas.height).toAlignedRect(); }
    QRect bubblePixels() const {
        const Rect bubble = WebcamBubbleGeometry::bubbleRect(card(), options, card().width);
        return R::imageRect(bubble, canvas.height).toAlignedRect();
    }
};

const QImage kWindow = bands(160, 92, {Qt::red, Qt::green});  // a little taller than the content size
const QImage kCamera = bands(64, 48, {Qt::yellow, Qt::magenta});

} // namespace

TEST(WebcamBubbleGeometry, SizesAndCorners) {
    // The card's right edge is at 1700 and its top at 950. Every row expects the bubble 64 in from
    // both of its edges: 100 + 64 = 164 on the left, 50 + 64 = 114 at the bottom.
    const Rect card{100, 50, 1600, 900};
    struct Case {
        const char* name;
        RecordingOptions options;
        double referenceWidth;
        Rect expected;
    };
    // The size scales with the card's width over the reference width: 136 * 1600 / 1440 is about
    // 151.1.
    const double b = 136.0 * 1600 / 1440;
    // Both limits are shares of the card's width: 0.75 * 1600 = 1200 and 0.08 * 1600 = 128. The
    // height is not limited separately, so a 1200 square is expected even on this card of height
    // 900. With reference width 0 the size would be 136 * 1600 = 217600, which the upper limit
    // brings back to 1200.
    const Case cases[] = {
        {"bottom-left", bubbleOptions("bottom-left", 136), 1440, {164, 114, b, b}},
        {"top-right", bubbleOptions("top-right", 136), 1440, {1700 - 64 - b, 950 - 64 - b, b, b}},
        {"top-left", bubbleOptions("top-left", 136), 1440, {164, 950 - 64 - b, b, b}},
        {"bottom-right", bubbleOptions("bottom-right", 136), 1440, {1700 - 64 - b, 114, b, b}},
        {"left edge sits bottom left", bubbleOptions("left-edge", 136, "screen-side-fade"), 1440, {164, 114, b, b}},
        {"right edge sits bottom right", bubbleOptions("right-edge", 136, "screen-side-fade"), 1440,
         {1700 - 64 - b, 114, b, b}},
        {"at most 0.75 of the card", bubbleOptions("bottom-left", 2000), 1440, {164, 114, 1200, 1200}},
        {"at least 0.08 of the card", bubbleOptions("bottom-left", 10), 1440, {164, 114, 128, 128}},
        {"reference width 0 counts as 1", bubbleOptions("bottom-left", 136), 0, {164, 114, 1200, 1200}},
        {"portrait is 3:4", bubbleOptions("bottom-left", 150, "rounded-portrait-3x4"), 1600, {164, 114, 150, 200}},
        {"unknown shape is square", bubbleOptions("top-left", 150, "hexagon"), 1600, {164, 950 - 64 - 150, 150, 150}},
    };
    for (const auto& c : cases)
        expectBubbleRect(WebcamBubbleGeometry::bubbleRect(card, c.options, c.referenceWidth), c.expected, c.name);
    // A card 2 wide is too narrow to hold a bubble, however tall it is, and gives the default
    // rectangle.
    expectBubbleRect(WebcamBubbleGeometry::bubbleRect({0, 0, 2, 900}, bubbleOptions("top-left", 136), 1440), {}, "no card");

    struct Corner {
        std::optional<std::string> shape;
        Rect bubble;
        double radius;
    };
    // The portrait radius follows the width between two limits: 150 gives 21, a share of 0.14; 400
    // would give 56 and is held at 32; 100 would give 14 and is raised to 18. Circles, unset
    // shapes and unknown ones take half the width.
    const Corner corners[] = {
        {"rounded-portrait-3x4", {0, 0, 150, 200}, 21},
        {"rounded-portrait-3x4", {0, 0, 400, 533.3}, 32},
        {"rounded-portrait-3x4", {0, 0, 100, 133.3}, 18},
        {"screen-side-fade", {0, 0, 150, 150}, 0},
        {"circle", {0, 0, 150, 150}, 75},
        {std::nullopt, {0, 0, 120, 120}, 60},
        {"hexagon", {0, 0, 120, 120}, 60},
    };
    // The size option is 1 throughout, yet the radii differ: they come from the bubble rectangle
    // passed in, not from the option.
    for (const auto& c : corners)
        EXPECT_DOUBLE_EQ(WebcamBubbleGeometry::cornerRadius(c.bubble, bubbleOptions("top-left", 1, c.shape)), c.radius)
            << c.shape.value_or("none");
}

TEST(WebcamFrameRenderer, ShadowSizes) {
    FrameStyle centered = FrameStyle::enabledDefault();
    FrameStyle flush = centered;
    flush.layout = FrameLayout::custom;
    flush.padding = 0;
    struct Case {
        const char* name;
        FrameStyle style;
        double sigma, drop;
    };
    // Without padding the shadow does not vanish: it keeps a small even blur and loses its drop.
    const Case cases[] = {{"centered", centered, 21.84, 10.08}, {"custom, no padding", flush, 6, 0}};
    const Rect card{100, 100, 1000, 800};
    for (const auto& c : cases) {
        const auto metrics = R::cardMetrics(c.style, {1920, 1200});
        const auto shadow = WebcamFrameRenderer::cardShadow(card, metrics);
        EXPECT_NEAR(shadow.sigma, c.sigma, 1e-9) << c.name;
        EXPECT_NEAR(shadow.drop, c.drop, 1e-9) << c.name;
        // The extent reaches three sigmas beyond the card on each side, where a Gaussian blur has
        // all but faded. For the centered style that is 65.52, giving x = 34.48 and a width of
        // 1131.04.
        const double grow = 3 * c.sigma;
        // The drop moves the extent down, towards smaller y, without enlarging it: 100 - 65.52 -
        // 10.08 = 24.4.
        expectBubbleRect(shadow.extent, {100 - grow, 100 - grow - c.drop, 1000 + 2 * grow, 800 + 2 * grow}, c.name);
    }
    EXPECT_DOUBLE_EQ(R::cardMetrics(centered, {1920, 1200}).cornerRadius, 30);
}

TEST(WebcamFrameRenderer, WindowFillsTheCardAndTheCameraIsMirroredIntoTheBubble) {
    const Frame frame;
    const FixedDesktop desktop;
    WebcamFrameRenderer renderer{desktop};
    QImage out;
    renderer.composeFrame(&kWindow, &kCamera, *frame.instruction(), out);
    ASSERT_EQ(out.size(), QSize(400, 300));

    // The window covers the card to its edges (its extra height is cropped, not letterboxed).
    const QRect card = frame.cardPixels();
    // Covering the card scales the window by width and cuts 2 of its 92 rows. Fitting it by height
    // instead would leave a strip of about 1% of the card's width at each side, which the samples
    // near the left and right edges look for.
    const int midY = card.center().y();
    EXPECT_TRUE(near(at(out, card.left() + 1, midY), Qt::red));
    EXPECT_TRUE(near(at(out, card.right() - 1, midY), Qt::green));
    // The samples at the top and bottom edges stand 20 pixels off the centre, clear of the blend
    // where red meets green.
    EXPECT_TRUE(near(at(out, card.center().x() - 20, card.top() + 1), Qt::red));
    EXPECT_TRUE(near(at(out, card.center().x() + 20, card.bottom() - 1), Qt::green));
    EXPECT_TRUE(near(at(out, card.left() - 2, midY), Qt::blue));
    // Rounded card corners show the background.
    EXPECT_TRUE(near(at(out, card.left(), card.top()), Qt::blue, 20));

    // The camera's right half (magenta) shows on the bubble's left.
    const QRect bubble = frame.bubblePixels();
    // Rounding outwards can add a pixel: a bubble from 50.4 to 130.4 touches pixels 50 to 130,
    // which is 81.
    EXPECT_NEAR(bubble.width(), 80, 1);
    EXPECT_TRUE(near(at(out, bubble.left() + 10, bubble.center().y()), Qt::magenta));
    EXPECT_TRUE(near(at(out, bubble.right() - 10, bubble.center().y()), Qt::yellow));
    EXPECT_TRUE(near(at(out, bubble.left() + 1, bubble.bottom() - 1), Qt::magenta));  // square corners
}

TEST(WebcamFrameRenderer, MissingSourcesAndRoundBubbles) {
    Frame frame;
    frame.style.shadow = true;
    frame.options = bubbleOptions("bottom-right", 80, "circle");
    const FixedDesktop desktop;
    WebcamFrameRenderer renderer{desktop};
    const QRect card = frame.cardPixels();
    const QRect bubble = frame.bubblePixels();
    // Four pixels below the card lies outside the window but within the shadow's reach. The
    // background's blue is 255 there, so a value under 250 shows darkening.
    const QPoint belowCard(card.center().x(), card.bottom() + 4);

    QImage withWindow, withoutWindow, withoutCamera;
    renderer.composeFrame(&kWindow, &kCamera, *frame.instruction(), withWindow);
    renderer.composeFrame(nullptr, &kCamera, *frame.instruction(), withoutWindow);
    renderer.composeFrame(&kWindow, nullptr, *frame.instruction(), withoutCamera);

    // Shadow only under a drawn card.
    EXPECT_LT(at(withWindow, belowCard.x(), belowCard.y()).blue(), 250);
    EXPECT_TRUE(near(at(withoutWindow, belowCard.x(), belowCard.y()), Qt::blue));
    // Without a window the whole card is left out, not drawn empty, while the bubble keeps its
    // place.
    EXPECT_TRUE(near(at(withoutWindow, card.center().x(), card.center().y()), Qt::blue));

    // The round bubble: camera at its centre, the window at its box's corner.
    for (const QImage* image : {&withWindow, &withoutWindow})
        EXPECT_TRUE(near(at(*image, bubble.center().x() - 15, bubble.center().y()), Qt::magenta));
    // This point is about 55 pixels from the bubble's centre, beyond the radius of 40, so the
    // window's green half shows through.
    EXPECT_TRUE(near(at(withWindow, bubble.left() + 1, bubble.top() + 1), Qt::green));
    // A missing camera leaves no placeholder: the window is visible where the bubble would be.
    EXPECT_TRUE(near(at(withoutCamera, bubble.center().x(), bubble.center().y()), Qt::green));
}

TEST(BrimlarkWebcamCompositor, AnswersEveryRequestInOrderWithAFrameOrAnError) {
    const Frame frame;
    struct Foreign final : VideoCompositionInstruction {};
    struct Case {
        const char* name;
        std::shared_ptr<const VideoCompositionInstruction> instruction;
        bool hasBuffer;
        long errorCode;  // 0: a frame
    };
    // The order matters: each failing request is followed by a good one, so an error that stalled
    // or spoiled the queue would show in the next answer.
    const Case cases[] = {
        {"foreign instruction", std::make_shared<Foreign>(), true, BrimlarkWebcamCompositor::foreignInstruction},
        {"frame after a foreign one", frame.instruction(), true, 0},
        {"no output buffer", frame.instruction(), false, BrimlarkWebcamCompositor::noPixelBuffer},
        {"frame", frame.instruction(), true, 0},
    };
    std::vector<std::future<std::variant<QImage, Error>>> answers;
    // Declared outside the compositor's scope because the callbacks hold them by reference and may
    // still run while the compositor is being destroyed.
    std::mutex orderMutex;
    std::vector<int> order;
    {
        const FixedDesktop desktop;
        BrimlarkWebcamCompositor compositor{desktop};
        for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
            // The callback shares ownership, so the promise outlives this pass of the loop. If the
            // callback were dropped uncalled, `get()` below would throw a broken promise instead
            // of waiting forever.
            auto promise = std::make_shared<std::promise<std::variant<QImage, Error>>>();
            answers.push_back(promise->get_future());
            VideoCompositionRequest request;
            request.instruction = cases[i].instruction;
            request.sourceFrames = {{1, kWindow}, {2, kCamera}};
            if (cases[i].hasBuffer)
                request.newPixelBuffer = [] { return QImage(400, 300, BrimlarkWebcamCompositor::pixelFormat); };
            else request.newPixelBuffer = [] { return std::nullopt; };
            request.finish = [promise, i, &orderMutex, &order](std::variant<QImage, Error> result) {
                {
                    // The index is recorded before the promise is fulfilled, so once every future
                    // has answered, `order` is complete and can be read without the lock. A second
                    // call for one request would make `set_value` throw.
                    std::lock_guard lock(orderMutex);
                    order.push_back(i);
                }
                promise->set_value(std::move(result));
            };
            compositor.startRequest(std::move(request));
        }
        // Leaving the scope answers whatever is still queued.
    }
    for (size_t i = 0; i < answers.size(); ++i) {
        const auto result = answers[i].get();
        if (cases[i].errorCode == 0) {
            ASSERT_TRUE(std::holds_alternative<QImage>(result)) << cases[i].name;
            EXPECT_EQ(std::get<QImage>(result).size(), QSize(400, 300)) << cases[i].name;
        } else {
            ASSERT_TRUE(std::holds_alternative<Error>(result)) << cases[i].name;
            EXPECT_EQ(std::get<Error>(result).domain(), "Brimlark.WebcamCompositor") << cases[i].name;
            EXPECT_EQ(std::get<Error>(result).code(), cases[i].errorCode) << cases[i].name;
        }
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

namespace {

// A picture as 4:2:0 by BT.601, the way an untagged movie holds it.
platform::NewI420Picture toI420(const QImage& image) {
    platform::NewI420Picture picture = platform::newI420Picture(image.width(), image.height());
    const platform::I420Planes& p = picture.planes;
    // The bytes are read as they lie, with no format conversion, so the image must already hold
    // 32-bit BGRX pixels. Passing `bytesPerLine` allows for padded rows.
    platform::convertBGRXToI420(image.constBits(), static_cast<int>(image.bytesPerLine()), p.width, p.height, p.y,
                                p.yStride, p.u, p.chromaStride, p.v, p.chromaStride, platform::ColorMatrix::bt601);
    return picture;
}

// How many samples of two pictures of one size differ by more than `tolerance`, per plane.
std::array<int, 3> samplesApart(const platform::VideoFrame& a, const platform::I420Planes& b, int tolerance) {
    // Counts for Y, U and V, in that order. The loops run over the size of `b`, so the caller
    // checks first that both pictures match. Halving drops an odd last row or column of chroma;
    // the canvases used here are all even.
    std::array<int, 3> apart{};
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
            apart[0] += std::abs(a.pixels[y * a.stride + x] - b.y[y * b.yStride + x]) > tolerance;
    for (int y = 0; y < b.height / 2; ++y)
        for (int x = 0; x < b.width / 2; ++x) {
            apart[1] += std::abs(a.chroma[0][y * a.chromaStride + x] - b.u[y * b.chromaStride + x]) > tolerance;
            apart[2] += std::abs(a.chroma[1][y * a.chromaStride + x] - b.v[y * b.chromaStride + x]) > tolerance;
        }
    return apart;
}

} // namespace

// The export's 4:2:0 frames are the player's RGB frames: the window filling the rounded card, the
// camera mirrored into the bubble, the shadow and background around them; a single layer filling
// the canvas; a layer under a frame layer tree. Only samples on an edge (a band's, a corner's) may
// differ by more than a rounding.
TEST(FramedPictureCompositor, DrawsTheFramesOfTheRGBCompositorIn420) {
    enum class Drawn { byTheCompositor, filling, underFrameLayers };
    struct Case {
        const char* name;
        bool window, camera, shadow;
        const char* shape;
        Size canvas;
        Drawn drawn = Drawn::byTheCompositor;
    };
    const Case cases[] = {
        {"both, square bubble", true, true, false, "screen-side-fade", {400, 300}},
        {"both, round bubble and shadow", true, true, true, "circle", {400, 300}},
        {"card at odd pixels", true, true, true, "circle", {402, 298}},
        {"no camera", true, false, true, "circle", {400, 300}},
        {"no window", false, true, true, "circle", {400, 300}},
        {"filling a wider canvas", true, false, false, "", {400, 180}, Drawn::filling},
        {"filling a taller canvas", true, false, false, "", {180, 320}, Drawn::filling},
        {"frame layers with a shadow", true, false, true, "", {400, 300}, Drawn::underFrameLayers},
        {"frame layers, card at odd pixels", true, false, true, "", {402, 298}, Drawn::underFrameLayers},
        {"frame layers, tall canvas, no shadow", true, false, false, "", {200, 360}, Drawn::underFrameLayers},
        {"frame layers without a window", false, false, true, "", {400, 300}, Drawn::underFrameLayers},
    };
    const FixedDesktop desktop;
    // Asymmetric both ways, so a flip or a shift shows.
    QImage window = bands(160, 92, {Qt::red, Qt::green, Qt::white});
    QPainter(&window).fillRect(0, 0, 160, 30, Qt::darkCyan);
    const QImage camera = bands(64, 48, {Qt::yellow, Qt::magenta, Qt::black, Qt::cyan});
    // Converted once, outside the loop: `pictures` stores pointers into these, so they must
    // outlive every case.
    const platform::NewI420Picture window420 = toI420(window), camera420 = toI420(camera);
    for (const Case& c : cases) {
        Frame frame;
        frame.style.shadow = c.shadow;
        frame.options = bubbleOptions("bottom-right", 80, c.shape);
        frame.canvas = c.canvas;
        const QSize canvas(int(c.canvas.width), int(c.canvas.height));

        VideoComposition video;
        video.renderSize = c.canvas;
        QImage rgb;
        std::map<TrackID, const platform::VideoFrame*> pictures;
        // A missing source is an absent key here, where the RGB renderer takes a null pointer.
        if (c.window) pictures[1] = &window420.frame;
        if (c.drawn == Drawn::byTheCompositor) {
            const auto instruction = frame.instruction();
            video.instructions.push_back(instruction);
            WebcamFrameRenderer renderer{desktop};
            renderer.composeFrame(c.window ? &window : nullptr, c.camera ? &camera : nullptr, *instruction, rgb);
            if (c.camera) pictures[2] = &camera420.frame;
        } else {
            // What an export plans: the window drawn into the card under the frame layers, or
            // filling the canvas, its overflow cut evenly.
            QTransform place;
            if (c.drawn == Drawn::underFrameLayers) {
                place = cardTransform(frame.content, frame.card(), c.canvas);
                auto root = std::make_shared<Layer>(Layer{.frame = {0, 0, c.canvas.width, c.canvas.height}, .clipsToBounds = true});
                buildFrameLayers(*root, frame.style, c.canvas, frame.content, desktop);
                video.overlay = root;
            } else {
                // The larger ratio covers the canvas. For 400x180 it is max(2.5, 1.96) = 2.5,
                // making the window 400x230 and its vertical offset -25. Qt applies the left
                // factor first, so the offset is in canvas pixels and is not scaled.
                const double s = std::max(c.canvas.width / window.width(), c.canvas.height / window.height());
                place = QTransform::fromScale(s, s) * QTransform::fromTranslate((c.canvas.width - window.width() * s) / 2,
                                                                                (c.canvas.height - window.height() * s) / 2);
            }
            video.instructions.push_back(std::make_shared<LayerCompositionInstruction>(
                MediaTimeRange{0, 10}, std::vector<LayerInstruction>{{1, place}}));
            std::map<TrackID, QImage> frames;
            if (c.window) frames[1] = window;
            rgb = drawLayerInstruction(video.instructions.front().get(), frames, canvas);
            // The frame layers are painted over the finished picture, so the RGB reference follows
            // the same order as the overlay given to the 4:2:0 compositor.
            if (video.overlay) rgb = LayerTreePainter(video.overlay).paint(rgb, 0);
        }
        const platform::NewI420Picture expected = toI420(rgb);

        const auto compositor = FramedPictureCompositor::make(platform::ColorMatrix::bt601, video, desktop);
        ASSERT_TRUE(compositor) << c.name;
        // Twice: what is kept from the first frame draws the second alike.
        for (int pass = 0; pass < 2; ++pass) {
            const platform::VideoFrame drawn = compositor->compose(*video.instructions.front(), pictures);
            ASSERT_EQ(drawn.format, platform::PixelFormat::i420) << c.name;
            ASSERT_EQ(QSize(drawn.width, drawn.height), canvas) << c.name;
            // Chroma is scaled at its own resolution rather than averaged after scaling: its
            // sharp edges soften a little more.
            const int lumaSamples = drawn.width * drawn.height;
            // At 400x300 fewer than 1200 of 120000 luma samples may be more than 6 apart. Each
            // chroma plane has 30000 samples, of which fewer than 600 may be more than 24 apart.
            EXPECT_LT(samplesApart(drawn, expected.planes, 6)[0], lumaSamples / 100) << c.name << " luma, pass " << pass;
            const auto apart = samplesApart(drawn, expected.planes, 24);
            EXPECT_LT(apart[1], lumaSamples / 4 / 50) << c.name << " U, pass " << pass;
            EXPECT_LT(apart[2], lumaSamples / 4 / 50) << c.name << " V, pass " << pass;
        }
    }
    struct Foreign final : VideoCompositionInstruction {};
    FramedPictureCompositor compositor{platform::ColorMatrix::bt601, desktop};
    try {
        // This compositor reports a foreign instruction by throwing, where the request-based one
        // passes the same code to `finish`. Without the explicit failure after the call, a version
        // that threw nothing would pass.
        compositor.compose(Foreign(), {});
        ADD_FAILURE() << "a foreign instruction was drawn";
    } catch (const Error& error) {
        EXPECT_EQ(error.code(), BrimlarkWebcamCompositor::foreignInstruction);
    }
}
