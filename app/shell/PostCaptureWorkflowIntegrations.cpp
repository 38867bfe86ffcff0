// The review window's transcript and integration actions. Until they land they do nothing.
#include "app/shell/PostCaptureWorkflow.h"

namespace brimlark {

void PostCaptureWorkflow::runOnDeviceAutoTranscription(const Capture&) {}

void PostCaptureWorkflow::runOrConnectIntegration(const std::string&, const Capture&,
                                                  const std::optional<RecordingIntent>&) {}

void PostCaptureWorkflow::presentIntegrationConnectDialog(const Capture&, const std::optional<RecordingIntent>&) {}

void PostCaptureWorkflow::presentMcpInfo() {}

} // namespace brimlark
