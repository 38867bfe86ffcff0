/*
 * Turns commands and messages into single JSON lines and back, cuts a byte stream into such lines,
 * and tracks which audio sources are switched on. The lines that append returns have no line feed,
 * which is the form the two decoders take, and a decoded command can go straight to
 * RecordingAudioState::apply. Unencodable and undecodable records come back as empty optionals.
 * Each key is spelled once in to_json and once in from_json, and the two must stay the same.
 */
#include "RecorderProtocol.h"

#include "platform/foundation/Uuid.h"

namespace brimlark {

// Each call draws a new id, so two commands for the same source and state still compare unequal.
RecorderCommand RecorderCommand::make(RecordedAudioSource source, bool enabled) {
    return RecorderCommand{makeUUIDString(), source, enabled};
}

void to_json(json::Json& j, const RecorderCommand& command) {
    json::put(j, "id", command.id);
    json::put(j, "source", command.source);
    json::put(j, "enabled", command.enabled);
}

void from_json(const json::Json& j, RecorderCommand& command) {
    command.id = json::required<std::string>(j, "id");
    command.source = json::required<RecordedAudioSource>(j, "source");
    command.enabled = json::required<bool>(j, "enabled");
}

void to_json(json::Json& j, const RecorderMessage& m) {
    json::put(j, "kind", m.kind);
    json::put(j, "wallClock", m.wallClock);
    json::put(j, "microphoneLevel", m.microphoneLevel);
    json::put(j, "systemLevel", m.systemLevel);
    json::put(j, "microphoneEnabled", m.microphoneEnabled);
    json::put(j, "systemEnabled", m.systemEnabled);
    json::put(j, "commandID", m.commandID);
    json::put(j, "error", m.error);
    json::put(j, "path", m.path);
    json::put(j, "stoppedAtSeconds", m.stoppedAtSeconds);
    json::put(j, "nameTaken", m.nameTaken);
}

// Only the kind is required, since the other fields depend on the event; code that handles a kind
// must check the optionals it uses.
void from_json(const json::Json& j, RecorderMessage& m) {
    m.kind = json::required<RecorderMessage::Kind>(j, "kind");
    m.wallClock = json::optional<double>(j, "wallClock");
    m.microphoneLevel = json::optional<float>(j, "microphoneLevel");
    m.systemLevel = json::optional<float>(j, "systemLevel");
    m.microphoneEnabled = json::optional<bool>(j, "microphoneEnabled");
    m.systemEnabled = json::optional<bool>(j, "systemEnabled");
    m.commandID = json::optional<std::string>(j, "commandID");
    m.error = json::optional<std::string>(j, "error");
    m.path = json::optional<std::string>(j, "path");
    m.stoppedAtSeconds = json::optional<double>(j, "stoppedAtSeconds");
    m.nameTaken = json::optional<bool>(j, "nameTaken");
}

namespace {
template <class T>
std::optional<std::string> encodeAsLine(const T& record) {
    // Both the conversion and the dump are inside the try; exceptions other than EncodeError pass
    // through to the caller.
    try {
        std::string line = json::dumpCompact(json::encodeValue(record));
        line.push_back('\n');  // the encoder escapes control characters, so this is the only one
        return line;
    } catch (const json::EncodeError&) {
        return std::nullopt;
    }
}
} // namespace

std::optional<std::string> encodeLine(const RecorderCommand& command) { return encodeAsLine(command); }
std::optional<std::string> encodeLine(const RecorderMessage& message) { return encodeAsLine(message); }

std::optional<RecorderCommand> decodeCommandLine(std::string_view line) {
    return json::tryParse<RecorderCommand>(line);
}

std::optional<RecorderMessage> decodeMessageLine(std::string_view line) {
    return json::tryParse<RecorderMessage>(line);
}

bool RecordingAudioState::apply(const RecorderCommand& command) {
    switch (command.source) {
    case RecordedAudioSource::microphone:
        if (!microphoneAvailable_) return false;
        microphoneEnabled = command.enabled;
        return true;
    case RecordedAudioSource::system:
        if (!systemAvailable_) return false;
        systemEnabled = command.enabled;
        return true;
    }
    // Reached only when the source holds a value outside the enumeration; nothing is changed then.
    return false;
}

// A source that is unavailable starts as false, and apply refuses to switch it on.
bool RecordingAudioState::isEnabled(RecordedAudioSource source) const {
    return source == RecordedAudioSource::microphone ? microphoneEnabled : systemEnabled;
}

// An unfinished line and the skipping state live on between calls, so chunks must arrive in stream
// order. Feeding "ab" returns nothing; feeding "c\n\nd" next returns "abc", drops the empty line
// and leaves "d" pending.
std::vector<std::string> RecorderLineBuffer::append(std::string_view chunk) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < chunk.size()) {
        const size_t newline = chunk.find('\n', at);
        const size_t end = newline == std::string_view::npos ? chunk.size() : newline;
        if (!discarding_) {
            // Take as much of this stretch as still fits; one byte more than
            // the limit turns the line into one to skip.
            const size_t room = kMaxLineBytes - std::min(pending_.size(), kMaxLineBytes);
            const size_t length = end - at;
            // With 16380 bytes pending there is room for 4: a stretch of 4 makes a line of exactly
            // the limit, which is kept, and a stretch of 5 drops the line.
            if (length <= room) {
                pending_.append(chunk.substr(at, length));
            } else {
                pending_.clear();
                discarding_ = true;
            }
        }
        // When skipping, the flag stays set here, so the rest of the overlong line is also ignored
        // in the next chunk.
        if (newline == std::string_view::npos) break;
        if (!discarding_ && !pending_.empty()) lines.push_back(std::move(pending_));
        // A moved-from string is valid but its content is unspecified, so it is cleared before the
        // next line is gathered.
        pending_.clear();
        discarding_ = false;
        at = newline + 1;
    }
    return lines;
}

} // namespace brimlark
