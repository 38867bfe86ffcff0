#pragma once
// The AI results of a recording, kept beside it in "<stem>.airesults.json" so its review window
// shows them again: a JSON list, newest first, at most six. Nothing is cached; every call reads or
// writes the file at the recording's current path. Main thread.

#include "app/sharing/BugReportIssue.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Time.h"

#include <filesystem>
#include <string>
#include <vector>

namespace brimlark {

struct SavedAIResult {
    enum class Shape { bugReport, text, custom };
    Shape shape = Shape::text;
    std::string templateId;  // the template of a text result, "bug-report", or empty for a custom one
    std::string badge;
    std::string title;
    std::string prompt;                  // a custom result's request
    std::vector<BugReportIssue> issues;  // a bug report's
    std::string markdown;                // a text or custom result's, exactly as received
    Date createdAt;

    bool operator==(const SavedAIResult&) const = default;
};

BRIMLARK_JSON_ENUM(SavedAIResult::Shape, {SavedAIResult::Shape::bugReport, "bugReport"},
                   {SavedAIResult::Shape::text, "text"}, {SavedAIResult::Shape::custom, "custom"})

// Every key required; "createdAt" is "YYYY-MM-DDThh:mm:ssZ" exactly (no fraction, no offset).
void to_json(json::Json& j, const SavedAIResult& result);
void from_json(const json::Json& j, SavedAIResult& result);

class ReviewResultsStore {
public:
    static constexpr std::size_t kMaxResults = 6;

    static ReviewResultsStore& shared();

    // "<folder>/<stem>.airesults.json": only the recording's last extension goes.
    static std::filesystem::path resultsURL(const std::string& recordingPath);

    // Newest first; empty when the file is missing, unreadable or any element does not decode.
    // Never moves or changes the file.
    std::vector<SavedAIResult> results(const std::string& recordingPath) const;

    // Puts `result` first and keeps the newest six, written whole and atomically. A file that does
    // not decode is moved aside first (then the new result is written alone); when it cannot be
    // moved, or a folder stands at the path, nothing is written. Failures are logged, never thrown.
    // An empty path saves nothing.
    void prepend(const SavedAIResult& result, const std::string& recordingPath);
};

} // namespace brimlark
