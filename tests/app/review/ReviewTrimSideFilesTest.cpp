// The inline trim's applied handler with the application's own side-file steps on real files: the
// camera movie recut from its start offset, and the cursor samples moved onto the cut.

#include "ReviewTestSupport.h"

#include "app/composition/TrimExport.h"
#include "app/review/TrimSideFileJournal.h"
#include "app/transcripts/CaptionTrackStore.h"
#include "app/transcripts/TranscriptStore.h"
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

// A trim ended right after its cut replaced the movie, before the window moved the side files: the
// next window opened on the recording moves captions, transcript and cursor samples onto the cut, each
// once, and one already moved stays as it is.
TEST_F(TrimSideFiles, AWindowFinishesWhatATrimEndedBeforeTheSideFilesFollowed) {
    const std::string path = (folder / "Demo.mp4").string();
    const std::string cursor = (folder / "Demo.cursor.json").string();
    brimlark::testing::makeTestMovie(path, {.seconds = 6, .recorderLayout = true});
    writeFileAtomically(cursor, R"({"version":1,"fps":30,"samples":[{"t":0.5,"x":0.1,"y":0.1},{"t":2,"x":0.2,"y":0.2},)"
                                R"({"t":4,"x":0.3,"y":0.3}],"clicks":[]})");
    TranscriptDocument transcript = brimlark::testing::document(
        {brimlark::testing::segment(500, 900, "first words"), brimlark::testing::segment(4000, 5000, "last words")});
    transcript.source = TranscriptSource::onDevice;
    TranscriptStore::shared().save(transcript, path);
    CaptionTrack captions;
    captions.id = "C0FFEE00-0000-4000-8000-000000000001";
    captions.recordingId = path;
    captions.segments = {{.startTime = 4.0, .endTime = 5.0, .text = "late",
                          .words = {{.text = "late", .startTime = 4.0, .endTime = 5.0}}}};
    CaptionTrackStore::shared().save(captions, path);
    Capture capture = recording(path);
    capture.cursorDataPath = cursor;

    // Kept [0, 1] and [3, 6]: what lay at 4 s lies at 2 s on the cut. The trim ends once the cut is in
    // place, as a process ended there would.
    const std::vector<KeptRange> kept = {{0, 1}, {3, 6}};
    exportKeptRanges(path, kept, {}, {}, TrimSideFileJournal::beforeReplace(capture, kept));
    ASSERT_TRUE(std::filesystem::exists(TrimSideFileJournal::path(path)));
    // The captions had followed already; the window must not move them again.
    CaptionTrack moved = captions;
    moved.segments[0].startTime = moved.segments[0].words[0].startTime = 2.0;
    moved.segments[0].endTime = moved.segments[0].words[0].endTime = 3.0;
    CaptionTrackStore::shared().save(moved, path);

    ReviewServices s = services();
    s.remapCursor = ReviewServices::system().remapCursor;
    ReviewWindowController::present(capture, {}, logging(), s);

    const std::string samples = readFile(cursor);
    EXPECT_NE(samples.find("\"t\":2.0"), std::string::npos) << samples;
    EXPECT_EQ(samples.find("0.2"), std::string::npos) << samples;
    const auto words = TranscriptStore::shared().storedDocument(path);
    ASSERT_TRUE(words);
    ASSERT_EQ(words->segments.size(), 2u);
    EXPECT_EQ(words->segments[1].startMs, 2000);
    const auto track = CaptionTrackStore::shared().track(path);
    ASSERT_TRUE(track);
    EXPECT_EQ(track->segments, moved.segments);
    EXPECT_FALSE(std::filesystem::exists(TrimSideFileJournal::path(path)));

    // Opened again: nothing moves twice.
    closeAll();
    ReviewWindowController::present(capture, {}, logging(), s);
    EXPECT_EQ(readFile(cursor), samples);
    EXPECT_EQ(TranscriptStore::shared().storedDocument(path)->segments, words->segments);
}

} // namespace
