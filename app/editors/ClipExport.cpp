/*
 * Cuts one range of a recording into a new file and keeps that blocking work off the main thread.
 * exportClip does the cutting and turns the exporter's errors into CreateClipError. ClipExportRun
 * runs it on the pool with a shared Job, through which the worker hands back its progress and
 * receives the stop request. A timer on the main thread polls that progress, and a result counts
 * only while its job is still the current one.
 */
#include "ClipExport.h"

#include "ClipRules.h"

#include "app/composition/Exporter.h"
#include "app/composition/TrimExport.h"
#include "app/core/WorkerPool.h"
#include "platform/foundation/Error.h"

#include <QDebug>
#include <QTimer>

#include <atomic>
#include <cstdio>

namespace brimlark {

namespace {

constexpr int kProgressIntervalMs = 100;

} // namespace

CreateClipError CreateClipError::sessionFailed(const std::string& message) {
    return CreateClipError(Kind::sessionFailed, "Clip export failed: " + message);
}

CreateClipError CreateClipError::noPicture() {
    return CreateClipError(Kind::noPicture, Exporter::noPictureError("cut").message());
}

std::filesystem::path exportClip(const std::filesystem::path& recording, double startSeconds, double endSeconds,
                                 const platform::ExportProgress& onProgress, std::stop_token stop) {
    const std::filesystem::path name = clipFilePath(recording, startSeconds, endSeconds);
    // A clip is the range asked for or none: of a recording that ends early, nothing is written.
    const BeforeKeptRangeReplace wholeRangeOnly = [](const KeptRangeCut& cut, const FileIdentity&) {
        // No end recorded here means the whole range was found. Otherwise the throw leaves the
        // exporter before it can return a path.
        if (!cut.recordingEndsAtSeconds) return;
        throw CreateClipError::sessionFailed(endedEarlyNote(cut, "are not there, so no clip was made"));
    };
    try {
        return exportKeptRangesToNewFile(recording, {{startSeconds, endSeconds}}, name, onProgress, std::move(stop),
                                         wholeRangeOnly)
            .written;
    } catch (const CreateClipError&) {
        // Rethrown as it is: the std::exception handler below would put "Clip export failed: "
        // before the message a second time.
        throw;
    } catch (const Error& error) {
        // An error code has meaning only within its domain, so both are compared.
        if (error.domain() == Exporter::kErrorDomain && error.code() == Exporter::noVideoTrack)
            throw CreateClipError::noPicture();
        throw CreateClipError::sessionFailed(error.message());
    } catch (const std::exception& error) {
        throw CreateClipError::sessionFailed(error.what());
    }
}

// One export: what the worker writes and the main thread reads.
struct ClipExportRun::Job {
    std::stop_source stop;
    // Stored by the exporting thread and loaded by tick() on the main thread, hence atomic. It is
    // a share: 0.42 is reported as 42 percent.
    std::atomic<double> fraction{0};
    Callbacks callbacks;
};

ClipExportRun::ClipExportRun(WorkerPool& pool, QObject* parent)
    : QObject(parent), pool_(pool), timer_(new QTimer(this)) {
    timer_->setInterval(kProgressIntervalMs);
    connect(timer_, &QTimer::timeout, this, [this] { tick(); });
}

// Does not wait for the worker, whose own reference keeps the Job alive until the export returns.
ClipExportRun::~ClipExportRun() { cancelExport(); }

void ClipExportRun::startExport(const std::filesystem::path& recording, double startSeconds, double endSeconds,
                                Callbacks callbacks) {
    cancelExport();
    auto job = std::make_shared<Job>();
    job->callbacks = std::move(callbacks);
    job_ = job;
    timer_->start();
    pool_.runThen(
        this,
        [job, recording, startSeconds, endSeconds] {
            return exportClip(
                recording, startSeconds, endSeconds, [job](double fraction) { job->fraction = fraction; },
                job->stop.get_token());
        },
        [this, job](Outcome<std::filesystem::path> outcome) {
            if (job != job_) return;  // cancelled or superseded: it reports nothing
            // Cleared before the callbacks run, so they see isRunning() as false and may start
            // another export. The captured job keeps the callbacks alive meanwhile.
            job_.reset();
            stopTimer();
            try {
                const std::filesystem::path clip = outcome.get();
                // The last tick may have read less, say 97, so the full figure is sent before the
                // result.
                if (job->callbacks.onProgress) job->callbacks.onProgress(100);
                if (job->callbacks.onFinished) job->callbacks.onFinished(clip);
            } catch (const CreateClipError& error) {
                qWarning().noquote() << "The clip was not written:" << QString::fromStdString(error.description());
                if (job->callbacks.onFailed) job->callbacks.onFailed(error);
            }
        });
}

void ClipExportRun::cancelExport() {
    if (!job_) return;
    // Only a request: the worker ends in its own time. Dropping job_ right after makes its late
    // outcome fail the identity check, so no callback runs for it.
    job_->stop.request_stop();
    job_.reset();
    stopTimer();
}

bool ClipExportRun::isRunning() const { return job_ != nullptr; }

void ClipExportRun::tick() {
    if (job_ && job_->callbacks.onProgress) job_->callbacks.onProgress(job_->fraction.load() * 100);
}

void ClipExportRun::stopTimer() { timer_->stop(); }

} // namespace brimlark
