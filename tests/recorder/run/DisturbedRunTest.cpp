// Recordings that live through a disturbance: the screen's size changes under
// them (a display plugged in, a new resolution), the helper is stopped and
// continued (a suspended session), or the microphone delivers in bursts. The
// movie's picture goes on live, each second of sound keeps its place, and picture
// and sound keep in step and last as long as the recording ran.
#include "platform/system/Process.h"
#include "support/ProgramPaths.h"
#include "support/TemporaryFolder.h"
#include "support/WaitFor.h"
#include "RunFixtures.h"
#include "support/SoundServerFixtures.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <regex>
#include <spawn.h>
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
    xServerStopped,         // the X server stopped 3 s in, continued 2 s later
};

struct Case {
    const char* name;
    Disturbance disturbance;
    int x, y, width, height;  // the recorded area; the whole screen is a display recording
    bool leavesWindowOut = false;  // the picture is composed from the windows, but for one
};

std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }

class DisturbedRun : public ::testing::TestWithParam<Case> {};

// What the helper said of a recording the machine starved: the picture it could not take then is
// the busy machine's doing, which other tests judge, not the disturbance's.
std::string starvedBy(const std::vector<std::string>& warnings) {
    for (const std::string& warning : warnings)
        if (warning.find("because the computer was busy") != std::string::npos) return warning;
    return {};
}

