// Recording while the desktop's sound devices change under it: the default sink
// switched (headphones plugged in), a microphone or a sink removed and loaded
// again. The changes go through pactl on the test environment's private sound
// server, and every test leaves that server as it found it.

#include "../engine/EngineTestSupport.h"
#include "support/SoundServerFixtures.h"

#include "platform/audio/AudioCapture.h"
#include "platform/foundation/Time.h"
#include "platform/system/Process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <regex>
#include <sstream>

using namespace brimlark;
using namespace brimlark::recorder;
using namespace brimlark::test;
using brimlark::testing::Module;
using brimlark::testing::pactl;
using brimlark::testing::Tone;
using namespace std::chrono_literals;

namespace {

constexpr std::int64_t kSecond = 1'000'000'000;

TEST(AudioGapWarning, SaysWhereOnTheMoviesTimelineTheSourceWasMissing) {
    const std::int64_t start = 5000 * kSecond;  // the movie's first frame, on the capture clock
    const struct {
        std::int64_t stoppedAt;
        std::optional<std::int64_t> resumedAt;
        const char* expected;
    } cases[] = {
        {start + 4 * kSecond + 600'000'000, start + 7 * kSecond, "stopped at 0:04 and resumed at 0:07."},
        {start - kSecond, start + 2 * kSecond, "stopped at 0:00 and resumed at 0:02."},  // before the first frame
        {start + 59 * kSecond, start + 61 * kSecond, "stopped at 0:59 and resumed at 1:01."},
        {start + 3599 * kSecond, start + 3723 * kSecond, "stopped at 59:59 and resumed at 1:02:03."},
        {start + 4 * kSecond, std::nullopt, "stopped at 0:04 and did not resume."},  // missing to the end
    };
    for (const auto& c : cases) {
        const platform::AudioCaptureGap gap{"the audio source \"usb_mic\"", c.stoppedAt, c.resumedAt};
        EXPECT_EQ(audioGapWarning(gap, start), std::string("Recording the audio source \"usb_mic\" ") + c.expected);
    }
}

// A stop of the helper (or of the whole desktop) longer than a second, as the warning says it.
TEST(PauseWarning, SaysHowLongAndWhereOnTheMoviesTimeline) {
    const std::int64_t start = 5000 * kSecond;
    const struct {
        std::int64_t stoppedAt, resumedAt;
        const char* expected;
    } cases[] = {
        {start + 4 * kSecond + 300'000'000, start + 34 * kSecond + 100'000'000, "for 30 s at 0:04."},
        {start + 2 * kSecond, start + 3 * kSecond + 200'000'000, "for 1 s at 0:02."},
        {start + 70 * kSecond, start + 190 * kSecond, "for 2 min at 1:10."},
        {start + 3599 * kSecond, start + 3724 * kSecond + 600'000'000, "for 2 min 6 s at 59:59."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pauseWarning(c.stoppedAt, c.resumedAt, start), std::string("The recording paused ") + c.expected);
}

// The default sink is put back as it was.
struct DefaultSinkKept {
    const std::string name = pactl({"get-default-sink"});
    ~DefaultSinkKept() {
        if (!name.empty()) pactl({"set-default-sink", name});
    }
};

// One recording of a small area with the given sources, the device changes
// made at their times (seconds after the movie's first frame).
struct Change {
    double at;
    std::function<void()> make;
};
struct Recorded {
    std::vector<std::string> warnings;
    std::vector<double> changedAt;  // where each change fell on the movie's timeline, in seconds
};
Recorded record(const std::string& path, bool systemAudio, const std::string& microphone,
                const std::vector<Change>& changes, double seconds) {
    EventPipes pipes;
    ScreenCaptureRecorder::Options options;
    options.events = &pipes.events();
    auto engine = ScreenCaptureRecorder::create(makeRequest(path, systemAudio, !microphone.empty()), options);
    engine->start([microphone](const RecordingRequest& request) {
        auto configuration = areaConfiguration({0, 0, 320, 240})(request);
        if (!microphone.empty()) configuration.second.microphoneCaptureDeviceID = microphone;
        return configuration;
    });
    // The movie's timeline begins with its first frame, which "started" dates.
    std::optional<double> movieStart;
    for (int i = 0; i < 1500 && !movieStart; ++i) {
        for (const auto& m : pipes.messages())
            if (m.message.kind == RecorderMessage::Kind::started) movieStart = m.message.wallClock;
        if (!movieStart) std::this_thread::sleep_for(10ms);
    }
    Recorded recorded;
    if (!movieStart) {
        ADD_FAILURE() << "the recording did not start";
        engine->stop();
        return recorded;
    }
    const auto now = [] { return secondsSince1970(std::chrono::system_clock::now()); };
    const auto until = [&](double s) { std::this_thread::sleep_for(std::chrono::duration<double>(*movieStart + s - now())); };
    for (const auto& change : changes) {
        until(change.at);
        change.make();
        recorded.changedAt.push_back(now() - *movieStart);
    }
    until(seconds);
    engine->stop();
    EXPECT_TRUE(finishesWithin(engine, 30s));
    EXPECT_FALSE(engine->failure()) << engine->failure()->message();
    pipes.closeOutput();
    for (const auto& m : pipes.messages())
        if (m.message.kind == RecorderMessage::Kind::warning) recorded.warnings.push_back(m.message.error.value_or(""));
    return recorded;
}

// A new stream on a null sink's monitor (or a source remapped from one) gets its first
// sound up to two seconds into the recording (the sink had rendered that far ahead before
// it joined): the tone is looked for from then on.
constexpr double kFirstSound = 2.0;

// The half-second windows of [from, to) seconds in which the tone is missing
// (its RMS is 0.088), as text ("4.50s 5.00s "); empty when it is there throughout.
std::string quietWindows(const std::vector<float>& track, double from, double to) {
    if (const double all = rms(track, static_cast<size_t>(from * 48000), static_cast<size_t>(to * 48000)); all < 0.03)
        return "all of them (RMS " + std::to_string(all) + ")";
    std::string quiet;
    for (double t = from; t + 0.5 <= to; t += 0.5) {
        const auto a = static_cast<size_t>(t * 48000), b = static_cast<size_t>((t + 0.5) * 48000);
        if (b > track.size() || rms(track, a, b) < 0.03)
            quiet += std::to_string(t).substr(0, 4) + "s ";
    }
    return quiet;
}

class AudioDevicesChange : public ::testing::Test {
protected:
    void SetUp() override {
        // Only the test environment's private server may be changed, never a desktop's own.
        if (!std::getenv("BRIMLARK_TEST_ENV")) GTEST_SKIP() << "runs inside scripts/test-env.sh only";
    }
    TemporaryFolder folder;
};

// Headphones plugged in: a new sink becomes the default and the playing stream
// moves to it. System audio follows: the tone is in the movie after the switch too,
// with no warning (nothing was missed).
TEST_F(AudioDevicesChange, SystemAudioFollowsTheDefaultSink) {
    DefaultSinkKept kept;
    Module headphones({"module-null-sink", "sink_name=brim_headphones", "rate=48000"});
    Tone tone(folder.path, 1000, kept.name);
    const std::string path = folder.file("follow.mp4");
    const auto run = record(path, true, "",
                            {{3.5,
                              [&] {
                                  pactl({"set-default-sink", "brim_headphones"});
                                  tone.moveTo("brim_headphones");
                              }}},
                            9.0);
    ASSERT_EQ(run.changedAt.size(), 1u);
    EXPECT_TRUE(run.warnings.empty()) << run.warnings.front();
    const auto track = decodeAudio(path, 0);
    EXPECT_EQ(quietWindows(track, kFirstSound, run.changedAt[0] - 0.5), "") << "before the switch";
    EXPECT_EQ(quietWindows(track, run.changedAt[0] + 1.0, 8.5), "") << "after the switch";
}

// A source that goes away and comes back (the same device loaded again) is
// recorded again once it is back.
struct Returning {
    const char* name;
    bool systemAudio;
    std::string microphone;
    double frequency;
    // What the movie says about it: none for a sink (system audio moves on to the
    // sink that is the default meanwhile, as the playing stream does), one line
    // with the gap for a microphone chosen by name (nothing can stand in for it).
    std::vector<std::string> warnings;
    bool comesBack = true;  // else it is still away when the recording ends
};

void PrintTo(const Returning& c, std::ostream* out) { *out << c.name; }

class SourceThatComesBack : public AudioDevicesChange, public ::testing::WithParamInterface<Returning> {};

TEST_P(SourceThatComesBack, IsRecordedAgainOnceBack) {
    const Returning& c = GetParam();
    DefaultSinkKept kept;
    // The device that goes and comes back, and the tone heard through it.
    std::optional<Module> feed, device;  // the microphone goes before what it hears
    std::optional<Tone> tone;
    if (c.systemAudio) {
        device.emplace(std::vector<std::string>{"module-null-sink", "sink_name=brim_returning_sink", "rate=48000"});
        pactl({"set-default-sink", "brim_returning_sink"});
        tone.emplace(folder.path, c.frequency, "brim_returning_sink");
    } else {
        // A microphone of its own (not an output's monitor), hearing the tone played into a sink of its own.
        feed.emplace(std::vector<std::string>{"module-null-sink", "sink_name=brim_microphone_feed", "rate=48000"});
        tone.emplace(folder.path, c.frequency, "brim_microphone_feed");
        device.emplace(std::vector<std::string>{"module-remap-source", "source_name=" + c.microphone,
                                                "master=brim_microphone_feed.monitor"});
    }
    const std::string path = folder.file("returning.mp4");
    std::vector<Change> changes{{3.5, [&] { device->unload(); }}};
    if (c.comesBack)
        changes.push_back({6.5, [&] {
                               device->load();
                               // The tone plays through the sink again (the server had moved it away).
                               if (c.systemAudio) tone->moveTo("brim_returning_sink");
                           }});
    const auto run = record(path, c.systemAudio, c.microphone, changes, 10.0);
    ASSERT_EQ(run.changedAt.size(), changes.size());
    const double went = run.changedAt[0], back = c.comesBack ? run.changedAt[1] : 10.0;
    std::string said;
    for (const auto& warning : run.warnings) said += "\n" + warning;
    EXPECT_EQ(run.warnings.size(), c.warnings.size()) << (said.empty() ? "no warning" : said);
    for (size_t i = 0; i < std::min(run.warnings.size(), c.warnings.size()); ++i) {
        std::smatch match;
        EXPECT_TRUE(std::regex_match(run.warnings[i], match, std::regex(c.warnings[i]))) << run.warnings[i];
        // The gap's positions, in whole seconds as a player shows them.
        if (match.size() > 1) {
            EXPECT_NEAR(std::stoi(match[1]), went, 1.0) << run.warnings[i];
        }
        if (match.size() > 2) {
            EXPECT_NEAR(std::stoi(match[2]), back, 1.0) << run.warnings[i];
        }
    }
    const auto track = decodeAudio(path, 0);
    EXPECT_EQ(quietWindows(track, kFirstSound, went - 0.5), "") << "before it went";
    if (c.comesBack) {
        EXPECT_EQ(quietWindows(track, back + 1.0, 9.5), "") << "after it came back";
    }
    if (!c.systemAudio) {
        // Silence while it was missing, and the sound after it in its own place on the timeline.
        EXPECT_LT(rms(track, static_cast<size_t>((went + 0.5) * 48000), static_cast<size_t>((back - 0.5) * 48000)), 1e-3);
        if (c.comesBack) {
            EXPECT_EQ(quietWindows(track, back + 0.5, back + 1.0), "");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Devices, SourceThatComesBack,
    ::testing::Values(Returning{"SinkOfSystemAudio", true, "", 1000, {}},
                      Returning{"MicrophoneByName",
                                false,
                                "brim_returning_mic",
                                880,
                                {R"(Recording the audio source "brim_returning_mic" stopped at 0:0(\d) and resumed at 0:0(\d)\.)"}},
                      Returning{"MicrophoneThatStaysAway",
                                false,
                                "brim_leaving_mic",
                                880,
                                {R"(Recording the audio source "brim_leaving_mic" stopped at 0:0(\d) and did not resume\.)"},
                                false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
