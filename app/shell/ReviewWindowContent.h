#pragma once
// What the post-capture workflow reads from and hands to an open review window beyond its
// sharing state: the transcript tab, the bug report and AI results of the Actions tab. Looked up
// afresh by recording path at the moment it is needed, so a window opened or closed while work
// ran is honoured; tests pass a lookup of fakes.

#include "app/review/ReviewWindowController.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QWidget;

namespace brimlark {

class ReviewWindowContent {
public:
    virtual ~ReviewWindowContent() = default;
    virtual void setTranscript(const std::optional<TranscriptDocument>& document) = 0;
    virtual void setTranscriptFailed(const QString& message) = 0;
    // The transcript rows as text ("" without any).
    virtual std::string transcriptText() const = 0;
    virtual std::optional<ReviewWindowController::BugReportDraft> currentBugReport() const = 0;
    // (label, text) of each AI result card with something to copy, newest first.
    virtual std::vector<std::pair<std::string, std::string>> generatedResults() const = 0;
    // What a sheet sits on; null when the window has none.
    virtual QWidget* window() const = 0;
};

using ReviewContentLookup = std::function<std::shared_ptr<ReviewWindowContent>(const std::string& path)>;

// ReviewWindowController's registry; a handle whose window has gone does nothing.
ReviewContentLookup systemReviewContent();

} // namespace brimlark
