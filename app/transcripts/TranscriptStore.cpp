/*
 * Saves, reads and announces the JSON transcript beside a recording, and judges whether a stored
 * transcript's times run past the end of its movie. A save looks for the recording, writes the
 * file, looks again and then posts the notification. Reading starts in readStored, which tries the
 * strict decoder before it converts engine output; isMistimed then judges the result. On that
 * judgement transcript hides a mistimed document and keepMistimedTranscript copies its bytes
 * aside, while storedDocument returns the document without asking.
 */
#include "TranscriptStore.h"

#include "app/core/NotificationCenter.h"
#include "app/core/RecordingSideFiles.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/media/MovieProbe.h"

#include <QLocale>
#include <QString>

#include <algorithm>
#include <cmath>

namespace brimlark {

TranscriptStore& TranscriptStore::shared() {
    static TranscriptStore store(NotificationCenter::shared());
    return store;
}

TranscriptStore::TranscriptStore(NotificationCenter& center) : center_(center) {}

std::filesystem::path TranscriptStore::transcriptURL(const std::string& recordingPath) {
    return sideFiles::besideRecording(recordingPath, sideFiles::kTranscript);
}

namespace {
bool recordingIsThere(const std::string& recordingPath) {
    std::error_code error;
    // This looks at the directory entry itself, so a recording that is a symlink counts as there
    // even when its target is absent. The error_code overload keeps a failed lookup from throwing.
    return std::filesystem::exists(std::filesystem::symlink_status(recordingPath, error));
}

Error recordingGone(const std::string& recordingPath) {
    return Error("Brimlark.Transcript", kRecordingGoneCode,
                 "“" + std::filesystem::path(recordingPath).filename().string() +
                     "” was moved or deleted, so its transcript was not saved.");
}
} // namespace

bool isRecordingGoneError(const std::exception& error) {
    const auto* brimlarkError = dynamic_cast<const Error*>(&error);
    // Domain and code must both match, because a code alone could belong to another domain. An
    // exception of another type casts to null and gives false.
    return brimlarkError && brimlarkError->domain() == "Brimlark.Transcript" && brimlarkError->code() == kRecordingGoneCode;
}

std::filesystem::path TranscriptStore::save(const TranscriptDocument& document, const std::string& recordingPath) {
    const auto path = transcriptURL(recordingPath);
    // Refuses before anything is written when the movie has already gone; the second look covers
    // the time the write itself takes.
    if (!recordingIsThere(recordingPath)) throw recordingGone(recordingPath);
    writeJsonFileAtomically(path, json::encodeValue(document), JsonStyle::pretty);
    // Looked at again once the file has its name: a Delete (here or in another process) moves the
    // movie before its side files, so either it saw this file and took it along, or this sees the
    // movie gone and takes the file back.
    if (!recordingIsThere(recordingPath)) {
        // A failed removal is dropped so that the caller still gets the recording-gone error,
        // which is what isRecordingGoneError recognises.
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        throw recordingGone(recordingPath);
    }
    // Posted only after the second look, so no listener is told of a file that has just been taken
    // back.
    announceUpdate(recordingPath, path);
    return path;
}

void TranscriptStore::announceUpdate(const std::string& recordingPath, const std::filesystem::path& transcriptPath) {
    center_.post(kTranscriptDidUpdateNotification,
                 {{"recordingPath", QString::fromStdString(recordingPath)},
                  {"transcriptPath", QString::fromStdString(transcriptPath.string())}},
                 this);
}

namespace {

// The bytes travel with the document decoded from them, so keepMistimedTranscript can write
// exactly what was judged without a second read that might find a newer file.
struct StoredTranscript {
    TranscriptDocument document;
    std::string bytes;
    bool strict = false;  // a document as the store writes it, not converted engine output
};

std::optional<StoredTranscript> readStored(const std::string& recordingPath) {
    std::string bytes;
    try {
        bytes = readFile(TranscriptStore::transcriptURL(recordingPath));
    } catch (const Error&) {
        return std::nullopt;
    }
    try {
        auto document = TranscriptDocument::decode(bytes);
        // The bytes are moved only once decoding has succeeded; after a DecodeError they are still
        // whole for the conversion below.
        return StoredTranscript{std::move(document), std::move(bytes), true};
    } catch (const json::DecodeError&) {
    }
    try {
        auto converted = TranscriptDocument::fromProviderJSON(bytes, recordingPath, TranscriptSource::onDevice, "", "",
                                                              currentLocaleIdentifier());
        if (converted.segments.empty() && converted.text.empty()) return std::nullopt;
        return StoredTranscript{std::move(converted), std::move(bytes), false};
    } catch (const json::DecodeError&) {
        return std::nullopt;
    }
}

// Only our own engine timed words wrong, and only a transcript as it made it may be replaced for
// that: the cheap tests come first, the look at the recording last.
bool isMistimed(const std::optional<StoredTranscript>& stored, const std::string& recordingPath) {
    // Converted engine output has strict set to false and so is never called mistimed, whatever
    // its times.
    if (!stored || !stored->strict) return false;
    const TranscriptDocument& document = stored->document;
    if (document.source != TranscriptSource::onDevice || document.segments.empty() || document.isFailure() ||
        document.replacesMistimed || document.updatedAt != document.createdAt)
        return false;
    std::error_code error;
    const bool edited = std::filesystem::exists(
        sideFiles::besideRecording(recordingPath, sideFiles::kTranscriptOriginal), error);
    // A failed lookup of the original's backup counts as an edit: in doubt the transcript stays
    // the user's and is not replaced.
    if (edited || error) return false;
    // Probing the movie costs more than the tests above. When it gives no duration,
    // outlastsRecording answers false and the transcript is kept.
    return TranscriptStore::outlastsRecording(document, recordingDuration(recordingPath));
}

} // namespace

std::optional<TranscriptDocument> TranscriptStore::storedDocument(const std::string& recordingPath) const {
    auto stored = readStored(recordingPath);
    if (!stored) return std::nullopt;
    // The explicit move is needed because a member reached through a local optional is not moved
    // on return by itself; without it the whole document would be copied.
    return std::move(stored->document);
}

bool TranscriptStore::outlastsRecording(const TranscriptDocument& document, std::optional<double> durationSeconds) {
    // A missing, NaN, infinite, zero or negative duration proves nothing about the words, so the
    // answer is false.
    if (!durationSeconds || !std::isfinite(*durationSeconds) || *durationSeconds <= 0) return false;
    std::int64_t lastEndMs = 0;
    for (const auto& segment : document.segments) {
        // Takes the largest end over segments and words alike, so the result depends neither on
        // their order nor on a word ending inside its segment.
        lastEndMs = std::max(lastEndMs, segment.endMs);
        for (const auto& word : segment.words) lastEndMs = std::max(lastEndMs, word.endMs);
    }
    // With a duration of 10 s, a last end of 10500 ms gives 10.5 > 10.5 and passes, while 10501 ms
    // counts as outlasting. The comparison is strict.
    return static_cast<double>(lastEndMs) / 1000.0 > *durationSeconds + 0.5;
}

std::optional<double> recordingDuration(const std::string& recordingPath) {
    try {
        return platform::probeMovie(recordingPath).durationSeconds;
    } catch (const Error&) {
        return std::nullopt;
    }
}

std::optional<TranscriptDocument> TranscriptStore::transcript(const std::string& recordingPath) const {
    auto stored = readStored(recordingPath);
    if (!stored || isMistimed(stored, recordingPath)) return std::nullopt;
    return std::move(stored->document);
}

bool TranscriptStore::hasMistimedTranscript(const std::string& recordingPath) const {
    return isMistimed(readStored(recordingPath), recordingPath);
}

std::filesystem::path TranscriptStore::mistimedURL(const std::string& recordingPath) {
    return sideFiles::besideRecording(recordingPath, sideFiles::kTranscriptMistimed);
}

std::optional<std::string> TranscriptStore::keepMistimedTranscript(const std::string& recordingPath) const {
    const auto stored = readStored(recordingPath);
    // The file is read and judged afresh here, so an edit or a new save since an earlier
    // hasMistimedTranscript call is noticed and nothing is copied.
    if (!isMistimed(stored, recordingPath)) return std::nullopt;
    try {
        writeFileAtomically(mistimedURL(recordingPath), stored->bytes);
    } catch (const Error&) {
        return std::nullopt;
    }
    return stored->document.id;
}

std::string currentLocaleIdentifier() { return QLocale().name().toStdString(); }

} // namespace brimlark
