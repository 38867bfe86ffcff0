// The auto zoom's per-frame work.
//   CropScale: our crop and bilinear scale of the visible window of one
//     1920x1080 4:2:0 frame at scale 1.35 back to 1920x1080.
//   FilterCropScale/<flags>: the same frame through FFmpeg's crop and scale
//     filters in-process on one thread (bilinear, and scale's default bicubic).
//     FFmpeg's crop takes whole pixels, ours keeps the window's fractions.
//   State: AutoZoomTimeline::state with 200 presses (one every 3.1 s, spread
//     over the frame), at times spread over the whole timeline, and at its end.
// Goals: CropScale at most 5 ms on one core (run under `taskset -c 0`); State
// at most 2 µs.
#include "app/composition/AutoZoomTimeline.h"
#include "app/composition/ZoomComposition.h"
#include "platform/media/CropScale.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
}

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

using namespace brimlark;

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
const AutoZoomState kZoomed{1.35, 0.5, 0.5};

// A busy 4:2:0 picture, so nothing can take a shortcut for flat colour.
AVFrame* testFrame() {
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = kWidth;
    frame->height = kHeight;
    if (av_frame_get_buffer(frame, 0) < 0) throw std::runtime_error("av_frame_get_buffer");
    for (int plane = 0; plane < 3; ++plane) {
        const int w = plane ? kWidth / 2 : kWidth, h = plane ? kHeight / 2 : kHeight;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                frame->data[plane][y * frame->linesize[plane] + x] = static_cast<std::uint8_t>((x * 7 + y * 5 + plane * 40) ^ (x >> 3));
    }
    return frame;
}

platform::VideoFrame pictureOf(const AVFrame* frame) {
    platform::VideoFrame picture;
    picture.format = platform::PixelFormat::i420;
    picture.width = frame->width;
    picture.height = frame->height;
    picture.pixels = frame->data[0];
    picture.stride = frame->linesize[0];
    picture.chroma[0] = frame->data[1];
    picture.chroma[1] = frame->data[2];
    picture.chromaStride = frame->linesize[1];
    return picture;
}

void CropScale(benchmark::State& state) {
    AVFrame* source = testFrame();
    AVFrame* target = testFrame();
    const auto window = *zoomWindow({kWidth, kHeight}, kZoomed);
    const platform::I420Planes planes{kWidth, kHeight, target->data[0], target->linesize[0], target->data[1],
                                      target->data[2], target->linesize[1]};
    for (auto _ : state) {
        platform::cropScaleI420(pictureOf(source), {window.left, window.top, window.width, window.height}, planes);
        benchmark::DoNotOptimize(target->data[0]);
    }
    av_frame_free(&source);
    av_frame_free(&target);
}
BENCHMARK(CropScale)->Unit(benchmark::kMillisecond);

void FilterCropScale(benchmark::State& state, const char* flags) {
    const auto window = *zoomWindow({kWidth, kHeight}, kZoomed);
    const std::string graphText =
        "buffer@in=video_size=1920x1080:pix_fmt=yuv420p:time_base=1/30, crop=" +
        std::to_string(std::lround(window.width)) + ":" + std::to_string(std::lround(window.height)) + ":" +
        std::to_string(std::lround(window.left)) + ":" + std::to_string(std::lround(window.top)) +
        ", scale=1920:1080:flags=" + flags + ", buffersink@out";
    AVFilterGraph* graph = avfilter_graph_alloc();
    graph->nb_threads = 1;
    AVFilterInOut* inputs = nullptr;
    AVFilterInOut* outputs = nullptr;
    if (avfilter_graph_parse2(graph, graphText.c_str(), &inputs, &outputs) < 0 || inputs || outputs ||
        avfilter_graph_config(graph, nullptr) < 0) {
        state.SkipWithError("the filter graph does not configure");
        return;
    }
    AVFilterContext* source = avfilter_graph_get_filter(graph, "buffer@in");
    AVFilterContext* sink = avfilter_graph_get_filter(graph, "buffersink@out");
    AVFrame* frame = testFrame();
    AVFrame* out = av_frame_alloc();
    std::int64_t pts = 0;
    const auto step = [&] {
        frame->pts = pts++;
        if (av_buffersrc_add_frame_flags(source, frame, AV_BUFFERSRC_FLAG_KEEP_REF) < 0) return -1;
        int got = 0;
        while (av_buffersink_get_frame(sink, out) >= 0) {
            ++got;
            av_frame_unref(out);
        }
        return got;
    };
    for (int i = 0; i < 3; ++i) step();
    for (auto _ : state)
        if (step() != 1) {
            state.SkipWithError("the filter graph did not give one frame per input");
            break;
        }
    av_frame_free(&frame);
    av_frame_free(&out);
    avfilter_graph_free(&graph);
}
BENCHMARK_CAPTURE(FilterCropScale, bilinear, "bilinear")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FilterCropScale, bicubic, "bicubic")->Unit(benchmark::kMillisecond);

AutoZoomTimeline twoHundredPresses() {
    std::vector<AutoZoomClick> clicks;
    for (int i = 0; i < 200; ++i)
        clicks.push_back({1.0 + 3.1 * i, 0.1 + 0.8 * std::fmod(i * 0.37, 1.0), 0.1 + 0.8 * std::fmod(i * 0.61, 1.0)});
    return AutoZoomTimeline(clicks);
}

void State(benchmark::State& state) {
    const AutoZoomTimeline timeline = twoHundredPresses();
    const double end = timeline.segments().back().end + 2;
    std::vector<double> times;
    for (int i = 0; i < 1024; ++i) times.push_back(end * (i + 0.5) / 1024);
    size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(timeline.state(times[next]));
        next = (next + 1) & 1023;
    }
}
BENCHMARK(State)->Unit(benchmark::kMicrosecond);

void StateAtTheEnd(benchmark::State& state) {
    const AutoZoomTimeline timeline = twoHundredPresses();
    // Inside the last segment: every phase of both springs is stepped.
    const double at = timeline.segments().back().start + 0.5;
    for (auto _ : state) benchmark::DoNotOptimize(timeline.state(at));
}
BENCHMARK(StateAtTheEnd)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
