// The upload pipeline and the cards' and recent-captures menu's uploads. Until the pipeline lands
// every upload fails with the message below and nothing is recorded.
#include "app/shell/PostCaptureWorkflow.h"

#include "app/core/SharedUtilities.h"

namespace brimlark {

static std::exception_ptr uploadsUnavailable() {
    return std::make_exception_ptr(Error("Brimlark.Upload", 1, "Uploading is not available in this build."));
}

void PostCaptureWorkflow::uploadShareURLIfNeeded(const Capture&, const std::string&, const CloudAuthSession&,
                                                 const std::string&, std::function<void(Outcome<std::string>)> done) {
    postToMain(this, [done = std::move(done)] { done(Outcome<std::string>::failure(uploadsUnavailable())); });
}

void PostCaptureWorkflow::pushTranscriptToShare(const std::string&, const std::string&, const std::string&,
                                                const CloudAuthSession&, std::function<void()> done) {
    postToMain(this, std::move(done));
}

std::optional<std::string> PostCaptureWorkflow::knownShareId(const Capture&) const { return std::nullopt; }

std::optional<std::string> PostCaptureWorkflow::reviewShareId(const Capture&) const { return std::nullopt; }

void PostCaptureWorkflow::handlePinCardUploadRequest(const Notification&) {}

void PostCaptureWorkflow::uploadRecentCapture(const std::string&) {}

void PostCaptureWorkflow::copyRecentShareLink(const std::string&) {}

void PostCaptureWorkflow::handlePinCardVisibilityRequest(const Notification&) {}

} // namespace brimlark
