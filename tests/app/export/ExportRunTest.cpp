// The export run with stand-ins for its services: the status texts, the order
// of its stages, what each destination is asked with, and how failures end up
// in the results and the summary.
#include "ExportRunFakes.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

using namespace brimlark;
using namespace brimlark::testing;
namespace fs = std::filesystem;

namespace {

// Turns the run's callbacks into one ordered list of status texts, so a test can compare the whole
// sequence at once. The callbacks capture `this`, so a Recorder must stay in place, neither moved
// nor destroyed, for as long as the run may still report.
struct Recorder {
    std::vector<std::string> statuses;  // what a sheet would show, in order
    // Empty until onFinished arrives, which makes it the condition runToEnd waits for.
    std::optional<ExportRunSummary> summary;
    // Counted apart from the summary, because a second onFinished would just overwrite the first
    // one and leave no other trace.
    int finishedCalls = 0;

    ExportRunCallbacks callbacks() {
        // A stage on its own gives a text without a percentage, while progress adds one. A stage
        // that starts and then reports 0.25 therefore leaves two entries: "Compressing video…" and
        // "Compressing video… 25%".
        return {.onStage = [this](const ExportRunStage& stage) { statuses.push_back(exportStatus(stage.label)); },
                .onProgress = [this](const ExportRunStage& stage,
                                     double fraction) { statuses.push_back(exportStatus(stage.label, fraction)); },
                .onFinished =
                    [this](const ExportRunSummary& s) {
                        summary = s;
                        ++finishedCalls;
                    }};
    }
};

// Builds only the description of a recording and creates no file on disk.
Capture recording(const fs::path& path) {
    Capture capture;
    capture.kind = CaptureKind::recording;
    capture.path = path.string();
    // replace_extension changes the path it is called on, hence the temporary copy. "take.mp4"
    // gives "take.cursor.json" beside the recording.
    capture.cursorDataPath = fs::path(path).replace_extension(".cursor.json").string();
    return capture;
}

// Starts the run and pumps until the summary has arrived. The checks are EXPECTs because gtest's
// ASSERT macros can't be used in a function that returns a value. If no summary comes, the caller
// gets a default one, so callers assert the number of results before they index into them.
ExportRunSummary runToEnd(FakeExportServices& fakes, ExportRunRequest request, Recorder& recorder) {
    auto run = ExportRun::start(std::move(request), recorder.callbacks(), fakes.services());
    EXPECT_TRUE(pumpUntil([&] { return recorder.summary.has_value(); }));
    EXPECT_TRUE(run->finished());
    return recorder.summary.value_or(ExportRunSummary{});
}

} // namespace

TEST(ExportRunTexts, StagesPrefixesPercentagesAndTheSummary) {
    EXPECT_EQ(exportStageText(false, false), "Compressing video");
    EXPECT_EQ(exportStageText(false, true), "Burning in captions");
    EXPECT_EQ(exportStageText(true, false), "Rendering background");
    EXPECT_EQ(exportStageText(true, true), "Rendering background & burning in captions");

    EXPECT_EQ(exportStagePrefix(1, 1), "");
    EXPECT_EQ(exportStagePrefix(2, 3), "2 of 3 · ");

    struct Case {
        std::optional<double> fraction;
        const char* status;
    };
    // The list type is spelled out because nested braces give the loop nothing to deduce it from.
    // 0.125 is exact in binary, so 12.5 is a true tie: rounding half to even would give 12%, not
    // 13%. 0.004 still prints "0%", which keeps a known fraction near zero distinct from having no
    // fraction at all.
    for (const Case& c : std::initializer_list<Case>{{std::nullopt, "Rendering zoom…"},
                                                     {0.13, "Rendering zoom… 13%"},
                                                     {0.125, "Rendering zoom… 13%"},  // halves away from zero
                                                     {0.004, "Rendering zoom… 0%"},
                                                     {1.0, "Rendering zoom… 100%"}})
        EXPECT_EQ(exportStatus("Rendering zoom", c.fraction), c.status);
    // The prefix is already part of the label here; exportStatus passes it through and only
    // appends the ellipsis.
    EXPECT_EQ(exportStatus("2 of 3 · Compressing video"), "2 of 3 · Compressing video…");

    // Zero takes the plural, so the singular is for exactly one file.
    EXPECT_EQ(exportDoneStatus(0), "All done · 0 files written");
    EXPECT_EQ(exportDoneStatus(1), "All done · 1 file written");
    EXPECT_EQ(exportDoneStatus(3), "All done · 3 files written");
}

