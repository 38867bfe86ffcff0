#pragma once
// One export run of a recording, without a window: the zoomed copy rendered
// once when auto zoom applies, then destination after destination the engine's
// export (framed with the camera bubble unless captions apply) and, when asked,
// the web pass over the written movie; then the summary. Every step that blocks
// runs on the worker pool; the run itself, its decisions and its callbacks live
// on the main thread. The export sheet and `brimlark-media export-run` only
// show what it reports.
//
// The run keeps itself alive until it has ended, whoever started it: a sheet
// closed mid-run does not stop it, and the run logs what it wrote and what
// failed either way. Only a quit stops it (StopAtQuit): the destination under
// way fails as cancelled and the rest are not started.

#include "ExportEngine.h"
#include "app/composition/FramedComposition.h"
#include "app/core/CaptureModel.h"
#include "app/core/ExportDestination.h"
#include "app/core/StopAtQuit.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/TerminationCleanup.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace brimlark {

// The outcome of one destination: the written movie, or why it failed; never both.
struct ExportResult {
    ExportDestination destination = ExportDestination::file;
    std::optional<std::filesystem::path> outputURL;
    std::optional<Error> error;

    bool written() const { return outputURL && !error; }
};

// "Compressing video", "Rendering background", "Burning in captions" or
// "Rendering background & burning in captions".
std::string exportStageText(bool shouldFrame, bool captionsApply);
// "2 of 3 · " for the second of three; empty when there is one.
std::string exportStagePrefix(int position, int count);
// The status line of a stage: "<label>…", with progress "<label>… 13%" (the
// percentage rounded, halves away from zero).
std::string exportStatus(const std::string& label, std::optional<double> fraction = std::nullopt);
// "All done · 1 file written", "All done · 3 files written".
std::string exportDoneStatus(int writtenCount);

struct ExportRunStage {
    enum class Kind { zoom, exporting, webPass };
    Kind kind = Kind::exporting;
    int position = 0;  // from 1; 0 for the zoom render
    int count = 0;     // destinations in the run
    std::optional<ExportDestination> destination;
    std::string label;  // the status without its "…": "2 of 3 · Compressing video"
};

struct ExportRunSummary {
    std::vector<ExportResult> results;  // one per destination, in the run's order
    int writtenCount() const;
    // "All done · N file(s) written".
    std::string status() const;
    // One line per failed destination: "<title> failed: <error text>".
    std::vector<std::string> failureLines() const;
};

struct ExportRunRequest {
    Capture capture;
    std::vector<ExportDestination> destinations;  // in order; exported one after another
    std::filesystem::path outputFolder;
    bool webOptimized = false;
};

// What the run calls; each left empty is the application's own. Progress
// functions may be called from any thread.
struct ExportRunServices {
    using Progress = std::function<void(double fraction)>;
    // Main thread. By default PresentationComposer::zoomIsActive.
    std::function<bool(const Capture&)> zoomIsActive;
    // Worker. The zoomed copy, which the run then owns; none: the recording is used. A quit asks
    // `stop`: the render ends at once and leaves no file.
    std::function<std::optional<std::filesystem::path>(const Capture&, const Progress&, std::stop_token stop)>
        renderZoom;
    // Main thread. Whether the recording's caption track is on and has a segment.
    std::function<bool(const std::string& recordingPath)> captionsApply;
    // Worker. The capture's framed composition with its camera bubble at a
    // fixed destination size (none: the canvas); none when it is not framed.
    std::function<std::optional<FramedComposition>(const Capture&, std::optional<Size> renderSize)> framedComposition;
    // Worker. The account's colour for boxed captions, asked only when they are burnt in; none:
    // BrandColorCache::shared().
    std::function<std::optional<QColor>()> brandColor;
    // Worker. The engine, with `brandColor`: returns the written file, throws brimlark::Error.
    std::function<std::filesystem::path(const RecordingExport&)> exportRecording;
    // Worker. Replaces `movie` with its web-compressed copy, only when complete; throws on failure,
    // and when a quit asks `stop` (the full-size movie stays).
    std::function<void(const std::filesystem::path& movie, const Progress&, std::stop_token stop)> compress;

    ExportRunServices withDefaults() const;
};

// Main thread, each of them; a stage's progress only while it is the current stage.
struct ExportRunCallbacks {
    std::function<void(const ExportRunStage&)> onStage;
    std::function<void(const ExportRunStage&, double fraction)> onProgress;
    std::function<void(const ExportRunSummary&)> onFinished;
};

class ExportRun : public std::enable_shared_from_this<ExportRun> {
public:
    // Main thread. Starts at once and reports through `callbacks` from a later
    // turn of the main loop on; the returned handle is only for looking.
    static std::shared_ptr<ExportRun> start(ExportRunRequest request, ExportRunCallbacks callbacks,
                                            const ExportRunServices& services = {});
    ~ExportRun();

    bool finished() const { return finished_; }
    // The zoomed copy while the run holds it.
    const std::optional<std::filesystem::path>& zoomedMovie() const { return zoomed_; }

    ExportRun(ExportRunRequest request, ExportRunCallbacks callbacks, ExportRunServices services);

private:
    void begin();
    void exportNext();
    void exportDestination(ExportDestination destination, bool captions);
    void compressWritten(ExportDestination destination, std::filesystem::path written);
    void record(ExportResult result);
    void finish();
    void removeZoomedMovie();
    // A progress function for the current stage: posts to the main thread, dropped once the stage is over.
    ExportRunServices::Progress progressFor(const ExportRunStage& stage);
    void enter(ExportRunStage stage);

    ExportRunRequest request_;
    ExportRunCallbacks callbacks_;
    ExportRunServices services_;
    std::filesystem::path workingMovie_;
    std::optional<std::filesystem::path> zoomed_;
    RemovedOnTermination zoomedOnTermination_;  // in a program that removes its temporaries on SIGTERM
    // A quit stops the engine's export (its temporary goes, the target stays as it was) and skips
    // the destinations after it.
    StopAtQuit::Entry quit_ = StopAtQuit::shared().enlist(StopAtQuit::Kind::atOnce);
    std::optional<FrameStyle> frameStyle_;
    ExportRunStage stage_;
    int stageToken_ = 0;
    size_t next_ = 0;
    ExportRunSummary summary_;
    bool finished_ = false;
};

} // namespace brimlark
