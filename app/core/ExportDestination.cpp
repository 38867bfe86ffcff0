#include "ExportDestination.h"

namespace brimlark {

std::string_view rawValue(ExportDestination destination) { return json::enumToString(destination); }

std::string_view rawValue(RecordingIntent intent) { return json::enumToString(intent); }

std::string_view title(RecordingIntent intent) {
    switch (intent) {
    case RecordingIntent::productDemo: return "Product demo";
    case RecordingIntent::bugReport: return "Bug report";
    case RecordingIntent::tutorial: return "Tutorial";
    case RecordingIntent::teamUpdate: return "Team update";
    case RecordingIntent::socialClip: return "Social clip";
    case RecordingIntent::salesWalkthrough: return "Sales walkthrough";
    case RecordingIntent::featureAnnouncement: return "Feature announcement";
    case RecordingIntent::customerSupport: return "Customer support";
    case RecordingIntent::designFeedback: return "Design feedback";
    case RecordingIntent::quickMessage: return "Quick message";
    }
    return "";
}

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