TEST(ExportRun, AFailingDestinationIsReportedAndTheNextIsStillExported) {
    TemporaryFolder folder;
    FakeExportServices fakes;
    // The middle one of three fails, so the results show both that the earlier export is kept and
    // that the later one still runs.
    fakes.failing = {ExportDestination::tiktok};
    Recorder recorder;
    // Created before the run starts so that it is listening when the lines are written.
    LogCapture log;
    const auto summary = runToEnd(
        fakes,
        {.capture = recording(folder / "take.mp4"),
         .destinations = {ExportDestination::youtube, ExportDestination::tiktok, ExportDestination::file},
         .outputFolder = folder / "out"},
        recorder);

    // The refused destination still has its stage and its 25% in the list, and the numbering goes
    // on to "3 of 3": a failure neither removes nor renumbers a stage.
    EXPECT_EQ(recorder.statuses,
              (std::vector<std::string>{"1 of 3 · Compressing video…", "1 of 3 · Compressing video… 25%",
                                        "2 of 3 · Compressing video…", "2 of 3 · Compressing video… 25%",
                                        "3 of 3 · Compressing video…", "3 of 3 · Compressing video… 25%"}));
    // One result per destination, in the order requested, failures included. This has to be an
    // ASSERT because the lines below index into the vector.
    ASSERT_EQ(summary.results.size(), 3u);
    EXPECT_EQ(summary.results[0].outputURL, folder / "out" / "take.youtube.mp4");
    EXPECT_FALSE(summary.results[0].error);
    EXPECT_EQ(summary.results[1].destination, ExportDestination::tiktok);
    EXPECT_FALSE(summary.results[1].outputURL);
    ASSERT_TRUE(summary.results[1].error);
    // The text is built in layers: the service's reason is "tiktok refused", the error puts
    // "Export failed: " before it, and failureLines adds the destination's display name in front
    // of that.
    EXPECT_EQ(summary.results[1].error->message(), "Export failed: tiktok refused");
    EXPECT_EQ(summary.results[2].outputURL, folder / "out" / "take.file.mp4");
    // Counts the results that have an output, not the destinations asked for: two of three here.
    EXPECT_EQ(summary.status(), "All done · 2 files written");
    EXPECT_EQ(summary.failureLines(), (std::vector<std::string>{"TikTok failed: Export failed: tiktok refused"}));
    EXPECT_EQ(recorder.finishedCalls, 1);
    // Whoever started the run, its outcome is in the log.
    EXPECT_TRUE(log.contains("[export] All done · 2 files written"));
    EXPECT_TRUE(log.contains("[export] TikTok failed: Export failed: tiktok refused"));
    EXPECT_TRUE(log.contains("[frame-bake] export queue: shouldFrame=false background=nil"));
}

// The run's log lines are for whoever looks into a problem: quiet unless asked for.
TEST(ExportRun, ItsLogLinesShowOnlyWhenDiagnosticsAreAskedFor) {
    // The same run is made under both settings. The round that shows diagnostics proves that the
    // searched texts are really written, so their absence in the other round can't come from a
    // mere change of wording.
    for (const auto diagnostics : {LogCapture::Diagnostics::asConfigured, LogCapture::Diagnostics::shown}) {
        const bool asked = diagnostics == LogCapture::Diagnostics::shown;
        SCOPED_TRACE(asked ? "asked for" : "as configured");
        TemporaryFolder folder;
        FakeExportServices fakes;
        Recorder recorder;
        LogCapture log(diagnostics);
        runToEnd(fakes, {.capture = recording(folder / "take.mp4"), .destinations = {ExportDestination::file},
                         .outputFolder = folder / "out"},
                 recorder);
        EXPECT_EQ(log.contains("[export] All done · 1 file written"), asked);
        EXPECT_EQ(log.contains("[frame-bake] export queue:"), asked);
    }
}

