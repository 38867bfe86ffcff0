/*
 * Keeps a small JSON note beside a recording so that a trim cut short can still be finished for
 * its side files. The callback from `beforeReplace` runs `write` with the identity of the cut,
 * which records the kept ranges and how each side file looks at that moment. Later `read` parses
 * the note and puts it through `refusal`, which holds it against the capture and, when the movie
 * on disk is the cut, against the movie itself. Writing and checking both take their list of side
 * files from `ownSideFiles`, so the two agree on which paths a note may name.
 */
#include "TrimSideFileJournal.h"

#include "app/core/KeptRangeMap.h"
#include "app/core/RecordingFrameDuration.h"
#include "app/core/RecordingSideFiles.h"
#include "app/core/SharedUtilities.h"
#include "app/transcripts/CaptionTrackStore.h"
#include "app/transcripts/TranscriptStore.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Json.h"
#include "platform/media/MovieProbe.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <unistd.h>

namespace brimlark {

// These strings are stored in the note on disk, so a renamed one no longer matches notes written
// before.
BRIMLARK_JSON_ENUM(TrimSideFileJournal::Kind, {TrimSideFileJournal::Kind::captions, "captions"},
                   {TrimSideFileJournal::Kind::transcript, "transcript"},
                   {TrimSideFileJournal::Kind::cursor, "cursor"})

namespace {

// The keys here must stay the same as those `identityFrom` asks for, or `read` turns down the
// notes `write` makes.
json::Json identityJson(const FileIdentity& identity) {
    json::Json object = json::Json::object();
    json::put(object, "device", identity.device);
    json::put(object, "inode", identity.inode);
    json::put(object, "size", identity.size);
    json::put(object, "modifiedNanoseconds", identity.modifiedNanoseconds);
    return object;
}

// The values are filled in by position, so their order has to follow that of `FileIdentity`.
FileIdentity identityFrom(const json::Json& object) {
    return {json::required<std::uint64_t>(object, "device"), json::required<std::uint64_t>(object, "inode"),
            json::required<std::int64_t>(object, "size"), json::required<std::int64_t>(object, "modifiedNanoseconds")};
}

// The side files a trim of `capture` moves, each at the one path it has.
std::vector<std::pair<TrimSideFileJournal::Kind, std::filesystem::path>> ownSideFiles(const Capture& capture) {
    // Each kind appears at most once, which lets `refusal` look a file up by its kind alone.
    std::vector<std::pair<TrimSideFileJournal::Kind, std::filesystem::path>> files = {
        {TrimSideFileJournal::Kind::captions, CaptionTrackStore::captionURL(capture.path)},
        {TrimSideFileJournal::Kind::transcript, TranscriptStore::transcriptURL(capture.path)},
    };
    // The cursor path comes from the capture itself, not from the recording's path. Without one, a
    // note that names a cursor file is refused.
    if (capture.cursorDataPath && !capture.cursorDataPath->empty())
        files.emplace_back(TrimSideFileJournal::Kind::cursor, *capture.cursorDataPath);
    return files;
}

} // namespace

std::filesystem::path TrimSideFileJournal::path(const std::string& recordingPath) {
    return sideFiles::trimNote(recordingPath);
}

void TrimSideFileJournal::write(const Capture& capture, const std::vector<KeptRange>& kept, double recordingSeconds,
                                const FileIdentity& cut) {
    json::Json files = json::Json::array();
    for (const auto& [kind, file] : ownSideFiles(capture)) {
        // Taken now, before any side file has been moved; a later difference from this identity
        // shows that the file was moved or changed since.
        const auto identity = fileIdentity(file);
        if (!identity) continue;
        json::Json entry = json::Json::object();
        json::put(entry, "kind", kind);
        json::put(entry, "path", file.string());
        entry["before"] = identityJson(*identity);
        files.push_back(std::move(entry));
    }
    if (files.empty()) return;
    // The cut holds nothing of a range past the recording's end, so neither does the note.
    json::Json ranges = json::Json::array();
    // For a 10 second recording, a range of 8 to 12 is stored as 8 to 10, while 11 to 12 shrinks
    // to 10 to 10 and is dropped.
    for (const auto& [lower, upper] : kept) {
        const double start = std::clamp(lower, 0.0, recordingSeconds), end = std::clamp(upper, 0.0, recordingSeconds);
        if (end > start) ranges.push_back(json::Json::array({start, end}));
    }
    json::Json document = json::Json::object();
    document["kept"] = std::move(ranges);
    json::put(document, "recordingSeconds", recordingSeconds);
    document["cut"] = identityJson(cut);
    document["sideFiles"] = std::move(files);
    // Mode 0600 keeps the note to its owner. A failed write throws out of here to the caller.
    writeJsonFileAtomically(path(capture.path), document, JsonStyle::compact, 0600);
}

namespace {

// Why a note cannot be what a trim of `capture` wrote; none when it can.
std::optional<std::string> refusal(const TrimSideFileJournal& journal, const Capture& capture) {
    const double length = journal.recordingSeconds;
    // The finite test is needed beside the sign test, since NaN compares false with everything and
    // would pass `length <= 0`.
    if (!std::isfinite(length) || length <= 0) return "gives no length for the recording";
    // The rule the trim itself goes by: finite, in order, apart and inside the recording.
    if (const auto problem = keptRangesProblem(journal.kept, length)) return "holds kept ranges a trim refuses: " + *problem;
    // What the note says of the recording is only its word: the ranges are held to the movie itself.
    // Laid end to end they are what the cut lasts, so a note for this movie's cut keeps its length.
    if (fileIdentity(capture.path) == journal.cut) {
        // Reached only when the movie is the note's cut. For any other movie the probe is skipped,
        // and the note can still be returned.
        platform::MovieFacts facts;
        try {
            facts = platform::probeMovie(capture.path);
        } catch (const Error&) {
            return std::string("is for a movie that cannot be read");
        }
        if (facts.videoTracks.empty() || !facts.durationSeconds) return std::string("is for a movie of no length");
        // One picture's length, passed on with the number of ranges because each range can end up
        // slightly off its exact length. Ranges 0 to 4 and 6 to 9 give 7 kept seconds to hold
        // against the probed duration.
        const double picture = exportFrameDuration(facts.videoTracks.front()).seconds();
        if (const auto problem = keptLengthProblem(*facts.durationSeconds, KeptRangeMap(journal.kept).keptSeconds(),
                                                   journal.kept.size(), picture))
            return "holds kept ranges its movie was not cut to: " + *problem;
    }
    const auto own = ownSideFiles(capture);
    std::vector<TrimSideFileJournal::Kind> seen;
    for (const TrimSideFileJournal::SideFile& file : journal.sideFiles) {
        // The expected path is worked out afresh from the capture, so a path from the note is
        // accepted only when it equals the one for its kind.
        const auto match = std::find_if(own.begin(), own.end(), [&](const auto& o) { return o.first == file.kind; });
        if (match == own.end() || match->second != file.path) return "names a file that is not this recording's";
        if (std::find(seen.begin(), seen.end(), file.kind) != seen.end()) return "names a side file twice";
        seen.push_back(file.kind);
    }
    return std::nullopt;
}

} // namespace

std::optional<TrimSideFileJournal> TrimSideFileJournal::read(const Capture& capture) {
    const auto file = path(capture.path);
    const auto setAside = [&](const std::string& reason) {
        setAsideInvalidFile(file, "review", reason + ", so the side files were left as they are");
    };
    std::string bytes;
    try {
        bytes = readFile(file, kReadLimit);
    } catch (const Error& error) {
        // No note is the usual case and returns quietly; any other read error moves the note aside
        // first.
        if (error.code() == ENOENT) return std::nullopt;
        setAside(error.code() == EFBIG ? "is larger than any trim writes" : "could not be read");
        return std::nullopt;
    }
    TrimSideFileJournal journal;
    try {
        const json::Json document = json::parseDocument(bytes);
        // A missing key, a wrong type or a range such as [1, 2, 3] throws, and the half-filled
        // journal is dropped with the note set aside.
        for (const json::Json& range : document.at("kept")) {
            const auto pair = json::decode<std::vector<double>>(range);
            if (pair.size() != 2) throw json::DecodeError("a kept range is not a pair");
            journal.kept.emplace_back(pair[0], pair[1]);
        }
        journal.recordingSeconds = json::required<double>(document, "recordingSeconds");
        journal.cut = identityFrom(document.at("cut"));
        for (const json::Json& entry : document.at("sideFiles"))
            journal.sideFiles.push_back({json::required<Kind>(entry, "kind"), json::required<std::string>(entry, "path"),
                                         identityFrom(entry.at("before"))});
    } catch (const std::exception&) {
        setAside("is not a trim's note");
        return std::nullopt;
    }
    if (const auto why = refusal(journal, capture)) {
        setAside(*why);
        return std::nullopt;
    }
    return journal;
}

// The result of `unlink` is ignored, so calling this when there is no note does no harm.
void TrimSideFileJournal::remove(const std::string& recordingPath) noexcept {
    ::unlink(path(recordingPath).c_str());
}

BeforeKeptRangeReplace TrimSideFileJournal::beforeReplace(const Capture& capture, std::vector<KeptRange> kept) {
    // Holds its own copies of the capture and ranges, as it runs after this function has returned.
    // The ranges noted are those `keptRangesWritten` gives for the finished cut, not simply the
    // ones asked for.
    return [capture, kept = std::move(kept)](const KeptRangeCut& cut, const FileIdentity& written) {
        write(capture, keptRangesWritten(kept, cut), cut.recordingClaimsSeconds, written);
    };
}

} // namespace brimlark
