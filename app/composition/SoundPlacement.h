#pragma once
// Where the player's decoded sound goes in the stream the listener hears. The sound server plays
// what it is handed one sample after another, and the player's clock is how much of it was heard,
// so sound must be handed over at its own place on the time line: silence first where the sound
// begins after the place played from (a movie whose sound starts late, a composition that inserts
// it later) and across a gap in its stamps, and none of what lies before that place. Handed over
// as it comes, sound that begins late would be heard early; and with nothing to hear the clock
// would wait for it while the pictures wait for the clock.
//
// Plain arithmetic on frame counts, one per sound stream; the caller holds it under its own lock.

#include <cstdint>
#include <optional>

namespace brimlark {

class SoundPlacement {
public:
    explicit SoundPlacement(int sampleRate) : rate_(sampleRate) {}

    // Playing starts again at `seconds`; the sound begins at `soundStart` (both on the player's
    // time line). Returns the frames of silence to hand over at once: up to where the sound begins,
    // so the clock runs before any sound has come.
    std::int64_t restart(double seconds, double soundStart);

    struct Step {
        std::int64_t silence = 0;  // frames of silence to hand over first
        std::int64_t skip = 0;     // the sound's first frames, not handed over (already past)
    };
    // Sound of `frames` frames stamped at `seconds` on the player's time line (none: it follows what
    // came before), in the order decoded.
    Step place(std::optional<double> seconds, std::int64_t frames);

private:
    double now() const { return origin_ + double(handed_) / rate_; }

    const int rate_;
    double origin_ = 0;        // where playing started
    std::int64_t handed_ = 0;  // frames handed over since, silence included
};

} // namespace brimlark
