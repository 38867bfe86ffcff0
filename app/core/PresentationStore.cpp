/*
 * Stores a recording's presentation choices as JSON beside it. save encodes the spec, writes the
 * file and then tells observers through the notification centre; spec reads the file back through
 * decode. Nothing is cached, so a call to spec sees what is on disk at that moment.
 */
#include "PresentationStore.h"

#include "NotificationCenter.h"
#include "RecordingSideFiles.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Json.h"

#include <QString>

namespace brimlark {

PresentationStore& PresentationStore::shared() {
    // Naming the shared centre in the initializer constructs it first, so it is also destroyed
    // after the store that refers to it.
    static PresentationStore store(NotificationCenter::shared());
    return store;
}

PresentationStore::PresentationStore(NotificationCenter& center) : center_(center) {}

std::filesystem::path PresentationStore::presentationURL(const std::string& recordingPath) {
    return sideFiles::besideRecording(recordingPath, sideFiles::kPresentation);
}

namespace {
// Absent and null read as the default; any other type fails the whole read.
template <class T>
T member(const json::Json& object, const char* key, T fallback) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return fallback;
    return json::decodeValue<T>(*found);
}
} // namespace

PresentationSpec PresentationStore::decode(const std::string& text) {
    const json::Json document = json::parseDocument(text);
    // Text can be valid JSON and still be refused here, such as "[]" or "3".
    if (!document.is_object()) throw json::DecodeError("A presentation file holds one JSON object.");
    PresentationSpec spec;
    // The version is carried along but not checked: a file with 2 decodes by the same rules and
    // keeps its 2 when encoded again.
    spec.version = member<int>(document, "version", 1);
    const auto zoom = document.find("zoom");
    // "{}" and {"zoom": null} both leave zoom off, while {"zoom": true} throws.
    if (zoom != document.end() && !zoom->is_null()) {
        if (!zoom->is_object()) throw json::DecodeError("\"zoom\" must be an object.");
        spec.zoom.enabled = member<bool>(*zoom, "enabled", false);
    }
    return spec;
}

std::string PresentationStore::encode(const PresentationSpec& spec) {
    // nlohmann's object keeps keys sorted, which is the file's documented order.
    const json::Json document = {{"version", spec.version}, {"zoom", {{"enabled", spec.zoom.enabled}}}};
    // dump(2) indents by two spaces and ends without a newline, which is why save appends one.
    return document.dump(2);
}

std::filesystem::path PresentationStore::save(const PresentationSpec& spec, const std::string& recordingPath) {
    const auto path = presentationURL(recordingPath);
    writeFileAtomically(path, encode(spec) + "\n");
    // Posting after the write lets an observer that calls spec read the new file. On the main
    // thread observers run before save returns.
    center_.post(kPresentationDidUpdateNotification, {{"recordingPath", QString::fromStdString(recordingPath)}}, this);
    return path;
}

PresentationSpec PresentationStore::spec(const std::string& recordingPath) const {
    try {
        // One member of the wrong type makes decode throw, so the whole spec falls back to the
        // default, not that member alone.
        return decode(readFile(presentationURL(recordingPath)));
    } catch (const Error&) {
        return {};
    }
}

} // namespace brimlark
