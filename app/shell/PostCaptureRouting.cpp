// A finished recording's way into the workspace, and the recording-complete card's view action.
#include "app/shell/PostCaptureWorkflow.h"

namespace brimlark {

// Markers first: the analysis reads the events file they close. The analysis runs on its own and
// stores its record where the review window picks it up; the card does not wait for it.
void PostCaptureWorkflow::routeFinishedRecordingIntoWorkspace(const Capture& capture,
                                                              const std::optional<RecordingIntent>& intent) {
    std::optional<std::string> eventsPath = services_.stopMarkers();
    services_.analyzeContent(capture.path, intent, std::move(eventsPath));
    routedIntents_[capture.path] = intent;
    if (services_.presentCompleteCard) services_.presentCompleteCard(capture, cardActions());
}

void PostCaptureWorkflow::viewRecording(const Capture& capture, const std::optional<RecordingIntent>& intent) {
    if (services_.openHomeDashboard) services_.openHomeDashboard();
    if (services_.showHomeLibrary) services_.showHomeLibrary();
    openReviewWindow(capture, intent);
}

} // namespace brimlark
