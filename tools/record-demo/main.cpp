// record-demo OUTPUT.mp4 [options]
//   --seconds N            stop after N seconds (default 5); SIGINT/SIGTERM stop earlier
//   --quality NAME         highest (60 fps), high (30), balanced (30, ≤1920), compact (24, ≤1280); default high
//   --region X,Y,W,H       an area of the screen (default: the whole screen)
//   --window ID --size WxH one window (its id as X11 reports it) recorded at that size
//   --exclude ID[,ID…]     windows left out of a screen recording
//   --no-system-audio, --no-microphone, --microphone SOURCE
//   --health PATH          write the recording's health file there
// Progress lines go to standard output as the recorder helper writes them;
// a summary of frames taken, dropped and written goes to standard error.

#include "recorder/Output.h"
#include "recorder/RecorderError.h"
#include "recorder/ScreenCaptureRecorder.h"

#include "platform/capture/ScreenCapture.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace brimlark;
using namespace brimlark::recorder;

namespace {

[[noreturn]] void usage(const std::string& problem) {
    std::fprintf(stderr, "record-demo: %s\nusage: record-demo OUTPUT.mp4 [--seconds N] [--quality NAME] "
                         "[--region X,Y,W,H | --window ID --size WxH] [--exclude ID,…] [--no-system-audio] "
                         "[--no-microphone] [--microphone SOURCE] [--health PATH]\n",
                 problem.c_str());
    std::exit(2);
}

std::vector<double> numbers(const std::string& text, char separator) {
    std::vector<double> out;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, separator)) {
        char* end = nullptr;
        const double v = std::strtod(item.c_str(), &end);
        if (item.empty() || *end != '\0') usage("not a number: " + item);
        out.push_back(v);
    }
    return out;
}

int even(double v) {
    const int n = static_cast<int>(v);
    return std::max(n - n % 2, 8);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) usage("no output path");
    RecordingRequest request;
    request.outputPath = argv[1];
    request.videoQuality = "high";
    request.systemAudioEnabled = true;
    request.microphoneEnabled = true;
    double seconds = 5;
    std::optional<Rect> region;
    std::optional<std::uint32_t> windowId;
    std::optional<Size> windowSize;
    std::optional<std::string> microphone;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage(a + " needs a value");
            return argv[++i];
        };
        if (a == "--seconds") seconds = numbers(value(), ',').at(0);
        else if (a == "--quality") request.videoQuality = value();
        else if (a == "--region") {
            auto v = numbers(value(), ',');
            if (v.size() != 4) usage("--region wants X,Y,W,H");
            region = Rect{v[0], v[1], v[2], v[3]};
        } else if (a == "--window") windowId = static_cast<std::uint32_t>(std::stoul(value(), nullptr, 0));
        else if (a == "--size") {
            auto v = numbers(value(), 'x');
            if (v.size() != 2) usage("--size wants WxH");
            windowSize = Size{v[0], v[1]};
        } else if (a == "--exclude") {
            for (double id : numbers(value(), ',')) request.excludedWindowIDs.push_back(static_cast<std::uint32_t>(id));
        } else if (a == "--no-system-audio") request.systemAudioEnabled = false;
        else if (a == "--no-microphone") request.microphoneEnabled = false;
        else if (a == "--microphone") microphone = value();
        else if (a == "--health") request.healthPath = value();
        else usage("unknown option " + a);
    }
    if (windowId && !windowSize) usage("--window needs --size");

    // Block the stop signals in every thread; one thread waits for them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    // A hand-made capture configuration: the whole screen (or the region or window asked for).
    const auto configure = [&](const RecordingRequest& r) {
        const auto root = platform::rootWindowSize();
        if (!root) throw RecorderError::noDisplays();
        CaptureFilter filter;
        StreamConfiguration configuration;
        const std::string& q = r.videoQuality;
        configuration.frameRate = q == "high" || q == "balanced" ? 30 : q == "compact" ? 24 : 60;
        const double cap = q == "balanced" ? 1920 : q == "compact" ? 1280 : 1e9;
        Rect area{0, 0, root->width, root->height};
        if (windowId) {
            filter.kind = CaptureFilter::Kind::window;
            filter.window = platform::WindowInfo{.id = *windowId, .frame = {0, 0, windowSize->width, windowSize->height}};
            area = filter.window->frame;
            filter.contentRect = area;
            configuration.sourceRect = {0, 0, area.width, area.height};
        } else {
            if (region) area = *region;
            filter.kind = CaptureFilter::Kind::display;
            filter.contentRect = {0, 0, root->width, root->height};
            filter.excludedWindowIds = r.excludedWindowIDs;
            configuration.sourceRect = area;
        }
        const double factor = std::min(1.0, cap / std::max(area.width, area.height));
        configuration.width = even(area.width * factor);
        configuration.height = even(area.height * factor);
        configuration.capturesAudio = r.systemAudioEnabled;
        configuration.capturesMicrophone = r.microphoneEnabled;
        configuration.microphoneCaptureDeviceID = microphone;
        return std::make_pair(filter, configuration);
    };

    auto engine = ScreenCaptureRecorder::create(request);
    std::thread([engine, &signals] {
        int signal = 0;
        sigwait(&signals, &signal);
        engine->stop();
    }).detach();
    const auto began = std::chrono::steady_clock::now();
    try {
        engine->start(configure);
    } catch (const std::exception& error) {
        fail(error);
    }
    std::thread([engine, seconds] {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        engine->stop();
    }).detach();
    engine->waitUntilFinished();
    const auto s = engine->statistics();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::fprintf(stderr, "record-demo: %.1f s, frames captured %lld, dropped by capture %lld, dropped at the encoder %lld, written %lld\n",
                 elapsed, static_cast<long long>(s.framesCaptured), static_cast<long long>(s.framesDroppedByCapture),
                 static_cast<long long>(s.framesDroppedByWriter), static_cast<long long>(s.framesWritten));
    if (auto failure = engine->failure()) fail(*failure);
    return 0;
}
