#pragma once
// The line protocol between the application and brimlark-recorder: commands in
// (stdin), messages out (stdout), one compact JSON object per newline-framed line.
// Plain C++ plus nlohmann-json, compiled into both programs.

#include "platform/foundation/Json.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimlark {

enum class RecordedAudioSource { microphone, system };
BRIMLARK_JSON_ENUM(RecordedAudioSource, {RecordedAudioSource::microphone, "microphone"},
                   {RecordedAudioSource::system, "system"})

// Application → helper: switch one audio source on or off.
struct RecorderCommand {
    std::string id;  // matches the helper's "audioState" answer to this command
    RecordedAudioSource source = RecordedAudioSource::microphone;
    bool enabled = false;

    // A command with a fresh random UUID as its id.
    static RecorderCommand make(RecordedAudioSource source, bool enabled);
    bool operator==(const RecorderCommand&) const = default;
};

// The helper keeps a recording that has room nowhere else in a new private folder in the
// temporary folder, named with this prefix (and six random characters).
inline constexpr const char* kTemporaryRecordingFolderPrefix = "brimlark-recording-";

// Helper → application: one event of a recording run.
struct RecorderMessage {
    // moved: the movie's file was renamed or deleted while recording (with its folder
    // or alone), or its disk filled up; `path` says where it is finished: where it went,
    // or where it was brought back (it may be the path the run was given). `error`, when
    // there, says why it was brought back elsewhere than its folder ("There was not enough
    // room in …"); `stoppedAtSeconds`, when there, that a write failed for want of room and
    // the movie ends that far in. Sent again when the place changes: the last one holds.
    // `nameTaken`: nothing was moved; another file had the path when the movie was first
    // named, so it has the first free name beside it ("<stem>-2.mp4"), `path`.
    enum class Kind { started, levels, audioState, finishing, processing, warning, heartbeat, moved };

    Kind kind = Kind::heartbeat;
    std::optional<double> wallClock;  // seconds since 1970 UTC
    std::optional<float> microphoneLevel;
    std::optional<float> systemLevel;
    std::optional<bool> microphoneEnabled;
    std::optional<bool> systemEnabled;
    std::optional<std::string> commandID;
    std::optional<std::string> error;
    std::optional<std::string> path;
    std::optional<double> stoppedAtSeconds;
    std::optional<bool> nameTaken;

    bool operator==(const RecorderMessage&) const = default;
};
BRIMLARK_JSON_ENUM(RecorderMessage::Kind, {RecorderMessage::Kind::started, "started"},
                   {RecorderMessage::Kind::levels, "levels"}, {RecorderMessage::Kind::audioState, "audioState"},
                   {RecorderMessage::Kind::finishing, "finishing"},
                   {RecorderMessage::Kind::processing, "processing"}, {RecorderMessage::Kind::warning, "warning"},
                   {RecorderMessage::Kind::heartbeat, "heartbeat"}, {RecorderMessage::Kind::moved, "moved"})

void to_json(json::Json& j, const RecorderCommand& command);
void from_json(const json::Json& j, RecorderCommand& command);
void to_json(json::Json& j, const RecorderMessage& message);
void from_json(const json::Json& j, RecorderMessage& message);

// One line, ready to write in one call: compact JSON plus a line feed. Nothing
// when the record holds a non-finite number (the caller decides what that means).
std::optional<std::string> encodeLine(const RecorderCommand& command);
std::optional<std::string> encodeLine(const RecorderMessage& message);

// Strict decoding of one line (without its line feed); nothing when the line is
// not a valid record of that type. Callers drop such lines silently.
std::optional<RecorderCommand> decodeCommandLine(std::string_view line);
std::optional<RecorderMessage> decodeMessageLine(std::string_view line);

// Which audio sources a recording has, and which are being recorded right now.
// A source that was off at the start stays unavailable for the whole recording.
class RecordingAudioState {
public:
    RecordingAudioState(bool microphone, bool system)
        : microphoneAvailable_(microphone), systemAvailable_(system), microphoneEnabled(microphone),
          systemEnabled(system) {}

    bool microphoneAvailable() const { return microphoneAvailable_; }
    bool systemAvailable() const { return systemAvailable_; }

    // Applies the command to an available source; false (and no change) otherwise.
    bool apply(const RecorderCommand& command);
    bool isEnabled(RecordedAudioSource source) const;

    bool operator==(const RecordingAudioState&) const = default;

private:
    bool microphoneAvailable_;
    bool systemAvailable_;

public:
    bool microphoneEnabled;
    bool systemEnabled;
};

// Splits one byte stream into lines. A line longer than kMaxLineBytes is dropped
// whole, up to its line feed; empty lines are never delivered; a partial last
// line waits for its line feed. Not synchronised: one reader at a time.
class RecorderLineBuffer {
public:
    static constexpr size_t kMaxLineBytes = 16384;

    std::vector<std::string> append(std::string_view chunk);

    bool discarding() const { return discarding_; }
    size_t pendingBytes() const { return pending_.size(); }

private:
    std::string pending_;
    bool discarding_ = false;
};

} // namespace brimlark
