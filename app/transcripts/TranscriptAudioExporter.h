#pragma once
// The audio of a recording as a temporary M4A (AAC) file, and media durations.
// Blocking: callers run these on a worker.

#include <optional>
#include <stop_token>
#include <string>

namespace brimlark {

inline constexpr const char* kTranscriptErrorDomain = "Brimlark.Transcript";
inline constexpr const char* kAudioExportErrorDomain = "Brimlark.AudioExport";

class TranscriptAudioExporter {
public:
    // The whole audio of the file as "brimlark-ai-transcript-<UUID>.m4a" in the
    // temporary folder; the caller removes it. Throws brimlark::Error: the file's
    // own reading error; "Brimlark.Transcript" 1 when it has no audio track, 2 when
    // no encoder can be started; kAudioExportErrorDomain when encoding fails (no
    // file is left then, nor when `stop` ends the encoding: a quit must not wait for it).
    static std::string exportM4A(const std::string& sourcePath, std::stop_token stop = {});

    // The file's duration in seconds; 0 when it cannot be read, is not finite or negative.
    static double durationSeconds(const std::string& path);

    // A new empty file "<prefix><UUID><extension>" in the temporary folder, created
    // exclusively (0600). Throws brimlark::Error ("POSIX").
    static std::string createTemporaryFile(const std::string& prefix, const std::string& extension);

    // Encodes the source's first audio track, or `length` seconds of it from
    // `start`, as AAC into the existing file at `outputPath`, replacing its contents.
    // Throws "Brimlark.Transcript" 2 or kAudioExportErrorDomain as exportM4A does
    // (a source without audio fails to encode, and a stopped encoding fails); removes the output
    // when encoding fails.
    static void encodeM4A(const std::string& sourcePath, const std::string& outputPath,
                          std::optional<std::pair<double, double>> range = std::nullopt, std::stop_token stop = {});
};

} // namespace brimlark
