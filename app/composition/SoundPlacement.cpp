#include "SoundPlacement.h"

#include <algorithm>
#include <cmath>

namespace brimlark {

namespace {

// Sound this close to where it belongs is handed over as it is: stamps and sample counts differ
// by a rounding, and mending that would put clicks in the sound for nothing a listener can hear.
constexpr double kSlackSeconds = 0.001;

} // namespace

std::int64_t SoundPlacement::restart(double seconds, double soundStart) {
    origin_ = std::isfinite(seconds) ? seconds : 0;
    handed_ = 0;
    return place(soundStart, 0).silence;
}

SoundPlacement::Step SoundPlacement::place(std::optional<double> seconds, std::int64_t frames) {
    Step step;
    frames = std::max<std::int64_t>(frames, 0);
    if (seconds && std::isfinite(*seconds)) {
        const double early = now() - *seconds;
        if (early > kSlackSeconds)
            step.skip = std::min(frames, static_cast<std::int64_t>(std::llround(early * rate_)));
        else if (early < -kSlackSeconds)
            step.silence = static_cast<std::int64_t>(std::llround(-early * rate_));
    }
    handed_ += step.silence + frames - step.skip;
    return step;
}

} // namespace brimlark
