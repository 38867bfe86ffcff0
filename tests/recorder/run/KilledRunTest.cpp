// A helper killed with SIGKILL on a busy machine: the movie it leaves has its own
// name, decodes cleanly, and holds what was recorded up to about a second before
// the kill. The helper runs on two processors shared with four busy loops, so its
// pictures come slowly and late; what a person loses must still be only the last
// second, not the seconds an encoder held back waiting for pictures. That is the
// load the promise holds under: the test measures what other programs took of the
// helper's processors besides, and does not judge the loss where that was more.
#include "RunFixtures.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <regex>

namespace {

using namespace brimlark::testing;
using WallClock = std::chrono::system_clock;

// What a kill may cost, counted back from the kill: the last second, and a little for the
// moment the picture of the kill's instant was taken.
constexpr double kMayLoseSeconds = 1.2;
// The load the promise holds under: the test's busy loops, and other programs taking no more than
// this share of the helper's processors beside them.
constexpr double kOthersMayTake = 0.25;

double secondsOf(WallClock::time_point t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }

// What ffmpeg says while decoding the whole movie (empty when it decodes cleanly).
std::string decodingErrors(const std::string& movie) {
    const auto decoded = brimlark::platform::runProcess(
        "ffmpeg", {"-nostdin", "-v", "error", "-i", movie, "-f", "null", "-"}, ProcessOptions{.timeout = 60s});
    return decoded.succeeded() ? decoded.standardError : "ffmpeg failed: " + decoded.standardError;
}

// A video playing over the whole screen (ffplay's test pattern, moving everywhere in every
// frame): a picture as costly to encode as a film, not a flat one that costs next to nothing.
class PlayingVideo {
public:
    PlayingVideo(const std::string& display, int width, int height) : display_(display) {
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setenv("DISPLAY", display.c_str(), 1);
            const int devnull = ::open("/dev/null", O_WRONLY);
            ::dup2(devnull, 1);
            ::dup2(devnull, 2);
            ::execlp("ffplay", "ffplay", "-loglevel", "quiet", "-an", "-noborder", "-left", "0", "-top", "0", "-x",
                     std::to_string(width).c_str(), "-y", std::to_string(height).c_str(), "-f", "lavfi",
                     ("testsrc2=size=" + size + ":rate=30").c_str(), nullptr);
            ::_exit(127);
        }
    }
    ~PlayingVideo() { endChild(pid_, SIGKILL); }
    PlayingVideo(const PlayingVideo&) = delete;
    PlayingVideo& operator=(const PlayingVideo&) = delete;

    // Whether its window is on the screen (the server's root has a child) within `timeout`.
    bool shown(std::chrono::milliseconds timeout) const {
        xcb_connection_t* conn = xcb_connect(display_.c_str(), nullptr);
        bool shown = false;
        if (!xcb_connection_has_error(conn)) {
            const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
            shown = waitFor([&] {
                xcb_query_tree_reply_t* tree = xcb_query_tree_reply(conn, xcb_query_tree(conn, root), nullptr);
                const bool some = tree && xcb_query_tree_children_length(tree) > 0;
                std::free(tree);
                return some;
            }, timeout);
        }
        xcb_disconnect(conn);
        return shown;
    }

private:
    std::string display_;
    pid_t pid_ = -1;
};

struct KillCase {
    const char* name;
    double killAfterSeconds;  // after "started"
};

void PrintTo(const KillCase& c, std::ostream* out) { *out << c.name; }

class KilledOnABusyMachine : public ::testing::TestWithParam<KillCase> {};

