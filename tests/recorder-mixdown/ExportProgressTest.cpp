// Heartbeats: one as soon as the export starts, then only when it has advanced.
#include "recorder/ExportProgress.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

using namespace brimlark;
using namespace brimlark::recorder;
using namespace std::chrono_literals;

namespace {
struct Pipe {
    int fds[2];
    Pipe() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0); }
    ~Pipe() {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    // Everything written so far, without waiting for more.
    std::string available() {
        ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
        std::string out;
        char buffer[1024];
        ssize_t n;
        while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
        return out;
    }
    std::string readLine() {
        ::fcntl(fds[0], F_SETFL, 0);
        std::string line;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') line.push_back(c);
        return line;
    }
};
} // namespace

TEST(RecorderExportProgress, BeatsAtOnceThenOnlyWhenProgressGrows) {
    Pipe out;
    RecorderEvents events(out.fds[1], -1);
    std::atomic<float> share{0.0f};
    RecorderExportProgress progress([&] { return share.load(); }, events, 1h);  // only the first tick is timed
    EXPECT_EQ(out.readLine(), R"({"kind":"heartbeat"})");

    struct Step {
        float share;
        bool beats;
    };
    const Step steps[] = {{0.0f, false}, {0.25f, true}, {0.25f, false}, {0.2f, false},
                          {NAN, false},  {0.5f, true},  {1.0f, true},   {1.0f, false}};
    for (const auto& step : steps) {
        share = step.share;
        progress.tick();
        events.flush();  // lines are written by the events' own writer
        EXPECT_EQ(out.available(), step.beats ? "{\"kind\":\"heartbeat\"}\n" : "") << "share " << step.share;
    }
}

TEST(RecorderExportProgress, StopEndsTheTimer) {
    Pipe out;
    RecorderEvents events(out.fds[1], -1);
    std::atomic<int> reads{0};
    std::atomic<float> share{0.0f};
    auto progress = std::make_unique<RecorderExportProgress>(
        [&] {
            ++reads;
            return share.load();
        },
        events, 5ms);
    ASSERT_TRUE(brimlark::testing::waitFor([&] { return reads >= 3; }));
    progress->stop();
    const int readsAtStop = reads;
    share = 1.0f;
    // Six periods in which a timer still running would read again.
    EXPECT_FALSE(brimlark::testing::waitFor([&] { return reads != readsAtStop; }, 30ms));
    progress->stop();  // a second stop is harmless
    progress.reset();
    // The first tick beat; the still progress after it sent nothing.
    EXPECT_EQ(out.available(), "{\"kind\":\"heartbeat\"}\n");
}
