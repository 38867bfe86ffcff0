/*
 * Turns a capture and a kind of report into a cloud request, runs it on a worker, and turns the
 * reply or the failure into the state a card shows. The request is built on the calling thread,
 * and the worker gets copies only. Without a usable session no request is made.
 */
#include "ReviewAIActions.h"

#include "app/core/SharedUtilities.h"
#include "app/core/WorkerPool.h"

#include <chrono>
#include <filesystem>

namespace brimlark {

ReviewAIRequest reviewAIRequest(const Capture& capture, const ReviewReportKind& kind) {
    ReviewAIRequest request;
    switch (kind.which) {
    case ReviewReportKind::Case::text: request.templateId = kind.templateId; break;
    case ReviewReportKind::Case::custom: request.customInstruction = kind.prompt; break;
    case ReviewReportKind::Case::bugReport:
        request.templateId = "bug-report";
        if (capture.systemInfo) request.technicalDetails = capture.systemInfo->uploadDictionary();
        break;
    }
    // Only the last extension goes: "demo.final.mp4" gives "demo.final". An empty file name gives
    // an empty stem, hence the fallback.
    request.title = std::filesystem::path(capture.fileName).stem().string();
    if (request.title.empty()) request.title = "Capture";
    return request;
}

ReviewReportState reviewStateFromAIResult(const ReviewReportKind& kind, const CloudAIActionResult& result) {
    if (kind.which == ReviewReportKind::Case::bugReport) return ReviewReportState::loaded(result.issues);
    return ReviewReportState::markdown(result.output);
}

ReviewAIServices ReviewAIServices::system() {
    return {.currentSession = []() -> std::optional<CloudAuthSession> {
        auto session = AuthSessionStore().load();
        // A session about to run out counts as signed out, so that a request does not start with
        // one that may expire on the way. With 60 seconds left it is refused, with 61 it is used.
        if (!session || session->expiresAt <= std::chrono::system_clock::now() + std::chrono::seconds(60))
            return std::nullopt;
        return session;
    }};
}

void runReviewAIAction(const Capture& capture, const ReviewReportKind& kind, const std::string& transcript,
                       std::function<void(const ReviewReportState&)> completion, Guard guard,
                       const ReviewAIServices& services) {
    const auto session = services.currentSession ? services.currentSession() : std::nullopt;
    if (!session) return completion(ReviewReportState::failed(kSignInToGenerateMessage));
    WorkerPool::shared().runThen(
        std::move(guard),
        [request = reviewAIRequest(capture, kind), transcript, endpoint = services.endpoint(), http = services.http,
         session = *session] {
            return CloudClient(http).runAiAction(endpoint, session, request.templateId, transcript, request.title,
                                                 request.technicalDetails, request.customInstruction);
        },
        [kind, completion = std::move(completion)](Outcome<CloudAIActionResult> outcome) {
            ReviewReportState state;
            // get() throws again what failed on the worker, so a failed request becomes a failed
            // card. The completion is called outside the try, so an exception of its own cannot
            // lead to a second call.
            try {
                state = reviewStateFromAIResult(kind, outcome.get());
            } catch (const std::exception& error) {
                state = ReviewReportState::failed(userFacingError(error));
            }
            completion(state);
        });
}

} // namespace brimlark
