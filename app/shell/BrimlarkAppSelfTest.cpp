// The switches that check an installation without a user and end the process.
#include "app/shell/BrimlarkApp.h"

#include "app/core/SharedUtilities.h"
#include "app/core/SettingsStore.h"
#include "app/review/ReviewWindowController.h"
#include "app/shell/ShellLogic.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <filesystem>
#include <memory>

namespace brimlark {

// The smoke test finishes during start-up, before the event loop runs, and an exit asked for then
// is lost (the process would keep running): the exit is queued, so it ends the loop as it starts.
void BrimlarkApp::finish(int status, const std::string& text, bool toError) {
    std::FILE* stream = toError ? stderr : stdout;
    std::fputs(text.c_str(), stream);
    std::fflush(stream);
    willTerminate();
    QTimer::singleShot(0, QCoreApplication::instance(), [status] { QCoreApplication::exit(status); });
}

void BrimlarkApp::runSelfTestAndQuit() {
    if (const char* moviePath = std::getenv("BRIMLARK_REVIEW_SMOKE_PATH"); moviePath && *moviePath) {
        return runReviewSmokeTestAndQuit(std::string(moviePath));
    }
    auto results = std::make_shared<SelfTestResults>();
    try {
        store_->save();
        store_->ensureFolders();
    } catch (const std::exception& error) {
        results->settingsError = userFacingError(error);
    }
    // Each query runs even when an earlier one failed, so one run reports every failure.
    helper_->capabilities(this, [this, results](RecorderCapabilities capabilities) {
        results->screenRecorderAvailable = capabilities.supportsScreenCaptureKitRecorder;
        helper_->audioDevices(this, [this, results](std::vector<AudioDevice> devices) {
            results->audioDeviceCount = devices.size();
            helper_->listSourcesJSON(this, [this, results](Outcome<std::string> sources) {
                try {
                    results->sourcesJSON = sources.get();
                } catch (const std::exception& error) {
                    results->sourcesError = userFacingError(error);
                }
                const auto failures = selfTestFailures(*results);
                finish(failures.empty() ? 0 : 1, selfTestText(failures), !failures.empty());
            });
        });
    });
}

namespace {
std::optional<MovieFileAttributes> readMovieAttributes(const std::string& path) {
    struct statx info {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_SIZE | STATX_BTIME | STATX_MTIME, &info) != 0) return std::nullopt;
    const auto date = [](const statx_timestamp& time) {
        return Date(std::chrono::duration_cast<Date::duration>(std::chrono::seconds(time.tv_sec) +
                                                               std::chrono::nanoseconds(time.tv_nsec)));
    };
    MovieFileAttributes attributes;
    if (info.stx_mask & STATX_SIZE) attributes.size = static_cast<std::int64_t>(info.stx_size);
    if (info.stx_mask & STATX_BTIME) attributes.created = date(info.stx_btime);
    if (info.stx_mask & STATX_MTIME) attributes.modified = date(info.stx_mtime);
    return attributes;
}
} // namespace

void BrimlarkApp::runReviewSmokeTestAndQuit(const std::optional<std::string>& path) {
    std::error_code error;
    // A folder, a device or a pipe is no movie to review.
    if (!path || !std::filesystem::is_regular_file(*path, error)) {
        return finish(1,
                      "Brimlark review smoke-test failed: pass an existing video path after --review-smoke-test.\n",
                      true);
    }
    const UploadTarget target = store_ ? store_->settings().defaultUploadTarget : UploadTarget{};
    const Capture capture = reviewSmokeCapture(*path, readMovieAttributes(*path), target, std::chrono::system_clock::now());
    {
        // Built for the file and closed again, never shown.
        ReviewWindowController controller(capture, reviewSmokeMetadata(*path),
                                          ReviewWindowController::Callbacks::doingNothing());
        controller.close();
    }
    finish(0, "Brimlark review smoke-test passed\n", false);
}

} // namespace brimlark
