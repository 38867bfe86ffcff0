// The recording engine against the real test environment: Xvfb, PulseAudio's
// null sink (system audio) and sine source (microphone), libx264 and AAC.

#include "EngineTestSupport.h"

#include "support/PipeMicrophone.h"
#include "support/TemporaryFolder.h"

#include "RecordingCore/RecorderError.h"

#include "platform/foundation/Time.h"
#include "platform/system/Process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <future>
#include <fcntl.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace brimlark;
using namespace brimlark::recorder;
using namespace brimlark::test;
using namespace std::chrono_literals;

namespace {

using Kind = RecorderMessage::Kind;

std::vector<ReceivedMessage> ofKind(const std::vector<ReceivedMessage>& all, Kind kind) {
    std::vector<ReceivedMessage> out;
    for (const auto& m : all)
        if (m.message.kind == kind) out.push_back(m);
    return out;
}

// The first run of at least `length` samples whose every 10 ms block is louder than `threshold`.
std::optional<size_t> loudStretch(const std::vector<float>& samples, double threshold, size_t length, size_t to) {
    size_t runStart = 0, run = 0;
    for (size_t i = 0; i + 480 <= std::min(to, samples.size()); i += 480) {
        if (rms(samples, i, i + 480) > threshold) {
            if (run == 0) runStart = i;
            run += 480;
            if (run >= length) return runStart;
        } else {
            run = 0;
        }
    }
    return std::nullopt;
}

// Where the loud stretches are, as "start-end s" pieces: what a failure message needs.
std::string loudBlocks(const std::vector<float>& samples, double threshold) {
    std::string out;
    std::optional<size_t> start;
    for (size_t i = 0; i + 480 <= samples.size() + 480; i += 480) {
        const bool loud = i + 480 <= samples.size() && rms(samples, i, i + 480) > threshold;
        if (loud && !start) start = i;
        if (!loud && start) {
            out += std::to_string(double(*start) / 48000).substr(0, 5) + "-" + std::to_string(double(i) / 48000).substr(0, 5) + " ";
            start.reset();
        }
    }
    return out + "of " + std::to_string(double(samples.size()) / 48000).substr(0, 5) + " s";
}

double fraction(const json::Json& text) {
    const std::string s = text.get<std::string>();
    const auto slash = s.find('/');
    const double den = std::stod(s.substr(slash + 1));
    return den == 0 ? 0 : std::stod(s.substr(0, slash)) / den;
}

// Runs waitUntilFinished with a limit: an engine that hangs fails the test
// instead of the suite (the waiting thread is left behind, holding the engine).
ScreenCaptureRecorder::Options optionsWith(EventPipes& pipes) {
    ScreenCaptureRecorder::Options options;
    options.events = &pipes.events();
    return options;
}

} // namespace

