#pragma once
// Where an export goes, and what a recording is made for. The destination's
// raw value is the token in an exported file's name ("<stem>.tiktok.mp4");
// an intent recommends destinations, which the export sheet puts first.

#include "platform/foundation/Json.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimlark {

enum class ExportDestination { youtube, tiktok, reels, x, linkedin, internalLink, file };
BRIMLARK_JSON_ENUM(ExportDestination, {ExportDestination::youtube, "youtube"},
                   {ExportDestination::tiktok, "tiktok"}, {ExportDestination::reels, "reels"},
                   {ExportDestination::x, "x"}, {ExportDestination::linkedin, "linkedin"},
                   {ExportDestination::internalLink, "internalLink"}, {ExportDestination::file, "file"})

inline constexpr std::array<ExportDestination, 7> allExportDestinations{
    ExportDestination::youtube,  ExportDestination::tiktok,       ExportDestination::reels, ExportDestination::x,
    ExportDestination::linkedin, ExportDestination::internalLink, ExportDestination::file};

// The raw value: "youtube", "tiktok" … "internalLink", "file".
std::string_view rawValue(ExportDestination destination);

enum class RecordingIntent {
    productDemo,
    bugReport,
    tutorial,
    teamUpdate,
    socialClip,
    salesWalkthrough,
    featureAnnouncement,
    customerSupport,
    designFeedback,
    quickMessage,
};
BRIMLARK_JSON_ENUM(RecordingIntent, {RecordingIntent::productDemo, "productDemo"},
                   {RecordingIntent::bugReport, "bugReport"}, {RecordingIntent::tutorial, "tutorial"},
                   {RecordingIntent::teamUpdate, "teamUpdate"}, {RecordingIntent::socialClip, "socialClip"},
                   {RecordingIntent::salesWalkthrough, "salesWalkthrough"},
                   {RecordingIntent::featureAnnouncement, "featureAnnouncement"},
                   {RecordingIntent::customerSupport, "customerSupport"},
                   {RecordingIntent::designFeedback, "designFeedback"},
                   {RecordingIntent::quickMessage, "quickMessage"})

inline constexpr std::array<RecordingIntent, 10> allRecordingIntents{
    RecordingIntent::productDemo,      RecordingIntent::bugReport,           RecordingIntent::tutorial,
    RecordingIntent::teamUpdate,       RecordingIntent::socialClip,          RecordingIntent::salesWalkthrough,
    RecordingIntent::featureAnnouncement, RecordingIntent::customerSupport, RecordingIntent::designFeedback,
    RecordingIntent::quickMessage};

// The raw value ("productDemo" …), as stored in content metadata.
std::string_view rawValue(RecordingIntent intent);
// Exactly the ten raw values; anything else (other letter case included) is none.
std::optional<RecordingIntent> recordingIntentFromRawValue(std::string_view raw);
std::optional<ExportDestination> exportDestinationFromRawValue(std::string_view raw);
// The title shown to the user ("Product Demo" …; "customerSupport" reads "Customer Support Reply").
std::string_view title(RecordingIntent intent);
// The destinations this purpose is usually exported for, most fitting first.
std::vector<ExportDestination> recommendedDestinations(RecordingIntent intent);

} // namespace brimlark
