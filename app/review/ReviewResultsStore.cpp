#include "ReviewResultsStore.h"

#include "app/core/RecordCoding.h"
#include "app/core/RecordingSideFiles.h"
#include "app/core/SharedUtilities.h"
#include "platform/foundation/AtomicFile.h"

#include <QDebug>
#include <QString>

#include <cerrno>
#include <optional>

namespace brimlark {

namespace {
constexpr const char* kLogLabel = "AI results";

void logNotSaved(const std::filesystem::path& file, const std::string& why) {
    qWarning().noquote() << QStringLiteral("%1: %2 was not saved: %3")
                                .arg(kLogLabel, QString::fromStdString(file.string()), QString::fromStdString(why));
}

// The file read as results; none when it is there but is no list of results (`reason` says why,
// never quoting the file), an empty list when it is missing.
std::optional<std::vector<SavedAIResult>> readResults(const std::filesystem::path& file, std::string& reason,
                                                      int& readError) {
    std::string bytes;
    try {
        bytes = readFile(file);
    } catch (const Error& e) {
        readError = e.code();
        if (e.code() == ENOENT) return std::vector<SavedAIResult>{};
        reason = "could not be read";
        return std::nullopt;
    }
    try {
        return json::parse<std::vector<SavedAIResult>>(bytes);
    } catch (const json::DecodeError&) {
        reason = "does not hold a list of AI results";
        return std::nullopt;
    }
}
} // namespace

void to_json(json::Json& j, const SavedAIResult& result) {
    json::put(j, "shape", result.shape);
    json::put(j, "templateId", result.templateId);
    json::put(j, "badge", result.badge);
    json::put(j, "title", result.title);
    json::put(j, "prompt", result.prompt);
    json::put(j, "issues", result.issues);
    json::put(j, "markdown", result.markdown);
    json::putDate(j, "createdAt", result.createdAt);
}

void from_json(const json::Json& j, SavedAIResult& result) {
    json::decodingRecord("SavedAIResult", [&] {
        result.shape = json::required<SavedAIResult::Shape>(j, "shape");
        result.templateId = json::required<std::string>(j, "templateId");
        result.badge = json::required<std::string>(j, "badge");
        result.title = json::required<std::string>(j, "title");
        result.prompt = json::required<std::string>(j, "prompt");
        result.issues = json::required<std::vector<BugReportIssue>>(j, "issues");
        result.markdown = json::required<std::string>(j, "markdown");
        // Only what the store itself writes: UTC with whole seconds and "Z".
        const auto created = json::required<std::string>(j, "createdAt");
        if (created.size() != 20 || created.back() != 'Z')
            throw json::DecodeError("Key \"createdAt\" is not a whole-second UTC date.");
        result.createdAt = json::requiredWholeSecondDate(j, "createdAt");
    });
}

ReviewResultsStore& ReviewResultsStore::shared() {
    static ReviewResultsStore store;
    return store;
}

std::filesystem::path ReviewResultsStore::resultsURL(const std::string& recordingPath) {
    return sideFiles::besideRecording(recordingPath, sideFiles::kAIResults);
}

std::vector<SavedAIResult> ReviewResultsStore::results(const std::string& recordingPath) const {
    if (recordingPath.empty()) return {};
    std::string reason;
    int readError = 0;
    return readResults(resultsURL(recordingPath), reason, readError).value_or(std::vector<SavedAIResult>{});
}

void ReviewResultsStore::prepend(const SavedAIResult& result, const std::string& recordingPath) {
    if (recordingPath.empty()) return;
    const auto file = resultsURL(recordingPath);
    std::string reason;
    int readError = 0;
    auto list = readResults(file, reason, readError);
    if (readError == EISDIR) return logNotSaved(file, "a folder stands at its place");
    if (!list) {
        if (!setAsideInvalidFile(file, kLogLabel, reason)) return logNotSaved(file, "the old file could not be moved aside");
        list.emplace();
    }
    list->insert(list->begin(), result);
    if (list->size() > kMaxResults) list->resize(kMaxResults);
    try {
        writeJsonFileAtomically(file, json::encodeValue(*list));
    } catch (const Error& e) {
        logNotSaved(file, e.message());
    }
}

} // namespace brimlark
