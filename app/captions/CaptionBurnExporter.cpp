#include "CaptionBurnExporter.h"

#include "CaptionLayers.h"
#include "app/composition/Exporter.h"
#include "app/transcripts/CaptionTrackStore.h"
#include "platform/media/MediaError.h"
#include "platform/media/MovieProbe.h"

#include <QUuid>

#include <array>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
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

ExportPreset choosePreset(Size renderSize, const std::function<bool(ExportPreset)>& isCompatible) {
    constexpr std::array<std::pair<double, ExportPreset>, 4> ladder{{{960 + 1, ExportPreset::preset960x540},
                                                                     {1280 + 1, ExportPreset::preset1280x720},
                                                                     {1920 + 1, ExportPreset::preset1920x1080},
                                                                     {3840 + 1, ExportPreset::preset3840x2160}}};
    const double longSide = std::max(renderSize.width, renderSize.height);
    // Not a number compares false everywhere: it takes HighestQuality, which refuses it.
    if (!(longSide <= ladder.back().first)) return ExportPreset::highestQuality;
    for (const auto& [limit, preset] : ladder)
        if (limit >= longSide && isCompatible(preset)) return preset;
    return ExportPreset::highestQuality;
}

namespace {

// The source's picture as it is, upright (the decoder turns it by the track's rotation), at
// 30 frames a second, with one instruction over the whole duration.
VideoComposition passthroughVideoComposition(TrackID track, Size renderSize, double duration) {
    VideoComposition video;
    video.renderSize = renderSize;
    video.frameDuration = MediaTime{20, kCompositionTimescale};
    video.instructions.push_back(std::make_shared<LayerCompositionInstruction>(
        MediaTimeRange{0, duration}, std::vector<LayerInstruction>{{track, QTransform()}}));
    return video;
}

// Ours alone: made exclusively, 0600 from its first byte.
std::filesystem::path createOutput() {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) throw exportFailed(error.message());
    const std::string uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    const std::filesystem::path file = folder / ("brimlark-captioned-" + uuid + ".mp4");
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw exportFailed(Error::fromErrno(errno, file.string()).message());
    ::close(fd);
    return file;
}

} // namespace

std::filesystem::path burn(const std::filesystem::path& source, const CaptionTrack& track,
                           const std::optional<QColor>& brandColor, std::stop_token stop) {
    const platform::MovieFacts facts = platform::probeMovie(source);
    if (!facts.playable && facts.videoTracks.empty() && facts.audioTrackCount == 0)
        throw platform::mediaError(platform::mediaUnreadable, "The recording could not be read: " + source.string());
    if (facts.videoTracks.empty()) throw missingVideoTrack();
    const platform::VideoTrackTiming& videoTrack = facts.videoTracks.front();
    const double duration = facts.durationSeconds.value_or(videoTrack.durationSeconds.value_or(0));
    const auto length = mediaTime(duration);
    if (!length || length->value <= 0) throw exportFailed("The recording has no length.");
    const Size renderSize{double(videoTrack.uprightWidth()), double(videoTrack.uprightHeight())};

    Composition composition;
    const TrackID video = composition.addTrack(MediaKind::video);
    if (!composition.insert(video, {source, 0, MediaTime{0, length->timescale}, *length, MediaTime{0, length->timescale}}))
        throw missingVideoTrack();
    composition.setPreferredRotation(video, videoTrack.rotationDegrees);
    if (facts.audioTrackCount > 0) {
        const TrackID audio = composition.addTrack(MediaKind::audio);
        if (!composition.insert(audio, {source, 0, MediaTime{0, length->timescale}, *length,
                                        MediaTime{0, length->timescale}}))
            composition.removeTrack(audio);  // the copy is made without sound
    }

    VideoComposition picture = passthroughVideoComposition(video, renderSize, duration);
    picture.frameOverlay = captions::captionOverlay(track, QSizeF(renderSize.width, renderSize.height), brandColor);
    const ExportPreset preset = choosePreset(
        renderSize, [&](ExportPreset candidate) { return Exporter::isPresetCompatible(candidate, renderSize); });
    if (!Exporter::isPresetCompatible(preset, renderSize)) throw exportFailed("No compatible export preset.");

    const std::filesystem::path output = createOutput();
    try {
        Exporter::exportComposition({.composition = std::move(composition),
                                     .videoComposition = std::move(picture),
                                     .preset = preset,
                                     .target = output,
                                     .stop = stop,
                                     .copyAudioPackets = true});
    } catch (const Error& e) {
        std::error_code ignored;
        std::filesystem::remove(output, ignored);
        if (e.domain() == Exporter::kErrorDomain && e.code() == Exporter::noCompatiblePreset)
            throw exportFailed("No compatible export preset.");
        throw exportFailed(e.message());
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove(output, ignored);
        throw;
    }
    return output;
}

} // namespace brimlark::CaptionBurnExporter
