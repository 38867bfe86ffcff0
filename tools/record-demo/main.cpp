// record-demo OUTPUT.mp4 [options]
//   --seconds N            stop after N seconds (default 5); SIGINT/SIGTERM stop earlier
//   --quality NAME         highest (60 fps), high (30), balanced (30, ≤1920), compact (24, ≤1280); default high
//   --region X,Y,W,H       an area of the screen (default: the whole screen)
//   --window ID            one window (its X11 id, decimal or 0x…)
//   --exclude ID[,ID…]     windows left out of a screen recording
//   --no-system-audio, --no-microphone, --microphone SOURCE
//   --health PATH          write the recording's health file there
// Progress lines go to standard output as the recorder helper writes them;
// a summary of frames taken, dropped and written goes to standard error.

#include "recorder/Output.h"
#include "recorder/ScreenCaptureRecorder.h"

#include "RecordingCore/RecorderError.h"

#include "platform/display/ShareableContent.h"
#include "tools/tool-support/ToolMain.h"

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

const char* const kUsage = "usage: record-demo OUTPUT.mp4 [--seconds N] [--quality NAME] "
                           "[--region X,Y,W,H | --window ID] [--exclude ID,…] [--no-system-audio] "
                           "[--no-microphone] [--microphone SOURCE] [--health PATH]\n";

[[noreturn]] void usage(const std::string& problem) {
    std::fprintf(stderr, "record-demo: %s\n", problem.c_str());
    std::exit(brimlark::tools::refuseWithUsage(kUsage));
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

} // namespace

static int runTool(int argc, char** argv) {
    if (argc < 2) usage("no output path");
    RecordingRequest request;
    request.outputPath = argv[1];
    request.videoQuality = "high";
    request.systemAudioEnabled = true;
    request.microphoneEnabled = true;
    double seconds = 5;
    std::optional<Rect> region;
    std::optional<std::uint32_t> windowId;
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
        else if (a == "--exclude") {
            for (double id : numbers(value(), ',')) request.excludedWindowIDs.push_back(static_cast<std::uint32_t>(id));
        } else if (a == "--no-system-audio") request.systemAudioEnabled = false;
        else if (a == "--no-microphone") request.microphoneEnabled = false;
        else if (a == "--microphone") request.microphoneDeviceId = value();
        else if (a == "--health") request.healthPath = value();
        else usage("unknown option " + a);
    }

    // Block the stop signals in every thread; one thread waits for them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    // What to record, as the application would ask: the region (the first display
    // when none is given) or the window; the helper's own capture configuration does the rest.
    if (windowId) {
        request.sourceKind = RecordingSourceKind::window;
        request.windowId = windowId;
    } else if (region) {
        request.region = *region;
    } else {
        const auto content = platform::currentShareableContent();
        if (content.displays.empty()) fail(RecorderError::noDisplays());
        request.region = content.displays.front().frame;
    }

    auto engine = ScreenCaptureRecorder::create(request);
    std::thread([engine, &signals] {
        int signal = 0;
        sigwait(&signals, &signal);
        engine->stop();
    }).detach();
    const auto began = std::chrono::steady_clock::now();
    try {
        engine->start(currentCaptureConfiguration);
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

int main(int argc, char** argv) {
    return brimlark::tools::toolMain("record-demo", argc, argv, [] { return std::string(kUsage); }, [&] { return runTool(argc, argv); });
}
