#pragma once
// Stand-ins for what an export run calls (zoom, captions, framing, engine, web
// pass), each call kept for the test to read; the main loop pumped while
// waiting.

#include "app/export/ExportRun.h"
#include "support/LogCapture.h"
#include "support/WaitFor.h"

#include <QCoreApplication>
#include <QString>

#include <atomic>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace brimlark::testing {

// Runs the main loop (deferred deletes included) until `condition` holds; false after 20 s without it.
inline bool pumpUntil(const std::function<bool()>& condition) {
    return waitFor(
        [&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            // Outside a running loop, objects deleted later wait for this.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return condition();
        },
        std::chrono::seconds(20));
}

// Every service of a run, answering as told. The engine writes a small file
// named as the real one would, unless its destination is told to fail.
struct FakeExportServices {
    bool zoomActive = false;
    std::optional<std::filesystem::path> zoomedCopy;  // made by the zoom render when set
    bool captions = false;
    bool framed = false;  // a framed composition comes back
    std::set<ExportDestination> failing;
    bool compressionFails = false;
    // Called on the worker inside the engine, e.g. to hold it while the test looks.
    std::function<void(const RecordingExport&)> duringExport;

    std::atomic<int> zoomRenders{0};
    std::mutex mutex;
    std::vector<RecordingExport> exports;
    std::vector<std::optional<Size>> framingSizes;
    std::vector<std::filesystem::path> compressed;

    ExportRunServices services() {
        ExportRunServices s;
        s.zoomIsActive = [this](const Capture&) { return zoomActive; };
        s.renderZoom = [this](const Capture&, const ExportRunServices::Progress& progress, std::stop_token) {
            ++zoomRenders;
            progress(0.5);
            if (zoomedCopy) std::ofstream(*zoomedCopy) << "zoomed";
            return zoomedCopy;
        };
        s.captionsApply = [this](const std::string&) { return captions; };
        s.framedComposition = [this](const Capture&, std::optional<Size> size) -> std::optional<FramedComposition> {
            std::lock_guard g(mutex);
            framingSizes.push_back(size);
            if (!framed) return std::nullopt;
            return FramedComposition{};
        };
        s.exportRecording = [this](const RecordingExport& request) {
            {
                std::lock_guard g(mutex);
                exports.push_back(request);
            }
            if (duringExport) duringExport(request);
            request.onProgress(0.25);
            if (failing.contains(request.destination))
                throw ExportSheetError::sessionFailedError(std::string(rawValue(request.destination)) + " refused");
            const std::string stem = request.stem.empty() ? request.source.stem().string() : request.stem;
            const auto target = request.outputFolder / exportFileName(stem, request.destination);
            std::ofstream(target) << "movie";
            return target;
        };
        s.compress = [this](const std::filesystem::path& movie, const ExportRunServices::Progress& progress,
                            std::stop_token) {
            {
                std::lock_guard g(mutex);
                compressed.push_back(movie);
            }
            progress(0.75);
            if (compressionFails) throw Error("Brimlark.WebCompressor", 2, "Compression failed: disk full");
        };
        return s;
    }
};

} // namespace brimlark::testing