// A few seconds of an area of the display with both audio sources: tracks,
// sizes, rate, duration, the tone in the system track, the messages, and a
// microphone command that silences its track.
TEST(RecordingEngine, RecordsAreaWithSystemAudioAndMicrophone) {
    TemporaryFolder folder;
    const std::string path = folder.file("area.mp4");
    EventPipes pipes;
    auto engine = ScreenCaptureRecorder::create(makeRequest(path, true, true), optionsWith(pipes));
    const double startedAt = secondsSince1970(std::chrono::system_clock::now());
    engine->start(areaConfiguration({100, 100, 640, 360}));
    const auto began = std::chrono::steady_clock::now();
    const auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(); };
    std::this_thread::sleep_for(500ms);
    const std::int64_t tonePlayedFrom = TonePlayer(1000, 1.5).playedFrom();
    std::this_thread::sleep_for(300ms);
    pipes.sendCommand({"mic-off", RecordedAudioSource::microphone, false});
    const double commandAt = elapsed();
    std::this_thread::sleep_for(1500ms);
    engine->stop();
    const double stoppedAt = elapsed();
    ASSERT_TRUE(finishesWithin(engine, 30s));
    EXPECT_FALSE(engine->failure()) << engine->failure()->describe();
    pipes.closeOutput();

    const auto info = probe(path);
    const auto& streams = info["streams"];
    ASSERT_EQ(streams.size(), 3u);
    EXPECT_EQ(streams[0]["codec_name"], "h264");
    EXPECT_EQ(streams[0]["profile"], "High");
    EXPECT_EQ(streams[0]["width"], 640);
    EXPECT_EQ(streams[0]["height"], 360);
    EXPECT_EQ(streams[0]["has_b_frames"], 0);
    // At most the quality's rate; a loaded machine loses frames, counted and never made up.
    EXPECT_LE(fraction(streams[0]["avg_frame_rate"]), 30.5);
    EXPECT_EQ(std::stoll(streams[0]["nb_frames"].get<std::string>()), engine->statistics().framesWritten);
    for (int i : {1, 2}) {
        EXPECT_EQ(streams[i]["codec_name"], "aac");
        EXPECT_EQ(streams[i]["sample_rate"], "48000");
        EXPECT_EQ(streams[i]["channels"], 2);
        EXPECT_NEAR(std::stod(streams[i]["duration"].get<std::string>()),
                    std::stod(streams[0]["duration"].get<std::string>()), 0.1);
    }
    const double duration = std::stod(info["format"]["duration"].get<std::string>());
    EXPECT_NEAR(duration, stoppedAt, 0.5);

    // System audio: silence, then the 1 kHz tone for about 1.5 s.
    const auto system = decodeAudio(path, 0);
    // (A null sink drops a little of its monitor's sound when a stream leaves it,
    // so only the first half second is checked whole.)
    const auto tone = loudStretch(system, 0.2, 24000, system.size());
    ASSERT_TRUE(tone) << "no tone in the system track; loud 10 ms blocks: " << loudBlocks(system, 0.2);
    EXPECT_GT(toneStrength(system, 1000, *tone, *tone + 24000), 0.9);
    EXPECT_LT(rms(system, 0, 4800), 1e-4);

    // Microphone: the 440 Hz sine before the command, silence from shortly after it.
    const auto microphone = decodeAudio(path, 1);
    ASSERT_GT(microphone.size(), 48000u * 3);
    const auto sine = loudStretch(microphone, 0.1, 9600, static_cast<size_t>(commandAt * 48000));
    ASSERT_TRUE(sine) << "no microphone sound before the command";
    EXPECT_GT(toneStrength(microphone, 440, *sine, *sine + 9600), 0.9);
    const auto afterCommand = static_cast<size_t>((commandAt + 0.5) * 48000);
    EXPECT_LT(rms(microphone, afterCommand, microphone.size()), 1e-4);

    const auto messages = pipes.messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front().message.kind, Kind::started);
    const auto started = ofKind(messages, Kind::started);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_NEAR(*started[0].message.wallClock, startedAt, 1.0);
    // The tone lies where it played, as the server told the player (half a frame later, as
    // all sound does), not where the sound server's start-up latency figures put it: it
    // joined a null sink whose monitor said its sound was half a second old.
    ASSERT_GT(tonePlayedFrom, 0) << "the player could not tell when the tone played";
    const double systemMinusMonotonic =
        secondsSince1970(std::chrono::system_clock::now()) - static_cast<double>(monotonicNanoseconds()) / 1e9;
    const double toneInMovie = static_cast<double>(tonePlayedFrom) / 1e9 -
                               (*started[0].message.wallClock - systemMinusMonotonic) + 0.5 / 30;
    EXPECT_NEAR(static_cast<double>(*tone) / 48000, toneInMovie, 0.05);

    const auto levels = ofKind(messages, Kind::levels);
    EXPECT_GE(levels.size(), 15u);
    EXPECT_LE(levels.size(), stoppedAt / 0.1 + 2);  // never more often than every 0.1 s
    bool heardTone = false, heardMicrophone = false;
    for (const auto& l : levels) {
        heardTone |= *l.message.systemLevel > 0.5f;
        heardMicrophone |= *l.message.microphoneLevel > 0.5f;
    }
    EXPECT_TRUE(heardTone);
    EXPECT_TRUE(heardMicrophone);

    const auto answers = ofKind(messages, Kind::audioState);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].message.commandID, "mic-off");
    EXPECT_EQ(answers[0].message.microphoneEnabled, false);
    EXPECT_EQ(answers[0].message.systemEnabled, true);
    EXPECT_FALSE(answers[0].message.error);
    for (const auto& l : levels) {  // a switched-off source reads 0 from its next buffer on
        if (l.at > answers[0].at + 0.3) {
            EXPECT_EQ(*l.message.microphoneLevel, 0.0f) << l.at;
        }
    }

    // One "finishing". Buffers already on their way still report levels until the
    // writer finishes, a late command still gets its answer, and what a busy machine
    // cost the picture is said once the movie is done; nothing else follows.
    ASSERT_EQ(ofKind(messages, Kind::finishing).size(), 1u);
    const auto finishing = std::find_if(messages.begin(), messages.end(),
                                        [](const auto& m) { return m.message.kind == Kind::finishing; });
    const auto skippedPicture = [](const RecorderMessage& m) {
        return m.kind == Kind::warning && m.error && m.error->starts_with("The picture skipped");
    };
    for (auto it = finishing + 1; it != messages.end(); ++it)
        EXPECT_TRUE(it->message.kind == Kind::levels || it->message.kind == Kind::audioState ||
                    skippedPicture(it->message))
            << json::dumpCompact(json::encodeValue(it->message)) << " after finishing";
}

