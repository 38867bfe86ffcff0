/*
 * Builds the names of a recording's companion files from its path and takes such names apart
 * again. This is work on names alone, except in otherMovieOfStem, which asks the file system.
 */
#include "RecordingSideFiles.h"

namespace brimlark::sideFiles {

std::filesystem::path besideRecording(const std::filesystem::path& recording, std::string_view ending) {
    // stem() drops just the last extension, so "Demo.part.mp4" keeps "Demo.part.cursor.json".
    return recording.parent_path() / (recording.stem().string() + std::string(ending));
}

std::filesystem::path trimNote(const std::filesystem::path& recording) {
    // With the extension in the name, "Demo.mp4" and "Demo.mov" have separate notes.
    return recording.parent_path() / ("." + recording.filename().string() + ".trim.json");
}

std::vector<std::filesystem::path> writtenFor(const std::filesystem::path& recording) {
    std::vector<std::filesystem::path> files;
    // Paths are listed whether or not a file is there.
    for (const std::string_view ending : kEndings) files.push_back(besideRecording(recording, ending));
    files.push_back(trimNote(recording));
    return files;
}

std::optional<std::filesystem::path> otherMovieOfStem(const std::filesystem::path& recording) {
    const std::string own = recording.filename().string();
    for (const std::string_view ending : kMovieEndings) {
        const std::filesystem::path other = recording.parent_path() / (recording.stem().string() + std::string(ending));
        std::error_code error;
        // symlink_status does not follow links, so a dangling link also counts as the other movie.
        // A status that can't be read counts as no movie.
        if (other.filename() != own && std::filesystem::exists(std::filesystem::symlink_status(other, error)))
            return other;
    }
    return std::nullopt;
}

std::optional<std::string> recordingStemOf(std::string_view fileName) {
    // The name must be longer than the ending, so ".cursor.json" by itself has no stem. No ending
    // is the tail of another, so their order does not matter.
    for (const std::string_view ending : kEndings)
        if (fileName.size() > ending.size() && fileName.ends_with(ending))
            return std::string(fileName.substr(0, fileName.size() - ending.size()));
    return std::nullopt;
}

} // namespace brimlark::sideFiles
