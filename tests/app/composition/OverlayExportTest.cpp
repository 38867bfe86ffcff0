// An overlay drawn over a picture exported as it is (the caption burn-in's way): every frame must
// show the overlay as it looks at that frame's time, the same as the layer painter draws it over
// that frame's picture, however much of the overlay's drawing the export keeps from frame to frame.
#include "app/composition/Exporter.h"
#include "app/composition/Layer.h"
#include "platform/media/MovieReader.h"
#include "support/TemporaryFolder.h"
#include "support/TestMovie.h"

#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace brimlark;
using namespace brimlark::testing;

namespace {

constexpr int kWidth = 320, kHeight = 240;
constexpr double kTick = 1.0 / 30;  // the export's frame grid
constexpr int kFrames = 46;         // the frames checked: the overlay's changes and a few after

// A white pattern on clear, one per layer, so a frame tells which layer shows and how strongly.
QImage pattern(bool vertical) {
    QImage image(240, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    for (int at = 0; at < (vertical ? 240 : 40); at += 8)
        painter.fillRect(vertical ? QRect(at, 0, 4, 40) : QRect(0, at, 240, 4), Qt::white);
    return image;
}

// Shown from the middle of tick `from` to the middle of tick `to` (frames from + 1 … to).
LayerAnimation shownBetween(double from, double to, double fromValue = 1, double toValue = 1,
                            LayerProperty property = LayerProperty::opacity) {
    return LayerAnimation::over(property, (from + 0.5) * kTick, (to - from) * kTick, {0, 1}, {fromValue, toValue});
}

Layer caption(bool vertical) {
    Layer layer;
    layer.frame = {40, 20, 240, 40};
    layer.contents = pattern(vertical);
    layer.opacity = 0;
    return layer;
}

// Over the video, at the bottom: one pattern for frames 6–11 and another in its place for 12–17
// (the look changes between two frames), a fade in over 18–22, a group whose inner layer steps
// from faint to full at frame 30, and a pattern moving upwards 2 points a frame over 36–43. Its
// rows stay even, as every other layer's: 4:2:0 pictures share colour between pairs of rows, so
// a pattern's edge on an odd row would bleed colour where the painter's RGB picture does not.
std::shared_ptr<const Layer> overlayTree() {
    auto root = std::make_shared<Layer>();
    root->frame = {0, 0, kWidth, kHeight};
    root->clipsToBounds = true;
    Layer video;
    video.frame = root->frame;
    video.showsVideo = true;
    root->sublayers.push_back(std::move(video));

    Layer first = caption(true), second = caption(false), fade = caption(true);
    first.animations.push_back(shownBetween(5, 11));
    second.animations.push_back(shownBetween(11, 17));
    fade.animations.push_back(shownBetween(17, 22, 0, 1));
    Layer group;
    group.frame = {40, 20, 240, 40};
    group.opacity = 0;
    group.animations.push_back(shownBetween(23, 34));
    Layer inner = caption(false);
    inner.frame = {0, 0, 240, 40};
    inner.opacity = 1;
    inner.animations.push_back(shownBetween(23, 29, 0.3, 0.3));
    group.sublayers.push_back(std::move(inner));
    Layer moving = caption(false);
    moving.animations.push_back(shownBetween(35, 43));
    moving.animations.push_back(shownBetween(35, 43, -9, 7, LayerProperty::translationY));
    for (Layer* layer : {&first, &second, &fade, &group, &moving}) root->sublayers.push_back(std::move(*layer));
    return root;
}

// Mean difference per channel over where the overlay draws (with room for the moving one).
double meanDifference(const QImage& a, const QImage& b) {
    double sum = 0;
    int count = 0;
    for (int y = kHeight - 70; y < kHeight - 10; ++y)
        for (int x = 40; x < 280; ++x, count += 3) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / count;
}

// The pictures of a movie at the ticks, as images.
std::vector<QImage> picturesAt(const std::filesystem::path& movie, const std::vector<double>& times) {
    std::vector<QImage> pictures(times.size());
    platform::framesAt(movie, times, 0, {}, [&](std::size_t i, std::optional<platform::StillPicture> still) {
        if (!still) return;
        pictures[i] = QImage(still->bgra.data(), still->width, still->height, still->width * 4, QImage::Format_RGB32)
                          .copy();
    });
    return pictures;
}

TEST(OverlayExport, EveryFrameShowsTheOverlayAsItLooksAtThatFrame) {
    // 30 pictures a second (one per frame), and 20 (every other picture shown on two frames).
    for (const int rate : {30, 20}) {
        SCOPED_TRACE(rate);
        TemporaryFolder folder("overlay-export");
        const auto source = folder / "take.mp4";
        makeTestMovie(source, {.seconds = 2, .width = kWidth, .height = kHeight, .frameRate = rate});

        Composition composition;
        const TrackID track = composition.addTrack(MediaKind::video);
        const auto length = *mediaTime(2.0);
        ASSERT_TRUE(composition.insert(track, {source, 0, MediaTime{0, length.timescale}, length,
                                               MediaTime{0, length.timescale}}));
        VideoComposition video = makePassthroughVideoComposition(track, {kWidth, kHeight}, QTransform(), 2.0);
        video.overlay = overlayTree();
        const auto output = folder / "out.mp4";
        // Nearly lossless, so what is compared is the drawing rather than the coding.
        Exporter::exportComposition({.composition = std::move(composition),
                                     .videoComposition = video,
                                     .target = output,
                                     .constantQuality = 4});

        // Each frame a quarter frame in: the picture shown on that tick in either movie.
        std::vector<double> ticks, within;
        for (int n = 0; n < kFrames; ++n) {
            ticks.push_back(n * kTick);
            within.push_back((n + 0.25) * kTick);
        }
        const std::vector<QImage> exported = picturesAt(output, within), plain = picturesAt(source, within);
        LayerTreePainter painter(video.overlay);
        for (int n = 0; n < kFrames; ++n) {
            SCOPED_TRACE(n);
            ASSERT_FALSE(exported[n].isNull());
            ASSERT_FALSE(plain[n].isNull());
            const QImage drawn = painter.paint(plain[n], ticks[n]);
            const double off = meanDifference(exported[n], drawn);
            EXPECT_LT(off, 2.0);
            // Where the overlay changed since the frame before, nearer this frame's look than that one's.
            const double change = n > 0 ? meanDifference(drawn, painter.paint(plain[n], ticks[n - 1])) : 0;
            if (change > 0) {
                EXPECT_LT(off, change / 3);
            }
        }
    }
}

} // namespace
