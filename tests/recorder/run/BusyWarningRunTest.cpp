// Whose load the skipped picture was, as the warning says it: a recording too big for the
// processor it may use is told to record fewer pictures a second; one that lost its processor
// to other programs is told the computer was busy. Each case is chosen far from the line
// between them. The first needs a processor to itself: it takes the one other programs use
// least, and measures what they took of it all the same.
#include "RunFixtures.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <optional>
#include <random>
#include <regex>

namespace {

using namespace brimlark::testing;
using Clock = std::chrono::steady_clock;

constexpr int kLargeWidth = 1920, kLargeHeight = 1080;

// A window over a 1920x1080 screen showing a new picture of noise every 8 ms: the most a
// picture can cost the encoder, on every frame of a 60 fps recording. The noise is drawn
// into the server's pixmaps once, so showing it costs the test a copy on the server.
class NoisePicture {
public:
    explicit NoisePicture(const std::string& display) : conn_(xcb_connect(display.c_str(), nullptr)) {
        if (xcb_connection_has_error(conn_)) return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
        window_ = xcb_generate_id(conn_);
        const std::uint32_t values[] = {screen->black_pixel, 1 /* override-redirect */};
        xcb_create_window(conn_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, kLargeWidth, kLargeHeight, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(conn_, window_);
        gc_ = xcb_generate_id(conn_);
        xcb_create_gc(conn_, gc_, window_, 0, nullptr);
        std::mt19937 random(7);
        constexpr int kBandRows = 32;  // a band's request stays under the core protocol's 256 KiB
        std::vector<std::uint32_t> band(static_cast<size_t>(kLargeWidth) * kBandRows);
        for (xcb_pixmap_t& pixmap : pixmaps_) {
            pixmap = xcb_generate_id(conn_);
            xcb_create_pixmap(conn_, screen->root_depth, pixmap, window_, kLargeWidth, kLargeHeight);
            for (int top = 0; top < kLargeHeight; top += kBandRows) {
                for (auto& pixel : band) pixel = random() & 0xffffffu;
                xcb_put_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc_, kLargeWidth, kBandRows, 0,
                              static_cast<std::int16_t>(top), 0, screen->root_depth,
                              static_cast<std::uint32_t>(band.size() * 4),
                              reinterpret_cast<const std::uint8_t*>(band.data()));
            }
        }
        xcb_warp_pointer(conn_, XCB_NONE, screen->root, 0, 0, 0, 0, 0, 0);
        xcb_flush(conn_);
        thread_ = std::thread([this] {
            for (size_t step = 0; !stopping_; ++step) {
                xcb_copy_area(conn_, pixmaps_[step % pixmaps_.size()], window_, gc_, 0, 0, 0, 0, kLargeWidth,
                              kLargeHeight);
                // A round trip, so copies never pile up in a server busier than the test.
                std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
                std::this_thread::sleep_for(8ms);
            }
        });
    }
    ~NoisePicture() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
        xcb_disconnect(conn_);
    }
    NoisePicture(const NoisePicture&) = delete;
    NoisePicture& operator=(const NoisePicture&) = delete;

    bool ready() const { return thread_.joinable(); }

private:
    xcb_connection_t* conn_;
    xcb_window_t window_ = 0;
    xcb_gcontext_t gc_ = 0;
    std::array<xcb_pixmap_t, 5> pixmaps_{};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// "taskset -c 2,3": the words that start a program on `processors`.
std::vector<std::string> onProcessors(const std::vector<int>& processors) {
    std::string list;
    for (int processor : processors) list += (list.empty() ? "" : ",") + std::to_string(processor);
    return {"taskset", "-c", list};
}

class BusyWarning : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("BRIMLARK_TEST_ENV")) GTEST_SKIP() << "runs inside scripts/test-env.sh only";
    }

    // Records `area` (X, Y, width and height as words) at `quality` on `display` with the helper
    // started by `launcher`, for `seconds` after it said "started", eight busy loops on
    // `loopsOn` meanwhile when given; answers the helper's "The picture skipped" warnings.
    // `watched`: the processors the helper runs on, whose share other programs took meanwhile
    // goes to othersShare_. With `readsMovie`, how long the movie stood still goes to stillSeconds_.
    std::vector<std::string> skippedWarnings(const std::string& display, const std::vector<std::string>& area,
                                             const std::string& quality, const std::vector<std::string>& launcher,
                                             double seconds, std::optional<int> loopsOn,
                                             const std::vector<int>& watched = {}, bool readsMovie = false) {
        TemporaryFolder folder("brimlark-busy");
        const std::string messages = (folder / "messages.jsonl").string();
        const std::string errors = (folder / "errors.txt").string();
        std::vector<std::string> arguments{"record", "--output", (folder / "movie.mp4").string()};
        const char* const names[] = {"--x", "--y", "--width", "--height"};
        for (size_t i = 0; i < 4; ++i) arguments.insert(arguments.end(), {names[i], area[i]});
        arguments.insert(arguments.end(), {"--video-quality", quality});
        Helper helper(display, arguments, messages, errors, launcher);
        EXPECT_TRUE(waitFor([&] { return fileBytes(messages).find("\"started\"") != std::string::npos; }, 60s))
            << fileBytes(errors);
        std::optional<BusyLoops> loops;
        if (loopsOn) loops.emplace(std::vector<int>{*loopsOn}, 8);
        const auto processorsBefore = processorTimes(watched);
        const std::int64_t helperBefore = processNanoseconds(helper.pid());
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        if (const auto processorsAfter = processorTimes(watched); processorsBefore && processorsAfter) {
            const auto total = processorsAfter->totalNanoseconds - processorsBefore->totalNanoseconds;
            const auto others = processorsAfter->busyNanoseconds - processorsBefore->busyNanoseconds -
                                (processNanoseconds(helper.pid()) - helperBefore);
            othersShare_ = total > 0 ? std::max(0.0, double(others) / double(total)) : 0;
        }
        helper.signal(SIGINT);
        loops.reset();  // the finish needs no busy machine
        EXPECT_EQ(helper.wait(), 0) << fileBytes(errors);
        // The helper's own account of the load ("… slots encoded in … s of processor time"), for the log.
        std::printf("%s", fileBytes(errors).c_str());
        if (readsMovie) stillSeconds_ = stillSeconds(readMovie((folder / "movie.mp4").string()), 30);
        std::vector<std::string> skipped;
        for (const std::string& warning : warningTexts(fileBytes(messages)))
            if (warning.find("The picture skipped") != std::string::npos) skipped.push_back(warning);
        if (skipped.size() != 1) ADD_FAILURE() << fileBytes(messages) << fileBytes(errors);
        else RecordProperty("warning", skipped[0]);
        return skipped;
    }

    double stillSeconds_ = 0;
    double othersShare_ = 0;
};

