// One output frame of a framed recording with a camera bubble: a 1920x1080
// window frame and a 640x480 camera frame onto the 2266x1274 canvas.
//   ComposeFrame: our compositor (cached background, shadow and outlines; the
//     window scaled into the rounded card, the camera mirrored into a circle).
//   FilterGraph: the same look from an FFmpeg filter graph on one thread:
//     color + scale + alphamerge (rounded-corner mask) + overlay, and for the
//     camera hflip + scale + crop + alphamerge (circle) + overlay.
// Goal: ComposeFrame at most 12 ms per frame on one core (run under
// `taskset -c 0`).
#include "app/composition/FrameStyleRenderer.h"
#include "app/composition/WebcamCompositor.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
}

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include <cstring>
#include <stdexcept>
#include <string>

using namespace brimlark;

namespace {

// The filter graph's text and the test pictures repeat these sizes as literals, so a change here
// must be made there too or the two benchmarks no longer draw the same frame.
const Size kContent{1920, 1080};
const Size kCanvas{2266, 1274};
constexpr double kReferenceWidth = 1440;

// Supplies no desktop picture, which keeps the result independent of the computer it runs on; the
// bench style paints a solid background.
struct NoDesktop final : DesktopPicture {
    std::optional<QImage> image() const override { return std::nullopt; }
};

RecordingOptions bubbleOptions() {
    RecordingOptions options;
    options.webcamPosition = "bottom-right";
    options.webcamSize = 240;
    options.webcamShape = "circle";
    return options;
}

FrameStyle benchStyle() {
    FrameStyle style = FrameStyle::enabledDefault();
    // The graph's color source names the same colour as 0xFF7E5F; the two must stay equal.
    style.background = FrameBackground::solid("#FF7E5F");
    return style;
}

// Busy pictures, so neither side can take a shortcut for flat colour.
QImage testPicture(int width, int height, QImage::Format format) {
    QImage image(width, height, format);
    for (int y = 0; y < height; ++y) {
        // Each pixel is written as one 32-bit QRgb, so the format passed in must be a 32-bit one.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        // The mask wraps each channel at 256: x = 40 gives 280 & 255 = 24. qRgb sets alpha to 255,
        // so the premultiplied pictures of one benchmark and the straight ones of the other hold
        // the same values.
        for (int x = 0; x < width; ++x) line[x] = qRgb((x * 7) & 255, (y * 5) & 255, ((x ^ y) * 3) & 255);
    }
    return image;
}

void ComposeFrame(benchmark::State& state) {
    const NoDesktop desktop;
    WebcamFrameRenderer renderer(desktop);
    const QImage window = testPicture(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    const QImage camera = testPicture(640, 480, QImage::Format_ARGB32_Premultiplied);
    const BrimlarkWebcamInstruction instruction({0, 60}, 1, 2, benchStyle(), bubbleOptions(), kCanvas, kContent,
                                                kReferenceWidth);
    QImage out;
    renderer.composeFrame(&window, &camera, instruction, out);  // the first frame fills the caches
    for (auto _ : state) {
        renderer.composeFrame(&window, &camera, instruction, out);
        // constBits does not detach the image, so no copy is added to the time, and DoNotOptimize
        // keeps the result from being discarded as unused.
        benchmark::DoNotOptimize(out.constBits());
    }
}
BENCHMARK(ComposeFrame)->Unit(benchmark::kMillisecond);

// Copies the image into a newly allocated frame that the caller owns and must release with
// av_frame_free.
AVFrame* frameFrom(const QImage& image, AVPixelFormat format) {
    AVFrame* frame = av_frame_alloc();
    frame->format = format;
    frame->width = image.width();
    frame->height = image.height();
    if (av_frame_get_buffer(frame, 0) < 0) throw std::runtime_error("av_frame_get_buffer");
    // Gray has one byte per pixel and the other format used here four, so a 640-pixel row is 640
    // or 2560 bytes.
    const int bytes = format == AV_PIX_FMT_GRAY8 ? image.width() : image.width() * 4;
    // Rows are copied one at a time because the frame's linesize may be padded beyond the
    // picture's width, and so may the image's own rows.
    for (int y = 0; y < image.height(); ++y) std::memcpy(frame->data[0] + y * frame->linesize[0], image.constScanLine(y), bytes);
    return frame;
}

QImage roundedMask(QSize size, double radius) {
    QImage mask(size, QImage::Format_Grayscale8);
    // A new QImage holds uninitialised memory; the zeros make everything outside the path fully
    // transparent once alphamerge uses the mask as alpha.
    mask.fill(0);
    QPainter painter(&mask);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // A radius of half the side turns a square into a circle, which is how the camera's mask is
    // made.
    path.addRoundedRect(QRectF(QPointF(0, 0), size), radius, radius);
    painter.fillPath(path, Qt::white);
    return mask;
}

void FilterGraph(benchmark::State& state) {
    const FrameStyle style = benchStyle();
    const Rect card = FrameStyleRenderer::cardRect(kContent, kCanvas, style);
    const double radius = FrameStyleRenderer::cardMetrics(style, kCanvas).cornerRadius;
    const Rect bubble = WebcamBubbleGeometry::bubbleRect(card, bubbleOptions(), kReferenceWidth);
    // Rounded to whole pixels once, and used for the scale size, the mask size and the overlay
    // position alike, because alphamerge needs picture and mask of equal size.
    const QRect cardPixels = FrameStyleRenderer::imageRect(card, kCanvas.height).toRect();
    const QRect bubblePixels = FrameStyleRenderer::imageRect(bubble, kCanvas.height).toRect();
    // Width of the 4:3 camera picture at the bubble's height, rounded up so that it is not a
    // fraction too narrow for the crop: a height of 100 gives (64000 + 479) / 480 = 134, where the
    // exact width is 133.33.
    const int camScaledWidth = (bubblePixels.height() * 640 + 479) / 480;

    // Four buffer sources feed the window, the camera and their two masks. The name after each @
    // is how the filters are found again below. The crop gives no position and so takes the middle
    // of the camera picture.
    const std::string graphText =
        "buffer@win=video_size=1920x1080:pix_fmt=bgra:time_base=1/30 [win];"
        "buffer@cam=video_size=640x480:pix_fmt=bgra:time_base=1/30 [cam];"
        "buffer@cmask=video_size=" + std::to_string(cardPixels.width()) + "x" + std::to_string(cardPixels.height()) +
        ":pix_fmt=gray:time_base=1/30 [cmask];"
        "buffer@bmask=video_size=" + std::to_string(bubblePixels.width()) + "x" + std::to_string(bubblePixels.height()) +
        ":pix_fmt=gray:time_base=1/30 [bmask];"
        "color=c=0xFF7E5F:s=2266x1274:r=30,format=bgra [bg];"
        "[win] scale=" + std::to_string(cardPixels.width()) + ":" + std::to_string(cardPixels.height()) +
        ":flags=bilinear [ws]; [ws][cmask] alphamerge [wr];"
        "[bg][wr] overlay=x=" + std::to_string(cardPixels.x()) + ":y=" + std::to_string(cardPixels.y()) +
        ":format=rgb [b1];"
        "[cam] hflip, scale=" + std::to_string(camScaledWidth) + ":" + std::to_string(bubblePixels.height()) +
        ":flags=bilinear, crop=" + std::to_string(bubblePixels.width()) + ":" + std::to_string(bubblePixels.height()) +
        " [cs]; [cs][bmask] alphamerge [cr];"
        "[b1][cr] overlay=x=" + std::to_string(bubblePixels.x()) + ":y=" + std::to_string(bubblePixels.y()) +
        ":format=rgb, buffersink@out";

    AVFilterGraph* graph = avfilter_graph_alloc();
    // Must be set before the parse adds filters, since the graph's threading is settled when they
    // are created.
    graph->nb_threads = 1;
    AVFilterInOut* inputs = nullptr;
    AVFilterInOut* outputs = nullptr;
    // Pads left over in inputs or outputs would mean that a label in the text is not connected, so
    // they count as a failure too.
    if (avfilter_graph_parse2(graph, graphText.c_str(), &inputs, &outputs) < 0 || inputs || outputs ||
        avfilter_graph_config(graph, nullptr) < 0) {
        state.SkipWithError("the filter graph does not configure");
        return;
    }
    // The order must match that of frames below: step pairs the two arrays by index.
    AVFilterContext* sources[] = {avfilter_graph_get_filter(graph, "buffer@win"),
                                  avfilter_graph_get_filter(graph, "buffer@cam"),
                                  avfilter_graph_get_filter(graph, "buffer@cmask"),
                                  avfilter_graph_get_filter(graph, "buffer@bmask")};
    AVFilterContext* sink = avfilter_graph_get_filter(graph, "buffersink@out");
    AVFrame* frames[] = {
        frameFrom(testPicture(1920, 1080, QImage::Format_ARGB32), AV_PIX_FMT_BGRA),
        frameFrom(testPicture(640, 480, QImage::Format_ARGB32), AV_PIX_FMT_BGRA),
        frameFrom(roundedMask(cardPixels.size(), radius), AV_PIX_FMT_GRAY8),
        frameFrom(roundedMask(bubblePixels.size(), bubblePixels.width() / 2.0), AV_PIX_FMT_GRAY8),
    };
    AVFrame* out = av_frame_alloc();
    std::int64_t pts = 0;
    // Sends one frame to each source and returns how many composed frames came out, or -1 when a
    // source refuses its frame.
    auto step = [&] {
        for (int i = 0; i < 4; ++i) {
            // All four inputs carry the same time, so alphamerge and overlay combine them as one
            // moment. It advances by one per step, a thirtieth of a second, in pace with the
            // background's rate of 30.
            frames[i]->pts = pts;
            // KEEP_REF leaves our reference in place; without it the graph would take over the
            // frame's data and the next step would have nothing to send.
            if (av_buffersrc_add_frame_flags(sources[i], frames[i], AV_BUFFERSRC_FLAG_KEEP_REF) < 0) return -1;
        }
        ++pts;
        int got = 0;
        // Drains the sink until it has no frame ready. Each frame is unreferenced at once so that
        // out can be filled again.
        while (av_buffersink_get_frame(sink, out) >= 0) {
            ++got;
            av_frame_unref(out);
        }
        return got;
    };
    for (int i = 0; i < 3; ++i) step();  // past the graph's start-up
    for (auto _ : state)
        if (step() != 1) {
            state.SkipWithError("the filter graph did not give one frame per input");
            break;
        }
    // Leaving the loop early by break also comes through here. The sources and the sink belong to
    // the graph and go with it.
    for (AVFrame*& frame : frames) av_frame_free(&frame);
    av_frame_free(&out);
    avfilter_graph_free(&graph);
}
BENCHMARK(FilterGraph)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Qt sees only the program's name, so the benchmark flags stay in argc for Initialize.
    // QGuiApplication keeps a reference to this variable, which must therefore outlive app.
    int qtArgc = 1;
    // Set before the application is constructed, because that is when Qt picks its platform
    // plugin; offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(qtArgc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