TEST(ExportRun, AllFailingStillEndsWithTheSummary) {
    TemporaryFolder folder;
    FakeExportServices fakes;
    fakes.failing = {ExportDestination::x};
    Recorder recorder;
    const auto summary = runToEnd(
        fakes,
        {.capture = recording(folder / "take.mp4"), .destinations = {ExportDestination::x}, .outputFolder = folder.path()},
        recorder);
    // One destination: no "1 of 1" prefix.
    EXPECT_EQ(recorder.statuses.front(), "Compressing video…");
    // A failed destination still leaves a result, so the list has one entry although no file was
    // written.
    ASSERT_EQ(summary.results.size(), 1u);
    EXPECT_TRUE(summary.results[0].error);
    EXPECT_EQ(summary.status(), "All done · 0 files written");
    EXPECT_EQ(recorder.finishedCalls, 1);
}

TEST(ExportRun, TheZoomedCopyIsRenderedOnceNamedAfterTheRecordingAndRemoved) {
    TemporaryFolder folder;
    for (const bool exportFails : {false, true}) {
        FakeExportServices fakes;
        fakes.zoomActive = true;
        // The copy's name shares nothing with "demo", so a stem or caption path taken from the
        // copy would be noticed below.
        fakes.zoomedCopy = folder / "brimlark-zoom-1234.mp4";
        // Both destinations fail in the second round, which checks that the copy is also removed
        // when no export succeeds.
        if (exportFails) fakes.failing = {ExportDestination::youtube, ExportDestination::file};
        Recorder recorder;
        const auto summary = runToEnd(fakes,
                                      {.capture = recording(folder / "demo.mp4"),
                                       .destinations = {ExportDestination::youtube, ExportDestination::file},
                                       .outputFolder = folder / "out",
                                       .webOptimized = true},
                                      recorder);
        // Two destinations but one render: both exports read the same copy, so it may only be
        // removed after the last of them.
        EXPECT_EQ(fakes.zoomRenders.load(), 1);
        ASSERT_EQ(fakes.exports.size(), 2u);
        for (const RecordingExport& request : fakes.exports) {
            EXPECT_EQ(request.source, *fakes.zoomedCopy);
            EXPECT_EQ(request.stem, "demo");
            EXPECT_EQ(request.captionTrackPath, folder / "demo.mp4");  // captions of the recording, not the copy
        }
        EXPECT_FALSE(fs::exists(*fakes.zoomedCopy)) << "export fails: " << exportFails;
        if (!exportFails) {
            EXPECT_EQ(summary.results[0].outputURL, folder / "out" / "demo.youtube.mp4");
            // The zoom stage has no "1 of 2" prefix because it is done once for all destinations.
            // After it, each destination goes through compressing and then optimizing before the
            // next one begins.
            EXPECT_EQ(recorder.statuses,
                      (std::vector<std::string>{"Rendering zoom…", "Rendering zoom… 50%", "1 of 2 · Compressing video…",
                                                "1 of 2 · Compressing video… 25%", "1 of 2 · Optimizing for web…",
                                                "1 of 2 · Optimizing for web… 75%", "2 of 2 · Compressing video…",
                                                "2 of 2 · Compressing video… 25%", "2 of 2 · Optimizing for web…",
                                                "2 of 2 · Optimizing for web… 75%"}));
        } else {
            EXPECT_TRUE(fakes.compressed.empty());  // nothing written, nothing to compress
        }
    }

    // Nothing zoomed: the recording itself is exported.
    FakeExportServices fakes;
    // Zoom is active but zoomedCopy stays unset, so the render step yields no file and the run has
    // to fall back to the recording.
    fakes.zoomActive = true;
    Recorder recorder;
    runToEnd(fakes,
             {.capture = recording(folder / "demo.mp4"), .destinations = {ExportDestination::file}, .outputFolder = folder.path()},
             recorder);
    ASSERT_EQ(fakes.exports.size(), 1u);
    EXPECT_EQ(fakes.exports[0].source, folder / "demo.mp4");
}

