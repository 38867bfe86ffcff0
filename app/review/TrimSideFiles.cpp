#include "TrimSideFiles.h"

#include "TrimSideFileJournal.h"

#include "app/transcripts/CaptionRemap.h"
#include "app/transcripts/CaptionTrackStore.h"
#include "app/transcripts/TranscriptRemap.h"
#include "app/transcripts/TranscriptStore.h"

#include <QDebug>
#include <QString>

#include <chrono>

namespace brimlark {

std::optional<CaptionTrack> TrimSideFiles::moveCaptions(const std::string& recordingPath,
                                                        const std::vector<KeptRange>& kept) const {
    const auto track = captions.track(recordingPath);
    if (!track) return std::nullopt;
    std::optional<CaptionTrack> moved;
    try {
        moved = remappedCaptionTrack(*track, kept);
    } catch (const Error& error) {
        // Ranges the trim itself would refuse: the captions stay as they are.
        qWarning().noquote() << "trim: the captions of" << QString::fromStdString(recordingPath)
                             << "were not moved onto the cut:" << QString::fromStdString(error.message());
        return std::nullopt;
    }
    try {
        captions.save(*moved, recordingPath);
    } catch (const Error&) {
        return std::nullopt;  // the store logged it
    }
    return moved;
}

bool TrimSideFiles::moveTranscript(const std::string& recordingPath, const std::vector<KeptRange>& kept) const {
    // As stored: the cut recording is shorter than the words still on the old timeline, which the
    // store would otherwise take for a mistimed transcript and hide.
    const auto document = transcripts.storedDocument(recordingPath);
    if (!document) return false;
    try {
        transcripts.save(remappedTranscript(*document, kept,
                                            std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())),
                         recordingPath);
        return true;
    } catch (const Error& error) {
        qWarning().noquote() << "trim: the transcript of" << QString::fromStdString(recordingPath)
                             << "was not moved onto the cut:" << QString::fromStdString(error.message());
        return false;
    }
}

bool TrimSideFiles::moveCursor(const Capture& capture, const std::vector<KeptRange>& kept) const {
    if (!capture.cursorDataPath || capture.cursorDataPath->empty() || !remapCursor) return false;
    remapCursor(*capture.cursorDataPath, kept);
    return true;
}

TrimSideFiles::Moved TrimSideFiles::moveOntoCut(const Capture& capture, const std::vector<KeptRange>& kept) const {
    Moved moved;
    moved.captions = moveCaptions(capture.path, kept);
    moved.cursor = moveCursor(capture, kept);
    moved.transcript = moveTranscript(capture.path, kept);
    TrimSideFileJournal::remove(capture.path);
    return moved;
}

void TrimSideFiles::finishInterrupted(const Capture& capture) const {
    const auto journal = TrimSideFileJournal::read(capture);
    if (!journal) return;
    // Only onto the cut it was written for; a movie that is not that cut never got it, or was
    // replaced since, and its side files are as they should be for it.
    if (fileIdentity(capture.path) == journal->cut) {
        for (const TrimSideFileJournal::SideFile& file : journal->sideFiles) {
            if (fileIdentity(file.path) != file.before) continue;  // moved already, or changed since
            switch (file.kind) {
            case TrimSideFileJournal::Kind::captions: moveCaptions(capture.path, journal->kept); break;
            case TrimSideFileJournal::Kind::transcript: moveTranscript(capture.path, journal->kept); break;
            case TrimSideFileJournal::Kind::cursor: moveCursor(capture, journal->kept); break;
            }
        }
    }
    TrimSideFileJournal::remove(capture.path);
}

} // namespace brimlark
