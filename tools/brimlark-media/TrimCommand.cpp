// brimlark-media trim rec.mp4 --keep 0-2,4-10
//     cuts a recording in place to the kept ranges with the trim's range exporter; prints
//     "Saved.", the new duration and how the cut was written ("copy: re-encoded 1.3 s", with
//     ", sound copied by packet: " and why when its sound could not be cut to the sample, or
//     "re-encode: " and why it could not be copied), and, for a movie whose sound tracks are apart
//     with no mix of them, that only the first was kept. A recording that
//     ends early is cut to what it holds: that is said instead of "Saved.", and the status is 1.
//     Its captions, transcript and cursor samples follow the cut as they do in the review window
//     (noted before the movie is replaced, so a window opened after an interrupted cut finishes
//     the job); the lines "side files moved onto the cut: …" and "side files left as they were: …"
//     name them. The camera movie is among those left: its start offset is kept in Brimlark's
//     library, so only the review window's trim recuts it.
//     A range that keeps the whole recording is nothing to do: that is said, and the file is left
//     as it is. Ranges out of order, overlapping, keeping nothing or reaching past the end of the recording
//     are refused with the reason, as the side files' remap refuses them, and nothing is written
//     (status 2 when the command line shows it, 1 when the recording does).
#include "TrimCommand.h"

#include "ExportCommands.h"

#include "app/composition/SidecarRemap.h"
#include "app/composition/TrimExport.h"
#include "app/core/RecordingSideFiles.h"
#include "app/review/TrimSideFileJournal.h"
#include "app/review/TrimSideFiles.h"
#include "app/transcripts/CaptionTrackStore.h"
#include "app/transcripts/TranscriptStore.h"
#include "platform/media/MovieProbe.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

namespace brimlark::media_tool {

namespace {

// The recording as the side-file moves see it: its absolute path, as the application knows its
// captures (so a window opened after an interrupted cut finds the note's files its own) and, when
// it has them, its cursor samples.
Capture recordingCapture(const std::string& path) {
    Capture capture;
    capture.kind = CaptureKind::recording;
    capture.path = std::filesystem::absolute(path).lexically_normal().string();
    capture.fileName = std::filesystem::path(path).filename().string();
    const auto cursor = sideFiles::besideRecording(path, sideFiles::kCursorData);
    std::error_code error;
    if (std::filesystem::is_regular_file(cursor, error)) capture.cursorDataPath = cursor.string();
    return capture;
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

} // namespace

int trimCommand(const std::vector<std::string>& words) {
    if (words.size() != 5 || words[3] != "--keep") {
        std::cerr << "usage: brimlark-media trim rec.mp4 --keep START-END[,START-END...]\n";
        return 2;
    }
    const auto kept = keptRanges(words[4]);
    if (!kept) return 2;
    const Capture capture = recordingCapture(words[2]);
    const std::string soundNote = platform::soundTracksLeftOutNote(platform::probeMovie(capture.path));
    const KeptRangeCut cut =
        exportKeptRanges(capture.path, *kept, {}, {}, TrimSideFileJournal::beforeReplace(capture, *kept));
    if (cut.keptWhole) {
        std::cout << keptWholeNote(cut) << "\n";
        return 0;
    }

    bool cursorMoved = false;
    const TrimSideFiles sideFiles{TranscriptStore::shared(), CaptionTrackStore::shared(),
                                  [&cursorMoved](const std::string& path, const std::vector<KeptRange>& ranges) {
                                      cursorMoved = SidecarRemap::remapCursorSidecar(path, ranges);
                                  }};
    const TrimSideFiles::Moved moved = sideFiles.moveOntoCut(capture, keptRangesWritten(*kept, cut));
    std::vector<std::filesystem::path> movedFiles;
    if (moved.captions) movedFiles.push_back(CaptionTrackStore::captionURL(capture.path));
    if (cursorMoved) movedFiles.push_back(*capture.cursorDataPath);
    if (moved.transcript) movedFiles.push_back(TranscriptStore::transcriptURL(capture.path));
    std::vector<std::string> movedNames, leftNames;
    for (const auto& file : movedFiles) movedNames.push_back(file.filename().string());
    for (const std::string_view ending : sideFiles::kEndings) {
        const auto file = sideFiles::besideRecording(capture.path, ending);
        std::error_code error;
        if (std::filesystem::exists(file, error) && std::find(movedFiles.begin(), movedFiles.end(), file) == movedFiles.end())
            leftNames.push_back(file.filename().string());
    }

    const double duration = platform::probeMovie(capture.path).durationSeconds.value_or(0);
    char line[64];
    std::snprintf(line, sizeof line, "%.3f", duration);
    const std::string note = endedEarlyNote(cut);
    std::cout << (note.empty() ? "Saved." : note) << "\nduration " << line << " s\n"
              << keptRangeMethodNote(cut) << "\n";
    if (!soundNote.empty()) std::cout << soundNote << "\n";
    if (!movedNames.empty()) std::cout << "side files moved onto the cut: " << joined(movedNames) << "\n";
    if (!leftNames.empty()) std::cout << "side files left as they were: " << joined(leftNames) << "\n";
    return note.empty() ? 0 : 1;
}

} // namespace brimlark::media_tool
