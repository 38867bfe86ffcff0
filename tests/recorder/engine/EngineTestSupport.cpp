/*
 * Drives a recording engine from tests and measures what it wrote. EventPipes stands at the far
 * end of the engine's two pipes: a thread decodes and time-stamps its messages while the test
 * sends commands. The configuration builders return closures that turn a RecordingRequest into a
 * capture filter and stream settings without looking at a real desktop. TestWindow and TonePlayer
 * put known pixels on the X server and a known tone into a PulseAudio sink. After a recording, the
 * ffprobe and ffmpeg helpers turn the file into timestamps, luma planes or samples that the checks
 * can compare. Helpers that return a value report trouble with EXPECT and carry on, so a failed
 * run can still yield an empty or partial result.
 */
#include "EngineTestSupport.h"

#include "RecordingCore/RecordingQuality.h"

#include "platform/display/CaptureExclusionProperty.h"
#include "platform/foundation/Time.h"
#include "platform/system/Process.h"

#include <pulse/error.h>
#include <pulse/simple.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <numbers>
#include <sstream>
#include <unistd.h>

namespace brimlark::test {

using namespace brimlark::recorder;

// The events object gets the write end of one pipe and the read end of the other, and the test
// keeps the opposite ends. Both pipes must exist before the thread starts, since it reads from
// out_[0] at once.
EventPipes::EventPipes() {
    EXPECT_EQ(::pipe(out_), 0);
    EXPECT_EQ(::pipe(in_), 0);
    events_ = new RecorderEvents(out_[1], in_[0]);
    reader_ = std::thread([this] {
        // Kept outside the loop because a read of up to 4096 bytes can stop in the middle of a
        // line.
        RecorderLineBuffer buffer;
        char chunk[4096];
        for (;;) {
            const ssize_t n = ::read(out_[0], chunk, sizeof chunk);
            // Zero means the write end is closed and the pipe has been drained, which is how
            // closeOutput() ends this thread. A read error ends it too.
            if (n <= 0) return;
            // Taken once per read, so all lines that complete in the same chunk carry the same
            // arrival time, in seconds since begin_.
            const double at = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin_).count();
            for (const auto& line : buffer.append(std::string_view(chunk, static_cast<size_t>(n)))) {
                auto message = decodeMessageLine(line);
                EXPECT_TRUE(message) << line;
                // Held only for the append, so messages() can take a snapshot while the recording
                // is still running.
                std::lock_guard g(mutex_);
                if (message) received_.push_back({at, *message});
            }
        }
    });
}

// The output side goes first, which joins the reader before the members it uses are destroyed.
EventPipes::~EventPipes() {
    closeOutput();
    if (in_[1] >= 0) ::close(in_[1]);  // ends the engine's command reader
}

// Closing must come before joining: the reader sits in a blocking read and would never return
// while the write end is open. Once this returns, everything already in the pipe has been decoded,
// so messages() is final. A second call does nothing, as out_[1] is then -1 and the thread is no
// longer joinable.
void EventPipes::closeOutput() {
    if (out_[1] >= 0) {
        // Later sends write to a closed descriptor number; the events object stays for the process.
        ::close(out_[1]);
        out_[1] = -1;
    }
    if (reader_.joinable()) reader_.join();
}

// The ASSERT macros leave only this function, so a command that fails to encode is not written,
// but the calling test goes on.
void EventPipes::sendCommand(const RecorderCommand& command) {
    const auto line = encodeLine(command);
    ASSERT_TRUE(line);
    ASSERT_EQ(::write(in_[1], line->data(), line->size()), static_cast<ssize_t>(line->size()));
}

// Returns a copy, since the reader may still be appending to the vector.
std::vector<ReceivedMessage> EventPipes::messages() {
    std::lock_guard g(mutex_);
    return received_;
}

RecordingRequest makeRequest(const std::string& path, bool systemAudio, bool microphone, const std::string& quality) {
    RecordingRequest request;
    request.outputPath = path;
    request.systemAudioEnabled = systemAudio;
    request.microphoneEnabled = microphone;
    request.videoQuality = quality;
    return request;
}

