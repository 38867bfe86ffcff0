#pragma once
// Writing a clip: one range of a recording, its own picture and sound, to
// "<stem>.clip.<start>-<end>.mp4" beside it, through the trim's range exporter.
// The clip is a new file and never replaces one: when that name is taken (an
// earlier clip of the same range, or anything else a person keeps there) it
// takes the next free one, "<stem>.clip.<start>-<end>-2.mp4" and on. It is
// written to a temporary file and named only once complete, so a failure or a
// cancel leaves no partial file and everything beside it as it was.

#include "platform/media/MovieExport.h"

#include <QObject>

#include <exception>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>

class QTimer;

namespace brimlark {

class WorkerPool;

// Why a clip was not written.
class CreateClipError : public std::exception {
public:
    enum class Kind { sessionFailed, noPicture };

    // "Clip export failed: " and `message`.
    static CreateClipError sessionFailed(const std::string& message);
    // The recording cannot be cut into a clip at all: it has no picture (sound only). "This file has
    // no picture, so it can't be cut as a movie."
    static CreateClipError noPicture();

    Kind kind() const noexcept { return kind_; }
    const std::string& description() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    CreateClipError(Kind kind, std::string description) : kind_(kind), description_(std::move(description)) {}
    Kind kind_;
    std::string description_;
};

// Writes `startSeconds`…`endSeconds` of `recording` to a new clip file and returns
// the clip's path. A range the trim would refuse (one reaching past the end of
// the recording included) makes no clip. Progress is the share written, from the
// exporting thread. Blocks: run it on a worker. Throws CreateClipError, also
// when stopped.
std::filesystem::path exportClip(const std::filesystem::path& recording, double startSeconds, double endSeconds,
                                 const platform::ExportProgress& onProgress = {}, std::stop_token stop = {});

// One clip export at a time, run on a worker and reported on the main thread:
// the progress in percent every 0.1 s while it writes and 100 before the
// result, then the clip's path or the error. Main thread only.
class ClipExportRun : public QObject {
public:
    struct Callbacks {
        std::function<void(double percent)> onProgress;
        std::function<void(const std::filesystem::path& clip)> onFinished;
        std::function<void(const CreateClipError& error)> onFailed;  // a cancel included
    };

    explicit ClipExportRun(WorkerPool& pool, QObject* parent = nullptr);
    // Cancels a running export.
    ~ClipExportRun() override;

    // Starts writing the clip, cancelling an export still running.
    void startExport(const std::filesystem::path& recording, double startSeconds, double endSeconds,
                     Callbacks callbacks);
    // Stops the running export, if any: it leaves no file and reports nothing more.
    void cancelExport();
    bool isRunning() const;

private:
    struct Job;

    void tick();
    void stopTimer();

    WorkerPool& pool_;
    QTimer* timer_;
    std::shared_ptr<Job> job_;
};

} // namespace brimlark
