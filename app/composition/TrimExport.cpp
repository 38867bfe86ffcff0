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
// A recording we may replace: a regular file itself, not what a link names.
void requireRegularFile(const std::filesystem::path& path) {
    struct stat facts {};
    if (::lstat(path.c_str(), &facts) != 0) throw Error::fromErrno(errno, "Cannot trim " + path.string());
    if (!S_ISREG(facts.st_mode)) throw Error::fromErrno(EINVAL, "Cannot trim " + path.string() + ": not a regular file");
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

void exportKeptRanges(const std::filesystem::path& recording, const std::vector<KeptRange>& kept,
                      const platform::ExportProgress& onProgress, std::stop_token stop) {
    requireRegularFile(recording);
    CompositionExport request;
    request.composition = keptRangeComposition(recording, kept);
    if (request.composition.durationSeconds() <= 0)
        throw Error::fromErrno(EINVAL, "Cannot trim " + recording.string() + ": nothing of it is kept");
    request.preset = ExportPreset::highestQuality;
    std::string extension = recording.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    request.container = extension == ".mov" ? platform::MovieContainer::quickTime : platform::MovieContainer::mp4;
    FileReplacement replacement(recording, {.tag = "trim"});
    request.target = replacement.temporaryPath();
    request.onProgress = onProgress;
    request.stop = stop;
    Exporter::exportComposition(request);
    replacement.commit();
}

} // namespace brimlark
