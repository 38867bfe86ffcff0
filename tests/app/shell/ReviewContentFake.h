#pragma once
// The open review windows as the workflow's transcript, share-sheet and composer code reads them:
// fakes keyed by recording path that record what they were told.

#include "app/shell/ReviewWindowContent.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace brimlark::testing {

struct FakeReviewContent final : ReviewWindowContent {
    void setTranscript(const std::optional<TranscriptDocument>& document) override {
        transcripts.push_back(document);
    }
    void setTranscriptFailed(const QString& message) override { failures.push_back(message.toStdString()); }
    std::string transcriptText() const override { return transcript; }
    std::optional<ReviewWindowController::BugReportDraft> currentBugReport() const override { return report; }
    std::vector<std::pair<std::string, std::string>> generatedResults() const override { return results; }
    QWidget* window() const override { return widget; }

    std::vector<std::optional<TranscriptDocument>> transcripts;
    std::vector<std::string> failures;
    std::string transcript;
    std::optional<ReviewWindowController::BugReportDraft> report;
    std::vector<std::pair<std::string, std::string>> results;
    QWidget* widget = nullptr;
};

struct FakeReviewContents {
    // Opens a window for `path` (or returns the open one).
    FakeReviewContent& open(const std::string& path, QWidget* widget = nullptr) {
        auto& content = windows[path];
        if (!content) content = std::make_shared<FakeReviewContent>();
        content->widget = widget;
        return *content;
    }
    void close(const std::string& path) { windows.erase(path); }
    ReviewContentLookup lookup() {
        return [this](const std::string& path) -> std::shared_ptr<ReviewWindowContent> {
            const auto found = windows.find(path);
            return found == windows.end() ? nullptr : found->second;
        };
    }
    std::map<std::string, std::shared_ptr<FakeReviewContent>> windows;
};

} // namespace brimlark::testing
