#pragma once
// Progress passed on at most once per interval: a render reports every frame,
// while whoever shows it needs a few updates a second.

#include "platform/media/MovieExport.h"

#include <chrono>
#include <functional>

namespace brimlark {

using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;

// Calls `forward` with the first fraction and then with one at least
// `interval` after the last passed on; fractions of 1 or more are held back,
// since completion is the caller's to report once it has succeeded. The
// result is called from one thread at a time. None for none.
platform::ExportProgress throttledProgress(platform::ExportProgress forward, std::chrono::milliseconds interval,
                                           SteadyNow now = std::chrono::steady_clock::now);

} // namespace brimlark
