// One 120-point background tile (240 px) from a 3840x2160 wallpaper, and the frame preview's
// recompose at its longest edge.
//   Thumbnail/jpeg, Thumbnail/png: WallpaperPresets::loadThumbnail, which reads the file and asks
//     the decoder for the small size (JPEG decodes at a reduced scale; PNG decodes whole).
//   FFmpegDecodeAndScale/jpeg, /png: the picture decoded whole with libavcodec and scaled to 240
//     wide with swscale's bicubic filter, as `ffmpeg -i wall.jpg -vf scale=240:-1 -frames:v 1` does.
//   PreviewRecompose/shadow, /flat: a 2000x1000 snapshot framed onto the 1100x634 preview image, with
//     and without the card's shadow.
// Goals: Thumbnail/jpeg at most half of FFmpegDecodeAndScale/jpeg; PreviewRecompose/shadow at most
// 30 ms. Run on one core: `taskset -c 0 build/bench/bench_wallpaper_thumbnails`.
#include "app/capture-setup/FramePreviewWindow.h"
#include "app/capture-setup/WallpaperPresets.h"
#include "app/composition/FrameStyleRenderer.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <memory>
#include <stdexcept>
#include <string>

using namespace brimlark;

namespace {

struct NoDesktop final : DesktopPicture {
    std::optional<QImage> image() const override { return std::nullopt; }
};

// A wallpaper-like picture: soft gradients with some fine detail, so the files have a usual size.
QImage wallpaper(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, QColor("#1F2228"));
    gradient.setColorAt(0.5, QColor("#2A6FF3"));
    gradient.setColorAt(1, QColor("#7C5CFF"));
    painter.fillRect(image.rect(), gradient);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 400; ++i) {
        painter.setPen(QPen(QColor::fromHsv((i * 37) % 360, 120, 230, 90), 1 + i % 5));
        painter.drawEllipse(QPointF((i * 7919) % width, (i * 104729) % height), 20 + i % 300, 10 + i % 200);
    }
    return image;
}

struct Pictures {
    QTemporaryDir folder;
    std::string jpeg, png;
    Pictures() {
        const QImage picture = wallpaper(3840, 2160);
        jpeg = QDir(folder.path()).filePath("wall.jpg").toStdString();
        png = QDir(folder.path()).filePath("wall.png").toStdString();
        if (!picture.save(QString::fromStdString(jpeg), "JPEG", 90) || !picture.save(QString::fromStdString(png), "PNG"))
            throw std::runtime_error("could not write the test pictures");
    }
};

const Pictures& pictures() {
    static const Pictures made;
    return made;
}

const std::string& pathFor(bool png) { return png ? pictures().png : pictures().jpeg; }

void Thumbnail(benchmark::State& state, bool png) {
    const std::string& path = pathFor(png);
    for (auto _ : state) {
        auto thumb = WallpaperPresets::loadThumbnail(path, 240);
        if (!thumb) state.SkipWithError("no thumbnail");
        benchmark::DoNotOptimize(thumb);
    }
}
BENCHMARK_CAPTURE(Thumbnail, jpeg, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Thumbnail, png, true)->Unit(benchmark::kMillisecond);

// One picture decoded whole and scaled to 240 wide, through the libraries the ffmpeg command uses.
bool ffmpegScaled(const std::string& path) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return false;
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> formatGuard(format, [](AVFormatContext* f) {
        avformat_close_input(&f);
    });
    if (avformat_find_stream_info(format, nullptr) < 0 || format->nb_streams < 1) return false;
    const AVCodecParameters* parameters = format->streams[0]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    if (!codec) return false;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> contextGuard(context, [](AVCodecContext* c) {
        avcodec_free_context(&c);
    });
    context->thread_count = 1;
    if (avcodec_parameters_to_context(context, parameters) < 0 || avcodec_open2(context, codec, nullptr) < 0) return false;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    bool decoded = false;
    while (!decoded && av_read_frame(format, packet) >= 0) {
        if (avcodec_send_packet(context, packet) >= 0 && avcodec_receive_frame(context, frame) >= 0) decoded = true;
        av_packet_unref(packet);
    }
    if (!decoded && avcodec_send_packet(context, nullptr) >= 0 && avcodec_receive_frame(context, frame) >= 0) decoded = true;
    bool scaled = false;
    if (decoded) {
        const int width = 240, height = (frame->height * 240 + frame->width / 2) / frame->width;
        const auto pixelFormat = static_cast<AVPixelFormat>(frame->format);
        SwsContext* sws = sws_getContext(frame->width, frame->height, pixelFormat, width, height, pixelFormat,
                                         SWS_BICUBIC, nullptr, nullptr, nullptr);
        AVFrame* out = av_frame_alloc();
        out->width = width;
        out->height = height;
        out->format = pixelFormat;
        if (sws && av_frame_get_buffer(out, 0) >= 0)
            scaled = sws_scale(sws, frame->data, frame->linesize, 0, frame->height, out->data, out->linesize) == height;
        sws_freeContext(sws);
        av_frame_free(&out);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    return scaled;
}

void FFmpegDecodeAndScale(benchmark::State& state, bool png) {
    const std::string& path = pathFor(png);
    for (auto _ : state)
        if (!ffmpegScaled(path)) state.SkipWithError("FFmpeg could not decode the picture");
}
BENCHMARK_CAPTURE(FFmpegDecodeAndScale, jpeg, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FFmpegDecodeAndScale, png, true)->Unit(benchmark::kMillisecond);

void PreviewRecompose(benchmark::State& state, bool shadow) {
    const QImage snapshot = wallpaper(2000, 1000);
    FrameStyle style = FrameStyle::enabledDefault();
    style.padding = 0.18;
    style.cornerRadius = 0.04;
    style.shadow = shadow;
    const Size size = FramePreviewGeometry::compositeSize(FramePreviewGeometry::framedSize({2000, 1000}, style));
    const NoDesktop desktop;
    for (auto _ : state) benchmark::DoNotOptimize(FrameStyleRenderer::render(snapshot, size, style, desktop));
    state.counters["width"] = size.width;
    state.counters["height"] = size.height;
}
BENCHMARK_CAPTURE(PreviewRecompose, shadow, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PreviewRecompose, flat, false)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    int qtArgc = 1;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(qtArgc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
