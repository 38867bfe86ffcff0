// Recordings that live through a disturbance: the screen's size changes under
// them (a display plugged in, a new resolution) or the helper is stopped and
// continued (a suspended session). The movie's picture goes on live, and picture
// and sound keep in step and last as long as the recording ran.
#include "platform/system/Process.h"
#include "support/ProgramPaths.h"
#include "support/TemporaryFolder.h"
#include "support/WaitFor.h"
#include "RunFixtures.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using brimlark::platform::ProcessOptions;
using brimlark::platform::runProcess;
using brimlark::testing::fileBytes;
using brimlark::testing::recorderProgram;
using brimlark::testing::TemporaryFolder;
using brimlark::testing::waitFor;
using namespace brimlark::testing;  // the run fixtures
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// The longest time after `from` (s into the movie) the picture stood still: until
// a different picture or the movie's end.
double longestStillAfter(const Movie& movie, double from) {
    double longest = 0;
    for (size_t start = 0, next; start < movie.thumbs.size(); start = next) {
        for (next = start + 1; next < movie.thumbs.size() && samePicture(movie.thumbs[next], movie.thumbs[start]);)
            ++next;
        const double end = next < movie.times.size() ? movie.times[next] : movie.videoSeconds;
        longest = std::max(longest, end - std::max(from, movie.times[start]));
    }
    return longest;
}

// The picture shown at `seconds`.
const std::string& pictureAt(const Movie& movie, double seconds) {
    const auto after = std::upper_bound(movie.times.begin(), movie.times.end(), seconds);
    return movie.thumbs[static_cast<size_t>(std::max<std::ptrdiff_t>(0, after - movie.times.begin() - 1))];
}

// The darkest and the brightest pixel of a block of the picture (columns and rows in thumb pixels).
std::pair<int, int> darkestAndBrightest(const std::string& thumb, int left, int top, int width, int height) {
    int darkest = 255, brightest = 0;
    for (int y = top; y < top + height; ++y)
        for (int x = left; x < left + width; ++x) {
            const int v = static_cast<unsigned char>(thumb[static_cast<size_t>(y * kThumbWidth + x)]);
            darkest = std::min(darkest, v);
            brightest = std::max(brightest, v);
        }
    return {darkest, brightest};
}

enum class Disturbance {
    smallerScreen,          // the screen becomes 640x360 3 s in
    smallerScreenAndBack,   // … and 1280x720 again 2 s later
    stopped,                // the helper stopped 3 s in, continued 4 s later
};

struct Case {
    const char* name;
    Disturbance disturbance;
    int x, y, width, height;  // the recorded area; the whole screen is a display recording
    bool leavesWindowOut = false;  // the picture is composed from the windows, but for one
};

std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }

class DisturbedRun : public ::testing::TestWithParam<Case> {};

