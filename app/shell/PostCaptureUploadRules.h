#pragma once
// What the post-capture uploads decide without a window or the network: the review window's stage
// labels, the share ids read from a capture, the transcript and summary pushed to a share, and
// the upload fields a failure puts back.

#include "app/cloud/CloudRecords.h"
#include "app/core/CaptureModel.h"
#include "app/review/ReviewResultsStore.h"
#include "app/transcripts/TranscriptDocument.h"

#include <optional>
#include <string>
#include <vector>

namespace brimlark {

// The review window's share labels while a recording is prepared and sent.
inline constexpr const char* kRenderingZoomLabel = "Rendering zoom…";
inline constexpr const char* kRenderingCaptionsLabel = "Rendering captions…";
inline constexpr const char* kUploadingLabel = "Uploading…";
// While an upload waits for the user to finish signing in; nothing is sent yet.
inline constexpr const char* kWaitingForSignInLabel = "Waiting for sign-in…";
// Every upload's failure alert, and the preview card's visibility alert.
inline constexpr const char* kUploadUnavailableTitle = "Upload Unavailable";
inline constexpr const char* kVisibilityAlertTitle = "Visibility";
inline constexpr const char* kVisibilityNeedsUploadMessage =
    "Upload this capture to the cloud before changing who can see it.";

// "Rendering zoom… 13%" for 0.125: the percentage rounded, halves away from zero.
std::string zoomProgressLabel(double fraction);

// The stored share id when there is one, else the 40-hexadecimal last component of the link
// (lower case); none otherwise.
std::optional<std::string> knownShareIdOf(const Capture& capture);
// The last path component of the link, whatever its form; none for an empty link, one that does
// not parse, or a last component that is empty, "." or "..".
std::optional<std::string> reviewShareIdOf(const Capture& capture);

// What goes to a share's transcript route.
struct ShareTranscriptPush {
    std::vector<ShareTranscriptSegment> segments;
    std::string summary;
    bool operator==(const ShareTranscriptPush&) const = default;
};
// The document's segments in order (speaker empty when it names none) and the Markdown of the
// newest saved text result of the "summary" template; none when both are empty, so nothing is sent.
std::optional<ShareTranscriptPush> shareTranscriptPush(const std::optional<TranscriptDocument>& document,
                                                       const std::vector<SavedAIResult>& resultsNewestFirst);

// The fields an upload's failure writes back: the link the capture had before the upload
// emptied it, with the status it had then; without a link, "failed".
struct UploadRollback {
    std::string status;
    std::string shareUrl;
    bool operator==(const UploadRollback&) const = default;
};
UploadRollback uploadRollbackOf(const Capture& before);
// The fields a sign-in stopped before anything was sent puts back: the status and link the
// capture had, as if no upload had been asked for ("idle", or "uploaded" with a link, in place of
// an "uploading" no upload stands behind). A capture that had never failed is no failure now.
UploadRollback uploadUntouchedOf(const Capture& before);

} // namespace brimlark
