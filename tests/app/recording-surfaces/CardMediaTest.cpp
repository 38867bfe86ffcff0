// The cards' media with the real movie reader and player, on movies ffmpeg makes at run time: the
// tile's poster is the picture at 1.0 s (a movie that changes colour there) beside its duration, a
// turned movie's poster stands upright as ffmpeg shows it, an unreadable file keeps the placeholder
// and the dash, the loop starts over at its first frame without sound, and the tile's sound reaches
// the test sink's monitor.
#include "app/composition/CompositionPlayer.h"
#include "app/recording-surfaces/LoopingVideoPreview.h"
#include "app/recording-surfaces/RecordingPreviewTile.h"
#include "app/composition/PlayerTestSupport.h"
#include "support/HeardTone.h"
#include "support/TemporaryFolder.h"
#include "support/TestMovie.h"

#include <QApplication>
#include <QFile>

#include <gtest/gtest.h>


using namespace brimlark;
using namespace brimlark::testing;
namespace fs = std::filesystem;

namespace {

// One colour for `first` seconds, then another for `then` seconds, 30 pictures a second.
void makeTwoColourMovie(const fs::path& path, const char* firstColour, double first, const char* secondColour,
                        double then, const std::string& size = "320x240") {
    runFfmpeg({"-f", "lavfi", "-i", std::string("color=") + firstColour + ":s=" + size + ":r=30:d=" + std::to_string(first),
               "-f", "lavfi", "-i", std::string("color=") + secondColour + ":s=" + size + ":r=30:d=" + std::to_string(then),
               "-filter_complex", "[0:v][1:v]concat=n=2:v=1[v]", "-map", "[v]", "-c:v", "libx264", "-pix_fmt",
               "yuv420p", path.string()});
}

Capture recordingAt(const fs::path& path) {
    Capture capture;
    capture.kind = CaptureKind::recording;
    capture.path = path.string();
    capture.fileName = path.filename().string();
    return capture;
}

bool isBlue(QColor c) { return c.blue() > 180 && c.red() < 80 && c.green() < 80; }
bool isRed(QColor c) { return c.red() > 180 && c.blue() < 80 && c.green() < 80; }

// A tile whose poster and duration have both arrived.
std::unique_ptr<RecordingPreviewTile> loadedTile(const fs::path& movie) {
    auto tile = std::make_unique<RecordingPreviewTile>(recordingAt(movie));
    int loaded = 0;
    QObject::connect(tile.get(), &RecordingPreviewTile::mediaLoaded, [&] { ++loaded; });
    EXPECT_TRUE(settleUntil([&] { return loaded == 2; }, 60000));
    return tile;
}

TEST(CardMedia, ThePosterIsThePictureAtOneSecondBesideTheDuration) {
    TemporaryFolder folder;
    const fs::path movie = folder / "changes-at-one.mp4";
    makeTwoColourMovie(movie, "red", 1, "blue", 2.4);
    const auto tile = loadedTile(movie);
    const QImage& poster = tile->poster();
    ASSERT_FALSE(poster.isNull());
    EXPECT_EQ(poster.size(), QSize(320, 240));
    EXPECT_TRUE(isBlue(poster.pixelColor(160, 120))) << "the picture at 1.0 s, not the first one";
    EXPECT_EQ(tile->durationText(), "0:03");
    EXPECT_TRUE(tile->playSymbolShown());
    EXPECT_FALSE(tile->playerShown());
}

TEST(CardMedia, ATurnedMoviesPosterStandsUprightWithin800) {
    TemporaryFolder folder;
    const fs::path plain = folder / "plain.mp4", turned = folder / "turned.mp4";
    // Red on the left, blue on the right, 1280 × 720 as stored.
    runFfmpeg({"-f", "lavfi", "-i", "color=red:s=640x720:r=30:d=2", "-f", "lavfi", "-i", "color=blue:s=640x720:r=30:d=2",
               "-filter_complex", "[0:v][1:v]hstack[v]", "-map", "[v]", "-c:v", "libx264", "-pix_fmt", "yuv420p",
               plain.string()});
    runFfmpeg({"-i", plain.string(), "-c", "copy", "-metadata:s:v:0", "rotate=90", turned.string()});
    const auto tile = loadedTile(turned);
    const QImage& poster = tile->poster();
    ASSERT_EQ(poster.size(), QSize(450, 800)) << "upright, fitted into 800 × 800";

    // ffmpeg's own display of the same movie is the reference for which way up it stands.
    const fs::path reference = folder / "reference.png";
    runFfmpeg({"-ss", "1", "-i", turned.string(), "-frames:v", "1", reference.string()});
    const QImage shown(QString::fromStdString(reference.string()));
    ASSERT_EQ(shown.size(), QSize(720, 1280));
    const QColor top = shown.pixelColor(360, 100), bottom = shown.pixelColor(360, 1180);
    ASSERT_TRUE((isRed(top) && isBlue(bottom)) || (isBlue(top) && isRed(bottom)));
    EXPECT_EQ(isRed(poster.pixelColor(225, 60)), isRed(top));
    EXPECT_EQ(isRed(poster.pixelColor(225, 740)), isRed(bottom));
}

TEST(CardMedia, AFileThatIsNoMovieKeepsThePlaceholderAndTheDash) {
    TemporaryFolder folder;
    const fs::path notes = folder / "notes.mp4";
    QFile file(QString::fromStdString(notes.string()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a movie at all");
    file.close();
    for (const fs::path& path : {notes, folder / "moved-away.mp4", fs::path(folder / "empty.mp4")}) {
        if (path.filename() == "empty.mp4") QFile(QString::fromStdString(path.string())).open(QIODevice::WriteOnly);
        const auto tile = loadedTile(path);
        EXPECT_TRUE(tile->poster().isNull()) << path;
        EXPECT_EQ(tile->durationText(), "—") << path;
        // A click still shows the player in front, which shows black.
        tile->activate();
        EXPECT_TRUE(tile->playerShown());
        EXPECT_FALSE(tile->playSymbolShown());
    }
}

TEST(CardMedia, TheLoopStartsOverAtItsFirstFrameWithoutSound) {
    TemporaryFolder folder;
    const fs::path movie = folder / "short.mp4";
    makeTwoColourMovie(movie, "red", 0.4, "blue", 0.4);
    LoopingVideoPreview loop(movie, recordingAt(movie));
    loop.resize(280, 175);
    auto* player = qobject_cast<CompositionPlayer*>(loop.player());
    ASSERT_NE(player, nullptr);
    EXPECT_TRUE(player->isMuted());
    EXPECT_TRUE(player->isLooping());
    bool settled = false;
    QObject::connect(&loop, &LoopingVideoPreview::framingSettled, [&] { settled = true; });

    // Past the blue half, then back at the start: the first picture shown again is the red one.
    bool sawEnd = false, restarted = false;
    QImage firstAgain;
    QObject::connect(player, &PlayerBackend::frameChanged, [&] {
        const auto shown = player->shownSeconds();
        if (!shown || restarted) return;
        if (*shown > 0.6) sawEnd = true;
        if (sawEnd && *shown < 0.05) {
            restarted = true;
            firstAgain = player->currentFrame();
        }
    });
    ASSERT_TRUE(settleUntil([&] { return restarted; }, 60000));
    EXPECT_TRUE(player->isPlaying());
    ASSERT_FALSE(firstAgain.isNull());
    EXPECT_TRUE(isRed(firstAgain.pixelColor(firstAgain.width() / 2, firstAgain.height() / 2)));
    EXPECT_FALSE(player->soundIsClock());
    // A recording without a frame style keeps the plain loop.
    ASSERT_TRUE(settleUntil([&] { return settled; }, 60000));
    EXPECT_FALSE(loop.showsFramedRendition());
}

TEST(CardMedia, TheTilePlaysWithSoundThatReachesTheSinksMonitor) {
    TemporaryFolder folder;
    const fs::path movie = folder / "tone.mp4";
    makeTestMovie(movie, {.seconds = 2, .tones = {{1000}}});
    MonitorRecording capture("tile test");
    RecordingPreviewTile tile(recordingAt(movie));
    tile.resize(300, 170);
    tile.activate();
    PlayerBackend* player = tile.player();
    ASSERT_NE(player, nullptr);
    EXPECT_FALSE(player->isMuted());
    ASSERT_TRUE(settleUntil([&] { return player->duration() > 0 && !player->isPlaying(); }, 60000));
    capture.stop();
    EXPECT_FALSE(tile.playSymbolShown()) << "the end leaves the picture as it is";

    const std::vector<float> heard = capture.left();
    ASSERT_GT(heard.size(), 24000u);
    EXPECT_GT(toneStrength(heard, 1000), 0.01);
    EXPECT_GT(toneStrength(heard, 1000), 20 * toneStrength(heard, 440));
}

} // namespace