TEST_P(DisturbedRun, ThePictureGoesOnLiveInStepWithTheSound) {
    const Case& c = GetParam();
    OwnDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    ChangingPicture picture(display.name(), c.leavesWindowOut);
    ASSERT_TRUE(picture.ready());
    TemporaryFolder folder("brimlark-disturbed");
    const std::string movie = (folder / "movie.mp4").string();
    const std::string messages = (folder / "messages.jsonl").string();
    const std::string errors = (folder / "errors.txt").string();
    // The test environment's microphone is a sine the sound server makes itself: sound all along.
    std::vector<std::string> arguments{"record", "--output", movie, "--x", std::to_string(c.x), "--y",
                                       std::to_string(c.y), "--width", std::to_string(c.width), "--height",
                                       std::to_string(c.height), "--video-quality", "compact", "--microphone", "1"};
    if (c.leavesWindowOut)
        arguments.insert(arguments.end(), {"--exclude-window-ids", std::to_string(picture.leftOutWindow())});
    Helper helper(display.name(), arguments, messages, errors);
    ASSERT_TRUE(waitFor([&] { return fileBytes(messages).find("\"started\"") != std::string::npos; }, 60s))
        << fileBytes(errors);
    const auto started = Clock::now();
    const auto at = [&](double seconds) {
        std::this_thread::sleep_until(started + std::chrono::duration<double>(seconds));
    };

    // Seconds into the recording from when the picture must be live (a changed screen is
    // recorded as it is; a stopped helper takes nothing until it goes on), and when it stops.
    double liveFrom = 3, end = 9;
    at(3);
    switch (c.disturbance) {
    case Disturbance::smallerScreen:
        display.resize("640x360");
        ASSERT_EQ(display.size(), "640x360");
        break;
    case Disturbance::smallerScreenAndBack:
        display.resize("640x360");
        ASSERT_EQ(display.size(), "640x360");
        at(5);
        display.resize("1280x720");
        break;
    case Disturbance::stopped:
        helper.signal(SIGSTOP);
        at(liveFrom = 7);
        helper.signal(SIGCONT);
        end = 10;
        break;
    }
    at(end);
    helper.signal(SIGINT);
    const double wall = std::chrono::duration<double>(Clock::now() - started).count();
    ASSERT_EQ(helper.wait(), 0) << fileBytes(errors);
    EXPECT_EQ(fileBytes(messages).find("\"warning\""), std::string::npos) << fileBytes(messages);

    const Movie m = readMovie(movie);
    ASSERT_GT(m.thumbs.size(), 10u);
    ASSERT_EQ(m.thumbs.size(), m.times.size());
    EXPECT_NEAR(m.videoSeconds, wall, 0.4) << "the picture does not last as long as the recording ran";
    EXPECT_NEAR(m.audioSeconds, m.videoSeconds, 0.3) << "picture and sound of different lengths";
    EXPECT_LT(longestStillAfter(m, liveFrom), 1.0) << "no live picture for a second or more";

    if (c.disturbance == Disturbance::stopped) {
        // The gap is held by the picture from before it, not by a copy of it for every
        // frame: making those kept the live picture waiting for seconds on a slower machine.
        EXPECT_LE(std::count_if(m.times.begin(), m.times.end(), [](double t) { return t > 3.5 && t < 6.5; }), 1);
        // The gap is held with the sound that was there: no hole in the sine before, during or
        // after it. (The last half second or so of a recording's sound is still on its way when
        // the recording stops, whatever happened before: the end is left out.)
        const auto quiet = [&](size_t from) {
            double sum = 0;
            for (size_t i = from; i < from + 480; ++i) sum += double(m.sound[i]) * m.sound[i];
            return std::sqrt(sum / 480) < 0.02;
        };
        const size_t until = static_cast<size_t>((liveFrom + 1.5) * 48000);
        ASSERT_GT(m.sound.size(), until);
        for (size_t from = 48000; from + 480 <= until; from += 480)
            ASSERT_FALSE(quiet(from)) << "a hole in the sound at " << double(from) / 48000 << " s";
    } else {
        // A second after the screen got smaller: a display recording shows all of it, scaled into
        // the movie (no black quarter, nor the window left out); an area recording the part of
        // its area still on the screen, black where the screen no longer reaches (also where the
        // window, which keeps its size, still has its grey: composed from the windows' own
        // pictures, the area showed it there).
        const std::string& after = pictureAt(m, 4);
        const bool display = c.width == kScreenWidth && c.height == kScreenHeight;
        if (display) {
            EXPECT_GT(darkestAndBrightest(after, 0, 0, kThumbWidth, kThumbHeight).first, 40);
        } else {
            // What the 640x360 screen still shows of the area, in thumb pixels from its top left.
            const int onWidth = kThumbWidth * std::clamp(kScreenWidth / 2 - c.x, 0, c.width) / c.width;
            const int onHeight = kThumbHeight * std::clamp(kScreenHeight / 2 - c.y, 0, c.height) / c.height;
            EXPECT_GT(darkestAndBrightest(after, 1, 1, onWidth - 2, onHeight - 2).first, 40);
            if (onWidth < kThumbWidth) {
                EXPECT_LT(darkestAndBrightest(after, onWidth + 1, 0, kThumbWidth - onWidth - 1, kThumbHeight).second, 20);
            }
            if (onHeight < kThumbHeight) {
                EXPECT_LT(darkestAndBrightest(after, 0, onHeight + 1, kThumbWidth, kThumbHeight - onHeight - 1).second, 20);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DisturbedRun,
    ::testing::Values(Case{"DisplayOnASmallerScreen", Disturbance::smallerScreen, 0, 0, kScreenWidth, kScreenHeight},
                      Case{"DisplayOnASmallerScreenAndBack", Disturbance::smallerScreenAndBack, 0, 0, kScreenWidth,
                           kScreenHeight},
                      Case{"DisplayLeavingAWindowOutOnASmallerScreen", Disturbance::smallerScreen, 0, 0,
                           kScreenWidth, kScreenHeight, true},
                      Case{"AreaPartlyOffASmallerScreen", Disturbance::smallerScreen, 480, 270, 320, 180},
                      Case{"AreaLeavingAWindowOutPartlyOffASmallerScreen", Disturbance::smallerScreen, 480, 90, 320,
                           180, true},
                      Case{"DisplayOfAStoppedHelper", Disturbance::stopped, 0, 0, kScreenWidth, kScreenHeight}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
