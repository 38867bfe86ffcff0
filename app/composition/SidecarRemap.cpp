#include "SidecarRemap.h"

#include "Exporter.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/FileReplacement.h"
#include "platform/media/MovieProbe.h"

#include <QDebug>
#include <QString>

#include <cmath>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace brimlark::SidecarRemap {

namespace {

// The elements of an array of objects with their times moved; none when the
// value is no such array.
std::optional<json::Json> remappedElements(const json::Json& value, const KeptRangeMap& map) {
    if (!value.is_array()) return std::nullopt;
    for (const auto& element : value)
        if (!element.is_object()) return std::nullopt;
    json::Json moved = json::Json::array();
    for (const auto& element : value) {
        const auto t = element.find("t");
        if (t == element.end() || !t->is_number()) {
            moved.push_back(element);
            continue;
        }
        const auto landed = map.map(t->get<double>());
        if (!landed) continue;
        json::Json copy = element;
        copy["t"] = *landed;
        moved.push_back(std::move(copy));
    }
    return moved;
}

void logSkipped(const std::string& why) {
    qWarning().noquote() << QString::fromStdString(kRecutSkippedPrefix + why);
}

// The permission bits of a file, for the file that replaces it.
mode_t modeOf(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : documentMode();
}

// Created exclusively, so nothing already there (a link, another file) is written through.
std::optional<std::filesystem::path> createRecutFile(const std::filesystem::path& folder) {
    try {
        const PrivateFile file = createPrivateFile(folder, ".sidecar-recut-", "mov");
        ::close(file.fd);
        return file.path;
    } catch (const Error&) {
        return std::nullopt;
    }
}

} // namespace

bool remapCursorSidecar(const std::filesystem::path& path, const std::vector<KeptRange>& keptRanges) {
    try {
        json::Json document = json::parseDocument(readFile(path));
        if (!document.is_object()) return false;
        const KeptRangeMap map(keptRanges);
        for (const char* key : {"samples", "clicks"}) {
            const auto found = document.find(key);
            if (found == document.end()) continue;
            if (auto moved = remappedElements(*found, map)) *found = std::move(*moved);
        }
        writeFileAtomically(path, json::dumpCompact(document), modeOf(path));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<double> recutVideoSidecar(const std::filesystem::path& path, const std::vector<KeptRange>& keptRanges,
                                        double webcamStartOffset, std::stop_token stop) {
    std::error_code ignored;
    // Only a regular file is ever replaced: a hand-edited index must not name a link or a device here.
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ignored))) return std::nullopt;
    const double offset = std::isfinite(webcamStartOffset) ? std::max(0.0, webcamStartOffset) : 0;
    std::optional<KeptRangeMap> kept;
    try {
        kept.emplace(keptRanges);
    } catch (const Error& e) {
        logSkipped(e.message());
        return std::nullopt;
    }
    const KeptRangeMap& map = *kept;
    const double landed = map.landing(offset);

    platform::MovieFacts facts;
    try {
        facts = platform::probeMovie(path);
    } catch (const Error& e) {
        logSkipped(e.message());
        return std::nullopt;
    }
    if (!facts.durationSeconds || facts.videoTracks.empty()) {
        logSkipped("\"" + path.filename().string() + "\" is no movie with a picture and a duration.");
        return std::nullopt;
    }
    const double duration = *facts.durationSeconds;

    Composition composition;
    const TrackID video = composition.addTrack(MediaKind::video);
    composition.setPreferredRotation(video, facts.videoTracks.front().rotationDegrees);
    const TrackID audio = facts.audioTrackCount > 0 ? composition.addTrack(MediaKind::audio) : kInvalidTrackID;
    std::int64_t insertTicks = 0;
    for (const KeptRangeMap::Placed& range : map.ranges()) {
        // On the camera movie's time line, read at the file's own stamps from its first instant.
        const double lower = std::clamp(range.lower - offset, 0.0, duration) + facts.firstInstantSeconds;
        const double upper = std::clamp(range.upper - offset, 0.0, duration) + facts.firstInstantSeconds;
        const auto start = mediaTime(lower), end = mediaTime(upper);
        if (!start || !end || end->value <= start->value) continue;
        const MediaTime length{end->value - start->value, kCompositionTimescale};
        const MediaTime at{insertTicks, kCompositionTimescale};
        composition.insert(video, {path, 0, *start, length, at});
        if (audio != kInvalidTrackID) composition.insert(audio, {path, 0, *start, length, at});
        insertTicks += length.value;
    }
    // No part of the camera is kept: the bubble never shows on the new timeline.
    if (insertTicks == 0) return map.keptSeconds();

    const auto temporary = createRecutFile(path.parent_path().empty() ? "." : path.parent_path());
    if (!temporary) {
        logSkipped("no temporary file could be made beside \"" + path.filename().string() + "\".");
        return std::nullopt;
    }
    struct RemoveUnlessMoved {
        std::filesystem::path file;
        bool moved = false;
        ~RemoveUnlessMoved() {
            std::error_code ignore;
            if (!moved) std::filesystem::remove(file, ignore);
        }
    } cleanup{*temporary};
    try {
        Exporter::exportComposition({.composition = std::move(composition),
                                     .preset = ExportPreset::highestQuality,
                                     .target = *temporary,
                                     .container = platform::MovieContainer::quickTime,
                                     .stop = stop});
    } catch (const Error&) {
        return std::nullopt;  // the export did not complete: the movie stays, as it was
    }
    ::chmod(temporary->c_str(), modeOf(path));
    // The movie may have been swapped for something else while the export ran.
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ignored)) ||
        ::rename(temporary->c_str(), path.c_str()) != 0) {
        logSkipped("\"" + path.filename().string() + "\" could not be replaced.");
        return std::nullopt;
    }
    cleanup.moved = true;
    syncFolder(path.parent_path().empty() ? "." : path.parent_path());
    return landed;
}

} // namespace brimlark::SidecarRemap
