#pragma once
// The editors' one way of learning a recording's length without blocking the main thread.

#include "app/core/MainThread.h"

#include <filesystem>
#include <functional>

namespace brimlark {

// Probes `movie` on the worker pool and calls `done` on the main thread while `guard` lives, with
// its length in seconds: 0 when it cannot be read or is not a positive finite number.
void loadMovieDuration(const std::filesystem::path& movie, Guard guard, std::function<void(double)> done);

} // namespace brimlark
