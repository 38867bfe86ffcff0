/*
 * Turns the first audio track of a media file into an AAC file by running FFmpeg as a child
 * process, and reads media durations. A full export probes the source, creates an empty private
 * file and has it filled by the encoder; a slice passes a time range to the same encoder. Failures
 * surface as exceptions, except for durations, where they read as 0.
 */
#include "TranscriptAudioExporter.h"

#include "platform/foundation/Error.h"
#include "platform/foundation/FileReplacement.h"
#include "platform/speech/SpeechAudio.h"
#include "platform/system/Process.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace brimlark {

namespace {
// Seconds as FFmpeg's command line reads them, to the microsecond.
std::string secondsText(double seconds) {
    // Fixed notation keeps exponents out of the argument: 0.00005 becomes 0.000050, not 5e-05.
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", seconds);
    return text;
}
} // namespace

std::string TranscriptAudioExporter::createTemporaryFile(const std::string& prefix, const std::string& extension) {
    // ".m4a" and "m4a" are both accepted; either is passed on without the dot.
    const PrivateFile file = createPrivateFile(std::filesystem::temp_directory_path(), prefix,
                                               extension.starts_with('.') ? extension.substr(1) : extension);
    ::close(file.fd);
    // The name is all that is needed from here on, because FFmpeg opens the file again by its
    // path.
    return file.path.string();
}

void TranscriptAudioExporter::encodeM4A(const std::string& sourcePath, const std::string& outputPath,
                                        std::optional<std::pair<double, double>> range, std::stop_token stop) {
    // An argument list, never a shell; "file:" keeps every path a plain file. The
    // output exists already (created exclusively), so "-y" only fills it.
    std::vector<std::string> arguments = {"-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
    if (range) {
        // Both options must stand before "-i" to apply to the input. The second number is a
        // length, not an end: {54, 57} reads from 54 s to 111 s.
        arguments.insert(arguments.end(), {"-ss", secondsText(range->first), "-t", secondsText(range->second)});
    }
    // The container is named outright, so it does not depend on the extension of the output path.
    arguments.insert(arguments.end(), {"-i", "file:" + sourcePath, "-map", "0:a:0", "-vn", "-c:a", "aac", "-b:a",
                                       "128k", "-movflags", "+faststart", "-f", "ipod", "file:" + outputPath});
    platform::ProcessResult result;
    try {
        result = platform::runProcess("ffmpeg", arguments, {.stop = stop});
    } catch (const Error&) {
        // The file at outputPath stays in place on this path; exportM4A removes it in its own
        // handler.
        throw Error(kTranscriptErrorDomain, 2, "Could not prepare recording audio for AI transcription.");
    }
    if (!result.succeeded()) {
        // The encoder may have written part of the file before it failed or was stopped.
        std::error_code ignored;
        std::filesystem::remove(outputPath, ignored);
        throw Error(kAudioExportErrorDomain, result.status(), "Could not export the recording's audio.");
    }
}

std::string TranscriptAudioExporter::exportM4A(const std::string& sourcePath, std::stop_token stop) {
    // The audio is checked before the file is made, so a recording without audio leaves nothing behind.
    if (!platform::probeMediaAudio(sourcePath).hasAudio)
        throw Error(kTranscriptErrorDomain, 1, "This recording has no audio track to transcribe.");
    const std::string output = createTemporaryFile("brimlark-ai-transcript-", ".m4a");
    try {
        encodeM4A(sourcePath, output, std::nullopt, stop);
    } catch (...) {
        // The file may be gone already after a failed encoding; ignoring the outcome keeps the
        // first exception the one that is reported.
        std::error_code ignored;
        std::filesystem::remove(output, ignored);
        throw;
    }
    return output;
}

double TranscriptAudioExporter::durationSeconds(const std::string& path) {
    try {
        const auto duration = platform::probeMediaAudio(path).durationSeconds;
        // A result of 0 can therefore mean "unknown" as well as "empty".
        return duration && std::isfinite(*duration) && *duration >= 0 ? *duration : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

} // namespace brimlark