// The area is captured by value, so the closure may outlive the caller's variables. Quality, audio
// choices and excluded windows are read from the request at each call.
CaptureConfigurationProvider areaConfiguration(Rect area) {
    return [area](const RecordingRequest& request) {
        CaptureFilter filter;
        filter.kind = CaptureFilter::Kind::display;
        // A fixed display size; the area is a part of this rectangle and also sets the output
        // size, one pixel per unit, with fractions cut off (640.5 becomes 640).
        filter.contentRect = {0, 0, 1920, 1080};
        filter.excludedWindowIds = request.excludedWindowIDs;
        StreamConfiguration configuration;
        configuration.sourceRect = area;
        configuration.width = static_cast<int>(area.width);
        configuration.height = static_cast<int>(area.height);
        configuration.frameRate = RecordingQuality::frameRate(request.videoQuality);
        configuration.capturesAudio = request.systemAudioEnabled;
        configuration.capturesMicrophone = request.microphoneEnabled;
        return std::make_pair(filter, configuration);
    };
}

// Starts from the area configuration and changes only the filter, so size, frame rate and audio
// settings stay the same for both kinds. The excluded window list is emptied here, even if the
// request names some.
CaptureConfigurationProvider applicationConfiguration(Rect area, std::int32_t processId) {
    return [area, processId](const RecordingRequest& request) {
        auto pair = areaConfiguration(area)(request);
        pair.first.kind = CaptureFilter::Kind::application;
        pair.first.applicationProcessId = processId;
        pair.first.excludedWindowIds.clear();
        return pair;
    };
}

// The window's frame is placed at 0,0 whatever its position on screen, so the source rectangle
// covers exactly the window's own width and height.
CaptureConfigurationProvider windowConfiguration(std::uint32_t windowId, int width, int height) {
    return [=](const RecordingRequest& request) {
        CaptureFilter filter;
        filter.kind = CaptureFilter::Kind::window;
        filter.window = platform::WindowInfo{.id = windowId, .frame = {0, 0, double(width), double(height)}};
        filter.contentRect = filter.window->frame;
        StreamConfiguration configuration;
        configuration.sourceRect = filter.contentRect;
        configuration.width = width;
        configuration.height = height;
        configuration.frameRate = RecordingQuality::frameRate(request.videoQuality);
        configuration.ignoresShadowsSingleWindow = true;
        configuration.capturesAudio = request.systemAudioEnabled;
        configuration.capturesMicrophone = request.microphoneEnabled;
        return std::make_pair(filter, configuration);
    };
}

// The "file:" prefix, here and in the helpers below, keeps a colon in the path from being taken
// for a protocol name.
json::Json probe(const std::string& path) {
    auto result = platform::runProcess(
        "ffprobe", {"-v", "error", "-show_streams", "-show_format", "-of", "json", "file:" + path},
        {.timeout = std::chrono::seconds(30)});
    EXPECT_TRUE(result.succeeded()) << result.standardError;
    return json::parseDocument(result.standardOutput);
}

// Reads the raw integer stamps instead of seconds, so that expectFrameGrid() can compare exactly,
// without rounding.
VideoPackets videoPackets(const std::string& path) {
    VideoPackets out;
    auto result = platform::runProcess("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                   "stream=time_base:packet=pts,duration", "-of", "csv=p=0",
                                                   "file:" + path},
                                       {.timeout = std::chrono::seconds(60)});
    EXPECT_TRUE(result.succeeded()) << result.standardError;
    std::istringstream lines(result.standardOutput);
    std::string line;
    while (std::getline(lines, line)) {
        // Two kinds of line arrive: the stream's time base, such as "1/15360", and one
        // "pts,duration" pair per packet, such as "768,256". Only the denominator is kept, so the
        // numerator must be 1. The order of the two kinds does not matter.
        if (const auto slash = line.find("1/"); slash == 0) {
            out.timeBase = std::stoll(line.substr(2));
        } else if (const auto comma = line.find(','); comma != std::string::npos) {
            out.stamps.emplace_back(std::stoll(line.substr(0, comma)), std::stoll(line.substr(comma + 1)));
        }
    }
    return out;
}

