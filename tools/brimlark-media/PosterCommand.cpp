// brimlark-media poster take.mp4 --out poster.png
//     the recording's picture at 1.0 s fitted into 800 × 800 and its duration, read side by side on
//     the worker pool as the recording-complete card's tile reads them; writes the picture and
//     prints its size and the duration as the tile shows it
// brimlark-media movie-facts movie.mp4 [--poster-jpeg]
//     for programs that do not load the media libraries themselves (the cloud tool): one JSON
//     line with the movie's length and upright picture size, written as soon as they are read;
//     with --poster-jpeg, then a line {"poster": {"width", "height", "bytes"}} (or
//     {"poster": null}) followed by that many bytes of the share poster's JPEG
#include "PosterCommand.h"

#include "MediaToolPictures.h"

#include "app/cloud/CloudPoster.h"
#include "app/core/WorkerPool.h"
#include "app/recording-surfaces/CaptureCardRules.h"
#include "app/recording-surfaces/CardMedia.h"
#include "platform/foundation/Json.h"
#include "platform/media/MovieProbe.h"

#include <QImage>

#include <exception>
#include <iostream>
#include <optional>

namespace brimlark {

int posterCommand(const std::vector<std::string>& words, int (*usage)()) {
    if (words.size() != 5 || words[3] != "--out") return usage();
    const std::filesystem::path movie = words[2];
    NewFile picture(words[4], {.sources = {movie}});
    QImage poster;
    std::exception_ptr posterError;
    std::optional<double> duration;
    WorkerPool::shared().run([&] {
        try {
            poster = recordingPoster(movie);
        } catch (...) {
            posterError = std::current_exception();
        }
    });
    WorkerPool::shared().run([&] { duration = recordingDuration(movie); });
    WorkerPool::shared().waitForDone();
    if (posterError) std::rethrow_exception(posterError);
    picture.write(pngBytes(poster));
    picture.land();
    const auto text = duration ? formatDuration(*duration) : std::nullopt;
    std::cout << "poster " << poster.width() << "x" << poster.height() << ", duration "
              << (text ? text->toStdString() : "—") << "\n";
    return 0;
}

int movieFactsCommand(const std::vector<std::string>& words, int (*usage)()) {
    if (words.size() < 3 || words.size() > 4 || (words.size() == 4 && words[3] != "--poster-jpeg")) return usage();
    const std::filesystem::path movie = words[2];
    json::Json facts = {{"readable", false}, {"durationSeconds", nullptr}, {"pictures", false}};
    try {
        const platform::MovieFacts probed = platform::probeMovie(movie);
        facts["readable"] = true;
        if (probed.durationSeconds) facts["durationSeconds"] = *probed.durationSeconds;
        if (!probed.videoTracks.empty()) {
            facts["pictures"] = true;
            facts["width"] = probed.videoTracks[0].uprightWidth();
            facts["height"] = probed.videoTracks[0].uprightHeight();
        }
    } catch (const std::exception&) {
        // Not read at all: said so, and a poster is still tried from its first picture.
    }
    std::cout << json::dumpCompact(facts) << "\n" << std::flush;
    if (words.size() == 4) {
        // A movie that was read and has no picture gets none (trying would repeat the probe).
        const bool tried = !facts["readable"].get<bool>() || facts["pictures"].get<bool>();
        const auto poster = tried ? makePosterJPEG(movie) : std::nullopt;
        if (!poster) {
            std::cout << R"({"poster":null})" << "\n" << std::flush;
            return 0;
        }
        const json::Json header = {
            {"poster", {{"width", poster->width}, {"height", poster->height}, {"bytes", poster->bytes.size()}}}};
        std::cout << json::dumpCompact(header) << "\n";
        std::cout.write(poster->bytes.constData(), poster->bytes.size());
        std::cout.flush();
    }
    return std::cout ? 0 : 1;
}

} // namespace brimlark
