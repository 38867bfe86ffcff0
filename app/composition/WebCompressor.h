#pragma once
// Re-encodes a finished movie into a smaller file for the web: H.264 High at a
// bit rate chosen by the picture's pixel count, AAC stereo 44.1 kHz at
// 128 kbit/s, the index at the front so playback starts while it downloads.
// A rotated movie keeps its pixels and its rotation as metadata. The input is
// only read.

#include "platform/foundation/Error.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>

namespace brimlark {

namespace WebCompressorError {
inline constexpr const char* kDomain = "Brimlark.WebCompressor";
enum Code : long { setupFailedCode = 1, failedCode = 2, noVideoTrackCode = 3 };

// "Could not set up compression: <detail>"
Error setupFailed(const std::string& detail);
// "Compression failed: <detail>"
Error failed(const std::string& detail);
// "The video has no track to compress."
Error noVideoTrack();
} // namespace WebCompressorError

namespace WebCompressor {

// Average video bit rate (bit/s) for a picture of this many pixels: 2.5 M below
// 1,000,000, 4.5 M below 2,100,000, 8 M below 3,700,000, else (or not a number) 14 M.
std::int64_t videoBitRate(double pixelCount);

// Called with the share of the movie done, 0…1, once per video frame from the
// compressor's own thread, then 1.0 at the end.
using Progress = std::function<void(double fraction)>;

// Compresses `input` into a new "brimlark-web-<UUID>.mp4" in the system
// temporary folder, created exclusively, and returns its path; the caller owns
// the file. Throws brimlark::Error: the engine's own error when the movie cannot
// be read, else a WebCompressorError; no file is left behind on failure.
std::filesystem::path compress(const std::filesystem::path& input, const Progress& onProgress = {});

// The same, written beside `target` and renamed over it only when complete, so
// an export can be replaced in place; on failure `target` stays as it was. A stop
// (a quit) ends it at once as a failure, with `target` as it was.
void compress(const std::filesystem::path& input, const std::filesystem::path& target, const Progress& onProgress,
              std::stop_token stop = {});

} // namespace WebCompressor
} // namespace brimlark
