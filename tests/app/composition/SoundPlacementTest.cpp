// The player's sound laid at its own place on the time line: silence before sound that begins after
// the place played from and across gaps in its stamps, nothing of what lies before that place.
#include "app/composition/SoundPlacement.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace brimlark;

namespace {

constexpr int kRate = 48000;

struct Buffer {
    std::optional<double> at;  // seconds on the player's time line
    std::int64_t frames;
    SoundPlacement::Step expected;
};

TEST(SoundPlacementTest, LaysEachBufferAtItsStamp) {
    const struct {
        const char* name;
        double playFrom, soundStart;
        std::int64_t silenceAtOnce;
        std::vector<Buffer> buffers;
    } cases[] = {
        {"sound from the start", 0, 0, 0, {{0.0, 1024, {}}, {1024.0 / kRate, 1024, {}}}},
        {"sound 1 s late: silence up to it at once, then the sound as it comes",
         0, 1, kRate, {{1.0, 1024, {}}, {1 + 1024.0 / kRate, 1024, {}}}},
        {"played from 1 s, sound 2 s late", 1, 2, kRate, {{2.0, 1024, {}}}},
        {"the sound's stamps begin a little after the place its track says",
         0, 0.978, 46944, {{1.0, 1024, {.silence = 1056}}, {1 + 1024.0 / kRate, 1024, {}}}},
        {"a gap in the stamps is heard as silence", 0, 0, 0, {{0.0, 4800, {}}, {0.2, 4800, {.silence = 4800}}}},
        {"sound from before the place played from is cut off", 2.5, 0, 0,
         {{2.4, 9600, {.skip = 4800}}, {2.6, 4800, {}}, {2.6, 4800, {.skip = 4800}}}},
        {"a stamp off by less than a millisecond is left as it is", 0, 0, 0, {{0.0, 1024, {}}, {0.0217, 1024, {}}}},
        {"sound without a stamp follows what came before", 0, 0.5, kRate / 2, {{std::nullopt, 1024, {}}, {0.5 + 1024.0 / kRate, 1, {}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SoundPlacement placement(kRate);
        EXPECT_EQ(placement.restart(c.playFrom, c.soundStart), c.silenceAtOnce);
        for (size_t i = 0; i < c.buffers.size(); ++i) {
            const Buffer& buffer = c.buffers[i];
            const SoundPlacement::Step step = placement.place(buffer.at, buffer.frames);
            EXPECT_EQ(step.silence, buffer.expected.silence) << "buffer " << i;
            EXPECT_EQ(step.skip, buffer.expected.skip) << "buffer " << i;
        }
    }
}

// A restart forgets what was laid before it.
TEST(SoundPlacementTest, ARestartStartsOver) {
    SoundPlacement placement(kRate);
    EXPECT_EQ(placement.restart(0, 0), 0);
    EXPECT_EQ(placement.place(0.0, kRate).silence, 0);
    EXPECT_EQ(placement.restart(5, 6), kRate);
    const SoundPlacement::Step step = placement.place(6.0, 1024);
    EXPECT_EQ(step.silence, 0);
    EXPECT_EQ(step.skip, 0);
}

} // namespace
