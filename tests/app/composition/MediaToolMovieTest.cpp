// The developer command on movies: a framed recording exported with a frame of
// it as a picture, and a movie compressed for the web.
#include "app/core/CaptureModel.h"
#include "platform/media/MovieProbe.h"
#include "platform/system/Process.h"
#include "support/ProgramPaths.h"
#include "support/TemporaryFolder.h"
#include "support/TestMovie.h"

#include <QImage>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace brimlark;
using brimlark::platform::runProcess;
using namespace brimlark::testing;

namespace {

TEST(MediaToolMovies, FramedExportWithAPictureAndAWebCompression) {
    TemporaryFolder folder("media-tool");
    const auto movie = folder / "rec.mp4";
    makeTestMovie(movie, {.seconds = 3, .width = 320, .height = 240, .tones = {{440}}});
    const auto camera = folder / "rec.webcam.mov";
    makeTestMovie(camera, {.seconds = 3, .width = 160, .height = 120});

    Capture capture;
    capture.kind = CaptureKind::recording;
    capture.path = movie.string();
    capture.fileName = "rec.mp4";
    capture.folder = folder.path().string();
    capture.contentType = "video/mp4";
    capture.webcamVideoPath = camera.string();
    RecordingOptions options;
    options.sourceKind = RecordingSourceKind::window;
    options.webcamPosition = "bottom-right";
    options.webcamSize = 160;
    options.webcamStartOffset = 1;
    options.frameStyle = FrameStyle::enabledDefault();
    capture.recordingOptions = options;
    const json::Json document = capture;
    std::ofstream(folder / "capture.json") << document.dump();

    const auto out = (folder / "framed.mp4").string(), png = (folder / "frame.png").string();
    const auto framed = runProcess(mediaToolProgram(), {"framed", "--capture", (folder / "capture.json").string(), "--out", out,
                                            "--png", png, "--at", "2"});
    ASSERT_TRUE(framed.succeeded()) << framed.standardError;
    EXPECT_NE(framed.standardOutput.find("bubble from 1 s to "), std::string::npos) << framed.standardOutput;
    const QImage picture(QString::fromStdString(png));
    const auto facts = platform::probeMovie(out);
    ASSERT_EQ(facts.videoTracks.size(), 1u);
    EXPECT_EQ(QSize(facts.videoTracks[0].naturalWidth, facts.videoTracks[0].naturalHeight), picture.size());
    EXPECT_NE(framed.standardOutput.find("render size " + std::to_string(picture.width()) + "x" +
                                         std::to_string(picture.height())),
              std::string::npos)
        << framed.standardOutput;

    // The small test picture is already under the web bit rate: its copy would be no smaller, so
    // none is written and the original is the one to keep.
    const auto web = (folder / "web.mp4").string();
    const auto compressed = runProcess(mediaToolProgram(), {"compress", movie.string(), "--out", web});
    ASSERT_TRUE(compressed.succeeded()) << compressed.standardError;
    EXPECT_NE(compressed.standardOutput.find("bit rate 2500000 bit/s"), std::string::npos) << compressed.standardOutput;
    EXPECT_NE(compressed.standardOutput.find("keep the original; no copy was written"), std::string::npos)
        << compressed.standardOutput;
    EXPECT_FALSE(std::filesystem::exists(web));

    // Noise kept almost losslessly is far over it: the copy is written and says how much smaller.
    const auto noisy = folder / "noisy.mp4";
    runFfmpeg({"-f", "lavfi", "-i", "nullsrc=s=320x240:r=30:d=2,geq=lum='random(1)*255':cb=128:cr=128", "-c:v",
               "libx264", "-crf", "8", "-pix_fmt", "yuv420p", noisy.string()});
    const auto smaller = runProcess(mediaToolProgram(), {"compress", noisy.string(), "--out", web});
    ASSERT_TRUE(smaller.succeeded()) << smaller.standardError;
    ASSERT_TRUE(std::filesystem::exists(web)) << smaller.standardOutput;
    EXPECT_LT(std::filesystem::file_size(web), std::filesystem::file_size(noisy));
    EXPECT_NE(smaller.standardOutput.find(" % of "), std::string::npos) << smaller.standardOutput;

    struct Failure {
        const char* name;
        std::vector<std::string> arguments;
        int status;
    };
    const Failure failures[] = {
        {"negative time", {"framed", "--capture", (folder / "capture.json").string(), "--out", out, "--png", png,
                           "--at", "-1"}, 2},
        {"picture without a time", {"framed", "--capture", (folder / "capture.json").string(), "--out", out, "--png",
                                    png}, 2},
        {"no movie to compress", {"compress", (folder / "capture.json").string(), "--out", web}, 1},
        {"compress without --out", {"compress", movie.string(), web}, 2},
    };
    for (const auto& f : failures) {
        const auto result = runProcess(mediaToolProgram(), f.arguments);
        EXPECT_EQ(result.status(), f.status) << f.name;
        EXPECT_FALSE(result.standardError.empty()) << f.name;
    }
}

} // namespace
