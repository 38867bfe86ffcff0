// The voice and the computer's sound in one movie: a microphone and the system audio,
// both fed beeps from one clock at every whole second, while the screen flashes white
// at the same instants. The finished movie (its tracks mixed into one) must keep each
// beep where its sound was heard: the voice against the system sound as the sound
// server had them, each against the picture within a picture, whatever the frame rate
// and however the microphone delivers (in bursts of up to a second, as Bluetooth, USB
// and network microphones do), or is a sink's monitor remapped as a source, as a virtual
// microphone is, whose voice comes a moment after the system sound, and whatever the server
// says of when a monitor's sound will be played.
#include "support/HeardTone.h"
#include "support/PipeMicrophone.h"
#include "support/SoundServerFixtures.h"
#include "support/TemporaryFolder.h"
#include "support/WaitFor.h"
#include "RunFixtures.h"

#include <gtest/gtest.h>

#include <pulse/simple.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iomanip>
#include <poll.h>
#include <sstream>
#include <thread>
#include <unistd.h>

using brimlark::testing::fileBytes;
using brimlark::testing::TemporaryFolder;
using brimlark::testing::waitFor;
using namespace brimlark::testing;  // the run fixtures
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace two_sources {

constexpr int kRate = 48000;
constexpr double kSystemBeep = 1760, kVoiceBeep = 660;  // Hz
constexpr double kBeepSeconds = 0.08;

// The beep of `frequency` a sound due `t` s after the clock's origin holds (silence between beeps).
float beepAt(double t, double frequency) {
    const double intoSecond = t - std::floor(t);
    return t >= 1 && intoSecond < kBeepSeconds ? static_cast<float>(0.5 * std::sin(2 * M_PI * frequency * t)) : 0.0f;
}

// Beeps of `frequency` heard `later` s after each whole second after `origin`, by the server's
// own word (what is written now is heard the stream's latency later), played into `sink` (the
// default one when empty). The system audio: each beep by a stream of its own, as a desktop's
// sounds come, so that between beeps nothing plays. A voice: one stream that never stops, as a
// microphone's sound never does.
class Beeps {
public:
    enum class Streams { onePerBeep, one };

    Beeps(Clock::time_point origin, double frequency, double later = 0, const std::string& sink = {},
          Streams streams = Streams::onePerBeep)
        : worker_([=](std::atomic<bool>& stop) {
              const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, kRate, 2};
              pa_buffer_attr attr{};
              attr.maxlength = attr.prebuf = attr.minreq = attr.fragsize = static_cast<std::uint32_t>(-1);
              attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(30000, &spec));
              constexpr int kChunk = kRate / 200;  // 5 ms
              std::vector<float> chunk(kChunk * 2);
              // Plays into a new stream until `until` s after the origin, or the test ends.
              const auto play = [&](double until) {
                  int error = 0;
                  pa_simple* stream = pa_simple_new(nullptr, "brimlark-test", PA_STREAM_PLAYBACK,
                                                    sink.empty() ? nullptr : sink.c_str(), "brimlark-test-beeps",
                                                    &spec, nullptr, &attr, &error);
                  if (!stream) return false;
                  for (double heardAt = 0; heardAt < until && !stop;) {
                      const pa_usec_t latency = pa_simple_get_latency(stream, &error);
                      heardAt = std::chrono::duration<double>(Clock::now() - origin).count() + double(latency) / 1e6;
                      for (int i = 0; i < kChunk; ++i)
                          chunk[i * 2] = chunk[i * 2 + 1] = beepAt(heardAt - later + double(i) / kRate, frequency);
                      if (pa_simple_write(stream, chunk.data(), chunk.size() * sizeof(float), &error) < 0) break;
                  }
                  pa_simple_drain(stream, &error);
                  pa_simple_free(stream);
                  return true;
              };
              if (streams == Streams::one) {
                  play(1e9);
                  return;
              }
              for (int second = 1; !stop; ++second) {
                  std::this_thread::sleep_until(origin + std::chrono::milliseconds(second * 1000 - 300));
                  if (!play(second + later + 2 * kBeepSeconds)) return;
              }
          }) {}

private:
    Worker worker_;
};