// The tracks follow the request (video, then system audio, then microphone, each
// only when asked for); a command for a source that was off at the start is refused.
// A microphone that sends its sound in half-second bursts, as Bluetooth, USB and network
// microphones do, shows on the meter as soon as its first burst is in, although the
// recording waits up to a second of them before it knows where that sound belongs.
TEST(RecordingEngine, TheMeterShowsAMicrophoneThatSendsInBurstsAtOnce) {
    TemporaryFolder folder;
    brimlark::testing::PipeMicrophone microphone("brim_bursty_mic", folder.file("microphone"), std::chrono::steady_clock::now(), 500ms,
                              [](double t) { return static_cast<float>(0.5 * std::sin(2 * M_PI * 440 * t)); });
    ASSERT_TRUE(microphone.ready());
    EventPipes pipes;
    auto request = makeRequest(folder.file("bursts.mp4"), false, true);
    request.microphoneDeviceId = "brim_bursty_mic";
    auto configuration = areaConfiguration({0, 0, 320, 240});
    const auto configure = [configuration](const RecordingRequest& r) {
        auto both = configuration(r);
        both.second.microphoneCaptureDeviceID = "brim_bursty_mic";
        return both;
    };
    auto engine = ScreenCaptureRecorder::create(request, optionsWith(pipes));
    engine->start(configure);
    std::this_thread::sleep_for(2500ms);
    engine->stop();
    ASSERT_TRUE(finishesWithin(engine, 30s));
    EXPECT_FALSE(engine->failure()) << engine->failure()->describe();
    pipes.closeOutput();

    const auto messages = pipes.messages();
    const auto started = ofKind(messages, Kind::started);
    ASSERT_EQ(started.size(), 1u);
    const auto levels = ofKind(messages, Kind::levels);
    const auto heard = std::find_if(levels.begin(), levels.end(),
                                    [](const auto& l) { return *l.message.microphoneLevel > 0.5f; });
    ASSERT_NE(heard, levels.end()) << "the meter never showed the microphone";
    // The first burst is in half a second after the capture began at the latest; the meter
    // shows from "started" on. Waiting for the recording's second of bursts shows it a second
    // after the first burst came, or later.
    EXPECT_LE(heard->at, std::max(started[0].at, 0.5) + 0.3)
        << "started at " << started[0].at << " s, the microphone first shown at " << heard->at << " s";
}

TEST(RecordingEngine, TracksFollowTheRequestAndUnrequestedSourcesRefuseCommands) {
    struct Case {
        bool system, microphone;
        size_t streams;
    };
    for (const Case c : {Case{false, false, 1}, Case{false, true, 2}, Case{true, false, 2}}) {
        SCOPED_TRACE(::testing::Message() << "system " << c.system << " microphone " << c.microphone);
        TemporaryFolder folder;
        const std::string path = folder.file("tracks.mp4");
        EventPipes pipes;
        auto engine = ScreenCaptureRecorder::create(makeRequest(path, c.system, c.microphone, "compact"), optionsWith(pipes));
        engine->start(areaConfiguration({0, 0, 320, 240}));
        std::this_thread::sleep_for(700ms);
        pipes.sendCommand({"turn-on", c.microphone ? RecordedAudioSource::system : RecordedAudioSource::microphone, true});
        std::this_thread::sleep_for(500ms);
        engine->stop();
        ASSERT_TRUE(finishesWithin(engine, 30s));
        EXPECT_FALSE(engine->failure());
        pipes.closeOutput();

        const auto info = probe(path);
        ASSERT_EQ(info["streams"].size(), c.streams);
        EXPECT_EQ(info["streams"][0]["codec_type"], "video");
        EXPECT_NEAR(fraction(info["streams"][0]["avg_frame_rate"]), 24.0, 2.0);
        for (size_t i = 1; i < c.streams; ++i) EXPECT_EQ(info["streams"][i]["codec_type"], "audio");

        const auto answers = ofKind(pipes.messages(), Kind::audioState);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].message.commandID, "turn-on");
        EXPECT_EQ(answers[0].message.error, "Choose this input before starting a recording.");
        EXPECT_EQ(answers[0].message.microphoneEnabled, c.microphone);
        EXPECT_EQ(answers[0].message.systemEnabled, c.system);
    }
}

// A window that never shows gives no frame: the stop ends the run with the
// engine's own failure and leaves no file behind.
TEST(RecordingEngine, StopBeforeAnyFrameFailsWithoutAFile) {
    TemporaryFolder folder;
    const std::string path = folder.file("nothing.mp4");
    TestWindow hidden(0, 0, 200, 100, 0x00ff00, /*map=*/false);
    EventPipes pipes;
    auto engine = ScreenCaptureRecorder::create(makeRequest(path, false, false), optionsWith(pipes));
    engine->start(windowConfiguration(hidden.id(), 200, 100));
    std::this_thread::sleep_for(500ms);
    engine->stop();
    engine->stop();  // a second stop does nothing
    ASSERT_TRUE(finishesWithin(engine, 30s));
    ASSERT_TRUE(engine->failure());
    EXPECT_EQ(engine->failure()->message(), "No video frames were captured.");
    EXPECT_FALSE(std::filesystem::exists(path));
    pipes.closeOutput();
    const auto messages = pipes.messages();
    EXPECT_EQ(ofKind(messages, Kind::finishing).size(), 1u);
    EXPECT_TRUE(ofKind(messages, Kind::started).empty());
}

