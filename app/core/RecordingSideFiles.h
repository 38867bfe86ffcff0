#pragma once
// The files Brimlark writes for a recording beside it, each kind named here once: the side
// files, named by the recording's stem and one of these endings ("Demo.mp4" keeps
// "Demo.webcam.mov", "Demo.cursor.json" …), and a trim's hidden note. Every writer of one
// names it through these functions, so the list is complete: the folder scan never takes a
// side file for a capture of its own, a rename moves them with the recording, and a deletion
// takes exactly these with it, never another file that merely starts with the recording's
// name. (The health file lives in the data folder instead.)

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimlark::sideFiles {

inline constexpr std::string_view kWebcamTrack = ".webcam.mov";
inline constexpr std::string_view kCursorData = ".cursor.json";
inline constexpr std::string_view kTranscript = ".transcript.json";
inline constexpr std::string_view kTranscriptOriginal = ".transcript.original.json";
inline constexpr std::string_view kTranscriptMistimed = ".transcript.mistimed.json";
inline constexpr std::string_view kTranscriptEdited = ".transcript.edited.json";
inline constexpr std::string_view kPresentation = ".presentation.json";
inline constexpr std::string_view kEvents = ".events.jsonl";
inline constexpr std::string_view kCaptions = ".captions.json";
inline constexpr std::string_view kAIResults = ".airesults.json";

inline constexpr std::array kEndings = {kWebcamTrack,        kCursorData,       kTranscript,
                                        kTranscriptOriginal, kTranscriptMistimed, kTranscriptEdited,
                                        kPresentation,       kEvents,           kCaptions,
                                        kAIResults};

// "<folder>/<stem><ending>" for the recording at `recording`.
std::filesystem::path besideRecording(const std::filesystem::path& recording, std::string_view ending);

// The note a trim of the recording at `recording` keeps until its side files have followed the
// cut: "<folder>/.<file name>.trim.json", hidden, and named by the whole file name.
std::filesystem::path trimNote(const std::filesystem::path& recording);

// Every file Brimlark may have written beside the recording at `recording`, each at the one path
// it has: the side file of each ending above, then the trim's note.
std::vector<std::filesystem::path> writtenFor(const std::filesystem::path& recording);

// The recording stem a file of this name would be the side file of ("Demo" for
// "Demo.webcam.mov"); none for any other name.
std::optional<std::string> recordingStemOf(std::string_view fileName);

// The endings of a recording's movie. Side files are named by the stem alone, so one stem in a
// folder is one recording's: two movies of the stem with different endings would each take the
// other's side files for their own.
inline constexpr std::array<std::string_view, 2> kMovieEndings = {".mp4", ".mov"};

// The other movie in the folder of `recording` with its stem ("Demo.mov" for "Demo.mp4"), when
// one is there: then the stem's side files may be that movie's, and are not this one's to take.
std::optional<std::filesystem::path> otherMovieOfStem(const std::filesystem::path& recording);

// Whether `fileName` in `folder` is the side file of a recording there: its stem
// with ".mp4" or ".mov" exists. A movie named like a side file with no recording
// beside it stays a capture. `exists` answers for a path.
template <class Exists>
bool isSideFileOfRecording(const std::filesystem::path& folder, std::string_view fileName, Exists&& exists) {
    const auto stem = recordingStemOf(fileName);
    if (!stem) return false;
    for (const std::string_view ending : kMovieEndings)
        if (exists(folder / (*stem + std::string(ending)))) return true;
    return false;
}

} // namespace brimlark::sideFiles
