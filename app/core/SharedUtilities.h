#pragma once
// Small utilities many parts of the application share: running a helper
// program, the user's message for an error, and the date text of file names.

#include "WorkerPool.h"

#include "platform/foundation/Error.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Time.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace brimlark {

inline constexpr const char* kProcessErrorDomain = "Brimlark.Process";
inline constexpr long kProcessTimedOutCode = 124;

struct ProcessOutput {
    std::string standardOutput;  // UTF-8; empty when the program wrote anything else
    std::string standardError;   // likewise
    std::int32_t exitStatus = 0; // the exit code, or 128 + the signal that ended it
};

// Runs the program at `executablePath` (a path: never looked up on PATH, never a
// shell) with `arguments` on a worker of the application's pool, at most
// `timeoutSeconds`, then calls `completion` on the main thread while `guard`
// lives. Output and error are read while it runs; its standard input is empty.
// A non-zero exit status is an output, not an error. The outcome holds a
// brimlark::Error when the program cannot start, and Error("Brimlark.Process",
// 124, "Command timed out: <path> <arguments…>") when it runs past the limit;
// it is then terminated, killed if it lingers, and reaped.
using ProcessCompletion = std::function<void(Outcome<ProcessOutput>)>;
void runProcess(std::string executablePath, std::vector<std::string> arguments, double timeoutSeconds, Guard guard,
                ProcessCompletion completion);

// The message the user sees for any error; disabled on-device speech gets the
// local-transcription message below.
std::string userFacingError(const std::exception& error);

inline constexpr std::string_view kLocalTranscriptionSettingsMessage =
    "Local transcription needs a speech model, and no speech model is installed on this computer. Install "
    "Debian's pocketsphinx-en-us package (scripts/setup.sh installs it), then record again, or use AI transcript "
    "for this recording.";

// Whether a message says on-device transcription is switched off (the message
// above or the raw errors behind it), whatever the letter case.
bool isLocalTranscriptionSettingsMessage(std::string_view message);

// Well-formed UTF-8: no overlong forms, surrogates or values past U+10FFFF.
bool isValidUtf8(std::string_view bytes);

// Moves a store's file that cannot be read or decoded aside, to
// "<file>.invalid-<yyyy-MM-dd-HH-mm-ss>" (or the first free of "…-2", "…-3"…,
// moveToFreeName), so that nothing writes over it, and logs where it went and
// `reason` under `label`. The move never replaces a file, an earlier copy set
// aside included. Returns the new path, or nothing when it could not be moved
// (the file is then where it was, and the caller must not write over it).
std::optional<std::filesystem::path> setAsideInvalidFile(const std::filesystem::path& file, const std::string& label,
                                                         const std::string& reason);
// The clock that names set-aside files: the system clock, unless a test holds it at one instant
// (its names must not depend on how fast the test runs). An empty function gives the system clock back.
void setSetAsideClockForTesting(std::function<std::chrono::system_clock::time_point()> clock);

// Reads a store's JSON file: nothing when it is missing; when it cannot be read or is not
// JSON, `setAside` is called with the reason (never the parser's message, which may quote
// the file) and nothing is returned.
std::optional<json::Json> readStoreDocument(const std::filesystem::path& file,
                                            const std::function<void(const std::string& reason)>& setAside);

namespace DateFormatter {
// "yyyy-MM-dd-HH-mm-ss" in local time, the same whatever the user's locale.
std::string brimlarkFileName(Date date);
} // namespace DateFormatter

} // namespace brimlark
