#pragma once
// One issue of a bug report generated from a recording. Two JSON forms: the
// stored record (every field under its own name, all required) and the AI
// reply, read leniently by `list`, where the steps come under
// "steps_to_reproduce" and any member may be missing or of another type.

#include "platform/foundation/Json.h"

#include <string>
#include <utility>
#include <vector>

namespace brimlark {

struct BugReportIssue {
    std::string title;
    std::string summary;
    std::string severity;  // one of kBugReportSeverities when read from a reply; free text when stored
    std::vector<std::string> stepsToReproduce;
    std::string expected;
    std::string actual;
    std::string environment;
    std::string evidence;

    bool operator==(const BugReportIssue&) const = default;

    // The issues of an AI reply's "data" object, in reply order; never fails.
    // No object, no "issues" array, or an array holding anything but objects
    // gives none; every object gives one issue, even an empty one.
    static std::vector<BugReportIssue> list(const json::Json* data);

    // The issue's body for a tracker: summary, numbered steps, expected, actual,
    // then the technical details (label, value) in their order, or the
    // environment when there are none, then the evidence. Title and severity
    // are left to the caller.
    std::string markdown(const std::vector<std::pair<std::string, std::string>>& technicalDetails) const;
};

inline constexpr const char* kBugReportSeverities[] = {"low", "medium", "high", "critical", "unknown"};

void to_json(json::Json& j, const BugReportIssue& issue);
void from_json(const json::Json& j, BugReportIssue& issue);

} // namespace brimlark