// Two kinds of load, two sentences.
// The whole of a 1920x1080 screen of noise at 60 pictures a second, the helper alone on one
// processor (the X server and the drawing kept off it when there are others): it takes nearly
// all of it (0.85–0.97 here) and still cannot keep up. The processor is the one other programs
// use least; where they took a quarter of it all the same, the helper was not alone, and the
// case cannot be told on this machine now. (On two quiet processors the helper kept up but for
// 17 of 365 pictures here and rightly said nothing, so the two-processor rule is judged by the
// warning's own table, where the shares are given.)
TEST_F(BusyWarning, SaysWhenTheRecordingItselfWasTheLoad) {
    const std::vector<int> processors = idlestProcessors(1);
    ASSERT_EQ(processors.size(), 1u);
    const KeptOff keptOff(processors);
    OwnDisplay display(kLargeWidth, kLargeHeight);
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    NoisePicture picture(display.name());
    ASSERT_TRUE(picture.ready());
    const auto skipped = skippedWarnings(display.name(), {"0", "0", "1920", "1080"}, "highest",
                                         onProcessors(processors), 6, std::nullopt, processors);
    ASSERT_EQ(skipped.size(), 1u);
    std::printf("Other programs took %.2f of processor %d.\n", othersShare_, processors[0]);
    if (othersShare_ > 0.25)
        GTEST_SKIP() << "other programs took " << othersShare_ << " of processor " << processors[0]
                     << " while the helper recorded on it: it was not the helper's own";
    EXPECT_TRUE(std::regex_match(skipped[0], std::regex(R"(The picture skipped \d+ s because this computer could )"
                                                        R"(not keep up with 60 pictures a second; the High )"
                                                        R"(quality records 30\.)")))
        << skipped[0];
}

// A small area at 30 pictures a second, the helper sharing its processor with eight busy loops:
// as nice as can be, it gets a few hundredths of the processor; in the idle class, next to
// nothing, and its capture waits seconds at a time for the processor, as on a loaded machine
// running many tests. Either way most of its pictures are dropped, and it says so.
TEST_F(BusyWarning, SaysWhenOtherProgramsWereTheLoad) {
    const int processor = firstProcessor();
    const struct {
        const char* name;
        std::vector<std::string> priority;
    } cases[] = {
        {"niced", {"nice", "-n", "19"}},
        {"starved", {"chrt", "--idle", "0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OwnDisplay display;
        ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
        ChangingPicture picture(display.name(), false);
        ASSERT_TRUE(picture.ready());
        std::vector<std::string> launcher = onProcessors({processor});
        launcher.insert(launcher.end(), c.priority.begin(), c.priority.end());
        const auto skipped =
            skippedWarnings(display.name(), {"0", "0", "640", "360"}, "high", launcher, 8, processor, {}, true);
        // The premise: the loops took the pictures, and the movie stood still for seconds.
        std::printf("The movie stood still for %.1f s.\n", stillSeconds_);
        ASSERT_GT(stillSeconds_, 2) << "the helper was not starved";
        ASSERT_EQ(skipped.size(), 1u);
        EXPECT_TRUE(std::regex_match(skipped[0], std::regex(R"(The picture skipped \d+ s because the computer was busy\.)")))
            << skipped[0];
    }
}

} // namespace
