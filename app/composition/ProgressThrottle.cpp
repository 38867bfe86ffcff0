/*
 * Wraps a progress callback in one that drops calls coming too soon after the last.
 */
#include "ProgressThrottle.h"

#include <memory>
#include <optional>

namespace brimlark {

platform::ExportProgress throttledProgress(platform::ExportProgress forward, std::chrono::milliseconds interval,
                                           SteadyNow now) {
    if (!forward) return {};
    // Shared by copies of the returned callable; empty until a first fraction passes.
    auto last = std::make_shared<std::optional<std::chrono::steady_clock::time_point>>();
    return [forward = std::move(forward), interval, now = std::move(now), last](double fraction) {
        // Written as a negation so that NaN is dropped too.
        if (!(fraction < 1)) return;
        const auto at = now();
        if (*last && at - **last < interval) return;
        *last = at;
        forward(fraction);
    };
}

} // namespace brimlark