// A recorded window that closes: "warning" and "finishing", a finished movie of
// what was recorded, and the run fails with the capture's error.
TEST(RecordingEngine, WindowClosingMidRecordingFinishesTheMovie) {
    TemporaryFolder folder;
    const std::string path = folder.file("window.mp4");
    TestWindow window(300, 200, 320, 240, 0xff0000);
    EventPipes pipes;
    auto engine = ScreenCaptureRecorder::create(makeRequest(path, false, false), optionsWith(pipes));
    engine->start(windowConfiguration(window.id(), 320, 240));
    std::this_thread::sleep_for(1500ms);
    window.destroy();
    ASSERT_TRUE(finishesWithin(engine, 30s));
    ASSERT_TRUE(engine->failure());
    EXPECT_EQ(engine->failure()->message(), "The recorded window was closed.");
    pipes.closeOutput();
    const auto messages = pipes.messages();
    const auto warnings = ofKind(messages, Kind::warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].message.error, "The recorded window was closed.");
    EXPECT_EQ(messages.back().message.kind, Kind::finishing);

    const auto info = probe(path);
    ASSERT_EQ(info["streams"].size(), 1u);
    EXPECT_EQ(info["streams"][0]["width"], 320);
    EXPECT_NEAR(std::stod(info["format"]["duration"].get<std::string>()), 1.5, 0.5);
    // Red in BGRX, as the window was painted.
    const auto frames = frameBrightness(path);
    ASSERT_FALSE(frames.empty());
    EXPECT_NEAR(frames.back().second, 63, 6);  // BT.709 limited-range luma of pure red
}

// What cannot work fails `start` with a clear error, quickly, leaving no file.
TEST(RecordingEngine, StartFailsClearlyWithoutADisplayAudioServerOrFolder) {
    struct Case {
        const char* name;
        const char* variable;  // set for the case, restored after
        const char* value;
        std::string folder;
        std::optional<std::string> microphone;
        const char* expected;  // a part of the error's message
    };
    TemporaryFolder folder;
    const Case cases[] = {
        {"no display", "DISPLAY", ":987", folder.path, std::nullopt, "Could not open the X display"},
        {"no audio server", "PULSE_SERVER", "unix:/nonexistent/pulse", folder.path, std::nullopt,
         "Could not connect to the audio server"},
        {"unknown microphone", nullptr, nullptr, folder.path, "no_such_source", "no_such_source"},
        {"missing folder", nullptr, nullptr, folder.file("missing/deeper"), std::nullopt, "does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::string> saved;
        if (c.variable) {
            if (const char* v = std::getenv(c.variable)) saved = v;
            ::setenv(c.variable, c.value, 1);
        }
        const std::string path = c.folder + "/out.mp4";
        auto configure = [&](const RecordingRequest& r) {
            auto pair = areaConfiguration({0, 0, 320, 240})(r);
            pair.second.microphoneCaptureDeviceID = c.microphone;
            return pair;
        };
        EventPipes pipes;
        auto engine = ScreenCaptureRecorder::create(makeRequest(path, false, true), optionsWith(pipes));
        const auto began = std::chrono::steady_clock::now();
        try {
            engine->start(configure);
            ADD_FAILURE() << "start succeeded";
        } catch (const Error& e) {
            EXPECT_NE(e.message().find(c.expected), std::string::npos) << e.describe();
        }
        EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);
        if (c.variable) {
            if (saved)
                ::setenv(c.variable, saved->c_str(), 1);
            else
                ::unsetenv(c.variable);
        }
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

// A recorder killed with SIGKILL while recording with the microphone on leaves a
// movie that plays up to about a second before the kill, however late the
// microphone's sound comes.
TEST(RecordingEngine, KilledRecorderLeavesAPlayableMovie) {
    const char* demo = std::getenv("BRIMLARK_RECORD_DEMO");
    ASSERT_NE(demo, nullptr);
    struct Case {
        std::chrono::milliseconds killAfter;
        double playsAtLeast;       // seconds of picture
        double audioPlaysAtLeast;  // each track; the sound comes late (a source's latency): whatever has arrived
    };
    for (const Case c : {Case{5000ms, 3.0, 3.0}, Case{1000ms, 0.5, 0.0}}) {
        SCOPED_TRACE(::testing::Message() << "killed " << c.killAfter.count() << " ms after started");
        TemporaryFolder folder;
        const std::string path = folder.file("killed.mp4");
        const std::string progress = folder.file("progress.jsonl");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const int out = ::open(progress.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int devnull = ::open("/dev/null", O_WRONLY);
            ::dup2(out, 1);
            ::dup2(devnull, 2);
            ::execl(demo, demo, path.c_str(), "--seconds", "60", "--region", "0,0,640,360", nullptr);
            ::_exit(127);
        }
        // A loaded machine starts slowly, and its encoder, working at a lowered priority, runs
        // behind: the count runs from the first frame started and the first fragment on disk, since
        // what the encoder still holds at a kill is lost by design.
        const auto contains = [](const std::string& file, const char* text) {
            std::ifstream in(file, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {}).find(text) != std::string::npos;
        };
        const auto hasStarted = [&] { return contains(progress, "\"started\"") && contains(path, "moof"); };
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!hasStarted() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
        std::this_thread::sleep_for(c.killAfter);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));

        auto decoded = platform::runProcess(
            "ffmpeg", {"-v", "error", "-nostdin", "-i", "file:" + path, "-map", "0", "-f", "null", "-"},
            {.timeout = std::chrono::seconds(60)});
        EXPECT_TRUE(decoded.succeeded()) << decoded.standardError;
        const auto frames = frameBrightness(path);
        ASSERT_FALSE(frames.empty());
        EXPECT_GE(frames.back().first + 1.0 / 30, c.playsAtLeast);
        EXPECT_GE(static_cast<double>(frames.size()), c.playsAtLeast * 30 - 5);
        for (int track : {0, 1})
            EXPECT_GE(decodeAudio(path, track).size(), static_cast<size_t>(c.audioPlaysAtLeast * 48000)) << track;
    }
}

