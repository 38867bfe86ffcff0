#pragma once
// The raw copy of a recording ("--raw-output"): the movie exactly as the engine
// wrote it, taken before the audio mix-down changes it. A movie that holds the live
// mix of its sound tracks (MovieWriterSettings::liveMix) is copied without that mix,
// which is the mix-down's work: the picture and the separate tracks, by stream copy.

#include <optional>
#include <string>

namespace brimlark::recorder {

// Puts a copy of `source` at `rawPath`, creating missing folders. Only a file or
// a symbolic link (the link itself, never what it points to) is ever replaced,
// and only once the whole copy is on disk; a folder or any other kind of entry
// at `rawPath` is an error and stays as it is. Throws brimlark::Error.
void replaceRawCopy(const std::string& source, const std::string& rawPath);

// replaceRawCopy when a raw path is given (absent or empty: nothing to do).
void preserveRawRecordingIfNeeded(const std::string& moviePath, const std::optional<std::string>& rawPath);

} // namespace brimlark::recorder