// A screen whose grey changes every 0.1 s and that is white for 0.1 s at each whole second after `origin`.
class FlashingScreen {
public:
    FlashingScreen(const std::string& display, Clock::time_point origin)
        : conn_(xcb_connect(display.c_str(), nullptr)) {
        worker_.emplace([this, origin](std::atomic<bool>& stop) {
              if (xcb_connection_has_error(conn_)) return;
              const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
              const xcb_window_t window = xcb_generate_id(conn_);
              const std::uint32_t values[] = {screen->black_pixel, 1 /* override-redirect */};
              xcb_create_window(conn_, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, kScreenWidth, kScreenHeight,
                                0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                                XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
              xcb_map_window(conn_, window);
              for (int step = 0; !stop; ++step) {
                  std::this_thread::sleep_until(origin + step * 100ms);
                  const std::uint32_t level = step % 10 == 0 ? 255 : 40 + step % 10 * 15;
                  const std::uint32_t pixel = level * 0x010101u;
                  xcb_change_window_attributes(conn_, window, XCB_CW_BACK_PIXEL, &pixel);
                  xcb_clear_area(conn_, 0, window, 0, 0, 0, 0);
                  xcb_flush(conn_);
              }
          });
    }
    ~FlashingScreen() {
        worker_.reset();
        xcb_disconnect(conn_);
    }

private:
    xcb_connection_t* conn_;
    std::optional<Worker> worker_;
};

// Where, in the movie (s), each white picture begins.
std::vector<double> flashes(const Movie& movie) {
    std::vector<double> at;
    bool white = false;
    for (size_t i = 0; i < movie.thumbs.size() && i < movie.times.size(); ++i) {
        double sum = 0;
        for (unsigned char v : movie.thumbs[i]) sum += v;
        const bool now = sum / double(movie.thumbs[i].size()) > 230;
        if (now && !white) at.push_back(movie.times[i]);
        white = now;
    }
    return at;
}

// Where, in the sound (s), each beep of `frequency` begins: where its strength over 5 ms
// first reaches half of what a whole beep gives.
std::vector<double> beeps(const std::vector<float>& sound, double frequency) {
    constexpr size_t kWindow = kRate / 200, kStep = kRate / 2000;
    std::vector<double> at;
    bool loud = false;
    for (size_t from = 0; from + kWindow <= sound.size(); from += kStep) {
        const std::vector<float> window(sound.begin() + from, sound.begin() + from + kWindow);
        const double strength = toneStrength(window, frequency);  // 0.25 for a whole beep (amplitude 0.5)
        const double t = double(from + kWindow / 2) / kRate;
        // A beep begins out of a quiet half second (the other beep may dim it a moment).
        if (strength > 0.1 && !loud && (at.empty() || t - at.back() > 0.5)) at.push_back(t);
        if (strength > 0.1) loud = true;
        if (strength < 0.03) loud = false;
    }
    return at;
}

// The one of `times` nearest to `t`, when one is within `within`.
std::optional<double> nearest(const std::vector<double>& times, double t, double within) {
    std::optional<double> best;
    for (double x : times)
        if (std::abs(x - t) <= within && (!best || std::abs(x - t) < std::abs(*best - t))) best = x;
    return best;
}

struct Offsets {
    std::vector<double> system, voice, voiceAgainstSystem;  // s: against the white picture, the last against each other
};

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// "-12 to +3 ms (-12 -4 +3)"
std::string describe(const std::vector<double>& values) {
    if (values.empty()) return "none";
    std::ostringstream out;
    out << std::showpos << std::fixed << std::setprecision(0);
    const auto [least, most] = std::minmax_element(values.begin(), values.end());
    out << *least * 1000 << " to " << *most * 1000 << " ms";
    for (size_t i = 0; i < values.size(); ++i) out << (i == 0 ? " (" : " ") << values[i] * 1000;
    out << ")";
    return out.str();
}

struct Case {
    const char* name;
    const char* quality;  // "highest": 60 pictures a second, "high": 30
    int frameRate;
    bool system, voice;
    int burstMilliseconds;
    // The microphone is a null sink's monitor remapped as a source, which a player feeds with
    // beeps heard this long after the system's, instead of a pipe fed in bursts.
    std::optional<double> monitorVoiceLater = std::nullopt;
    // The server's latency report for the system audio's monitor says its sound lies this far
    // ahead, as a sink standing idle says of the block it rendered in advance (this test's
    // server says so only now and then, when nothing plays, so the report is put in its mouth).
    int monitorSaysAheadMilliseconds = 0;
    // The pipe's first burst after the recording's stream joins comes this late, as a device's
    // first after it is opened may; the ones after it come in time.
    int firstBurstLateMilliseconds = 0;
};

std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }

class TwoSources : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        // Only the test environment's private sound server may have modules loaded, never a desktop's own.
        if (!std::getenv("BRIMLARK_TEST_ENV")) GTEST_SKIP() << "runs inside scripts/test-env.sh only";
    }
};

