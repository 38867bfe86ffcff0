/*
 * Renders an auto-zoomed movie from a recording and its cursor file, or prints the zoom's segments
 * and camera without opening a movie. Both commands check their whole command line first. The
 * movie is rendered to a temporary path and must be landed before its still is read.
 */
#include "ZoomCommands.h"

#include "MediaToolPictures.h"
#include "app/composition/AutoZoomTimeline.h"
#include "app/composition/ZoomComposition.h"
#include "platform/media/MovieReader.h"

#include <QImage>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>

namespace brimlark {

namespace {

// strtod stops at the first character it cannot use, so "3s" is refused for what is left over,
// while "inf" and "nan" parse and need the finite check. Empty text leaves nothing over, hence its
// own test.
std::optional<double> seconds(const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(value) || value < 0) return std::nullopt;
    return value;
}

} // namespace

int zoomCommand(const std::vector<std::string>& words, int (*usage)()) {
    // zoom rec cursor out [--png frame.png --at seconds], the two flags in either order
    if (words.size() != 5 && words.size() != 9) return usage();
    std::optional<std::string> png;
    std::optional<double> at;
    for (size_t i = 5; i + 1 < words.size(); i += 2) {
        // A repeated flag falls through to the usage text. A time that does not parse leaves `at`
        // empty, which the check after the loop refuses.
        if (words[i] == "--png" && !png) png = words[i + 1];
        else if (words[i] == "--at" && !at) at = seconds(words[i + 1]);
        else return usage();
    }
    if (words.size() == 9 && (!png || !at)) return usage();
    const std::string recording = words[2], cursor = words[3];
    // Both files named before any work: neither may be a file that is there.
    NewFile movie(words[4], {.sources = {recording, cursor}});
    std::optional<NewFile> picture;
    if (png) picture.emplace(*png, NewFile::Options{.sources = {recording, cursor}});
    const bool zoomed = ZoomComposition::exportMovie(recording, cursor, movie.temporaryPath(), [](double fraction) {
        std::printf("progress %.2f\n", fraction);
        std::fflush(stdout);
    });
    // Neither file is landed here, yet the status is 0.
    if (!zoomed) {
        std::cout << "nothing to zoom\n";
        return 0;
    }
    const std::filesystem::path out = movie.land();
    std::cout << "zoomed " << out.string() << " " << std::filesystem::file_size(out) << " bytes\n";
    if (picture) {
        const platform::StillPicture still = platform::frameAt(out, *at);
        // QImage uses these pixels without copying them, so `still` must outlive it.
        const QImage image(still.bgra.data(), still.width, still.height, still.width * 4, QImage::Format_ARGB32);
        writePng(image, *picture);
    }
    return 0;
}

int zoomStateCommand(const std::vector<std::string>& words, int (*usage)()) {
    if (words.size() != 5 || words[3] != "--at") return usage();
    std::vector<double> times;
    std::stringstream list(words[4]);
    // An empty item, as in "1,,2", is refused, but a comma at the end adds none: "1,2," gives two
    // times.
    for (std::string item; std::getline(list, item, ',');) {
        const auto t = seconds(item);
        if (!t) return usage();
        times.push_back(*t);
    }
    if (times.empty()) return usage();
    const AutoZoomTimeline timeline(AutoZoomTimeline::clicksFromCursorSidecar(words[2]));
    std::cout << timeline.clicks().size() << " presses, segments:";
    for (const auto& segment : timeline.segments()) std::printf(" [%.6f, %.6f]", segment.start, segment.end);
    std::cout << "\n";
    for (double t : times) {
        const AutoZoomState state = timeline.state(t);
        std::printf("%.6f s: scale %.6f at (%.6f, %.6f)\n", t, state.scale, state.centerX, state.centerY);
    }
    return 0;
}

} // namespace brimlark
