#include "CaptionTrackStore.h"

#include "TranscriptStore.h"
#include "app/core/RecordingSideFiles.h"
#include "app/core/SharedUtilities.h"
#include "platform/foundation/AtomicFile.h"

#include <QDebug>
#include <QString>

#include <cerrno>

namespace brimlark {

namespace {
constexpr const char* kTrackStoreLogLabel = "Captions";

// Why the file at `path` is no track, or none when it is one or is not there.
std::optional<std::string> invalidReason(const std::filesystem::path& path) {
    std::string bytes;
    try {
        bytes = readFile(path);
    } catch (const Error& e) {
        if (e.code() == ENOENT) return std::nullopt;
        return "could not be read";
    }
    try {
        json::parse<CaptionTrack>(bytes);
        return std::nullopt;
    } catch (const json::DecodeError&) {
        return "is not a caption track";  // the decoder's message may quote the file
    }
}
} // namespace

CaptionTrackStore& CaptionTrackStore::shared() {
    static CaptionTrackStore store;
    return store;
}

std::filesystem::path CaptionTrackStore::captionURL(const std::string& recordingPath) {
    return sideFiles::besideRecording(recordingPath, sideFiles::kCaptions);
}

std::filesystem::path CaptionTrackStore::transcriptURL(const std::string& recordingPath) {
    return TranscriptStore::transcriptURL(recordingPath);
}

std::optional<CaptionTrack> CaptionTrackStore::track(const std::string& recordingPath) const {
    try {
        CaptionTrack track = json::parse<CaptionTrack>(readFile(captionURL(recordingPath)));
        // A file from an older build may hold captions that overlap.
        track.segments = sequentialSegments(std::move(track.segments));
        return track;
    } catch (const Error&) {
        return std::nullopt;
    }
}

std::filesystem::path CaptionTrackStore::save(const CaptionTrack& track, const std::string& recordingPath) {
    const auto path = captionURL(recordingPath);
    try {
        // Encoded first: a track that cannot be written moves nothing aside.
        const std::string text = json::dumpPretty(json::encodeValue(track)) + "\n";
        // A file that cannot be set aside is never written over: the save fails instead.
        if (const auto reason = invalidReason(path); reason && !setAsideInvalidFile(path, kTrackStoreLogLabel, *reason))
            throw Error::fromErrno(EEXIST, "the file there could not be moved aside");
        writeFileAtomically(path, text);
    } catch (const Error& e) {
        qWarning().noquote() << QStringLiteral("%1: %2 was not saved: %3")
                                    .arg(kTrackStoreLogLabel, QString::fromStdString(path.string()),
                                         QString::fromStdString(e.message()));
        throw;
    }
    return path;
}

} // namespace brimlark