// Each packet must start at its index times one frame step and last one step. With a time base of
// 1/15360 and 60 fps the step is 256, so packet 3 must be at 768. The first packet must be at 0,
// and at least ten are needed for the check to mean anything.
void expectFrameGrid(const VideoPackets& packets, int fps) {
    ASSERT_GE(packets.stamps.size(), 10u);
    // If the rate did not divide the time base, a frame would not last a whole number of ticks and
    // the step below would be rounded.
    ASSERT_EQ(packets.timeBase % fps, 0) << "time base 1/" << packets.timeBase;
    const long long step = packets.timeBase / fps;
    for (size_t i = 0; i < packets.stamps.size(); ++i) {
        const auto [pts, duration] = packets.stamps[i];
        if (pts != static_cast<long long>(i) * step || duration != step) {
            ADD_FAILURE() << "packet " << i << " at " << pts << " lasting " << duration << ", not at "
                          << static_cast<long long>(i) * step << " lasting " << step << " (time base 1/"
                          << packets.timeBase << ")";
            return;  // the first is the one that tells
        }
    }
}

// Gives pairs of time in seconds and mean luma. Frames are scaled to 64x36 first, which keeps the
// averaging cheap.
std::vector<std::pair<double, double>> frameBrightness(const std::string& path) {
    // The file name goes into a filter graph: keep it to the characters we make ourselves.
    EXPECT_EQ(path.find_first_of("'\\:,;[]="), std::string::npos) << path;
    auto result = platform::runProcess(
        "ffprobe", {"-v", "error", "-f", "lavfi", "-i", "movie=" + path + ",scale=64:36,signalstats", "-show_entries",
                    "frame=pts_time:frame_tags=lavfi.signalstats.YAVG", "-of", "csv=p=0"},
        {.timeout = std::chrono::seconds(60)});
    EXPECT_TRUE(result.succeeded()) << result.standardError;
    std::vector<std::pair<double, double>> frames;
    std::istringstream lines(result.standardOutput);
    std::string line;
    while (std::getline(lines, line)) {
        const auto comma = line.find(',');
        if (comma == std::string::npos) continue;
        frames.emplace_back(std::stod(line.substr(0, comma)), std::stod(line.substr(comma + 1)));
    }
    return frames;
}

// Decodes only about the last half second and keeps the final whole frame. Width and height must
// be the video's real size and not zero, because nothing is scaled here and the byte stream has no
// frame marks. An output shorter than one frame gives an empty vector.
std::vector<std::uint8_t> lastFrameLuma(const std::string& path, int width, int height) {
    auto result = platform::runProcess("ffmpeg", {"-v", "error", "-nostdin", "-sseof", "-0.5", "-i", "file:" + path,
                                                  "-map", "0:v:0", "-update", "1", "-vf", "format=gray", "-f",
                                                  "rawvideo", "pipe:1"},
                                       {.timeout = std::chrono::seconds(60)});
    EXPECT_TRUE(result.succeeded()) << result.standardError;
    const size_t frame = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (result.standardOutput.size() < frame) return {};
    // At 64x36 a frame is 2304 bytes; 34560 bytes are 15 frames, so the last starts at 14 * 2304 =
    // 32256.
    const auto* last = reinterpret_cast<const std::uint8_t*>(result.standardOutput.data()) +
                       (result.standardOutput.size() / frame - 1) * frame;
    return std::vector<std::uint8_t>(last, last + frame);
}

// Passthrough keeps ffmpeg from repeating or dropping frames to even out the rate, so the entries
// match the decoded frames one for one. The size rule of lastFrameLuma() holds here too, and a
// partial frame at the end is ignored.
std::vector<std::vector<std::uint8_t>> frameLumas(const std::string& path, int width, int height) {
    auto result = platform::runProcess("ffmpeg", {"-v", "error", "-nostdin", "-i", "file:" + path, "-map", "0:v:0",
                                                  "-vsync", "passthrough", "-vf", "format=gray", "-f", "rawvideo",
                                                  "pipe:1"},
                                       {.timeout = std::chrono::seconds(60)});
    EXPECT_TRUE(result.succeeded()) << result.standardError;
    const size_t frame = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<std::vector<std::uint8_t>> frames;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(result.standardOutput.data());
    for (size_t at = 0; at + frame <= result.standardOutput.size(); at += frame)
        frames.emplace_back(bytes + at, bytes + at + frame);
    return frames;
}

