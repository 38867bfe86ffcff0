// The poster: a picture near a tenth of the movie, upright and fitted, as a JPEG
// within its budget, sent only for recordings with a session that lasts.
#include "CloudTestSupport.h"
#include "UploadTestSupport.h"

#include "app/cloud/CloudPoster.h"
#include "support/TemporaryFolder.h"
#include "support/TestMovie.h"

#include <QBuffer>
#include <QImageWriter>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace brimlark;
using namespace brimlark::testing;

namespace {

// A red movie that turns blue at 0.5 s; one turned a quarter when `rotation` is given.
void makeMovieTurningBlue(const std::filesystem::path& path, const std::string& size, double seconds,
                          std::optional<int> rotation = std::nullopt) {
    // With a rotation the picture is first encoded into a sibling file, "upright-" plus the name,
    // because the second ffmpeg run cannot read and write the same path. Without one, `plain` is
    // already the final path.
    const auto plain = rotation ? path.parent_path() / ("upright-" + path.filename().string()) : path;
    // At 10 frames a second the box covers the picture from the sixth frame on, the one at 0.5 s,
    // so frames 0.0 to 0.4 s stay red.
    runFfmpeg({"-f", "lavfi", "-i", "color=c=red:s=" + size + ":r=10:d=" + std::to_string(seconds), "-vf",
               "drawbox=c=blue:t=fill:enable='gte(t,0.5)'", "-c:v", "libx264", "-pix_fmt", "yuv420p", plain.string()});
    // The streams are copied, not encoded again, so the stored frames stay as wide as `size` says
    // and only the tag asks for the turn.
    if (rotation)
        runFfmpeg({"-i", plain.string(), "-c", "copy", "-metadata:s:v:0", "rotate=" + std::to_string(*rotation),
                   path.string()});
}

// Bytes that cannot be decoded give a null image of size 0 by 0, which the size checks of the
// callers then report.
QImage decoded(const QByteArray& jpeg) { return QImage::fromData(jpeg, "JPEG"); }

// Measures the reference sizes at run time, since the byte count at a given quality depends on the
// JPEG codec in use.
std::size_t jpegSize(const QImage& image, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.write(image);
    return static_cast<std::size_t>(bytes.size());
}

} // namespace

TEST(Poster, JPEGQualityStepsDownUntilTheBudgetHolds) {
    // Noise compresses badly, so the quality shows clearly in the size; the fixed seed gives the
    // same pixels on each run.
    QImage noise(400, 400, QImage::Format_RGB32);
    QRandomGenerator random(42);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x) noise.setPixel(x, y, random.generate() | 0xFF000000u);
    const std::size_t at80 = jpegSize(noise, 80), at65 = jpegSize(noise, 65), at20 = jpegSize(noise, 20);
    // Were the two sizes equal, a budget of at80 - 1 could not be met by quality 65 and the third
    // case would expect the wrong step.
    ASSERT_GT(at80, at65);
    struct Case {
        std::size_t budget, expected;
    };
    // The budget is inclusive: at80 keeps quality 80, one byte less drops to 65. Below at20 there
    // is no further step, so budgets of at20 - 1 and 0 still give the quality 20 picture, although
    // it is over the budget.
    for (const Case& c : {Case{at80 * 2, at80}, Case{at80, at80}, Case{at80 - 1, at65}, Case{at65, at65},
                          Case{at20 - 1, at20}, Case{0, at20}}) {
        const auto jpeg = encodeJPEG(noise, c.budget);
        ASSERT_TRUE(jpeg) << c.budget;
        EXPECT_EQ(static_cast<std::size_t>(jpeg->size()), c.expected) << c.budget;
        EXPECT_FALSE(decoded(*jpeg).isNull());
    }
    // Only a picture that cannot be encoded gives no result; a budget too small does not.
    EXPECT_EQ(encodeJPEG(QImage(), 1 << 20), std::nullopt);
}

