/*
 * Drives a queue of exports as a chain of steps: an optional zoom render, then for each
 * destination an export and, when asked for, a web pass. The slow work runs on the worker pool,
 * and each continuation starts the next step, so destinations are handled one after another. A
 * failed destination is recorded and the queue goes on. The zoomed movie is rendered once, shared
 * by the exports that follow and removed at the end. A stage token that grows with every stage
 * lets progress that arrives late be recognised and dropped.
 */
#include "ExportRun.h"

#include "app/cloud/BrandColorCache.h"
#include "app/composition/PresentationComposer.h"
#include "app/composition/WebCompressor.h"
#include "app/core/DiagnosticLog.h"
#include "app/core/MainThread.h"
#include "app/core/WorkerPool.h"
#include "app/transcripts/CaptionTrackStore.h"

#include <QString>

#include <algorithm>
#include <cmath>

namespace brimlark {

namespace {

// Whatever a step threw, as the error its result carries.
Error errorOf(std::exception_ptr thrown) {
    // Rethrowing is the way to look inside an exception_ptr. An Error keeps its own domain and
    // code, other standard exceptions keep only their text, and anything else becomes the unknown
    // error.
    try {
        std::rethrow_exception(thrown);
    } catch (const Error& e) {
        return e;
    } catch (const std::exception& e) {
        return ExportSheetError::sessionFailedError(e.what());
    } catch (...) {
        return ExportSheetError::unknownError();
    }
}

} // namespace

std::string exportStageText(bool shouldFrame, bool captionsApply) {
    if (shouldFrame) return captionsApply ? "Rendering background & burning in captions" : "Rendering background";
    return captionsApply ? "Burning in captions" : "Compressing video";
}

std::string exportStagePrefix(int position, int count) {
    // A single export needs no counter; the second of three gets "2 of 3 · ".
    if (count < 2) return {};
    return std::to_string(position) + " of " + std::to_string(count) + " · ";
}

std::string exportStatus(const std::string& label, std::optional<double> fraction) {
    std::string status = label + "…";
    // Without a finite fraction the label stands alone. Otherwise 0.426 shows as 43% and 1.2 is
    // held to 100%.
    if (fraction && std::isfinite(*fraction))
        status += " " + std::to_string(std::lround(std::clamp(*fraction, 0.0, 1.0) * 100)) + "%";
    return status;
}

// Only 1 takes the singular, so a run that wrote nothing says "0 files".
std::string exportDoneStatus(int writtenCount) {
    return "All done · " + std::to_string(writtenCount) + " file" + (writtenCount == 1 ? "" : "s") + " written";
}

int ExportRunSummary::writtenCount() const {
    return static_cast<int>(std::count_if(results.begin(), results.end(), [](const auto& r) { return r.written(); }));
}

std::string ExportRunSummary::status() const { return exportDoneStatus(writtenCount()); }

// Keeps the order of the results. One that was neither written nor given an error is reported with
// the unknown error's text.
std::vector<std::string> ExportRunSummary::failureLines() const {
    std::vector<std::string> lines;
    for (const ExportResult& result : results)
        if (!result.written())
            lines.push_back(std::string(destinationTitle(result.destination)) + " failed: " +
                            (result.error ? result.error->message() : ExportSheetError::unknownError().message()));
    return lines;
}

// Fills in only the functions that are empty, on a copy, so a caller can replace one and keep the
// rest. The run calls its services without testing them and relies on this having been done.
ExportRunServices ExportRunServices::withDefaults() const {
    ExportRunServices s = *this;
    if (!s.zoomIsActive) s.zoomIsActive = [](const Capture& capture) { return PresentationComposer::zoomIsActive(capture); };
    if (!s.renderZoom)
        s.renderZoom = [](const Capture& capture, const Progress& onProgress, std::stop_token stop) {
            return PresentationComposer::renderZoomTemp(capture.path, capture.cursorDataPath, onProgress, stop);
        };
    if (!s.captionsApply)
        s.captionsApply = [](const std::string& path) {
            // The same test by which planRecordingExport decides to burn captions in. Keep the two
            // alike: a true answer here makes the run leave out the camera composition.
            const auto track = CaptionTrackStore::shared().track(path);
            return track && track->enabled && !track->segments.empty();
        };
    if (!s.framedComposition)
        s.framedComposition = [](const Capture& capture, std::optional<Size> renderSize) {
            return resolveFramedComposition(capture, framingReferenceWidth(), renderSize);
        };
    // Must come before the exportRecording default, which copies this function into its closure.
    if (!s.brandColor) s.brandColor = [] { return BrandColorCache::shared().color(); };
    if (!s.exportRecording)
        s.exportRecording = [brandColor = s.brandColor](const RecordingExport& request) {
            // The namespace is spelled out because the plain name would find the service member of
            // this class. The other environment fields keep their defaults.
            return brimlark::exportRecording(request, {.brandColor = brandColor});
        };
    if (!s.compress)
        s.compress = [](const std::filesystem::path& movie, const Progress& onProgress, std::stop_token stop) {
            // Input and output are the same path, so the path already held by the run still names
            // the result.
            WebCompressor::compress(movie, movie, onProgress, stop);
        };
    return s;
}

std::shared_ptr<ExportRun> ExportRun::start(ExportRunRequest request, ExportRunCallbacks callbacks,
                                            const ExportRunServices& services) {
    Q_ASSERT(isMainThread());
    // Shared ownership is required, since later steps call shared_from_this and weak_from_this.
    // The posted function holds a reference too, which keeps the run alive until it begins even if
    // the caller drops it.
    auto run = std::make_shared<ExportRun>(std::move(request), std::move(callbacks), services.withDefaults());
    // Begun from the loop, so no callback runs inside the caller's own call.
    postToMain(std::shared_ptr<ExportRun>(run), [run] { run->begin(); });
    return run;
}

ExportRun::ExportRun(ExportRunRequest request, ExportRunCallbacks callbacks, ExportRunServices services)
    : request_(std::move(request)), callbacks_(std::move(callbacks)), services_(std::move(services)) {}

// Covers a run that is destroyed before it finishes; after finish() there is nothing left to
// remove.
ExportRun::~ExportRun() { removeZoomedMovie(); }

void ExportRun::enter(ExportRunStage stage) {
    stage_ = std::move(stage);
    // Raised before the callback, so progress still queued from the stage before no longer
    // matches.
    ++stageToken_;
    if (callbacks_.onStage) callbacks_.onStage(stage_);
}

// Call this after enter(): the token and the stage are copied at that moment, and a function made
// earlier would have its progress dropped. The weak pointer keeps a progress function from
// prolonging the run's life.
ExportRunServices::Progress ExportRun::progressFor(const ExportRunStage& stage) {
    std::weak_ptr<ExportRun> weak = weak_from_this();
    const int token = stageToken_;
    return [weak, token, stage](double fraction) {
        postToMain(weak, [weak, token, stage, fraction] {
            const auto run = weak.lock();
            // Checked when the posted call runs, not when it is posted, as the stage may have
            // changed or the run finished in between.
            if (run && run->stageToken_ == token && !run->finished_ && run->callbacks_.onProgress)
                run->callbacks_.onProgress(stage, fraction);
        });
    };
}

void ExportRun::begin() {
    workingMovie_ = request_.capture.path;
    if (request_.capture.recordingOptions) frameStyle_ = request_.capture.recordingOptions->frameStyle;
    logDiagnostic(frameBakeLogLine(frameStyle_, "export queue"));
    // Without destinations the zoom render would be wasted; exportNext then goes straight to
    // finish() with no results.
    if (request_.destinations.empty() || !services_.zoomIsActive(request_.capture)) {
        exportNext();
        return;
    }
    enter({.kind = ExportRunStage::Kind::zoom,
           .count = static_cast<int>(request_.destinations.size()),
           .label = "Rendering zoom"});
    auto self = shared_from_this();
    // The worker gets copies of all it needs in its capture list, so it does not read the run's
    // fields from another thread. `self` keeps the run alive until the continuation has run.
    WorkerPool::shared().runThen(
        self,
        [capture = request_.capture, render = services_.renderZoom, onProgress = progressFor(stage_),
         stop = quit_.token()] {
            return render(capture, onProgress, stop);
        },
        [self](Outcome<std::optional<std::filesystem::path>> outcome) {
            // A render that failed or had nothing to zoom leaves the recording as it is.
            if (outcome.succeeded() && outcome.get()) {
                self->zoomed_ = *outcome.get();
                self->zoomedOnTermination_ = RemovedOnTermination(*self->zoomed_);
                // Later exports read the zoomed movie, while captions and file names still go by
                // the original recording's path.
                self->workingMovie_ = *self->zoomed_;
            } else if (!outcome.succeeded()) {
                logDiagnostic("[zoom] render failed: " + errorOf(outcome.error()).message());
            }
            self->exportNext();
        });
}

void ExportRun::exportNext() {
    // A stop request is noticed here between destinations: those not yet begun get no result, and
    // the ones already recorded stay in the summary.
    if (next_ >= request_.destinations.size() || quit_.token().stop_requested()) {
        finish();
        return;
    }
    const ExportDestination destination = request_.destinations[next_];
    // The increment comes first, so the position shown counts from 1 and next_ already points at
    // the following destination when record() comes back here.
    const int position = static_cast<int>(++next_), count = static_cast<int>(request_.destinations.size());
    const bool captions = services_.captionsApply(request_.capture.path);
    const bool shouldFrame = frameStyle_ && frameStyle_->enabled;
    enter({.kind = ExportRunStage::Kind::exporting,
           .position = position,
           .count = count,
           .destination = destination,
           .label = exportStagePrefix(position, count) + exportStageText(shouldFrame, captions)});
    // Must follow enter(), because exportDestination takes its progress function from the stage
    // just set.
    exportDestination(destination, captions);
}

void ExportRun::exportDestination(ExportDestination destination, bool captions) {
    RecordingExport export_{.source = workingMovie_,
                            .outputFolder = request_.outputFolder,
                            .destination = destination,
                            .frameStyle = frameStyle_,
                            .captionTrackPath = std::filesystem::path(request_.capture.path),
                            .stem = std::filesystem::path(request_.capture.path).stem().string()};
    export_.onProgress = progressFor(stage_);
    export_.stop = quit_.token();
    // A fixed-size destination is framed at its own size; `file` keeps the canvas.
    const DestinationFormat format = destinationFormat(destination, 0, 0);
    // The zero size passed above matters only for `file`, whose computed size is dropped here.
    const std::optional<Size> renderSize = format.fixedSize ? std::optional(format.renderSize) : std::nullopt;
    auto self = shared_from_this();
    WorkerPool::shared().runThen(
        self,
        [export_ = std::move(export_), captions, renderSize, capture = request_.capture,
         framed = services_.framedComposition, run = services_.exportRecording]() mutable {
            // With captions burnt in, the camera bubble is left out.
            if (!captions) export_.webcamComposition = framed(capture, renderSize);
            return run(export_);
        },
        [self, destination](Outcome<std::filesystem::path> outcome) {
            if (!outcome.succeeded()) {
                self->record({.destination = destination, .error = errorOf(outcome.error())});
            } else if (self->request_.webOptimized) {
                self->compressWritten(destination, outcome.get());
            } else {
                self->record({.destination = destination, .outputURL = outcome.get()});
            }
        });
}

void ExportRun::compressWritten(ExportDestination destination, std::filesystem::path written) {
    // A copy of the export's stage, so position, count and destination carry over and only kind
    // and label change.
    ExportRunStage stage = stage_;
    stage.kind = ExportRunStage::Kind::webPass;
    stage.label = exportStagePrefix(stage.position, stage.count) + "Optimizing for web";
    enter(std::move(stage));
    auto self = shared_from_this();
    WorkerPool::shared().runThen(
        self,
        [written, compress = services_.compress, onProgress = progressFor(stage_), stop = quit_.token()] {
            compress(written, onProgress, stop);
        },
        [self, destination, written](Outcome<void> outcome) {
            // The full-size export stays where it is and counts as written.
            if (!outcome.succeeded())
                logDiagnostic("[web-compress] failed, keeping full-size export: " + errorOf(outcome.error()).message());
            // Reached whether or not the compression worked, with the same path in both cases.
            self->record({.destination = destination, .outputURL = written});
        });
}

// Each destination begun ends up here once, whether it failed or was written, and this call is
// what moves the queue on.
void ExportRun::record(ExportResult result) {
    summary_.results.push_back(std::move(result));
    exportNext();
}

void ExportRun::finish() {
    // The temporary movie goes first, so it has been dealt with before onFinished is told.
    removeZoomedMovie();
    finished_ = true;
    // With finished_ set as well, progress still waiting in the main loop cannot reach the
    // callback after the run has ended.
    ++stageToken_;
    std::string written;
    for (const ExportResult& result : summary_.results)
        if (result.written()) written += (written.empty() ? ": " : ", ") + result.outputURL->string();
    logDiagnostic("[export] " + summary_.status() + written);
    for (const std::string& line : summary_.failureLines()) logDiagnostic("[export] " + line);
    if (callbacks_.onFinished) callbacks_.onFinished(summary_);
}

void ExportRun::removeZoomedMovie() {
    // Makes a second call harmless: finish() and the destructor both come here, and reset() below
    // empties the field.
    if (!zoomed_) return;
    std::error_code ignored;
    // The error_code form does not throw on a file system error, which matters because the
    // destructor calls this.
    std::filesystem::remove(*zoomed_, ignored);
    zoomedOnTermination_.release();
    zoomed_.reset();
}

} // namespace brimlark
