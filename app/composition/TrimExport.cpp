#include "TrimExport.h"

#include "Composition.h"
#include "Exporter.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/FileReplacement.h"
#include "platform/media/MovieProbe.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <sys/stat.h>

namespace brimlark {

namespace {
// A movie we may read: a regular file, also through a link.
void requireMovieFile(const std::filesystem::path& path) {
    struct stat facts {};
    if (::stat(path.c_str(), &facts) != 0) throw Error::fromErrno(errno, "Cannot cut " + path.string());
    if (!S_ISREG(facts.st_mode)) throw Error::fromErrno(EINVAL, "Cannot cut " + path.string() + ": not a regular file");
}

// The mode the cut gets: the target's own when there is one (a link's: the file it names), else a new
// document's. A target that is something else than a file or a link to one is refused.
mode_t targetMode(const std::filesystem::path& target) {
    struct stat facts {};
    if (::lstat(target.c_str(), &facts) != 0) {
        if (errno == ENOENT) return documentMode();
        throw Error::fromErrno(errno, "Cannot write " + target.string());
    }
    if (S_ISLNK(facts.st_mode) && ::stat(target.c_str(), &facts) != 0) return documentMode();
    if (!S_ISREG(facts.st_mode)) throw Error::fromErrno(EINVAL, "Cannot write " + target.string() + ": not a regular file");
    return facts.st_mode & 07777;
}

platform::MovieContainer containerFor(const std::filesystem::path& target) {
    std::string extension = target.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    return extension == ".mov" ? platform::MovieContainer::quickTime : platform::MovieContainer::mp4;
}
} // namespace

Composition keptRangeComposition(const std::filesystem::path& recording, const std::vector<KeptRange>& kept) {
    const platform::MovieFacts facts = platform::probeMovie(recording);
    Composition composition;
    const TrackID video = composition.addTrack(MediaKind::video);
    if (!facts.videoTracks.empty()) composition.setPreferredRotation(video, facts.videoTracks.front().rotationDegrees);
    const TrackID audio = facts.audioTrackCount > 0 ? composition.addTrack(MediaKind::audio) : kInvalidTrackID;
    const double movieEnd = facts.durationSeconds.value_or(0);
    double insertAt = 0;
    for (const auto& [lower, upper] : kept) {
        if (!std::isfinite(lower) || !std::isfinite(upper)) continue;
        const double start = std::clamp(lower, 0.0, movieEnd);
        const double end = std::clamp(upper, 0.0, movieEnd);
        const auto sourceStart = mediaTime(start);
        const auto duration = mediaTime(end - start);
        const auto insertTime = mediaTime(insertAt);
        if (!sourceStart || !duration || !insertTime || duration->value <= 0) continue;
        composition.insert(video, {recording, 0, *sourceStart, *duration, *insertTime});
        if (audio != kInvalidTrackID) composition.insert(audio, {recording, 0, *sourceStart, *duration, *insertTime});
        insertAt += end - start;
    }
    return composition;
}

KeptRangeMethod exportKeptRanges(const std::filesystem::path& source, const std::vector<KeptRange>& kept,
                                 const std::filesystem::path& target, const platform::ExportProgress& onProgress,
                                 std::stop_token stop) {
    requireMovieFile(source);
    const mode_t mode = targetMode(target);
    if (platform::probeMovie(source).videoTracks.empty())
        throw Error(Exporter::kErrorDomain, Exporter::noVideoTrack, "This file has no video track.");
    CompositionExport request;
    request.composition = keptRangeComposition(source, kept);
    if (request.composition.durationSeconds() <= 0)
        throw Error::fromErrno(EINVAL, "Cannot cut " + source.string() + ": nothing of it is kept");
    std::vector<platform::ExportTimeRange> ranges;
    for (const CompositionSegment& segment : request.composition.tracks(MediaKind::video).front()->segments)
        ranges.push_back({segment.sourceStart.seconds(), segment.duration.seconds()});
    request.preset = ExportPreset::highestQuality;
    request.container = containerFor(target);
    request.onProgress = onProgress;
    request.stop = stop;

    const auto folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    removeAbandonedReplacements(folder, {kKeptRangeTemporaryTag});
    FileReplacement replacement(target, {.tag = kKeptRangeTemporaryTag,
                                         .name = editReplacementName(target, kKeptRangeTemporaryTag, "mp4"),
                                         .mode = mode});
    KeptRangeMethod method = KeptRangeMethod::encode;
    if (platform::canCopyRanges(source, ranges)) {
        try {
            platform::copyMovieRanges(source, replacement.temporaryPath(), ranges, request.container, onProgress, stop);
            method = KeptRangeMethod::copy;
        } catch (const Error& error) {
            if (!platform::isCopyNotExact(error)) throw;
        }
    }
    if (method == KeptRangeMethod::encode) {
        request.target = replacement.temporaryPath();
        Exporter::exportComposition(request);
    }
    if (stop.stop_requested()) throw platform::exportCancelledError();
    replacement.commit();
    return method;
}

KeptRangeMethod exportKeptRanges(const std::filesystem::path& recording, const std::vector<KeptRange>& kept,
                                 const platform::ExportProgress& onProgress, std::stop_token stop) {
    return exportKeptRanges(recording, kept, recording, onProgress, stop);
}

} // namespace brimlark
