/*
 * Builds a capture's metadata record from its movie file and an optional events file. The work is
 * handed to the worker pool, and the finished record then goes into a metadata store. On the way
 * the movie is probed for its duration, marker events are read as times, the times become
 * chapters, and all of it is assembled into one record. A movie or events file that cannot be read
 * gives an absent or empty value, so a record still comes out.
 */
#include "CaptureContentAnalyzer.h"

#include "app/capture/SemanticEvent.h"
#include "app/core/CaptureContentMetadataStore.h"
#include "app/core/SharedUtilities.h"
#include "app/core/WorkerPool.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/media/MovieProbe.h"

#include <QCoreApplication>

#include <algorithm>
#include <string_view>

namespace brimlark {

namespace {
constexpr double kIntroThreshold = 5.0;  // a first marker this early needs no intro
constexpr double kChapterGap = 0.001;    // a chapter ends just before the next begins
constexpr double kLastChapterTail = 0.5; // a marker past the movie's end still gets a chapter
} // namespace

// A failed probe, a missing duration and a negative one all give no value, so a returned duration
// is at least 0. NaN is refused too, since NaN >= 0 is false.
std::optional<double> CaptureContentAnalyzer::movieDuration(const std::string& capturePath) {
    try {
        const auto duration = platform::probeMovie(capturePath).durationSeconds;
        if (duration && *duration >= 0) return duration;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

void CaptureContentAnalyzer::analyze(const std::string& capturePath, std::optional<RecordingIntent> intent,
                                     std::optional<std::string> eventsPath, CaptureContentMetadataStore* store) {
    // The paths and the intent are captured by copy, as the caller's arguments may be gone when
    // the work runs. The store is captured as a bare pointer, so a store passed in must outlive
    // the job.
    WorkerPool::shared().runThen(
        QCoreApplication::instance(),
        [capturePath, intent, eventsPath] { return metadata(capturePath, intent, eventsPath); },
        [capturePath, store](Outcome<CaptureContentMetadata> outcome) {
            // A null store stands for the shared one, which is looked up when the result arrives.
            auto& target = store ? *store : CaptureContentMetadataStore::shared();
            target.setMetadata(outcome.get(), capturePath);  // metadata() absorbs every failure
        });
}

CaptureContentMetadata CaptureContentAnalyzer::metadata(const std::string& capturePath,
                                                        std::optional<RecordingIntent> intent,
                                                        const std::optional<std::string>& eventsPath) {
    const auto duration = movieDuration(capturePath);
    auto markers = loadMarkers(eventsPath ? std::optional<std::filesystem::path>(*eventsPath) : std::nullopt);
    // An unknown duration counts as 0 for the chapters only; the record keeps it as absent. Moving
    // the seconds out leaves markers.count intact for the next line.
    const auto chapters = buildChapters(std::move(markers.seconds), duration.value_or(0));
    return assemble(capturePath, intent, eventsPath, duration, markers.count, chapters);
}

CaptureContentMetadata CaptureContentAnalyzer::assemble(const std::string& capturePath,
                                                        std::optional<RecordingIntent> intent,
                                                        const std::optional<std::string>& eventsPath,
                                                        std::optional<double> duration, std::int64_t markerCount,
                                                        const std::vector<Chapter>& chapters) {
    CaptureContentMetadata record{.intent = intent,
                                  .eventsPath = eventsPath,
                                  .markerCount = markerCount,
                                  .durationSeconds = duration};
    using Kind = ContentAssetKind;
    // The video is the capture file itself and the chapters travel in the payload, so both are
    // ready at once, even when the chapter list is empty.
    record.derivedAssets = {
        {.kind = Kind::fullVideo, .status = ContentAssetStatus::ready, .path = capturePath},
        {.kind = Kind::chapters, .status = ContentAssetStatus::ready, .payload = ChaptersCodec::encode(chapters)},
    };
    // These entries carry a kind and a status but no path or payload.
    for (const Kind kind : {Kind::transcript, Kind::summary, Kind::socialClipPortrait, Kind::socialClipSquare,
                            Kind::gif, Kind::docDraft})
        record.derivedAssets.push_back({.kind = kind, .status = ContentAssetStatus::comingSoon});
    return record;
}

LoadedMarkers CaptureContentAnalyzer::loadMarkers(const std::optional<std::filesystem::path>& eventsPath) {
    if (!eventsPath) return {};
    std::string text;
    try {
        text = readFile(*eventsPath);  // regular files only; the open never blocks
    } catch (const std::exception&) {
        return {};
    }
    // Covers the whole text, so one invalid byte anywhere gives no markers, not even those on the
    // lines before it.
    if (!isValidUtf8(text)) return {};

    LoadedMarkers markers;
    // The lines are views into text, which must stay alive and unchanged during the loop.
    std::string_view rest = text;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        // For a last line without a line feed, end is npos and substr() takes all that is left.
        const auto line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (line.empty()) continue;
        const auto event = SemanticEvent::decodeLine(line);
        // A line that does not decode is passed over like an event of another kind, so a damaged
        // line costs just itself.
        if (!event || event->kind != SemanticEventKind::marker) continue;
        markers.seconds.push_back(static_cast<double>(event->tsMs) / 1000.0);
    }
    markers.count = static_cast<std::int64_t>(markers.seconds.size());
    return markers;
}

// Markers at 8 and 20 in a movie of 30 seconds give "Intro" from 0 to 7.999, "Chapter 1" from 8 to
// 19.999 and "Chapter 2" from 20 to 30. With the first marker at 2 there is no intro, and "Chapter
// 1" starts at 2.
std::vector<Chapter> CaptureContentAnalyzer::buildChapters(std::vector<double> markers, double duration) {
    if (markers.empty()) {
        if (duration > 0) return {{.startSec = 0, .endSec = duration, .title = "Recording"}};
        return {};
    }
    // Each chapter's end comes from the next marker, and the intro test looks at the first, so
    // both need ascending times.
    std::stable_sort(markers.begin(), markers.end());

    std::vector<Chapter> chapters;
    if (markers.front() > kIntroThreshold)
        chapters.push_back({.startSec = 0, .endSec = markers.front() - kChapterGap, .title = "Intro"});
    int number = 0;
    for (std::size_t i = 0; i < markers.size(); ++i) {
        const double start = markers[i];
        // A last marker at 31 in a movie of 30 seconds ends at max(30, 31.5) = 31.5.
        const double end = i + 1 < markers.size() ? markers[i + 1] - kChapterGap
                                                  : std::max(duration, start + kLastChapterTail);
        // Two markers at the same instant would make a chapter that ends before it starts.
        if (end < start) continue;
        // The number counts kept chapters, not markers: 10, 10 and 20 skip the first 10, then give
        // "Chapter 1" from 10 and "Chapter 2" from 20.
        chapters.push_back({.startSec = start, .endSec = end, .title = "Chapter " + std::to_string(++number)});
    }
    return chapters;
}

} // namespace brimlark
