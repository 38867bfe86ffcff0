/*
 * Turns a capture, its transcript and its saved results into the small values an upload needs,
 * keeping no state between calls. Two functions read a share id from a capture, one strict about
 * its form and one taking whatever the link ends in. Another gathers what is pushed to a share,
 * and the last two derive the fields to write back from the capture as it was beforehand.
 */
#include "app/shell/PostCaptureUploadRules.h"

#include "app/cloud/CloudClient.h"
#include "app/export/ExportRun.h"

#include <QUrl>

namespace brimlark {

std::string zoomProgressLabel(double fraction) { return exportStatus("Rendering zoom", fraction); }

std::optional<std::string> knownShareIdOf(const Capture& capture) {
    // An empty stored id counts as none, so the link is still tried.
    if (capture.shareId && !capture.shareId->empty()) return capture.shareId;
    return CloudClient::shareId(capture.shareUrl);
}

std::optional<std::string> reviewShareIdOf(const Capture& capture) {
    if (capture.shareUrl.empty()) return std::nullopt;
    const QUrl url(QString::fromStdString(capture.shareUrl), QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    // The last segment as sent, decoded on its own: an encoded "/" stays inside the id.
    const QString encodedPath = url.path(QUrl::FullyEncoded);
    // Without a slash the index is -1 and the whole path is taken; a trailing slash leaves an
    // empty id, refused below. "/s/a%2Fb" gives "a%2Fb" here and "a/b" once decoded.
    const QString last = encodedPath.mid(encodedPath.lastIndexOf(QLatin1Char('/')) + 1);
    const std::string id = QUrl::fromPercentEncoding(last.toUtf8()).toStdString();
    if (id.empty() || id == "." || id == "..") return std::nullopt;
    return id;
}

std::optional<ShareTranscriptPush> shareTranscriptPush(const std::optional<TranscriptDocument>& document,
                                                       const std::vector<SavedAIResult>& resultsNewestFirst) {
    ShareTranscriptPush push;
    if (document) {
        for (const TranscriptSegmentRecord& record : document->segments)
            push.segments.push_back({.startMs = record.startMs,
                                     .endMs = record.endMs,
                                     .text = record.text,
                                     .speaker = record.speaker.value_or("")});
    }
    // The first match ends the search, so an older summary is not used even when the newest one's
    // Markdown is empty.
    for (const SavedAIResult& result : resultsNewestFirst) {
        if (result.shape == SavedAIResult::Shape::text && result.templateId == "summary") {
            push.summary = result.markdown;
            break;
        }
    }
    if (push.segments.empty() && push.summary.empty()) return std::nullopt;
    return push;
}

UploadRollback uploadRollbackOf(const Capture& before) {
    if (before.shareUrl.empty()) return {.status = "failed", .shareUrl = ""};
    return {.status = before.uploadStatus, .shareUrl = before.shareUrl};
}

UploadRollback uploadUntouchedOf(const Capture& before) {
    if (before.uploadStatus.empty() || before.uploadStatus == "uploading")
        return {.status = before.shareUrl.empty() ? "idle" : "uploaded", .shareUrl = before.shareUrl};
    return {.status = before.uploadStatus, .shareUrl = before.shareUrl};
}

} // namespace brimlark