// Every frame sits on the quality's grid and lasts 1/fps, and the file declares
// that rate, at 60 fps as at 24.
TEST(RecordingEngine, FramesFollowTheQualitysFrameRate) {
    struct Case {
        const char* quality;
        int fps;
    };
    for (const Case c : {Case{"highest", 60}, Case{"compact", 24}}) {
        SCOPED_TRACE(c.quality);
        TemporaryFolder folder;
        const std::string path = folder.file("grid.mp4");
        EventPipes pipes;
        auto engine = ScreenCaptureRecorder::create(makeRequest(path, false, true, c.quality), optionsWith(pipes));
        engine->start(areaConfiguration({0, 0, 640, 360}));
        std::this_thread::sleep_for(1500ms);
        engine->stop();
        ASSERT_TRUE(finishesWithin(engine, 30s));
        EXPECT_FALSE(engine->failure());
        pipes.closeOutput();

        const auto info = probe(path);
        const std::string rate = std::to_string(c.fps) + "/1";
        EXPECT_EQ(info["streams"][0]["r_frame_rate"], rate);
        EXPECT_EQ(info["streams"][0]["avg_frame_rate"], rate);
        expectFrameGrid(videoPackets(path), c.fps);
    }
}

// A sound and a picture change that happen together on the machine land
// together in the movie, within one frame.
TEST(RecordingEngine, SoundAndPictureStayInSync) {
    TemporaryFolder folder;
    const std::string path = folder.file("sync.mp4");
    TestWindow screen(0, 0, 640, 360, 0x000000);
    EventPipes pipes;
    auto engine = ScreenCaptureRecorder::create(makeRequest(path, true, false), optionsWith(pipes));
    engine->start(areaConfiguration({0, 0, 640, 360}));

    // A low-latency playback stream, kept playing with silence so the click goes
    // out after a latency the server reports.
    pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, 48000, 1};
    pa_buffer_attr attr{static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(pa_usec_to_bytes(30000, &spec)),
                        static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1)};
    int error = 0;
    pa_simple* player = pa_simple_new(nullptr, "engine-test", PA_STREAM_PLAYBACK, "brim_null", "click", &spec, nullptr,
                                      &attr, &error);
    ASSERT_NE(player, nullptr) << pa_strerror(error);
    std::vector<float> silence(48000 * 2, 0.0f);  // 2 s: the click comes after it
    pa_simple_write(player, silence.data(), silence.size() * sizeof(float), &error);
    std::vector<float> click(480, 0.8f);          // 10 ms, a step the onset search cannot miss
    pa_simple_write(player, click.data(), click.size() * sizeof(float), &error);
    // The last written sample plays `latency` from now; the click starts 10 ms before it.
    const pa_usec_t latency = pa_simple_get_latency(player, &error);
    const std::int64_t clickAt = monotonicNanoseconds() + static_cast<std::int64_t>(latency) * 1000 - 10000000;
    std::this_thread::sleep_for(std::chrono::nanoseconds(clickAt - monotonicNanoseconds()));
    // On a busy machine this thread may wake late: what the movie must show is
    // the picture as late as it really changed.
    const std::int64_t fillBegan = monotonicNanoseconds();
    screen.fill(0xffffff);
    const std::int64_t fillEnded = monotonicNanoseconds();
    const double lateness = static_cast<double>((fillBegan + fillEnded) / 2 - clickAt) / 1e9;
    const double fillUncertainty = static_cast<double>(fillEnded - fillBegan) / 2e9;
    std::vector<float> tail(48000, 0.0f);
    pa_simple_write(player, tail.data(), tail.size() * sizeof(float), &error);
    pa_simple_drain(player, &error);
    pa_simple_free(player);
    engine->stop();
    ASSERT_TRUE(finishesWithin(engine, 30s));
    EXPECT_FALSE(engine->failure());

    const auto info = probe(path);
    const double videoStart = std::stod(info["streams"][0].value("start_time", std::string("0")));
    const double audioStart = std::stod(info["streams"][1].value("start_time", std::string("0")));
    const auto frames = frameBrightness(path);
    double pictureOnset = -1;
    double frameBefore = -1;  // the last dark frame: the change happened after it was taken
    for (const auto& [time, luma] : frames) {
        if (luma > 128) {
            pictureOnset = time;
            break;
        }
        frameBefore = time;
    }
    const auto audio = decodeAudio(path, 0);
    double soundOnset = -1;
    for (size_t i = 0; i < audio.size(); ++i)
        if (std::abs(audio[i]) > 0.2f) {
            soundOnset = audioStart + static_cast<double>(i) / 48000.0;
            break;
        }
    ASSERT_GT(pictureOnset, 0.5) << "no white frame";
    ASSERT_GT(soundOnset, 0.5) << "no click";
    (void)videoStart;
    // In sync, the moment the sound says the picture changed lies between the last
    // dark frame and the first white one (one frame, 1/30 s, apart unless a busy
    // machine dropped a tick), give or take measurement noise and half a frame: each
    // picture sits on the frame-rate grid point nearest to when it was taken. The
    // sound is placed half a frame after its moment (a change shows up to a tick late).
    const double changed = soundOnset - 0.5 / 30 + lateness;
    const double noise = 0.005 + fillUncertainty + 0.5 / 30;
    EXPECT_GE(changed, frameBefore - noise) << "picture " << pictureOnset << " s (previous frame " << frameBefore
                                            << " s), sound " << soundOnset << " s, picture changed "
                                            << lateness * 1000 << " ms after the sound";
    EXPECT_LE(changed, pictureOnset + noise) << "picture " << pictureOnset << " s, sound " << soundOnset
                                             << " s, picture changed " << lateness * 1000 << " ms after the sound";
    EXPECT_LE(pictureOnset - frameBefore, 0.25) << "frames around the change are too far apart to judge sync";

    // For bench/av-sync.sh, not judged here: where each lands against the movie's
    // clock (frame n at n/fps after the first frame was taken, as "started" says).
    pipes.closeOutput();
    const auto started = ofKind(pipes.messages(), Kind::started);
    ASSERT_EQ(started.size(), 1u);
    const double systemMinusMonotonic =
        secondsSince1970(std::chrono::system_clock::now()) - static_cast<double>(monotonicNanoseconds()) / 1e9;
    const double sessionStart = started[0].message.wallClock.value_or(0) - systemMinusMonotonic;
    const auto movieTime = [&](std::int64_t monotonic) { return static_cast<double>(monotonic) / 1e9 - sessionStart; };
    // The sound against where it was played; the picture against when it changed
    // (at best the next tick, up to a frame later); the two as a flash-and-beep
    // measurement sees them, had the flash come with the sound.
    RecordProperty("soundPlacementMs", std::to_string((soundOnset - movieTime(clickAt)) * 1000));
    RecordProperty("pictureDelayMs", std::to_string((pictureOnset - movieTime((fillBegan + fillEnded) / 2)) * 1000));
    RecordProperty("soundMinusPictureMs", std::to_string((soundOnset + lateness - pictureOnset) * 1000));
}