TEST_P(KilledOnABusyMachine, KeepsAllButAboutTheLastSecond) {
    const KillCase& c = GetParam();
    // Two processors for the helper, each shared with two busy loops; the X server and the
    // film kept off them where there are others to run on.
    const std::vector<int> processors = allowedProcessors(2);
    const KeptOff keptOff(processors);
    // A full HD screen showing a film: what a person records, and the encoder's hardest work.
    constexpr int kWidth = 1920, kHeight = 1080;
    OwnDisplay display(kWidth, kHeight);
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    const PlayingVideo video(display.name(), kWidth, kHeight);
    ASSERT_TRUE(video.shown(30s)) << "ffplay shows nothing";
    TemporaryFolder folder("brimlark-killed");
    const std::string movie = (folder / "movie.mp4").string();
    const std::string messages = (folder / "messages.jsonl").string();
    const std::string errors = (folder / "errors.txt").string();

    // Busy from the start.
    std::string cores;
    for (int p : processors) cores += (cores.empty() ? "" : ",") + std::to_string(p);
    const BusyLoops loops(processors, 4);
    Helper helper(display.name(),
                  {"record", "--output", movie, "--x", "0", "--y", "0", "--width", std::to_string(kWidth), "--height",
                   std::to_string(kHeight), "--video-quality", "high", "--microphone", "1"},
                  messages, errors, {"taskset", "-c", cores});
    ASSERT_TRUE(waitFor([&] { return fileBytes(messages).find("\"started\"") != std::string::npos; }, 60s))
        << fileBytes(errors);
    const auto startedSeen = WallClock::now();
    // When the movie's first picture was taken, on the wall clock.
    std::smatch date;
    const std::string lines = fileBytes(messages);
    ASSERT_TRUE(std::regex_search(lines, date, std::regex(R"("wallClock":([0-9.]+))"))) << lines;
    const double firstPicture = std::stod(date[1]);

    // Until the kill, when the movie got its name (its first fragment with pictures was written),
    // for the record of a run.
    const auto killAt = startedSeen + std::chrono::duration_cast<WallClock::duration>(
                                          std::chrono::duration<double>(c.killAfterSeconds));
    std::optional<double> namedAt;
    // What other programs took of the helper's processors meanwhile: all the work done on
    // them but the helper's and the loops'.
    const auto processorsBefore = processorTimes(processors);
    const std::int64_t oursBefore = processNanoseconds(helper.pid()) + loops.processorNanoseconds();
    while (WallClock::now() < killAt) {
        if (!namedAt && std::filesystem::exists(movie)) namedAt = secondsOf(WallClock::now()) - firstPicture;
        std::this_thread::sleep_for(10ms);
    }
    const std::int64_t ours = processNanoseconds(helper.pid()) + loops.processorNanoseconds() - oursBefore;
    const auto processorsAfter = processorTimes(processors);
    helper.signal(SIGKILL);
    const double killedAt = secondsOf(WallClock::now()) - firstPicture;
    double othersShare = 0;
    if (processorsBefore && processorsAfter) {
        const auto total = processorsAfter->totalNanoseconds - processorsBefore->totalNanoseconds;
        const auto others = processorsAfter->busyNanoseconds - processorsBefore->busyNanoseconds - ours;
        othersShare = total > 0 ? std::max(0.0, double(others) / double(total)) : 0;
    }
    RecordProperty("othersShare", std::to_string(othersShare));
    // The premise: the load on the helper's processors was the loops'. Where other programs took
    // more than a quarter of them as well, what a kill loses grows with it (each picture costs the
    // starved encoder longer), and the promise does not reach that far.
    const bool beyondThePromise = othersShare > kOthersMayTake;
    ASSERT_EQ(helper.wait(), 128 + SIGKILL);
    RecordProperty("killedAtSeconds", std::to_string(killedAt));
    if (namedAt) RecordProperty("namedAtSeconds", std::to_string(*namedAt));

    if (beyondThePromise && !std::filesystem::exists(movie))
        GTEST_SKIP() << "other programs took " << othersShare << " of the helper's processors besides the test's "
                     << "busy loops; killed " << killedAt << " s in, no picture was written yet";
    ASSERT_TRUE(std::filesystem::is_regular_file(movie)) << "no movie by its name after a kill " << killedAt
                                                         << " s into the recording";
    EXPECT_EQ(decodingErrors(movie), "");
    const Movie m = readMovie(movie);
    ASSERT_FALSE(m.times.empty()) << "no picture in the movie";
    const double kept = m.times.back() + 1.0 / 30;  // the last picture lasts a frame ("high" is 30 fps)
    RecordProperty("keptSeconds", std::to_string(kept));
    std::printf("Killed %.2f s after the first picture, %.2f s kept; other programs took %.2f of the helper's "
                "processors.\n", killedAt, kept, othersShare);
    if (beyondThePromise && kept < killedAt - kMayLoseSeconds)
        GTEST_SKIP() << "other programs took " << othersShare << " of the helper's processors besides the test's "
                     << "busy loops; killed " << killedAt << " s in, " << kept << " s kept";
    EXPECT_GE(kept, killedAt - kMayLoseSeconds) << "killed " << killedAt << " s after the first picture";
}

INSTANTIATE_TEST_SUITE_P(Kills, KilledOnABusyMachine,
                         ::testing::Values(KillCase{"TwoSecondsIn", 2}, KillCase{"SixSecondsIn", 6}),
                         [](const ::testing::TestParamInfo<KillCase>& info) { return std::string(info.param.name); });

} // namespace
