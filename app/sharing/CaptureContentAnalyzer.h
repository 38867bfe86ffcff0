#pragma once
// Describes a finished recording: its length, the user's markers from the events side
// file, the chapters they make and the derived assets, stored under the capture's path.
// Stateless; every failure is absorbed and a record is always produced.

#include "app/core/ContentMetadata.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brimlark {

class CaptureContentMetadataStore;

struct LoadedMarkers {
    std::int64_t count = 0;
    std::vector<double> seconds;  // in file order
    bool operator==(const LoadedMarkers&) const = default;
};

struct CaptureContentAnalyzer {
    // Any thread. Works on WorkerPool::shared(), then sets the record in `store` (the shared
    // store when none is given) on the main thread, while the application object lives.
    static void analyze(const std::string& capturePath, std::optional<RecordingIntent> intent,
                        std::optional<std::string> eventsPath, CaptureContentMetadataStore* store = nullptr);

    // Blocking (reads the movie and the events file): for a worker or a tool.
    static CaptureContentMetadata metadata(const std::string& capturePath, std::optional<RecordingIntent> intent,
                                           const std::optional<std::string>& eventsPath);

    // The analysis in its steps, for a caller that shows each one (the transformation window):
    // the movie's length (none when it cannot be read), the markers, the chapters, and the
    // record assembled from what they found.
    static std::optional<double> movieDuration(const std::string& capturePath);
    static CaptureContentMetadata assemble(const std::string& capturePath, std::optional<RecordingIntent> intent,
                                           const std::optional<std::string>& eventsPath,
                                           std::optional<double> duration, std::int64_t markerCount,
                                           const std::vector<Chapter>& chapters);

    // Markers in seconds from a regular events file; none when the path is absent, the file
    // cannot be read or is not UTF-8. Lines that do not decode are skipped.
    static LoadedMarkers loadMarkers(const std::optional<std::filesystem::path>& eventsPath);

    // "Intro" before a first marker later than 5 s, then "Chapter n" from each marker to just
    // before the next (the last to the end, or 0.5 s past it); one "Recording" chapter without
    // markers. Markers at the same instant make one chapter.
    static std::vector<Chapter> buildChapters(std::vector<double> markers, double duration);
};

} // namespace brimlark