// The index counts audio streams only, so 1 is the second audio track wherever the video lies. The
// result is mixed to mono at 48000 Hz, the rate toneStrength() assumes: sample 24000 is half a
// second in.
std::vector<float> decodeAudio(const std::string& path, int audioStreamIndex) {
    auto result = platform::runProcess("ffmpeg", {"-v", "error", "-nostdin", "-i", "file:" + path, "-map",
                                                  "0:a:" + std::to_string(audioStreamIndex), "-ac", "1", "-ar", "48000",
                                                  "-f", "f32le", "pipe:1"},
                                       {.timeout = std::chrono::seconds(60)});
    EXPECT_TRUE(result.succeeded()) << result.standardError;
    std::vector<float> samples(result.standardOutput.size() / sizeof(float));
    // Copied rather than cast, as the byte string need not be aligned for floats.
    std::memcpy(samples.data(), result.standardOutput.data(), samples.size() * sizeof(float));
    return samples;
}

// Gives the share of the range's energy that lies at one frequency, from 0 to 1 whatever the
// loudness. The range is half-open, in samples, and cut to the end of the data; an empty or silent
// one gives 0.
double toneStrength(const std::vector<float>& samples, double frequency, size_t from, size_t to) {
    to = std::min(to, samples.size());
    if (from >= to) return 0;
    // Goertzel: power at one frequency against the total power.
    const double w = 2 * std::numbers::pi * frequency / 48000.0;
    double s1 = 0, s2 = 0, energy = 0;
    for (size_t i = from; i < to; ++i) {
        const double s = samples[i] + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s;
        energy += double(samples[i]) * samples[i];
    }
    const double power = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
    const double n = static_cast<double>(to - from);
    // A sine of amplitude 0.5 over 48000 samples has power (0.5 * 48000 / 2)^2 = 1.44e8 and energy
    // 6000, so 2 * 1.44e8 / (48000 * 6000) = 1. The cap takes off what rounding or a very short
    // range may add.
    return energy > 0 ? std::min(1.0, 2 * power / (n * energy)) : 0;
}

double rms(const std::vector<float>& samples, size_t from, size_t to) {
    to = std::min(to, samples.size());
    if (from >= to) return 0;
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

// The wait runs on a detached thread, so a hung engine fails the test instead of blocking it. That
// thread shares ownership of the engine and the promise, which keeps both alive if the limit
// passes first.
bool finishesWithin(const std::shared_ptr<ScreenCaptureRecorder>& engine, std::chrono::seconds limit) {
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    std::thread([engine, done] {
        engine->waitUntilFinished();
        done->set_value();
    }).detach();
    return finished.wait_for(limit) == std::future_status::ready;
}

TemporaryFolder::TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "brimlark-engine-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so the string must be writable and is read back
    // afterwards.
    EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
    path = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ec;
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path, ec);
}

TestWindow::TestWindow(int x, int y, int width, int height, std::uint32_t pixel, bool mapNow)
    : width_(width), height_(height) {
    conn_ = xcb_connect(nullptr, nullptr);
    EXPECT_FALSE(xcb_connection_has_error(conn_));
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
    window_ = xcb_generate_id(conn_);
    // Override-redirect: placed exactly where asked, whatever window manager runs.
    const std::uint32_t values[] = {pixel, 1};
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, window_, screen->root, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                      0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    gc_ = xcb_generate_id(conn_);
    xcb_create_gc(conn_, gc_, window_, 0, nullptr);
    if (mapNow)
        map();
    else
        fill(0);
}

TestWindow::~TestWindow() {
    destroy();
    xcb_disconnect(conn_);
}

void TestWindow::map() {
    xcb_map_window(conn_, window_);
    fill(0);
}

