// The switches that check an installation without a user and end the process.
#include "app/shell/BrimlarkApp.h"

#include "app/core/SharedUtilities.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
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

void BrimlarkApp::runReviewSmokeTestAndQuit(const std::optional<std::string>& path) {
    std::error_code error;
    if (!path || !std::filesystem::exists(*path, error)) {
        return finish(1,
                      "Brimlark review smoke-test failed: pass an existing video path after --review-smoke-test.\n",
                      true);
    }
    // The review window is not part of this build, so there is nothing to build for the movie:
    // passing would claim a check that did not run.
    finish(1, "Brimlark review smoke-test failed: the review window is not part of this build.\n", true);
}

} // namespace brimlark
