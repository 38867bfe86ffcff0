#include "PresentationComposer.h"

#include "ZoomComposition.h"
#include "app/core/DiagnosticLog.h"
#include "platform/foundation/FileReplacement.h"

#include <QString>

#include <sys/file.h>
#include <system_error>
#include <unistd.h>

namespace brimlark::PresentationComposer {

namespace {

void logRenderFailure(const std::string& message) {
    logDiagnostic("[zoom] render failed: " + message);
}

} // namespace

bool zoomEligible(const Capture& capture) {
    return capture.kind == CaptureKind::recording && capture.source != "window" && capture.cursorDataPath &&
           !capture.cursorDataPath->empty();
}

bool zoomIsActive(const Capture& capture, const PresentationStore& store) {
    return zoomEligible(capture) && store.spec(capture.path).zoom.enabled;
}

std::optional<std::filesystem::path> renderZoomTemp(const std::string& recordingPath,
                                                    const std::optional<std::string>& cursorDataPath,
                                                    const platform::ExportProgress& onProgress, std::stop_token stop) {
    std::string extension = std::filesystem::path(recordingPath).extension().string();
    extension = extension.size() > 1 ? extension.substr(1) : "mp4";
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) {
        logRenderFailure(error.message());
        return std::nullopt;
    }
    // What renders killed before left here: by name, unheld, and never finished or long unused.
    removeAbandonedTemporaries(folder, kZoomTemporaryPrefix, kZoomTemporaryUnusedFor, {recordingPath});
    // Ours alone from here: private, and removed unless it is handed over. The export's own
    // temporary file beside it takes its mode.
    PrivateFile made;
    try {
        made = createPrivateFile(folder, kZoomTemporaryPrefix, extension);
    } catch (const Error& e) {
        logRenderFailure(e.message());
        return std::nullopt;
    }
    const std::filesystem::path file = made.path;
    const int fd = made.fd;
    // Locked while it is rendered, so no other process takes it for a leftover; removed should a
    // signal end this one first.
    ::flock(fd, LOCK_EX);
    RemovedOnTermination onTermination = std::move(made.onTermination);
    try {
        const bool zoomed = ZoomComposition::exportMovie(recordingPath, cursorDataPath, file, onProgress, stop);
        ::close(fd);
        if (zoomed) return file;
    } catch (const Error& e) {
        ::close(fd);
        if (!platform::isExportCancelled(e)) logRenderFailure(e.message());
    } catch (const std::exception& e) {
        ::close(fd);
        logRenderFailure(e.what());
    }
    std::filesystem::remove(file, error);
    return std::nullopt;
}

} // namespace brimlark::PresentationComposer
