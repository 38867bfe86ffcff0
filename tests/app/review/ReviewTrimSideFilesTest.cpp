// The inline trim's applied handler with the application's own side-file steps on real files: the
// camera movie recut from its start offset, and the cursor samples moved onto the cut.

#include "ReviewTestSupport.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/media/MovieProbe.h"
#include "support/TemporaryFolder.h"
#include "support/TestMovie.h"

#include <QElapsedTimer>

using namespace brimlark;
using brimlark::testing::ReviewTest;

namespace {

class TrimSideFiles : public ReviewTest {
protected:
    ~TrimSideFiles() override { closeAll(); }

    brimlark::testing::TemporaryFolder folder{"brimlark-trim-side-files"};
};

TEST_F(TrimSideFiles, TheCameraKeepsWhatTheCutKeepsAndStartsWhereItsOffsetLands) {
    const std::string path = (folder / "Demo.mp4").string();
    const std::string webcam = (folder / "Demo.webcam.mov").string();
    const std::string cursor = (folder / "Demo.cursor.json").string();
    brimlark::testing::makeTestMovie(webcam, {.seconds = 5, .width = 160, .height = 120});
    writeFileAtomically(cursor, R"({"version":1,"fps":30,"samples":[{"t":0.5,"x":0.1,"y":0.1},{"t":2,"x":0.2,"y":0.2},)"
                                R"({"t":4,"x":0.3,"y":0.3}],"clicks":[]})");
    Capture capture = recording(path);
    capture.webcamVideoPath = webcam;
    capture.cursorDataPath = cursor;
    capture.recordingOptions = RecordingOptions{};
    capture.recordingOptions->webcamStartOffset = 4.0;

    ReviewServices system = ReviewServices::system();
    ReviewServices s = services();
    s.remapCursor = system.remapCursor;
    s.recutWebcam = system.recutWebcam;
    ReviewWindowController& controller = ReviewWindowController::present(capture, {}, logging(), s);
    // Kept [0, 1] and [3, 6]: the camera (from 4 s on) keeps its first 2 s and now starts at 2 s.
    controller.applyTrim(path, {{0, 1}, {3, 6}});

    QElapsedTimer waited;
    waited.start();
    while (log.empty() && waited.elapsed() < 120'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_EQ(log, (std::vector<std::string>{"onWebcamStartOffsetChanged \"" + webcam + "\" 2.000000"}));
    EXPECT_EQ(controller.capture().recordingOptions->webcamStartOffset, 2.0);
    const auto facts = platform::probeMovie(webcam);
    ASSERT_TRUE(facts.durationSeconds);
    EXPECT_NEAR(*facts.durationSeconds, 2.0, 0.1);
    // Samples at 0.5 and 4 s are kept (at 0.5 and 2 s); the one at 2 s was cut.
    const std::string moved = readFile(cursor);
    EXPECT_NE(moved.find("\"t\":0.5"), std::string::npos) << moved;
    EXPECT_NE(moved.find("\"t\":2.0"), std::string::npos) << moved;
    EXPECT_EQ(moved.find("0.2"), std::string::npos) << moved;
}

} // namespace
