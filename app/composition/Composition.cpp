/*
 * Turns seconds into rational ticks and keeps the timeline of tracks and segments that a renderer
 * or player reads. Callers add a track, then insert segments under the ID it returned; an insert
 * is checked in full before the track changes. Ends and total duration are worked out from the
 * segments at each call, so no stored length can go stale. Lookups hand out pointers into the
 * composition's own vectors, which hold only until those vectors are changed.
 */
#include "Composition.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace brimlark {

std::optional<MediaTime> mediaTime(double seconds, std::int32_t timescale) {
    if (!std::isfinite(seconds) || timescale <= 0) return std::nullopt;
    const double ticks = std::round(seconds * timescale);
    // 2^62: far beyond any movie, and safely inside what the conversion can hold.
    if (std::fabs(ticks) > 4.6e18) return std::nullopt;
    return MediaTime{static_cast<std::int64_t>(ticks), timescale};
}

std::optional<platform::MovieFacts> probePlayableMovie(const std::filesystem::path& path) {
    try {
        auto facts = platform::probeMovie(path);
        if (!facts.playable) return std::nullopt;
        return facts;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<CompositionSegment> wholeMovieSegment(const std::filesystem::path& file, const platform::MovieFacts& facts,
                                                    double durationSeconds, std::int32_t timescale) {
    // The start is the file's own first instant, so a movie whose clock begins at 0.08 s gets a
    // source start of 48/600 and still sits at 0 on the timeline.
    const auto start = mediaTime(facts.firstInstantSeconds, timescale);
    const auto length = mediaTime(durationSeconds, timescale);
    // A positive duration can still fail here: under half a tick (1/1200 s at 600) it rounds to 0,
    // which `insert` would refuse as well.
    if (!start || start->value < 0 || !length || length->value <= 0) return std::nullopt;
    return CompositionSegment{file, 0, *start, *length, MediaTime{0, kCompositionTimescale}};
}

double CompositionTrack::endSeconds() const {
    double end = 0;
    // Segments stand in insertion order, so the last one need not end latest.
    for (const auto& segment : segments) end = std::max(end, segment.endSeconds());
    return end;
}

const CompositionSegment* CompositionTrack::segmentAt(double seconds) const {
    // The end is exclusive: where one segment ends at 2 s and the next begins there, 2 s belongs
    // to the next. If segments overlap, the one inserted first wins.
    for (const auto& segment : segments)
        if (seconds >= segment.insertTime.seconds() && seconds < segment.endSeconds()) return &segment;
    return nullptr;
}

TrackID Composition::addTrack(MediaKind kind) {
    CompositionTrack track;
    track.id = nextID_++;
    track.kind = kind;
    tracks_.push_back(std::move(track));
    return tracks_.back().id;
}

bool Composition::insert(TrackID id, CompositionSegment segment) {
    const auto it = std::find_if(tracks_.begin(), tracks_.end(), [id](const auto& t) { return t.id == id; });
    if (it == tracks_.end()) return false;
    // Zero passes, since a start or insert time may be 0; the duration's own zero is refused
    // separately below.
    const auto valid = [](MediaTime t) { return t.timescale > 0 && t.value >= 0; };
    if (!valid(segment.sourceStart) || !valid(segment.duration) || !valid(segment.insertTime) ||
        segment.duration.value == 0 || segment.sourceTrack < 0)
        return false;
    it->segments.push_back(std::move(segment));
    return true;
}

void Composition::removeTrack(TrackID id) {
    std::erase_if(tracks_, [id](const auto& t) { return t.id == id; });
}

void Composition::setPreferredRotation(TrackID id, int clockwiseDegrees) {
    // C++ keeps the sign in `%`, hence the second step: -90 stays -90, becomes 270 after adding
    // 360, and 450 gives 90.
    for (auto& track : tracks_)
        if (track.id == id) track.preferredRotation = ((clockwiseDegrees % 360) + 360) % 360;
}

const CompositionTrack* Composition::track(TrackID id) const {
    const auto it = std::find_if(tracks_.begin(), tracks_.end(), [id](const auto& t) { return t.id == id; });
    return it == tracks_.end() ? nullptr : &*it;
}

std::vector<const CompositionTrack*> Composition::tracks(MediaKind kind) const {
    std::vector<const CompositionTrack*> result;
    for (const auto& track : tracks_)
        if (track.kind == kind) result.push_back(&track);
    return result;
}

double Composition::durationSeconds() const {
    double end = 0;
    for (const auto& track : tracks_) end = std::max(end, track.endSeconds());
    return end;
}

MediaTime VideoComposition::frameDurationAt600(MediaTime duration) {
    if (duration.timescale <= 0 || duration.value <= 0) return {20, kCompositionTimescale};
    const double ticks = std::round(duration.seconds() * kCompositionTimescale);
    // The bounds are one tick and 60 s (36000 ticks): 1001/30000 gives 20.02 and so 20, while
    // 1/2000 rounds to 0 and is raised to 1.
    return {static_cast<std::int64_t>(std::clamp(ticks, 1.0, 60.0 * kCompositionTimescale)), kCompositionTimescale};
}

double VideoComposition::framesPerSecond() const {
    const double seconds = frameDuration.seconds();
    return seconds > 0 ? 1.0 / seconds : 30.0;
}

VideoComposition makePassthroughVideoComposition(TrackID track, Size renderSize, const QTransform& transform,
                                                 double durationSeconds) {
    VideoComposition video;
    video.renderSize = renderSize;
    video.frameDuration = MediaTime{20, kCompositionTimescale};
    video.instructions.push_back(std::make_shared<LayerCompositionInstruction>(
        MediaTimeRange{0, durationSeconds}, std::vector<LayerInstruction>{{track, transform}}));
    return video;
}

} // namespace brimlark