// A screen recording leaves out the excluded windows (composed from the other
// windows' own pictures) and keeps the rest.

// Records 640x360 for 1.2 s with the given filter and returns the luma of the
// last frame written (empty when the run failed).
std::vector<std::uint8_t> recordLastFrame(const RecordingRequest& request, const CaptureConfigurationProvider& configure,
                                          EventPipes& pipes) {
    auto engine = ScreenCaptureRecorder::create(request, optionsWith(pipes));
    engine->start(configure);
    std::this_thread::sleep_for(1200ms);
    engine->stop();
    if (!finishesWithin(engine, 30s)) {
        ADD_FAILURE() << "the recording did not finish";
        return {};
    }
    EXPECT_FALSE(engine->failure());
    return lastFrameLuma(request.outputPath, 640, 360);
}

TEST(RecordingEngine, ExcludedWindowsAreLeftOutOfTheScreen) {
    TemporaryFolder folder;
    const std::string path = folder.file("excluded.mp4");
    TestWindow background(0, 0, 640, 360, 0x000000);
    TestWindow kept(300, 150, 300, 200, 0x00ff00);
    TestWindow hidden(40, 40, 200, 100, 0xffffff);
    EventPipes pipes;
    auto request = makeRequest(path, false, false);
    request.excludedWindowIDs = {hidden.id(), 0x7fffff};  // an id that matches nothing is ignored
    const auto luma = recordLastFrame(request, areaConfiguration({0, 0, 640, 360}), pipes);
    ASSERT_EQ(luma.size(), 640u * 360u);
    const auto at = [&](int x, int y) { return static_cast<int>(luma[static_cast<size_t>(y) * 640 + static_cast<size_t>(x)]); };
    // (Grey levels here are full range: black 0, white 255.)
    EXPECT_LT(at(140, 90), 10);         // where the excluded white window is: the black one under it
    EXPECT_NEAR(at(450, 250), 182, 8);  // the green window stays (BT.709 luma of pure green)
    EXPECT_LT(at(20, 300), 10);
}

