#pragma once
// Shared pieces of the recording-engine tests: a recording run in this process
// with its messages captured, media inspection through ffprobe/ffmpeg, and a
// few X11 and PulseAudio helpers. Everything runs inside scripts/test-env.sh.

#include "recorder/ScreenCaptureRecorder.h"

#include "platform/foundation/Json.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct xcb_connection_t;

namespace brimlark::test {

// A message line and when it arrived (seconds since the run began).
struct ReceivedMessage {
    double at = 0;
    RecorderMessage message;
};

// Messages out through a pipe read on a thread; commands in through another pipe.
class EventPipes {
public:
    EventPipes();
    ~EventPipes();
    recorder::RecorderEvents& events() { return *events_; }
    void sendCommand(const RecorderCommand& command);
    std::vector<ReceivedMessage> messages();  // so far
    void closeOutput();                       // ends the reader after the last line

private:
    int out_[2] = {-1, -1};
    int in_[2] = {-1, -1};
    recorder::RecorderEvents* events_;  // lives for the process: its reader thread is detached
    std::chrono::steady_clock::time_point begin_ = std::chrono::steady_clock::now();
    std::mutex mutex_;
    std::vector<ReceivedMessage> received_;
    std::thread reader_;
};

RecordingRequest makeRequest(const std::string& path, bool systemAudio, bool microphone,
                                       const std::string& quality = "high");

// A display filter for an area of the root window at its own size.
recorder::CaptureConfigurationProvider areaConfiguration(Rect area);
// An application filter: the area showing only the windows of one process.
recorder::CaptureConfigurationProvider applicationConfiguration(Rect area, std::int32_t processId);
// A window filter for one window at the given output size.
recorder::CaptureConfigurationProvider windowConfiguration(std::uint32_t windowId, int width, int height);

// ffprobe -show_streams -show_format as JSON.
json::Json probe(const std::string& path);
// The first video stream's packets as the file stores them, in its time base.
struct VideoPackets {
    long long timeBase = 0;  // ticks per second
    std::vector<std::pair<long long, long long>> stamps;  // pts, duration
};
VideoPackets videoPackets(const std::string& path);
// Every packet sits on the grid of `fps` counted from 0 and lasts one frame.
void expectFrameGrid(const VideoPackets& packets, int fps);
// Decoded video frames as (time in s, average luma 0…255) via ffprobe's signalstats.
std::vector<std::pair<double, double>> frameBrightness(const std::string& path);
// The movie's last frame as full-range grey (width × height bytes).
std::vector<std::uint8_t> lastFrameLuma(const std::string& path, int width, int height);
// Every decoded frame as full-range grey (width × height bytes each), in order.
std::vector<std::vector<std::uint8_t>> frameLumas(const std::string& path, int width, int height);
// One audio stream decoded to mono float at 48 kHz, from the file's time 0.
std::vector<float> decodeAudio(const std::string& path, int audioStreamIndex);
// Relative strength of `frequency` in the samples [from, to): 0…1 (1: a pure tone).
double toneStrength(const std::vector<float>& samples, double frequency, size_t from, size_t to);
double rms(const std::vector<float>& samples, size_t from, size_t to);

// Whether the engine's run has completed within `limit` (a hang fails the test instead of blocking it).
bool finishesWithin(const std::shared_ptr<recorder::ScreenCaptureRecorder>& engine, std::chrono::seconds limit);

// A temporary folder removed at the end of the test.
struct TemporaryFolder {
    TemporaryFolder();
    ~TemporaryFolder();
    std::string path;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

// An X11 window of our own (xcb), for window recordings and the sync test.
class TestWindow {
public:
    TestWindow(int x, int y, int width, int height, std::uint32_t pixel, bool map = true);
    ~TestWindow();
    std::uint32_t id() const { return window_; }
    void map();
    void fill(std::uint32_t pixel);
    // _NET_WM_PID, as an application's window carries it.
    void setProcessId(std::int32_t pid);
    // The mark by which the application asks capture to leave a window out.
    void markExcludedFromCapture();
    void destroy();

private:
    ::xcb_connection_t* conn_ = nullptr;
    std::uint32_t window_ = 0;
    std::uint32_t gc_ = 0;
    int width_, height_;
};

// Plays `seconds` of a sine into the null sink (the machine's "system audio") on a thread.
class TonePlayer {
public:
    TonePlayer(double frequency, double seconds, float amplitude = 0.5f);
    ~TonePlayer();
    // Once the tone has played: when its first sample played, as the sound server told
    // the player (CLOCK_MONOTONIC nanoseconds; 0 when it could not say).
    std::int64_t playedFrom();

private:
    std::thread thread_;
    std::int64_t playedFrom_ = 0;  // written by the thread
};

} // namespace brimlark::test
