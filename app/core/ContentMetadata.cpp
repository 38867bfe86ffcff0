/*
 * Writes capture metadata, its assets and its chapters as JSON and reads them back, field by field
 * under matching keys. The metadata record nests its assets through their own pair of functions,
 * and ChaptersCodec wraps the chapter pair to turn a whole list into text and back. Readers ask
 * for a key as optional just where the member is a std::optional, and as required elsewhere.
 */
#include "ContentMetadata.h"

#include "RecordCoding.h"

namespace brimlark {

// Status and payload play no part, so two assets of one kind that both lack a path share an id,
// such as "gif:-".
std::string ContentAsset::id() const {
    return std::string(json::enumToString(kind)) + ":" + path.value_or("-");
}

// The try spans both the conversion and the dump, so a std::exception from either becomes none
// instead of reaching the caller.
std::optional<std::string> ChaptersCodec::encode(const std::vector<Chapter>& chapters) {
    try {
        return json::dumpPretty(json::encodeValue(chapters));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::vector<Chapter>> ChaptersCodec::decode(std::string_view payload) {
    return json::tryParse<std::vector<Chapter>>(payload);
}

void to_json(json::Json& j, const Chapter& v) {
    json::put(j, "startSec", v.startSec);
    json::put(j, "endSec", v.endSec);
    json::put(j, "title", v.title);
}

void from_json(const json::Json& j, Chapter& v) {
    json::decodingRecord("Chapter", [&] {
        v.startSec = json::required<double>(j, "startSec");
        v.endSec = json::required<double>(j, "endSec");
        v.title = json::required<std::string>(j, "title");
    });
}

void to_json(json::Json& j, const ContentAsset& v) {
    json::put(j, "kind", v.kind);
    json::put(j, "status", v.status);
    // Paths go through putPath here and optionalPath in the reader, not the plain helpers used for
    // payload; change the two sides together.
    json::putPath(j, "path", v.path);
    json::put(j, "payload", v.payload);
}

void from_json(const json::Json& j, ContentAsset& v) {
    json::decodingRecord("ContentAsset", [&] {
        v.kind = json::required<ContentAssetKind>(j, "kind");
        v.status = json::required<ContentAssetStatus>(j, "status");
        v.path = json::optionalPath(j, "path");
        v.payload = json::optional<std::string>(j, "payload");
    });
}

void to_json(json::Json& j, const CaptureContentMetadata& v) {
    json::put(j, "intent", v.intent);
    json::putPath(j, "eventsPath", v.eventsPath);
    json::put(j, "markerCount", v.markerCount);
    json::put(j, "derivedAssets", v.derivedAssets);
    json::put(j, "durationSeconds", v.durationSeconds);
}

void from_json(const json::Json& j, CaptureContentMetadata& v) {
    json::decodingRecord("CaptureContentMetadata", [&] {
        v.intent = json::optional<RecordingIntent>(j, "intent");
        v.eventsPath = json::optionalPath(j, "eventsPath");
        v.markerCount = json::required<std::int64_t>(j, "markerCount");
        v.derivedAssets = json::required<std::vector<ContentAsset>>(j, "derivedAssets");
        v.durationSeconds = json::optional<double>(j, "durationSeconds");
    });
}

} // namespace brimlark
