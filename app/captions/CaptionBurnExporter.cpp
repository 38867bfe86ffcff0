/*
 * Renders a movie again with captions drawn over its picture and hands back a new temporary file.
 * The work runs in a fixed order: probe the source, build a composition of its whole length,
 * attach the caption overlay, settle on a preset, and only then create the output and export.
 * Failures before the output exists leave nothing behind; failures during the export remove it
 * first. Most errors are rewrapped into this namespace's own error domain, while an unreadable
 * source keeps the media one.
 */
#include "CaptionBurnExporter.h"

#include "CaptionLayers.h"
#include "app/composition/Exporter.h"
#include "app/transcripts/CaptionTrackStore.h"
#include "platform/foundation/FileReplacement.h"
#include "platform/media/MediaError.h"
#include "platform/media/MovieProbe.h"

#include <array>
#include <cmath>
#include <unistd.h>

namespace brimlark::CaptionBurnExporter {

Error exportFailed(const std::string& message) {
    return Error(kErrorDomain, exportFailedCode, "Caption rendering failed: " + message);
}

Error missingVideoTrack() {
    return Error(kErrorDomain, missingVideoTrackCode, "The recording has no video track to caption.");
}

std::optional<CaptionTrack> burnableTrack(const std::string& recordingPath, const CaptionTrackStore& store) {
    auto track = store.track(recordingPath);
    if (!track || !track->enabled || track->segments.empty()) return std::nullopt;
    return track;
}

// A long side of 1920 passes over 961 and 1281 and stops at 1921, giving 1920x1080; 2560 goes on
// to 3840x2160. The ladder must stay in ascending order, because the first accepted rung is
// returned.
ExportPreset choosePreset(Size renderSize, const std::function<bool(ExportPreset)>& isCompatible) {
    constexpr std::array<std::pair<double, ExportPreset>, 4> ladder{{{960 + 1, ExportPreset::preset960x540},
                                                                     {1280 + 1, ExportPreset::preset1280x720},
                                                                     {1920 + 1, ExportPreset::preset1920x1080},
                                                                     {3840 + 1, ExportPreset::preset3840x2160}}};
    // The longer side decides, so a portrait 1080 × 1920 movie starts at the same rung as a
    // landscape 1920 × 1080 one.
    const double longSide = std::max(renderSize.width, renderSize.height);
    // Not a number compares false everywhere: it takes HighestQuality, which refuses it.
    if (!(longSide <= ladder.back().first)) return ExportPreset::highestQuality;
    for (const auto& [limit, preset] : ladder)
        if (limit >= longSide && isCompatible(preset)) return preset;
    // This fallback is returned without asking `isCompatible`, so the caller has to test it.
    return ExportPreset::highestQuality;
}

namespace {

// Ours alone: private from its first byte, and removed should a signal end the process before
// it is handed over.
PrivateFile createOutput() {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) throw exportFailed(error.message());
    try {
        // The file is wanted for its private creation and its path; the export is given the path,
        // not this descriptor. Setting -1 after closing keeps a number the system may hand out
        // again from being used by mistake.
        PrivateFile file = createPrivateFile(folder, "brimlark-captioned-", "mp4");
        ::close(file.fd);
        file.fd = -1;
        return file;
    } catch (const Error& e) {
        throw exportFailed(e.message());
    }
}

} // namespace

std::filesystem::path burn(const std::filesystem::path& source, const CaptionTrack& track,
                           const std::optional<QColor>& brandColor, std::stop_token stop) {
    // The unreadable check comes before the missing-video check, so a file that has only sound is
    // reported as having no video track rather than as unreadable.
    const platform::MovieFacts facts = platform::probeMovie(source);
    if (!facts.playable && facts.videoTracks.empty() && facts.audioTrackCount == 0)
        throw platform::mediaError(platform::mediaUnreadable, "The recording could not be read: " + source.string());
    if (facts.videoTracks.empty()) throw missingVideoTrack();
    const platform::VideoTrackTiming& videoTrack = facts.videoTracks.front();
    // The movie's own length comes first, then that of the first video track, and 0 when neither
    // is known.
    const double duration = facts.durationSeconds.value_or(videoTrack.durationSeconds.value_or(0));
    const auto whole = wholeMovieSegment(source, facts, duration);
    if (!whole) throw exportFailed("The recording has no length.");
    // Upright sides are used so that the captions are laid out for the picture as it is viewed,
    // not as it is stored.
    const Size renderSize{double(videoTrack.uprightWidth()), double(videoTrack.uprightHeight())};

    Composition composition;
    const TrackID video = composition.addTrack(MediaKind::video);
    if (!composition.insert(video, *whole)) throw missingVideoTrack();
    composition.setPreferredRotation(video, videoTrack.rotationDegrees);
    if (facts.audioTrackCount > 0) {
        const TrackID audio = composition.addTrack(MediaKind::audio);
        if (!composition.insert(audio, *whole)) composition.removeTrack(audio);  // the copy is made without sound
    }

    // The decoder turns the pictures upright: the video is drawn as it comes.
    VideoComposition picture = makePassthroughVideoComposition(video, renderSize, QTransform(), duration);
    picture.overlay = captions::captionOverlay(track, QSizeF(renderSize.width, renderSize.height), brandColor);
    // Compatibility is judged against the finished composition and picture, overlay included, so
    // both must be complete here. They are moved away only in the export call below.
    const ExportPreset preset = choosePreset(renderSize, [&](ExportPreset candidate) {
        return Exporter::isPresetCompatible(candidate, composition, picture);
    });
    // Needed although choosePreset has already asked: its HighestQuality fallback comes back
    // untested.
    if (!Exporter::isPresetCompatible(preset, composition, picture)) throw exportFailed("No compatible export preset.");

    // Created after all the checks above, so none of their exceptions can leave a file in the
    // temporary folder.
    const PrivateFile made = createOutput();
    const std::filesystem::path& output = made.path;
    try {
        Exporter::exportComposition({.composition = std::move(composition),
                                     .videoComposition = std::move(picture),
                                     .preset = preset,
                                     .target = output,
                                     .stop = stop,
                                     .copyAudioPackets = true});
    } catch (const Error& e) {
        // The error_code form of remove does not throw for a file system failure, so a failed
        // cleanup cannot replace the export's own error.
        std::error_code ignored;
        std::filesystem::remove(output, ignored);
        // The exporter can also refuse the preset itself; this gives that case the same message as
        // the check made before the export.
        if (e.domain() == Exporter::kErrorDomain && e.code() == Exporter::noCompatiblePreset)
            throw exportFailed("No compatible export preset.");
        throw exportFailed(e.message());
    } catch (...) {
        // Exceptions of other types also remove the file, but travel on unchanged.
        std::error_code ignored;
        std::filesystem::remove(output, ignored);
        throw;
    }
    return output;
}

} // namespace brimlark::CaptionBurnExporter