// Records the case and judges the movie, unless the helper said the machine starved it: then
// `starved` holds what it said, and nothing is judged. A void function, so that its steps can be asserted.
void recordDisturbed(const Case& c, std::string& starved) {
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
    case Disturbance::xServerStopped:
        display.signal(SIGSTOP);
        at(liveFrom = 5);
        display.signal(SIGCONT);
        break;
    }
    at(end);
    helper.signal(SIGINT);
    const double wall = std::chrono::duration<double>(Clock::now() - started).count();
    ASSERT_EQ(helper.wait(), 0) << fileBytes(errors);
    // A stop of the helper is told (it shows in the movie as a picture held for seconds); nothing
    // else is, nor a picture that waited on a stopped X server while the sound went on.
    const std::vector<std::string> warnings = warningTexts(fileBytes(messages));
    starved = starvedBy(warnings);
    if (!starved.empty()) return;
    if (c.disturbance == Disturbance::stopped) {
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_TRUE(std::regex_match(warnings[0], std::regex(R"(The recording paused for [345] s at 0:0[234]\.)")))
            << warnings[0];
    } else {
        EXPECT_TRUE(warnings.empty()) << warnings.front();
    }

    const Movie m = readMovie(movie);
    ASSERT_GT(m.thumbs.size(), 10u);
    ASSERT_EQ(m.thumbs.size(), m.times.size());
    EXPECT_NEAR(m.videoSeconds, wall, 0.4) << "the picture does not last as long as the recording ran";
    EXPECT_NEAR(m.audioSeconds, m.videoSeconds, 0.3) << "picture and sound of different lengths";
    EXPECT_LT(longestStillAfter(m, liveFrom), 1.0) << "no live picture for a second or more";

    if (c.disturbance == Disturbance::stopped || c.disturbance == Disturbance::xServerStopped) {
        // The gap is held by the picture from before it, not by a copy of it for every
        // frame: making those kept the live picture waiting for seconds on a slower machine.
        const double gapEnds = liveFrom - 0.5;
        EXPECT_LE(std::count_if(m.times.begin(), m.times.end(), [&](double t) { return t > 3.5 && t < gapEnds; }), 1);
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

// The machine's other work must not starve the helper for the disturbance to be judged: a
// recording it starved (as the helper says) is made again once, and then the test is skipped.
TEST_P(DisturbedRun, ThePictureGoesOnLiveInStepWithTheSound) {
    std::string starved;
    recordDisturbed(GetParam(), starved);
    if (HasFatalFailure() || starved.empty()) return;
    std::cout << "[ premise  ] " << GetParam().name << ": recorded again: the helper said \"" << starved << "\"\n";
    recordDisturbed(GetParam(), starved);
    if (!HasFatalFailure() && !starved.empty())
        GTEST_SKIP() << "the machine starved the helper twice: \"" << starved << "\"";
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
                      Case{"DisplayOfAStoppedHelper", Disturbance::stopped, 0, 0, kScreenWidth, kScreenHeight},
                      Case{"DisplayOfAStoppedXServer", Disturbance::xServerStopped, 0, 0, kScreenWidth,
                           kScreenHeight}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// --- each second of sound in its place -------------------------------------------------

constexpr int kRate = 48000;

// The microphones' signal in these tests: a 440 Hz tone with a 50 ms beep at 1 kHz at
// every whole second of it, so the movie shows where each second went, and where none.
float timedSignal(std::int64_t frame) {
    const double t = static_cast<double>(frame) / kRate;
    return static_cast<float>(frame % kRate < kRate / 20 ? 0.8 * std::sin(2 * M_PI * 1000 * t)
                                                          : 0.25 * std::sin(2 * M_PI * 440 * t));
}

// `count` frames of the signal from `first`, as 16-bit stereo.
std::string timedSamples(std::int64_t first, std::int64_t count) {
    std::string bytes(static_cast<size_t>(count) * 4, '\0');
    for (std::int64_t i = 0; i < count; ++i) {
        const auto value = static_cast<std::int16_t>(std::lround(timedSignal(first + i) * 32767));
        std::memcpy(&bytes[static_cast<size_t>(i) * 4], &value, 2);
        std::memcpy(&bytes[static_cast<size_t>(i) * 4 + 2], &value, 2);
    }
    return bytes;
}

// What became of the signal in a movie's sound: where each beep begins, and the
// stretches of 20 ms or more without sound (s).
struct HeardSignal {
    std::vector<double> beeps;
    std::vector<std::pair<double, double>> silences;
};

HeardSignal hear(const std::vector<float>& sound) {
    HeardSignal heard;
    constexpr size_t kStep = kRate / 200;  // 5 ms
    bool loud = false;
    double quietSince = -1;  // none
    double before = 0;       // the RMS of the step before
    for (size_t at = 0; at + kStep <= sound.size(); at += kStep) {
        double sum = 0;
        for (size_t i = at; i < at + kStep; ++i) sum += double(sound[i]) * sound[i];
        const double rms = std::sqrt(sum / kStep), t = double(at) / kRate;
        // A beep begins out of the tone; one out of silence may be the end of a beep cut off.
        if (rms > 0.4 && !loud && before >= 0.05) heard.beeps.push_back(t);
        loud = rms > 0.35 && (loud || rms > 0.4);
        before = rms;
        if (rms < 0.05 && quietSince < 0) quietSince = t;
        if (rms >= 0.05 && quietSince >= 0) {
            if (t - quietSince >= 0.02) heard.silences.emplace_back(quietSince, t);
            quietSince = -1;
        }
    }
    if (quietSince >= 0) heard.silences.emplace_back(quietSince, double(sound.size()) / kRate);
    return heard;
}

// How far from where the kept sound of a long stop ends, and the live sound begins again,
// a beep may be out of its place (see SoundLostInALongStopIsSilenceOfItsOwnLength).
constexpr double kJoinUncertainty = 0.1;

// Whether a beep begins within 40 ms (about a frame) of `t`.
bool beepNear(const HeardSignal& heard, double t) {
    return std::any_of(heard.beeps.begin(), heard.beeps.end(), [t](double b) { return std::abs(b - t) <= 0.04; });
}

// The beeps that are not a whole number of seconds after `first` (give or take 40 ms),
// and the whole seconds in [from, to) after it that have no beep, as text; empty when
// every second of [from, to) is there and nothing is out of its place.
std::string outOfPlace(const HeardSignal& heard, double first, double from, double to) {
    std::ostringstream out;
    for (double b : heard.beeps)
        if (std::abs(b - first - std::round(b - first)) > 0.04) out << "beep at " << b << " s; ";
    for (double t = first + std::ceil(from - first); t < to; t += 1)
        if (!beepNear(heard, t)) out << "no beep at " << t << " s; ";
    return out.str();
}

// The silences that overlap [from, to), as text.
std::string silencesWithin(const HeardSignal& heard, double from, double to) {
    std::ostringstream out;
    for (const auto& [begin, end] : heard.silences)
        if (end > from && begin < to) out << begin << "–" << end << " s; ";
    return out.str();
}

// A program of ours (paplay) that ends with the test.
class Child {
public:
    explicit Child(const std::vector<std::string>& arguments) {
        std::vector<char*> argv;
        for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (::posix_spawnp(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    }
    ~Child() { endChild(pid_, SIGTERM); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    bool running() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

class TimedSound : public ::testing::Test {
protected:
    void SetUp() override {
        // Only the test environment's private sound server may have modules loaded, never a desktop's own.
        if (!std::getenv("BRIMLARK_TEST_ENV")) GTEST_SKIP() << "runs inside scripts/test-env.sh only";
    }
};

// The helper stopped for longer than the sound server keeps a stopped reader's sound
// (about 11 s of a stereo stream), on a microphone whose sound can be timed: what the
// server kept stays where it was captured, the rest of the stop is silence of its own
// length, and the sound after it is in its place again, whole to the end. The stop is
// told in a warning.
void recordLongStop(std::string& starved) {
    OwnDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    ChangingPicture picture(display.name(), false);
    ASSERT_TRUE(picture.ready());
    TemporaryFolder folder("brimlark-stopped");
    // A microphone of its own (not an output's monitor), hearing the signal played into a sink of its own.
    Module feed({"module-null-sink", "sink_name=brim_stopped_feed", "rate=48000"});
    Module microphone({"module-remap-source", "source_name=brim_stopped_mic", "master=brim_stopped_feed.monitor"});
    ASSERT_TRUE(!feed.index().empty() && !microphone.index().empty());
    const std::string signal = (folder / "signal.wav").string();
    {
        // 40 s as a WAV file: 16-bit stereo at 48 kHz.
        const std::string samples = timedSamples(0, 40 * kRate);
        std::string header = "RIFF____WAVEfmt ";
        const auto put = [&header](std::uint32_t value, int bytes) {
            for (int i = 0; i < bytes; ++i) header.push_back(static_cast<char>(value >> (8 * i)));
        };
        put(16, 4), put(1, 2), put(2, 2), put(kRate, 4), put(kRate * 4, 4), put(4, 2), put(16, 2);
        header += "data";
        put(static_cast<std::uint32_t>(samples.size()), 4);
        const std::uint32_t riff = static_cast<std::uint32_t>(header.size() + samples.size() - 8);
        std::memcpy(&header[4], &riff, 4);
        std::ofstream(signal, std::ios::binary) << header << samples;
    }
    // Played with a buffer a loaded machine does not starve: the beeps' seconds stay seconds.
    Child player({"paplay", "--device=brim_stopped_feed", "--latency-msec=1000", signal});
    ASSERT_TRUE(player.running());

    const std::string movie = (folder / "movie.mp4").string();
    const std::string messages = (folder / "messages.jsonl").string();
    const std::string errors = (folder / "errors.txt").string();
    Helper helper(display.name(),
                  {"record", "--output", movie, "--x", "0", "--y", "0", "--width", "640", "--height", "360",
                   "--video-quality", "compact", "--microphone", "1", "--microphone-id", "brim_stopped_mic"},
                  messages, errors);
    ASSERT_TRUE(waitFor([&] { return fileBytes(messages).find("\"started\"") != std::string::npos; }, 60s))
        << fileBytes(errors);
    const auto started = Clock::now();
    const auto at = [&](double seconds) {
        std::this_thread::sleep_until(started + std::chrono::duration<double>(seconds));
    };
    const auto now = [&] { return std::chrono::duration<double>(Clock::now() - started).count(); };
    at(4);
    helper.signal(SIGSTOP);
    const double stoppedAt = now();
    at(24);
    helper.signal(SIGCONT);
    const double resumedAt = now();
    at(29);
    helper.signal(SIGINT);
    const double wall = now();
    ASSERT_EQ(helper.wait(), 0) << fileBytes(errors);

    const std::vector<std::string> warnings = warningTexts(fileBytes(messages));
    starved = starvedBy(warnings);
    if (!starved.empty()) return;
    EXPECT_EQ(warnings.size(), 1u);
    std::smatch told;
    const std::string warning = warnings.empty() ? "no warning" : warnings[0];
    if (std::regex_match(warning, told, std::regex(R"(The recording paused for (\d+) s at 0:0(\d)\.)"))) {
        EXPECT_NEAR(std::stoi(told[1]), resumedAt - stoppedAt, 1.0) << warning;
        EXPECT_NEAR(std::stoi(told[2]), stoppedAt, 1.0) << warning;
    } else {
        ADD_FAILURE() << "the stop is not told: " << warning;
    }

    const Movie m = readMovie(movie);
    EXPECT_NEAR(m.videoSeconds, wall, 0.5) << "the picture does not last as long as the recording ran";
    EXPECT_NEAR(m.audioSeconds, m.videoSeconds, 0.3) << "picture and sound of different lengths";
    EXPECT_LT(longestStillAfter(m, resumedAt + 0.5), 1.0) << "no live picture after the stop";
    const HeardSignal heard = hear(m.sound);
    ASSERT_FALSE(heard.beeps.empty()) << "the microphone's signal is not in the movie";
    const double first = heard.beeps.front();
    ASSERT_LT(first, stoppedAt - 1) << "the signal began too late to time the stop";
    // The server kept the stop's first seconds (about 11); they stay where they were captured.
    const double keptUntil = stoppedAt + 8;
    // Where the kept sound meets the live sound is known to within what the sound server hands
    // on at once: a sink's monitor renders its sound a block ahead (65 ms under load, with this
    // player's long buffer), so up to a block of the live sound may close the kept sound instead
    // of opening the live one. A beep there is not counted against the rest.
    HeardSignal placed = heard;
    for (const auto& [begin, end] : heard.silences)
        if (begin > stoppedAt && end - begin > 1) {
            std::erase_if(placed.beeps, [&, begin = begin, end = end](double b) {
                return std::abs(b - begin) < kJoinUncertainty || std::abs(b - end) < kJoinUncertainty;
            });
        }
    // Every beep a whole number of seconds from the first: none moved. Every second there
    // until the kept sound ends, and again from just after the stop to the end (the last
    // half second or so is still on its way when a recording stops).
    EXPECT_EQ(outOfPlace(placed, first, first, keptUntil), "");
    EXPECT_EQ(outOfPlace(placed, first, resumedAt + 0.5, m.videoSeconds - 1), "");
    // The tone is whole but for the sound that never came: late in the stop, silence.
    EXPECT_EQ(silencesWithin(heard, first, keptUntil), "");
    EXPECT_EQ(silencesWithin(heard, resumedAt + 0.3, m.videoSeconds - 1), "");
    const auto rmsOf = [&](double from, double to) {
        double sum = 0;
        const auto a = static_cast<size_t>(from * kRate), b = static_cast<size_t>(to * kRate);
        for (size_t i = a; i < b && i < m.sound.size(); ++i) sum += double(m.sound[i]) * m.sound[i];
        return std::sqrt(sum / double(std::max<size_t>(1, b - a)));
    };
    EXPECT_LT(rmsOf(stoppedAt + 13, resumedAt - 0.3), 0.01) << "sound where none was captured";
}

// Made again once, and then skipped, when the helper says the machine starved it (see DisturbedRun).
TEST_F(TimedSound, SoundLostInALongStopIsSilenceOfItsOwnLength) {
    std::string starved;
    recordLongStop(starved);
    if (HasFatalFailure() || starved.empty()) return;
    std::cout << "[ premise  ] recorded again: the helper said \"" << starved << "\"\n";
    recordLongStop(starved);
    if (!HasFatalFailure() && !starved.empty())
        GTEST_SKIP() << "the machine starved the helper twice: \"" << starved << "\"";
}

// A microphone that delivers in bursts (a pipe fed every 0.3 or 0.7 s with what was
// captured since, as Bluetooth, USB and network microphones deliver): its time comes
// from its samples, so the movie's sound is whole, at its own pace, where it was
// captured, and as long as the picture.
TEST_F(TimedSound, ABurstyMicrophoneKeepsItsPaceAndItsPlace) {
    const char* displayName = std::getenv("DISPLAY");
    ASSERT_NE(displayName, nullptr);
    TemporaryFolder folder("brimlark-bursty");
    const std::string fifo = (folder / "microphone").string();
    Module microphone({"module-pipe-source", "source_name=brim_bursty_mic", "file=" + fifo, "format=s16le",
                             "rate=48000", "channels=2"});
    ASSERT_FALSE(microphone.index().empty());
    std::atomic<bool> feeding{true};
    const auto fedFrom = Clock::now();
    std::thread feeder([&] {
        // Never blocked by a server that stops reading: what does not fit is left out.
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return;
        std::int64_t sent = 0;
        auto next = fedFrom;
        for (int burst = 0; feeding; ++burst) {
            next += burst % 2 ? 700ms : 300ms;
            std::this_thread::sleep_until(next);
            const auto due = static_cast<std::int64_t>(std::chrono::duration<double>(Clock::now() - fedFrom).count() * kRate);
            const std::string bytes = timedSamples(sent, due - sent);
            for (size_t done = 0; done < bytes.size();) {
                const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
                if (n > 0) done += static_cast<size_t>(n);
                pollfd writable{fd, POLLOUT, 0};
                if (n <= 0 && (errno != EAGAIN || ::poll(&writable, 1, 1000) != 1)) break;
            }
            sent = due;
        }
        ::close(fd);
    });
    struct StopFeeding {
        std::atomic<bool>& feeding;
        std::thread& feeder;
        ~StopFeeding() {
            feeding = false;
            feeder.join();
        }
    } stopFeeding{feeding, feeder};

    const std::string movie = (folder / "movie.mp4").string();
    const std::string messages = (folder / "messages.jsonl").string();
    const std::string errors = (folder / "errors.txt").string();
    Helper helper(displayName,
                  {"record", "--output", movie, "--x", "0", "--y", "0", "--width", "640", "--height", "360",
                   "--video-quality", "compact", "--microphone", "1", "--microphone-id", "brim_bursty_mic"},
                  messages, errors);
    ASSERT_TRUE(waitFor([&] { return fileBytes(messages).find("\"started\"") != std::string::npos; }, 60s))
        << fileBytes(errors);
    // When the movie's first frame was taken, on this test's clock ("started" dates it on the wall clock).
    std::smatch date;
    const std::string lines = fileBytes(messages);
    ASSERT_TRUE(std::regex_search(lines, date, std::regex(R"("wallClock":([0-9.]+))")));
    const double wallNow =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const double movieStart =
        std::chrono::duration<double>(Clock::now() - fedFrom).count() - (wallNow - std::stod(date[1]));
    std::this_thread::sleep_for(12s);
    helper.signal(SIGINT);
    ASSERT_EQ(helper.wait(), 0) << fileBytes(errors);

    const Movie m = readMovie(movie);
    EXPECT_NEAR(m.audioSeconds, m.videoSeconds, 0.3) << "picture and sound of different lengths";
    const HeardSignal heard = hear(m.sound);
    ASSERT_FALSE(heard.beeps.empty()) << "the microphone's signal is not in the movie";
    // Each beep where its second of the signal was captured: a whole number of seconds
    // after the feeding began (less a burst for the server to hand it on).
    const double first = heard.beeps.front();
    const double second = std::ceil(movieStart + first - 0.1) - movieStart;
    EXPECT_NEAR(first, second, 0.1) << "the signal's first second in the wrong place";
    EXPECT_EQ(outOfPlace(heard, first, first, m.videoSeconds - 1), "");
    EXPECT_EQ(silencesWithin(heard, first, m.videoSeconds - 1), "");
}

} // namespace
