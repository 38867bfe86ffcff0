/*
 * Converts destinations and intents to and from their raw text, and gives each intent its title
 * and its recommended destinations. The text conversions use the enum tables in the header, so raw
 * values and JSON values are the same strings. The two switches stand apart from those tables, so
 * a new intent needs a case in each.
 */
#include "ExportDestination.h"

namespace brimlark {

std::string_view rawValue(ExportDestination destination) { return json::enumToString(destination); }

std::string_view rawValue(RecordingIntent intent) { return json::enumToString(intent); }

std::optional<RecordingIntent> recordingIntentFromRawValue(std::string_view raw) {
    return json::enumFromString<RecordingIntent>(raw);
}

std::optional<ExportDestination> exportDestinationFromRawValue(std::string_view raw) {
    return json::enumFromString<ExportDestination>(raw);
}

std::string_view title(RecordingIntent intent) {
    switch (intent) {
    case RecordingIntent::productDemo: return "Product Demo";
    case RecordingIntent::bugReport: return "Bug Report";
    case RecordingIntent::tutorial: return "Tutorial";
    case RecordingIntent::teamUpdate: return "Team Update";
    case RecordingIntent::socialClip: return "Social Clip";
    case RecordingIntent::salesWalkthrough: return "Sales Walkthrough";
    case RecordingIntent::featureAnnouncement: return "Feature Announcement";
    case RecordingIntent::customerSupport: return "Customer Support Reply";
    case RecordingIntent::designFeedback: return "Design Feedback";
    case RecordingIntent::quickMessage: return "Quick Message";
    }
    // Reached only by a value outside the named intents, such as one made by a cast. Without a
    // default case, a compiler that warns about unhandled enumerators can point out a missing one.
    return "";
}

// The order of each list carries meaning: socialClip gives tiktok, then reels, then x. A value
// outside the named intents gets an empty list.
std::vector<ExportDestination> recommendedDestinations(RecordingIntent intent) {
    using D = ExportDestination;
    switch (intent) {
    case RecordingIntent::productDemo: return {D::youtube, D::internalLink, D::file};
    case RecordingIntent::bugReport: return {D::internalLink, D::file};
    case RecordingIntent::tutorial: return {D::youtube, D::internalLink};
    case RecordingIntent::teamUpdate: return {D::internalLink, D::file};
    case RecordingIntent::socialClip: return {D::tiktok, D::reels, D::x};
    case RecordingIntent::salesWalkthrough: return {D::internalLink, D::file};
    case RecordingIntent::featureAnnouncement: return {D::youtube, D::linkedin, D::x};
    case RecordingIntent::customerSupport:
    case RecordingIntent::designFeedback:
    case RecordingIntent::quickMessage: return {D::internalLink};
    }
    return {};
}

} // namespace brimlark