// Zero draws nothing and only waits for the server, which is how the other methods use it. After
// destroy() it returns at once.
void TestWindow::fill(std::uint32_t pixel) {
    if (!window_) return;
    if (pixel) {
        xcb_change_gc(conn_, gc_, XCB_GC_FOREGROUND, &pixel);
        const xcb_rectangle_t all{0, 0, static_cast<std::uint16_t>(width_), static_cast<std::uint16_t>(height_)};
        xcb_poly_fill_rectangle(conn_, window_, gc_, 1, &all);
    }
    // Round trip: the server has done it when this returns.
    free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
}

void TestWindow::setProcessId(std::int32_t pid) {
    // The 11 is the length of "_NET_WM_PID", and the 0 before it asks the server to create the
    // atom if it does not exist yet.
    auto* reply = xcb_intern_atom_reply(conn_, xcb_intern_atom(conn_, 0, 11, "_NET_WM_PID"), nullptr);
    ASSERT_NE(reply, nullptr);
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window_, reply->atom, XCB_ATOM_CARDINAL, 32, 1, &pid);
    free(reply);
    fill(0);
}

void TestWindow::markExcludedFromCapture() {
    const std::string name = platform::kCaptureExclusionProperty;
    auto* reply = xcb_intern_atom_reply(
        conn_, xcb_intern_atom(conn_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
    ASSERT_NE(reply, nullptr);
    const std::uint32_t one = 1;
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window_, reply->atom, XCB_ATOM_CARDINAL, 32, 1, &one);
    free(reply);
    fill(0);
}

// Clearing the id makes a second call harmless, so a test may destroy the window early and the
// destructor can still run.
void TestWindow::destroy() {
    if (!window_) return;
    xcb_destroy_window(conn_, window_);
    free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
    window_ = 0;
}

// Playback runs on its own thread, so a test can record meanwhile. The sink "brim_null" must
// exist; if the connection fails, the assertion ends only the thread's function and playedFrom_ is
// left unset by it.
TonePlayer::TonePlayer(double frequency, double seconds, float amplitude) {
    thread_ = std::thread([=, this] {
        // A quarter second of silence first: a null sink settles its latency when a stream joins.
        const size_t lead = 12000;
        std::vector<float> samples(lead + static_cast<size_t>(seconds * 48000), 0.0f);
        for (size_t i = lead; i < samples.size(); ++i)
            samples[i] = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * frequency * double(i) / 48000.0));
        // The whole tone is handed to the server before it starts playing: with
        // the default 100 ms buffer a loaded machine starves the stream and the
        // tone arrives full of holes.
        pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, 48000, 1};
        const auto bytes = static_cast<std::uint32_t>(samples.size() * sizeof(float));
        const auto any = static_cast<std::uint32_t>(-1);
        // Target length and prebuffer both equal the whole clip, so the server holds back the
        // sound until everything has been written. Two seconds of tone make 108000 samples with
        // the lead, or 432000 bytes.
        const pa_buffer_attr attr{std::max(bytes, 4u * 1024 * 1024), bytes, bytes, any, any};
        int error = 0;
        pa_simple* s = pa_simple_new(nullptr, "engine-test", PA_STREAM_PLAYBACK, "brim_null", "tone", &spec, nullptr,
                                     &attr, &error);
        ASSERT_NE(s, nullptr) << pa_strerror(error);
        pa_simple_write(s, samples.data(), samples.size() * sizeof(float), &error);
        // The last sample plays `latency` from now; the tone is the end of what was written.
        const pa_usec_t latency = pa_simple_get_latency(s, &error);
        // Now plus the latency is the end of the tone, and taking off its length gives the start.
        // With a latency of 2.2 s and a 2 s tone, it starts 0.2 s from now. Latency is in
        // microseconds, hence the factor 1000.
        if (error == 0)
            playedFrom_ = monotonicNanoseconds() + static_cast<std::int64_t>(latency) * 1000 -
                          static_cast<std::int64_t>(seconds * 1e9);
        pa_simple_drain(s, &error);
        pa_simple_free(s);
    });
}

TonePlayer::~TonePlayer() {
    if (thread_.joinable()) thread_.join();
}

// Joining first makes the value complete and free of races, but it also means the call blocks
// until the tone has been played out.
std::int64_t TonePlayer::playedFrom() {
    if (thread_.joinable()) thread_.join();
    return playedFrom_;
}

} // namespace brimlark::test