TEST(Poster, ShowsTheMovieNearATenthOfItsLengthUprightAndFitted) {
    TemporaryFolder folder{"poster"};
    struct Case {
        const char* name;
        std::string size;
        double seconds;
        std::optional<int> rotation;
        QSize poster;
    };
    // A tenth of 10 s is 1 s, past the change at 0.5 s, so a poster made from the first frame
    // would be red and fail. The turned movie swaps its sides, 1600 by 400 shrinks by 0.8 to 1280
    // by 320, and 160 by 120 is not enlarged.
    const std::vector<Case> cases = {
        {"10 s turning blue at 0.5 s", "160x120", 10, std::nullopt, {160, 120}},
        {"turned a quarter", "160x120", 10, 90, {120, 160}},
        {"wider than 1280", "1600x400", 10, std::nullopt, {1280, 320}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first six characters name the file, so a new case needs a start of its own to get
        // its own movie.
        const auto movie = folder / (std::string(c.name).substr(0, 6) + ".mp4");
        makeMovieTurningBlue(movie, c.size, c.seconds, c.rotation);
        const auto poster = makePosterJPEG(movie);
        ASSERT_TRUE(poster);
        const QImage image = decoded(poster->bytes);
        EXPECT_EQ(image.size(), c.poster);
        EXPECT_EQ(QSize(poster->width, poster->height), c.poster);
        const QColor middle = image.pixelColor(image.width() / 2, image.height() / 2);
        // The limits are loose because video and JPEG coding both shift a pure blue a little.
        EXPECT_GT(middle.blue(), 180) << middle.name().toStdString();
        EXPECT_LT(middle.red(), 80) << middle.name().toStdString();
    }
    writeFile(folder / "not-a-movie.mp4", "no movie here");
    EXPECT_EQ(makePosterJPEG(folder / "not-a-movie.mp4"), std::nullopt);
}

TEST_F(FakeCloudTest, PostersGoOnlyForRecordingsWithALastingSession) {
    TemporaryFolder folder{"poster-upload"};
    const auto movie = folder / "recording.mp4";
    makeMovieTurningBlue(movie, "160x120", 2);
    const Capture recording = captureAt(movie, CaptureKind::recording, "video/mp4");
    const auto encrypted = CloudClient::createEncryptedEnvelope(recording, session, {});
    CloudClient uploader;
    // The capture goes up first, as the poster is filed under the share id this returns.
    const auto result = uploader.performUpload(recording, endpoint, session, encrypted);

    Capture screenshot = recording;
    screenshot.kind = CaptureKind::screenshot;
    screenshot.contentType = "image/png";
    Capture movieFile = screenshot;
    movieFile.contentType = "Video/MP4";  // a movie added as a file is a video all the same
    CloudAuthSession expiring = session;
    // Thirty seconds are left, so the session has not ended yet but is too short to be used.
    expiring.expiresAt = std::chrono::time_point_cast<Date::duration>(std::chrono::system_clock::now() + std::chrono::seconds(30));
    struct Case {
        const char* name;
        Capture capture;
        std::string shareId;
        CloudAuthSession session;
        bool sent;
    };
    const std::vector<Case> cases = {
        {"a screenshot", screenshot, result.shareId, session, false},
        {"no share id", recording, "", session, false},
        {"a session ending within a minute", recording, result.shareId, expiring, false},
        {"a recording", recording, result.shareId, session, true},
        {"a movie file", movieFile, result.shareId, session, true},
    };
    for (const Case& c : cases) {
        const auto before = service.requests().size();
        const auto sent = uploader.uploadPosterIfVideo(c.capture, c.shareId, endpoint, c.session);
        EXPECT_EQ(sent.has_value(), c.sent) << c.name;
        const auto requests = service.requests();
        EXPECT_EQ(requests.size(), before + (c.sent ? 1 : 0)) << c.name;
        // With nothing new sent, the last request would belong to an earlier step.
        if (!c.sent || requests.size() == before) continue;
        const auto& poster = requests.back();
        EXPECT_EQ(poster.path, "/v1/uploads/poster");
        EXPECT_EQ(poster.headers.at("x-brimlark-share-id"), result.shareId);
        EXPECT_EQ(poster.headers.at("content-type"), "image/jpeg");
        EXPECT_EQ(sent->statusCode, 200) << poster.body.substr(0, 100);
        EXPECT_EQ(decoded(QByteArray::fromStdString(poster.body)).size(), QSize(160, 120));
    }
    // Two posters were sent for the one share, and neither made an upload of its own.
    ASSERT_EQ(service.uploads().size(), 1u);
    EXPECT_TRUE(service.uploads()[0].posterBytes);
}
