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

std::filesystem::path TranscriptStore::save(const TranscriptDocument& document, const std::string& recordingPath) {
    const auto path = transcriptURL(recordingPath);
    writeJsonFileAtomically(path, json::encodeValue(document), JsonStyle::pretty);
    announceUpdate(recordingPath, path);
    return path;
}

void TranscriptStore::announceUpdate(const std::string& recordingPath, const std::filesystem::path& transcriptPath) {
    center_.post(kTranscriptDidUpdateNotification,
                 {{"recordingPath", QString::fromStdString(recordingPath)},
                  {"transcriptPath", QString::fromStdString(transcriptPath.string())}},
                 this);
}

std::optional<TranscriptDocument> TranscriptStore::storedDocument(const std::string& recordingPath) const {
    std::string bytes;
    try {
        bytes = readFile(transcriptURL(recordingPath));
    } catch (const Error&) {
        return std::nullopt;
    }
    try {
        return TranscriptDocument::decode(bytes);
    } catch (const json::DecodeError&) {
    }
    try {
        auto converted = TranscriptDocument::fromProviderJSON(bytes, recordingPath, TranscriptSource::onDevice, "", "",
                                                              currentLocaleIdentifier());
        if (converted.segments.empty() && converted.text.empty()) return std::nullopt;
        return converted;
    } catch (const json::DecodeError&) {
        return std::nullopt;
    }
}

bool TranscriptStore::outlastsRecording(const TranscriptDocument& document, std::optional<double> durationSeconds) {
    if (!durationSeconds || !std::isfinite(*durationSeconds) || *durationSeconds <= 0) return false;
    std::int64_t lastEndMs = 0;
    for (const auto& segment : document.segments) {
        lastEndMs = std::max(lastEndMs, segment.endMs);
        for (const auto& word : segment.words) lastEndMs = std::max(lastEndMs, word.endMs);
    }
    return static_cast<double>(lastEndMs) / 1000.0 > *durationSeconds + 0.5;
}

std::optional<double> recordingDuration(const std::string& recordingPath) {
    try {
        return platform::probeMovie(recordingPath).durationSeconds;
    } catch (const Error&) {
        return std::nullopt;
    }
}

namespace {
// Only our own engine timed words wrong, so only its transcripts cost a look at the recording.
bool isMistimed(const std::optional<TranscriptDocument>& document, const std::string& recordingPath) {
    return document && document->source == TranscriptSource::onDevice && !document->segments.empty() &&
           TranscriptStore::outlastsRecording(*document, recordingDuration(recordingPath));
}
} // namespace

std::optional<TranscriptDocument> TranscriptStore::transcript(const std::string& recordingPath) const {
    auto document = storedDocument(recordingPath);
    if (isMistimed(document, recordingPath)) return std::nullopt;
    return document;
}

bool TranscriptStore::hasMistimedTranscript(const std::string& recordingPath) const {
    return isMistimed(storedDocument(recordingPath), recordingPath);
}

std::string currentLocaleIdentifier() { return QLocale().name().toStdString(); }

} // namespace brimlark