// A window carrying the exclusion mark that appears while the recording runs is
// left out from its first frame on, though no id was given at the start; an
// ordinary window mapped with it shows.
TEST(RecordingEngine, WindowMarkedMidRecordingIsLeftOut) {
    TemporaryFolder folder;
    const std::string path = folder.file("marked.mp4");
    TestWindow background(0, 0, 640, 360, 0x000000);
    TestWindow marked(40, 40, 200, 100, 0xffffff, false);
    marked.markExcludedFromCapture();
    TestWindow kept(300, 150, 300, 200, 0x00ff00, false);
    EventPipes pipes;
    auto engine = ScreenCaptureRecorder::create(makeRequest(path, false, false), optionsWith(pipes));
    engine->start(areaConfiguration({0, 0, 640, 360}));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (ofKind(pipes.messages(), Kind::started).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    marked.map();
    kept.map();
    std::this_thread::sleep_for(1000ms);
    engine->stop();
    ASSERT_TRUE(finishesWithin(engine, 30s));
    EXPECT_FALSE(engine->failure());

    const auto frames = frameLumas(path, 640, 360);
    ASSERT_GE(frames.size(), 10u);
    const auto at = [](const std::vector<std::uint8_t>& luma, int x, int y) {
        return static_cast<int>(luma[static_cast<size_t>(y) * 640 + static_cast<size_t>(x)]);
    };
    for (size_t i = 0; i < frames.size(); ++i) EXPECT_LT(at(frames[i], 140, 90), 10) << "frame " << i;
    EXPECT_NEAR(at(frames.back(), 450, 250), 182, 8);  // the ordinary window came into the picture
}

// An application recording shows that process's windows only.
TEST(RecordingEngine, ApplicationRecordingShowsOnlyItsWindows) {
    TemporaryFolder folder;
    const std::string path = folder.file("application.mp4");
    const std::int32_t ours = static_cast<std::int32_t>(::getpid());
    TestWindow kept(300, 150, 300, 200, 0x00ff00);
    kept.setProcessId(ours);
    TestWindow other(40, 40, 200, 100, 0xffffff);
    other.setProcessId(ours + 1);
    EventPipes pipes;
    const auto luma = recordLastFrame(makeRequest(path, false, false), applicationConfiguration({0, 0, 640, 360}, ours), pipes);
    ASSERT_EQ(luma.size(), 640u * 360u);
    const auto at = [&](int x, int y) { return static_cast<int>(luma[static_cast<size_t>(y) * 640 + static_cast<size_t>(x)]); };
    EXPECT_NEAR(at(450, 250), 182, 8);  // its window
    EXPECT_LT(at(140, 90), 10);         // another process's window is not drawn
}

// Faults while recording end with a warning or the engine's failure, a movie
// where one can be saved, and never a hang.
TEST(RecordingEngine, MicrophoneThatDisappearsLeavesAWarningAndTheRecordingGoesOn) {
    auto loaded = platform::runProcess("pactl", {"load-module", "module-sine-source", "source_name=engine_test_mic",
                                                 "rate=48000", "frequency=880"});
    ASSERT_TRUE(loaded.succeeded()) << loaded.standardError;
    std::string module = loaded.standardOutput;
    while (!module.empty() && (module.back() == '\n' || module.back() == ' ')) module.pop_back();

    TemporaryFolder folder;
    const std::string path = folder.file("lost-microphone.mp4");
    EventPipes pipes;
    auto engine = ScreenCaptureRecorder::create(makeRequest(path, true, true), optionsWith(pipes));
    engine->start([](const RecordingRequest& r) {
        auto pair = areaConfiguration({0, 0, 320, 240})(r);
        pair.second.microphoneCaptureDeviceID = "engine_test_mic";
        return pair;
    });
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(platform::runProcess("pactl", {"unload-module", module}).succeeded());
    std::this_thread::sleep_for(1s);
    engine->stop();
    ASSERT_TRUE(finishesWithin(engine, 30s));
    EXPECT_FALSE(engine->failure());
    pipes.closeOutput();
    const auto warnings = ofKind(pipes.messages(), Kind::warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].message.error->find("engine_test_mic"), std::string::npos) << *warnings[0].message.error;
    EXPECT_EQ(probe(path)["streams"].size(), 3u);
}

