// How a recording ends when its last pictures never came: the X server froze, so
// nothing could be taken, or the machine was so busy that the encoder fell behind
// and the capture had to drop frames. The movie still lasts as long as the
// recording ran: its last picture is held to the stop, and the sound (a tone played
// into a microphone of the test's own) runs to the same end. What a busy machine
// cost the picture is said in a warning.
#include "RunFixtures.h"
#include "support/SoundServerFixtures.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>

namespace {

using namespace brimlark::testing;
using Clock = std::chrono::steady_clock;

constexpr int kFrameRate = 30;  // the "high" quality's

double rms(const std::vector<float>& sound, double from, double to) {
    const auto a = static_cast<size_t>(std::max(0.0, from) * 48000), b = static_cast<size_t>(to * 48000);
    if (b > sound.size() || a >= b) return 0;
    double sum = 0;
    for (size_t i = a; i < b; ++i) sum += double(sound[i]) * sound[i];
    return std::sqrt(sum / static_cast<double>(b - a));
}

// Where the tone ends: the end of the last 10 ms it is heard in (s).
double toneEnd(const std::vector<float>& sound) {
    for (size_t end = sound.size() / 480 * 480; end >= 480; end -= 480)
        if (rms(sound, double(end - 480) / 48000, double(end) / 48000) > 0.03) return double(end) / 48000;
    return 0;
}

// The sound's loudness in its last second, 100 ms at a time: what a failure needs.
std::string lastSecond(const std::vector<float>& sound) {
    const double end = static_cast<double>(sound.size()) / 48000;
    std::string out;
    for (double t = std::max(0.0, end - 1.0); t + 0.1 <= end + 1e-9; t += 0.1)
        out += std::to_string(rms(sound, t, std::min(end, t + 0.1))).substr(0, 5) + " ";
    return out + "to " + std::to_string(end).substr(0, 5) + " s";
}

enum class Trouble {
    frozenServer,  // the X server frozen from 6 s in until after the stop at 9 s
    busyMachine,   // from 3 s in to the stop at 9 s, the helper shares its processor with four busy loops
};

struct EndCase {
    const char* name;
    Trouble trouble;
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class EndOfARecording : public ::testing::TestWithParam<EndCase> {
protected:
    void SetUp() override {
        // The test's sound devices are loaded into the test environment's own server, never a desktop's.
        if (!std::getenv("BRIMLARK_TEST_ENV")) GTEST_SKIP() << "runs inside scripts/test-env.sh only";
    }
};

TEST_P(EndOfARecording, ThePictureIsHeldToTheStopAndEndsWithTheSound) {
    const EndCase& c = GetParam();
    OwnDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    ChangingPicture picture(display.name(), false);
    ASSERT_TRUE(picture.ready());
    TemporaryFolder folder("brimlark-end");
    const std::string movie = (folder / "movie.mp4").string();
    const std::string messages = (folder / "messages.jsonl").string();
    const std::string errors = (folder / "errors.txt").string();
    // A microphone of the test's own (a sink's monitor), hearing a tone that plays all along.
    Module feed({"module-null-sink", "sink_name=brim_end_feed", "rate=48000"});
    Tone tone(folder.path().string(), 880, "brim_end_feed");
    Module microphone({"module-remap-source", "source_name=brim_end_mic", "master=brim_end_feed.monitor"});

    // Busy: the helper and the loops on one processor, the helper the nicer, as an application
    // that keeps the machine busy would be next to it.
    const std::string processor = std::to_string(allowedProcessors(1).front());
    std::vector<std::string> launcher;
    if (c.trouble == Trouble::busyMachine) launcher = {"taskset", "-c", processor, "nice", "-n", "10"};
    Helper helper(display.name(),
                  {"record", "--output", movie, "--x", "0", "--y", "0", "--width", std::to_string(kScreenWidth),
                   "--height", std::to_string(kScreenHeight), "--video-quality", "high", "--microphone", "1",
                   "--microphone-id", "brim_end_mic"},
                  messages, errors, launcher);
    ASSERT_TRUE(waitFor([&] { return fileBytes(messages).find("\"started\"") != std::string::npos; }, 60s))
        << fileBytes(errors);
    const auto started = Clock::now();
    const auto at = [&](double seconds) {
        std::this_thread::sleep_until(started + std::chrono::duration<double>(seconds));
    };

    std::optional<BusyLoops> loops;
    if (c.trouble == Trouble::busyMachine) {
        at(3);
        loops.emplace(std::vector<int>{std::stoi(processor)}, 4);
    } else {
        at(6);
        display.signal(SIGSTOP);
    }
    at(9);
    helper.signal(SIGINT);
    const double wall = std::chrono::duration<double>(Clock::now() - started).count();
    loops.reset();  // the finish needs no busy machine to be judged
    const int status = helper.wait();
    display.signal(SIGCONT);
    ASSERT_EQ(status, 0) << fileBytes(errors);

    const Movie m = readMovie(movie);
    ASSERT_GT(m.thumbs.size(), 10u);
    EXPECT_NEAR(m.videoSeconds, wall, 0.4) << "the picture does not last as long as the recording ran";
    EXPECT_NEAR(m.audioSeconds, m.videoSeconds, 1.0 / kFrameRate) << "picture and sound end apart";
    // The sound at the end is the microphone's tone (its RMS is 0.088), not silence put under a held
    // picture. (Exactly where the tone ends is the sound's placement: where a source's samples fell
    // behind its time stamps, up to half a second before the end is silence.)
    EXPECT_GT(rms(m.sound, m.audioSeconds - 1.0, m.audioSeconds - 0.6), 0.03) << "no tone at the end: "
                                                                               << lastSecond(m.sound);

    const double still = stillSeconds(m, kFrameRate);
    // For the record of a run, not judged here.
    RecordProperty("stoppedAtSeconds", std::to_string(wall));
    RecordProperty("pictureSeconds", std::to_string(m.videoSeconds));
    RecordProperty("soundSeconds", std::to_string(m.audioSeconds));
    RecordProperty("stillSeconds", std::to_string(still));
    RecordProperty("toneEndsBeforeTheEndSeconds", std::to_string(m.audioSeconds - toneEnd(m.sound)));
    std::vector<std::string> skipped;
    for (const std::string& warning : warningTexts(fileBytes(messages)))
        if (warning.find("The picture skipped") != std::string::npos) skipped.push_back(warning);
    if (c.trouble == Trouble::busyMachine) {
        // The frames the busy machine cost, said in whole seconds: not more than the movie shows
        // standing still, and most of it (the rest is the picture held to the stop, and what
        // the test's own picture, on the same busy machine, was late with).
        ASSERT_EQ(skipped.size(), 1u) << fileBytes(messages);
        RecordProperty("warning", skipped[0]);
        std::smatch match;
        ASSERT_TRUE(std::regex_match(skipped[0], match,
                                     std::regex(R"(The picture skipped (\d+) s because the computer was busy\.)")))
            << skipped[0];
        const int seconds = std::stoi(match[1]);
        EXPECT_LE(seconds, still + 1) << skipped[0] << "; the movie stood still for " << still << " s";
        EXPECT_GE(seconds, still * 0.6 - 1) << skipped[0] << "; the movie stood still for " << still << " s";
    } else {
        // A server that answers nothing is no busy machine.
        EXPECT_TRUE(skipped.empty()) << skipped.front();
    }
}

INSTANTIATE_TEST_SUITE_P(Troubles, EndOfARecording,
                         ::testing::Values(EndCase{"FrozenXServer", Trouble::frozenServer},
                                           EndCase{"BusyMachine", Trouble::busyMachine}),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

} // namespace
