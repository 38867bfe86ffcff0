#include "TrimSideFileJournal.h"

#include "app/transcripts/CaptionTrackStore.h"
#include "app/transcripts/TranscriptStore.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Json.h"

#include <cerrno>
#include <unistd.h>

namespace brimlark {

BRIMLARK_JSON_ENUM(TrimSideFileJournal::Kind, {TrimSideFileJournal::Kind::captions, "captions"},
                   {TrimSideFileJournal::Kind::transcript, "transcript"},
                   {TrimSideFileJournal::Kind::cursor, "cursor"})

namespace {

json::Json identityJson(const FileIdentity& identity) {
    json::Json object = json::Json::object();
    json::put(object, "device", identity.device);
    json::put(object, "inode", identity.inode);
    json::put(object, "size", identity.size);
    json::put(object, "modifiedNanoseconds", identity.modifiedNanoseconds);
    return object;
}

FileIdentity identityFrom(const json::Json& object) {
    return {json::required<std::uint64_t>(object, "device"), json::required<std::uint64_t>(object, "inode"),
            json::required<std::int64_t>(object, "size"), json::required<std::int64_t>(object, "modifiedNanoseconds")};
}

} // namespace

std::filesystem::path TrimSideFileJournal::path(const std::string& recordingPath) {
    const std::filesystem::path recording(recordingPath);
    return recording.parent_path() / ("." + recording.filename().string() + ".trim.json");
}

void TrimSideFileJournal::write(const Capture& capture, const std::vector<KeptRange>& kept, const FileIdentity& cut) {
    std::vector<std::pair<Kind, std::filesystem::path>> candidates = {
        {Kind::captions, CaptionTrackStore::captionURL(capture.path)},
        {Kind::transcript, TranscriptStore::transcriptURL(capture.path)},
    };
    if (capture.cursorDataPath && !capture.cursorDataPath->empty())
        candidates.emplace_back(Kind::cursor, *capture.cursorDataPath);
    json::Json files = json::Json::array();
    for (const auto& [kind, file] : candidates) {
        const auto identity = fileIdentity(file);
        if (!identity) continue;
        json::Json entry = json::Json::object();
        json::put(entry, "kind", kind);
        json::put(entry, "path", file.string());
        entry["before"] = identityJson(*identity);
        files.push_back(std::move(entry));
    }
    if (files.empty()) return;
    json::Json ranges = json::Json::array();
    for (const auto& [lower, upper] : kept) ranges.push_back(json::Json::array({lower, upper}));
    json::Json document = json::Json::object();
    document["kept"] = std::move(ranges);
    document["cut"] = identityJson(cut);
    document["sideFiles"] = std::move(files);
    writeJsonFileAtomically(path(capture.path), document, JsonStyle::compact, 0600);
}

std::optional<TrimSideFileJournal> TrimSideFileJournal::read(const std::string& recordingPath) {
    try {
        const json::Json document = json::parseDocument(readFile(path(recordingPath)));
        TrimSideFileJournal journal;
        for (const json::Json& range : document.at("kept")) {
            const auto pair = json::decode<std::vector<double>>(range);
            if (pair.size() != 2) return std::nullopt;
            journal.kept.emplace_back(pair[0], pair[1]);
        }
        journal.cut = identityFrom(document.at("cut"));
        for (const json::Json& entry : document.at("sideFiles"))
            journal.sideFiles.push_back({json::required<Kind>(entry, "kind"), json::required<std::string>(entry, "path"),
                                         identityFrom(entry.at("before"))});
        return journal;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void TrimSideFileJournal::remove(const std::string& recordingPath) noexcept {
    ::unlink(path(recordingPath).c_str());
}

BeforeKeptRangeReplace TrimSideFileJournal::beforeReplace(const Capture& capture, std::vector<KeptRange> kept) {
    return [capture, kept = std::move(kept)](const KeptRangeCut& cut, const FileIdentity& written) {
        write(capture, keptRangesWritten(kept, cut), written);
    };
}

} // namespace brimlark