TEST(RecordingEngine, XServerGoingAwayFinishesTheMovie) {
    // A display of our own, so this one can go away.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t server = ::fork();
    ASSERT_GE(server, 0);
    if (server == 0) {
        ::close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        const int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 2);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp", nullptr);
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    const std::string saved = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    ::setenv("DISPLAY", (":" + number).c_str(), 1);

    TemporaryFolder folder;
    const std::string path = folder.file("server-gone.mp4");
    EventPipes pipes;
    auto engine = ScreenCaptureRecorder::create(makeRequest(path, false, false), optionsWith(pipes));
    engine->start(areaConfiguration({0, 0, 320, 240}));
    ::setenv("DISPLAY", saved.c_str(), 1);
    std::this_thread::sleep_for(1500ms);
    ::kill(server, SIGKILL);
    ::waitpid(server, nullptr, 0);
    ASSERT_TRUE(finishesWithin(engine, 30s));
    ASSERT_TRUE(engine->failure());
    EXPECT_EQ(engine->failure()->message(), "The X server went away; the recording was stopped.");
    pipes.closeOutput();
    EXPECT_EQ(ofKind(pipes.messages(), Kind::warning).size(), 1u);
    EXPECT_NEAR(std::stod(probe(path)["format"]["duration"].get<std::string>()), 1.5, 0.5);
}

TEST(RecordingEngine, FullDiskFailsTheRunWithoutHanging) {
    TemporaryFolder folder;
    const std::string small = folder.file("small");
    std::filesystem::create_directory(small);
    // A 48 KiB file system: the audio alone fills it within two seconds.
    if (!platform::runProcess("mount", {"-t", "tmpfs", "-o", "size=48k", "tmpfs", small}).succeeded())
        GTEST_SKIP() << "cannot mount a small file system here";
    struct Unmount {
        std::string path;
        // Lazily: the writer may still hold a file there for a moment. Only the
        // test's own mount point, and only while it is one.
        ~Unmount() {
            if (!path.empty() && path != "/" && platform::runProcess("mountpoint", {"-q", path}).succeeded())
                platform::runProcess("umount", {"-l", "--", path});
        }
    } unmount{small};
    const std::string path = small + "/full.mp4";
    EventPipes pipes;
    auto engine = ScreenCaptureRecorder::create(makeRequest(path, true, true), optionsWith(pipes));
    engine->start(areaConfiguration({0, 0, 640, 360}));
    // The writer's failure stops the recording by itself.
    ASSERT_TRUE(finishesWithin(engine, 30s));
    ASSERT_TRUE(engine->failure());
    EXPECT_NE(engine->failure()->message().find("No space left on device"), std::string::npos)
        << engine->failure()->describe();
    pipes.closeOutput();
    EXPECT_EQ(ofKind(pipes.messages(), Kind::finishing).size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(path));  // what fitted stays
}

// A capture that does not start in time fails `start`; a stop that cannot
// complete ends the run by the fallback. (An audio server that accepts the
// connection and never answers holds the capture start.)
TEST(RecordingEngine, StartTimeOutAndStopFallbackEndTheRun) {
    TemporaryFolder folder;
    const brimlark::testing::TemporaryFolder sockets(
        "brimlark-silent-server",
        brimlark::testing::socketFolderParent(sizeof "/brimlark-silent-server-XXXXXX/native"));
    const std::string socketPath = (sockets / "native").string();
    const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(server, 4), 0);
    const std::string saved = std::getenv("PULSE_SERVER") ? std::getenv("PULSE_SERVER") : "";
    ::setenv("PULSE_SERVER", ("unix:" + socketPath).c_str(), 1);

    EventPipes pipes;
    ScreenCaptureRecorder::Options options = optionsWith(pipes);
    options.startTimeout = 1s;
    options.stopFallback = 1s;
    auto engine = ScreenCaptureRecorder::create(makeRequest(folder.file("late.mp4"), true, false), options);
    const auto began = std::chrono::steady_clock::now();
    try {
        engine->start(areaConfiguration({0, 0, 320, 240}));
        ADD_FAILURE() << "start succeeded";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), "The screen capture did not start recording in time.");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - began, 3s);
    if (saved.empty())
        ::unsetenv("PULSE_SERVER");
    else
        ::setenv("PULSE_SERVER", saved.c_str(), 1);

    // The stop waits for the start that still hangs; the fallback ends the run first.
    engine->stop();
    ASSERT_TRUE(finishesWithin(engine, 10s));
    ASSERT_TRUE(engine->failure());
    EXPECT_EQ(engine->failure()->message(), "Timed out finalizing the recording.");
    ::close(server);
}