TEST(ExportRun, AFailedWebPassKeepsTheFullSizeExportAsWritten) {
    TemporaryFolder folder;
    FakeExportServices fakes;
    fakes.compressionFails = true;
    Recorder recorder;
    LogCapture log;
    const auto summary = runToEnd(fakes,
                                  {.capture = recording(folder / "take.mp4"),
                                   .destinations = {ExportDestination::linkedin},
                                   .outputFolder = folder.path(),
                                   .webOptimized = true},
                                  recorder);
    ASSERT_EQ(summary.results.size(), 1u);
    EXPECT_EQ(summary.results[0].outputURL, folder / "take.linkedin.mp4");
    // A failed web pass is not a failed export: the result keeps its path and has no error, the
    // file still counts in the summary, and only the log tells of the failure.
    EXPECT_FALSE(summary.results[0].error);
    EXPECT_EQ(summary.status(), "All done · 1 file written");
    // The pass was tried once, on the file that had already been written to the output folder.
    EXPECT_EQ(fakes.compressed, (std::vector<fs::path>{folder / "take.linkedin.mp4"}));
    EXPECT_TRUE(log.contains("[web-compress] failed, keeping full-size export: Compression failed: disk full"));
}

TEST(ExportRun, CaptionsLeaveTheBubbleOutAndFramingAsksForTheDestinationsSize) {
    TemporaryFolder folder;
    Capture capture = recording(folder / "window.mp4");
    // The optional has to hold a value before the lines below reach through it to the frame style.
    capture.recordingOptions = RecordingOptions{};
    capture.recordingOptions->frameStyle = FrameStyle::enabledDefault();
    capture.recordingOptions->frameStyle->enabled = true;

    struct Case {
        bool captions;
        const char* stage;
    };
    for (const Case& c : {Case{false, "1 of 2 · Rendering background…"},
                          Case{true, "1 of 2 · Rendering background & burning in captions…"}}) {
        FakeExportServices fakes;
        fakes.framed = true;
        fakes.captions = c.captions;
        Recorder recorder;
        runToEnd(fakes,
                 {.capture = capture,
                  .destinations = {ExportDestination::tiktok, ExportDestination::file},
                  .outputFolder = folder.path()},
                 recorder);
        EXPECT_EQ(recorder.statuses.front(), c.stage);
        ASSERT_EQ(fakes.exports.size(), 2u);
        for (const RecordingExport& request : fakes.exports) {
            // The webcam composition is present exactly when captions are off, whereas the frame
            // style is handed over in both cases.
            EXPECT_EQ(request.webcamComposition.has_value(), !c.captions);
            EXPECT_EQ(request.frameStyle, capture.recordingOptions->frameStyle);
        }
        // With captions no framing size is requested for either destination; without them there is
        // one request per destination, in their order.
        if (c.captions) {
            EXPECT_TRUE(fakes.framingSizes.empty());
        } else {
            // TikTok at its own size; `file` keeps the canvas.
            EXPECT_EQ(fakes.framingSizes, (std::vector<std::optional<Size>>{Size{1080, 1920}, std::nullopt}));
        }
    }
}

TEST(ExportRun, ProgressOfAStageThatIsOverIsDropped) {
    TemporaryFolder folder;
    FakeExportServices fakes;
    std::vector<ExportRunServices::Progress> kept;
    // Runs during each export and keeps a copy of that export's progress callback, so the first
    // one can still be called after its stage has ended. `kept` is captured by reference and has
    // to outlive the run.
    fakes.duringExport = [&](const RecordingExport& request) {
        std::lock_guard g(fakes.mutex);
        kept.push_back(request.onProgress);
        // A late report of the first destination while the second is exported.
        if (kept.size() == 2) kept.front()(0.9);
    };
    Recorder recorder;
    runToEnd(fakes,
             {.capture = recording(folder / "take.mp4"),
              .destinations = {ExportDestination::youtube, ExportDestination::x},
              .outputFolder = folder.path()},
             recorder);
    // Neither "1 of 2 · Compressing video… 90%" nor the same figure under "2 of 2" may appear. The
    // late report comes while the run is still busy, so checking only whether the whole run has
    // finished would not be enough to drop it.
    EXPECT_EQ(recorder.statuses,
              (std::vector<std::string>{"1 of 2 · Compressing video…", "1 of 2 · Compressing video… 25%",
                                        "2 of 2 · Compressing video…", "2 of 2 · Compressing video… 25%"}));
}
