/*
 * Runs a movie probe on a worker thread and folds a missing, infinite, negative or failed result
 * into 0.0, so the callback has just one number to test.
 */
#include "MovieDurationLoad.h"

#include "app/core/WorkerPool.h"
#include "platform/media/MovieProbe.h"

#include <cmath>

namespace brimlark {

void loadMovieDuration(const std::filesystem::path& movie, Guard guard, std::function<void(double)> done) {
    WorkerPool::shared().runThen(
        std::move(guard),
        [movie] {
            const double seconds = platform::probeMovie(movie).durationSeconds.value_or(0);
            return std::isfinite(seconds) && seconds > 0 ? seconds : 0.0;
        },
        [done = std::move(done)](Outcome<double> outcome) { done(outcome.succeeded() ? outcome.get() : 0.0); });
}

} // namespace brimlark