TEST_P(TwoSources, EachBeepWhereItWasHeard) {
    const Case& c = GetParam();
    OwnDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    TemporaryFolder folder("brimlark-two-sources");
    // One clock for everything: whole seconds after `origin`. The recording starts while nothing
    // plays (the first beep's stream comes 2.7 s after the helper is started): a sink that stands
    // idle says its monitor's sound lies half a second ahead, which must not place the system sound.
    const auto origin = Clock::now() + 2s;
    FlashingScreen screen(display.name(), origin);
    std::optional<Beeps> system, voicePlayer;
    std::optional<PipeMicrophone> microphone;
    std::optional<Module> voiceSink, voiceSource;
    if (c.system) system.emplace(origin, kSystemBeep);
    const double voiceLater = c.monitorVoiceLater.value_or(0);
    if (c.voice && c.monitorVoiceLater) {
        voiceSink.emplace(std::vector<std::string>{"module-null-sink", "sink_name=brim_voice_sink"});
        voiceSource.emplace(std::vector<std::string>{"module-remap-source", "master=brim_voice_sink.monitor",
                                                     "source_name=brim_voice_mic"});
        ASSERT_FALSE(voiceSource->index().empty());
        voicePlayer.emplace(origin, kVoiceBeep, voiceLater, "brim_voice_sink", Beeps::Streams::one);
    } else if (c.voice) {
        microphone.emplace("brim_voice_mic", (folder / "microphone").string(), origin,
                           std::chrono::milliseconds(c.burstMilliseconds), [](double t) { return beepAt(t, kVoiceBeep); });
        ASSERT_TRUE(microphone->ready());
    }

    const std::string movie = (folder / "movie.mp4").string();
    const std::string messages = (folder / "messages.jsonl").string();
    const std::string errors = (folder / "errors.txt").string();
    std::vector<std::string> arguments{"record", "--output", movie, "--x", "0", "--y", "0", "--width", "640",
                                       "--height", "360", "--video-quality", c.quality};
    if (c.system) arguments.insert(arguments.end(), {"--system-audio", "1"});
    if (c.voice) arguments.insert(arguments.end(), {"--microphone", "1", "--microphone-id", "brim_voice_mic"});
    std::vector<std::string> launcher;
    if (c.monitorSaysAheadMilliseconds > 0) {
        const char* preload = std::getenv("BRIMLARK_TEST_MONITOR_AHEAD_PRELOAD");
        ASSERT_TRUE(preload && *preload) << "BRIMLARK_TEST_MONITOR_AHEAD_PRELOAD names no library";
        launcher = {"env", std::string("LD_PRELOAD=") + preload,
                    "BRIMLARK_TEST_MONITOR_AHEAD_USEC=" + std::to_string(c.monitorSaysAheadMilliseconds * 1000)};
    }
    Helper helper(display.name(), arguments, messages, errors, launcher);
    if (c.firstBurstLateMilliseconds > 0) {
        ASSERT_TRUE(waitFor([] { return recordedFrom("brim_voice_mic"); }, 60s)) << fileBytes(errors);
        microphone->sendNextBurstLate(std::chrono::milliseconds(c.firstBurstLateMilliseconds));
    }
    ASSERT_TRUE(waitFor([&] { return fileBytes(messages).find("\"started\"") != std::string::npos; }, 60s))
        << fileBytes(errors);
    if (c.monitorSaysAheadMilliseconds > 0) {
        ASSERT_NE(fileBytes("/proc/" + std::to_string(helper.pid()) + "/maps").find("monitor_ahead"), std::string::npos)
            << "the server's report was not put in the helper's way";
    }
    std::this_thread::sleep_for(11s);
    helper.signal(SIGINT);
    ASSERT_EQ(helper.wait(), 0) << fileBytes(errors);

    const Movie m = readMovie(movie);
    EXPECT_NEAR(m.audioSeconds, m.videoSeconds, 0.1) << "the sound does not end with the picture";
    const std::vector<double> white = flashes(m);
    const std::vector<double> systemBeeps = beeps(m.sound, kSystemBeep), voiceBeeps = beeps(m.sound, kVoiceBeep);
    Offsets offsets;
    // Each second's flash but those of the first two seconds and the last (the sound of a
    // recording's last moments is on its way). The first system beeps into an idle sink are
    // chopped or lost by its monitor while the sink changes its latency for the first player, with
    // or without a recording's timing, so they say nothing about where sound is placed.
    for (double w : white) {
        if (w < 2 || w > m.videoSeconds - 1.6) continue;
        const auto s = nearest(systemBeeps, w, 0.45), v = nearest(voiceBeeps, w + voiceLater, 0.45);
        if (c.system) {
            EXPECT_TRUE(s) << "no system beep near the flash at " << w << " s";
            if (s) offsets.system.push_back(*s - w);
        }
        if (c.voice) {
            EXPECT_TRUE(v) << "no voice beep near the flash at " << w << " s";
            if (v) offsets.voice.push_back(*v - w);
        }
        if (s && v) offsets.voiceAgainstSystem.push_back(*v - *s);
    }
    ASSERT_GE(white.size(), 7u) << "the flashes are not in the movie";
    std::cout << "[ offsets  ] " << c.name << ": system against the picture " << describe(offsets.system)
              << ", voice against the picture " << describe(offsets.voice) << ", voice against the system sound "
              << describe(offsets.voiceAgainstSystem) << "\n";
    // Both beeps of a second were heard at the same instant (or the voice's that much later, as
    // the server had them): each pair within 20 ms of that, 30 ms for a microphone that delivers
    // in bursts, or whose voice comes through a second sink's monitor and a remapped source (two
    // more blocks handed on at once: on a loaded machine its beeps were seen up to 21 ms late).
    // Bursts of a whole second reach the clock
    // 35 to 60 ms after their last sample was due (the test's pipe source hands a second on over
    // that long), and nothing in what arrives tells how late: 80 ms for them.
    const double together = c.burstMilliseconds >= 1000              ? 0.08
                            : c.burstMilliseconds > 20 || c.monitorVoiceLater ? 0.03
                                                                             : 0.02;
    for (double o : offsets.voiceAgainstSystem)
        EXPECT_NEAR(o, voiceLater, together) << "voice against the system sound: " << describe(offsets.voiceAgainstSystem);
    // The picture shows a flash from the first frame taken at or after it, and the sound is laid
    // half a frame later (a frame shows what changed before it): each source within a picture of
    // the flashes, as their median has it (one flash a loaded X server drew late moves no sound),
    // and 10 ms for the sink's latency (system sound is placed when its monitor has it).
    const double picture = 1.0 / c.frameRate + 0.01 + (c.burstMilliseconds >= 1000 ? 0.06 : 0);
    EXPECT_NEAR(median(offsets.system), 0, picture) << "system sound against the picture: " << describe(offsets.system);
    EXPECT_NEAR(median(offsets.voice), voiceLater, picture) << "voice against the picture: " << describe(offsets.voice);
    // And each stays there: a second of each source's sound lasts a second in the movie (bursts
    // of a second may take two of the clock's 15 ms drift steps between two beeps).
    for (const auto* heard : {&systemBeeps, &voiceBeeps})
        for (size_t i = 1; i < heard->size(); ++i) {
            if ((*heard)[i - 1] < 2 || (*heard)[i] > m.videoSeconds - 1.6) continue;
            EXPECT_NEAR((*heard)[i] - (*heard)[i - 1], 1, c.burstMilliseconds >= 1000 ? 0.035 : 0.02) << "a second of sound stretched at " << (*heard)[i] << " s";
        }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TwoSources,
    ::testing::Values(Case{"Both60", "highest", 60, true, true, 20}, Case{"Both30", "high", 30, true, true, 20},
                      Case{"SystemAlone60", "highest", 60, true, false, 20},
                      Case{"SystemAlone30", "high", 30, true, false, 20},
                      Case{"VoiceAlone60", "highest", 60, false, true, 20},
                      Case{"VoiceAlone30", "high", 30, false, true, 20},
                      Case{"VoiceIn100msBursts", "highest", 60, true, true, 100},
                      Case{"VoiceIn500msBursts", "highest", 60, true, true, 500},
                      Case{"VoiceIn1sBursts", "highest", 60, true, true, 1000},
                      Case{"VoiceIn500msBurstsTheFirstLate", "highest", 60, true, true, 500, std::nullopt, 0, 300},
                      Case{"VoiceIn1sBurstsTheFirstLate", "highest", 60, true, true, 1000, std::nullopt, 0, 300},
                      Case{"VoiceFromASinksMonitor60", "highest", 60, true, true, 20, 0.13},
                      Case{"VoiceFromASinksMonitor30", "high", 30, true, true, 20, 0.13},
                      Case{"IdleSinkSaysItsSoundLiesAhead60", "highest", 60, true, true, 20, 0.13, 600},
                      Case{"IdleSinkSaysItsSoundLiesAhead30", "high", 30, true, true, 20, 0.13, 600}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace two_sources
