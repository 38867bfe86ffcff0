#pragma once
// A review window's AI action run through the cloud client: what the request carries for a kind,
// the card state a reply becomes, and the run itself (the stored session, the request on a worker,
// the state back on the main thread). The demo and the cloud tests answer onRunAction with it.

#include "ReviewReport.h"
#include "app/cloud/CloudClient.h"
#include "app/core/CaptureModel.h"
#include "app/core/MainThread.h"

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace brimlark {

inline constexpr const char* kSignInToGenerateMessage = "Sign in to generate this from your recording.";

struct ReviewAIRequest {
    std::string templateId;
    std::string customInstruction;
    std::map<std::string, std::string> technicalDetails;  // a bug report's snapshot only
    std::string title;                                    // the file name without its extension, or "Capture"

    bool operator==(const ReviewAIRequest&) const = default;
};

ReviewAIRequest reviewAIRequest(const Capture& capture, const ReviewReportKind& kind);
// A bug report's issues, or the output text of the others.
ReviewReportState reviewStateFromAIResult(const ReviewReportKind& kind, const CloudAIActionResult& result);

struct ReviewAIServices {
    // The signed-in session with more than a minute left; none when signed out.
    std::function<std::optional<CloudAuthSession>()> currentSession;
    std::function<std::string()> endpoint = [] { return cloudEndpoint(); };
    HTTPSession http = HTTPSession::shared();

    // The session of the user's secret store, the environment's endpoint, the shared HTTP session.
    static ReviewAIServices system();
};

// Signed out: `completion` at once with the sign-in failure. Otherwise the request runs on a worker
// and `completion` gets the state on the main thread while `guard` lives, once.
void runReviewAIAction(const Capture& capture, const ReviewReportKind& kind, const std::string& transcript,
                       std::function<void(const ReviewReportState&)> completion, Guard guard,
                       const ReviewAIServices& services = ReviewAIServices::system());

} // namespace brimlark
