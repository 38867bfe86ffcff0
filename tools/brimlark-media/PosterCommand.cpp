// brimlark-media poster take.mp4 --out poster.png
//     the recording's picture at 1.0 s fitted into 800 × 800 and its duration, read side by side on
//     the worker pool as the recording-complete card's tile reads them; writes the picture and
//     prints its size and the duration as the tile shows it
#include "PosterCommand.h"

#include "app/core/WorkerPool.h"
#include "app/recording-surfaces/CaptureCardRules.h"
#include "app/recording-surfaces/CardMedia.h"

#include <QImage>

#include <exception>
#include <iostream>
#include <optional>

namespace brimlark {

int posterCommand(const std::vector<std::string>& words, int (*usage)()) {
    if (words.size() != 5 || words[3] != "--out") return usage();
    const std::filesystem::path movie = words[2];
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
    if (!poster.save(QString::fromStdString(words[4]), "PNG")) {
        std::cerr << "brimlark-media: cannot write " << words[4] << "\n";
        return 1;
    }
    const auto text = duration ? formatDuration(*duration) : std::nullopt;
    std::cout << "poster " << poster.width() << "x" << poster.height() << ", duration "
              << (text ? text->toStdString() : "—") << "\n";
    return 0;
}

} // namespace brimlark
