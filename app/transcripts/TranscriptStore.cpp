#include "TranscriptStore.h"

#include "app/core/NotificationCenter.h"
#include "app/core/RecordingSideFiles.h"
#include "platform/foundation/AtomicFile.h"

#include <QLocale>
#include <QString>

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

std::optional<TranscriptDocument> TranscriptStore::transcript(const std::string& recordingPath) const {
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

std::string currentLocaleIdentifier() { return QLocale().name().toStdString(); }

} // namespace brimlark
