#pragma once
// The files a recording keeps beside itself, named by its stem and one of these
// endings ("Demo.mp4" keeps "Demo.webcam.mov", "Demo.cursor.json" …). Every
// writer of one names it through `besideRecording`, so this list is complete:
// the folder scan never takes one for a capture of its own, and a rename moves
// them with the recording. (The health file lives in the data folder instead.)

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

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

// The recording stem a file of this name would be the side file of ("Demo" for
// "Demo.webcam.mov"); none for any other name.
std::optional<std::string> recordingStemOf(std::string_view fileName);

// Whether `fileName` in `folder` is the side file of a recording there: its stem
// with ".mp4" or ".mov" exists. A movie named like a side file with no recording
// beside it stays a capture. `exists` answers for a path.
template <class Exists>
bool isSideFileOfRecording(const std::filesystem::path& folder, std::string_view fileName, Exists&& exists) {
    const auto stem = recordingStemOf(fileName);
    return stem && (exists(folder / (*stem + ".mp4")) || exists(folder / (*stem + ".mov")));
}

} // namespace brimlark::sideFiles
