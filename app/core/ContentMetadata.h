#pragma once
// What has been derived from one capture (its assets) and the summary figures of its analysis,
// as the content analysis stores them per capture path and the review window receives them.
// JSON keys are the field names; absent optionals are left out.

#include "ExportDestination.h"
#include "platform/foundation/Json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimlark {

enum class ContentAssetKind {
    fullVideo, chapters, transcript, summary, socialClipPortrait, socialClipSquare, gif, docDraft, thumbnail,
    captionTrack
};
BRIMLARK_JSON_ENUM(ContentAssetKind, {ContentAssetKind::fullVideo, "fullVideo"},
                   {ContentAssetKind::chapters, "chapters"}, {ContentAssetKind::transcript, "transcript"},
                   {ContentAssetKind::summary, "summary"},
                   {ContentAssetKind::socialClipPortrait, "socialClipPortrait"},
                   {ContentAssetKind::socialClipSquare, "socialClipSquare"}, {ContentAssetKind::gif, "gif"},
                   {ContentAssetKind::docDraft, "docDraft"}, {ContentAssetKind::thumbnail, "thumbnail"},
                   {ContentAssetKind::captionTrack, "captionTrack"})

enum class ContentAssetStatus { ready, generating, comingSoon, failed };
BRIMLARK_JSON_ENUM(ContentAssetStatus, {ContentAssetStatus::ready, "ready"},
                   {ContentAssetStatus::generating, "generating"}, {ContentAssetStatus::comingSoon, "comingSoon"},
                   {ContentAssetStatus::failed, "failed"})

struct ContentAsset {
    ContentAssetKind kind = ContentAssetKind::fullVideo;
    ContentAssetStatus status = ContentAssetStatus::ready;
    std::optional<std::string> path;     // a file holding the asset
    std::optional<std::string> payload;  // the asset's content inline

    // "<kind>:<path>", or "<kind>:-" without a path.
    std::string id() const;
    bool operator==(const ContentAsset&) const = default;
};

struct CaptureContentMetadata {
    std::optional<RecordingIntent> intent;
    std::optional<std::string> eventsPath;  // the events side file the analysis read
    std::int64_t markerCount = 0;
    std::vector<ContentAsset> derivedAssets;
    std::optional<double> durationSeconds;

    bool operator==(const CaptureContentMetadata&) const = default;
};

// One stretch of a recording between markers, in seconds from its start.
struct Chapter {
    double startSec = 0;
    double endSec = 0;
    std::string title;
    bool operator==(const Chapter&) const = default;
};

// The chapters asset's payload: a pretty-printed JSON array with sorted keys.
struct ChaptersCodec {
    // None when the chapters cannot be encoded (a non-finite time, a title that is not UTF-8).
    static std::optional<std::string> encode(const std::vector<Chapter>& chapters);
    // The chapters of a payload; none when it is not such an array.
    static std::optional<std::vector<Chapter>> decode(std::string_view payload);
};

void to_json(json::Json& j, const Chapter& v);
void from_json(const json::Json& j, Chapter& v);
void to_json(json::Json& j, const ContentAsset& v);
void from_json(const json::Json& j, ContentAsset& v);
void to_json(json::Json& j, const CaptureContentMetadata& v);
void from_json(const json::Json& j, CaptureContentMetadata& v);

} // namespace brimlark
