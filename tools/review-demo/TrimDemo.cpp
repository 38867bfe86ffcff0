// review-demo trim: a recording of the capture index cut to the kept ranges with the in-place trim's
// range exporter, then the review window's applied handler run on the cut. Prints what was cut, each
// side file the handler rewrote and the camera movie's new start offset.

#include "WindowDemo.h"

#include "ReviewCallbackLog.h"

#include "app/composition/TrimExport.h"
#include "app/controls/Prompts.h"
#include "app/transcripts/CaptionTrackStore.h"
#include "app/transcripts/TranscriptEditing.h"
#include "app/transcripts/TranscriptStore.h"
#include "platform/media/MovieProbe.h"

#include <QApplication>

#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <sys/stat.h>

using namespace brimlark;

namespace {

// Answers the shared-copy question with "Keep old version", saying so.
class KeepOldVersion final : public Prompts {
public:
    int runAlert(const AlertRequest& request) override {
        std::cout << "alert \"" << request.message.toStdString() << "\" answered \""
                  << request.buttons.value(1).toStdString() << "\"" << std::endl;
        return 1;
    }
    std::optional<std::filesystem::path> chooseSaveFile(const SavePanelRequest&) override { return std::nullopt; }
};

// What tells a rewritten file from an untouched one: it is there, its size and its change time.
struct FileStamp {
    bool exists = false;
    off_t size = 0;
    long long changedNs = 0;
    ino_t inode = 0;
    bool operator==(const FileStamp&) const = default;
};

FileStamp stamp(const std::filesystem::path& path) {
    struct stat facts {};
    if (::stat(path.c_str(), &facts) != 0) return {};
    return {true, facts.st_size, facts.st_ctim.tv_sec * 1'000'000'000LL + facts.st_ctim.tv_nsec, facts.st_ino};
}

std::optional<double> parseNumber(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::string seconds(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

} // namespace

std::optional<std::vector<std::pair<double, double>>> parseKeptRanges(const std::string& text) {
    std::vector<std::pair<double, double>> kept;
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t comma = std::min(text.find(',', at), text.size());
        const std::string piece = text.substr(at, comma - at);
        // The dash between the bounds: the first one after the first character (a lower bound may be negative).
        const std::size_t dash = piece.find('-', 1);
        if (dash == std::string::npos) return std::nullopt;
        const auto lower = parseNumber(piece.substr(0, dash));
        const auto upper = parseNumber(piece.substr(dash + 1));
        if (!lower || !upper) return std::nullopt;
        kept.emplace_back(*lower, *upper);
        at = comma + 1;
    }
    return kept;
}

int runTrimDemo(const TrimDemoOptions& options) {
    const std::optional<Capture> capture = demoCapture(options.capturePath);
    if (!capture) return 1;
    if (capture->kind != CaptureKind::recording) {
        std::fprintf(stderr, "review-demo: %s is not a recording\n", capture->path.c_str());
        return 1;
    }
    std::vector<std::pair<std::string, std::filesystem::path>> sideFiles = {
        {"captions", CaptionTrackStore::captionURL(capture->path)},
        {"transcript", TranscriptStore::transcriptURL(capture->path)},
    };
    if (capture->cursorDataPath && !capture->cursorDataPath->empty())
        sideFiles.emplace_back("cursor", *capture->cursorDataPath);
    if (capture->webcamVideoPath && !capture->webcamVideoPath->empty())
        sideFiles.emplace_back("webcam", *capture->webcamVideoPath);
    std::vector<FileStamp> before;
    for (const auto& [name, path] : sideFiles) before.push_back(stamp(path));

    const double oldDuration = platform::probeMovie(capture->path).durationSeconds.value_or(0);
    try {
        exportKeptRanges(capture->path, options.kept);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "review-demo: the cut failed: %s\n", error.what());
        return 1;
    }
    const double newDuration = platform::probeMovie(capture->path).durationSeconds.value_or(0);
    std::cout << "cut " << capture->path << " from " << seconds(oldDuration) << " s to " << seconds(newDuration)
              << " s" << std::endl;

    KeepOldVersion prompts;
    ReviewServices services = ReviewServices::system();
    services.prompts = &prompts;
    // The camera movie is cut on its own after the handler; the demo waits for its end either way.
    bool recutDone = true;
    if (const auto recut = services.recutWebcam) {
        services.recutWebcam = [&recutDone, recut](const std::string& path, const std::vector<KeptRange>& kept,
                                                   double offset, std::function<void(std::optional<double>)> done) {
            recutDone = false;
            recut(path, kept, offset, [&recutDone, done](std::optional<double> newOffset) {
                recutDone = true;
                done(newOffset);
            });
        };
    }
    std::optional<double> newOffset;
    ReviewWindowController::Callbacks callbacks = loggingReviewCallbacks([](const std::string& line) {
        std::cout << "callback " << line << std::endl;
    });
    callbacks.onWebcamStartOffsetChanged = [&newOffset](const std::string&, double value) { newOffset = value; };
    ReviewWindowController controller(*capture, {}, callbacks, services);
    controller.applyTrim(capture->path, options.kept);
    while (!recutDone) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QApplication::processEvents();

    for (std::size_t i = 0; i < sideFiles.size(); ++i) {
        const auto& [name, path] = sideFiles[i];
        const FileStamp now = stamp(path);
        const char* state = !now.exists ? "none" : now == before[i] ? "unchanged" : "rewritten";
        std::cout << name << " " << state << " " << path.string() << std::endl;
    }
    if (newOffset) std::cout << "webcam start offset " << seconds(*newOffset) << " s" << std::endl;
    else std::cout << "webcam start offset unchanged" << std::endl;
    return 0;
}
