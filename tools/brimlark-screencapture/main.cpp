// brimlark-screencapture [-x] [-v [-g]] [-R x,y,w,h] PATH
//
// Writes a PNG of the primary display, or of a rectangle, to PATH (a name starting
// with "-" goes after "--"). -x asks for no sound (we never make one). -R takes whole
// points from the primary display's top-left corner, y growing downwards, and may reach
// onto other displays. Exit status 0, or 1 after one line on standard error; 2 with the
// usage for a command line it cannot read.
//
// -v records a movie instead, until SIGINT or SIGTERM, then finishes the file and
// exits; -g adds the default microphone to it. The application uses this when
// its recorder helper cannot record.
#include "platform/audio/AudioCapture.h"
#include "platform/audio/AudioDevices.h"
#include "platform/capture/ScreenCapture.h"
#include "platform/capture/ScreenSnapshot.h"
#include "platform/display/PrimaryScreen.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/FileReplacement.h"
#include "platform/media/MovieWriter.h"
#include "RecordingCore/RecordingQuality.h"
#include "tools/tool-support/ToolMain.h"

#include <QBuffer>
#include <QImage>

#include <csignal>
#include <pthread.h>
#include <unistd.h>

#include <charconv>
#include <condition_variable>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

using namespace brimlark;

namespace {

struct Request {
    std::optional<Rect> region;
    std::string outputPath;
    bool movie = false;
    bool microphone = false;
};

const char* const kUsage = "usage: brimlark-screencapture [-x] [-v [-g]] [-R x,y,w,h] PATH\n";

struct UsageError {
    std::string message;
};

// Four whole numbers "x,y,w,h"; width and height at least 1.
std::optional<Rect> parseRectangle(const std::string& text) {
    long long values[4] = {};
    const char* at = text.data();
    const char* end = text.data() + text.size();
    for (int i = 0; i < 4; ++i) {
        const auto [next, error] = std::from_chars(at, end, values[i]);
        if (error != std::errc() || values[i] < -1000000 || values[i] > 1000000) return std::nullopt;
        at = next;
        if (i < 3) {
            if (at == end || *at != ',') return std::nullopt;
            ++at;
        }
    }
    if (at != end || values[2] < 1 || values[3] < 1) return std::nullopt;
    return Rect{double(values[0]), double(values[1]), double(values[2]), double(values[3])};
}

// The words as toolMain hands them, once the usage has read them: PATH (which may begin with "-"
// when given after "--"), then the options.
Request parseArguments(const std::vector<std::string>& arguments) {
    if (arguments.empty()) throw UsageError{std::string(kUsage, std::strlen(kUsage) - 1)};
    Request request;
    request.outputPath = arguments.front();
    if (request.outputPath.empty()) throw UsageError{"The path of the image to write is empty."};
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        if (option == "-x") continue;
        if (option == "-v") {
            request.movie = true;
            continue;
        }
        if (option == "-g") {
            request.microphone = true;
            continue;
        }
        if (option == "-R" && i + 1 < arguments.size()) {
            request.region = parseRectangle(arguments[++i]);
            if (!request.region) throw UsageError{"-R takes x,y,width,height in whole points, for example 10,10,200,100."};
            continue;
        }
        throw UsageError{"Unknown option " + option + "."};
    }
    if (request.microphone && !request.movie) throw UsageError{"-g records the microphone into a movie: add -v."};
    return request;
}

// One picture of `area` (root pixels), without the pointer.
QImage grab(const Rect& area) {
    const platform::ScreenPicture picture = platform::grabScreenArea(area);
    return QImage(picture.pixels.data(), picture.width, picture.height, picture.width * 4, QImage::Format_RGB32).copy();
}

void writePng(const QImage& picture, const std::string& path) {
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG")) throw Error("Brimlark.Capture", 2, "The picture could not be encoded as PNG.");
    FileReplacement file(path, {.tag = "screenshot"});
    file.write(std::string_view(encoded.constData(), size_t(encoded.size())));
    file.commit();
}

// Records `area` (root pixels) with the pointer, and the default microphone when
// asked, into `path` until SIGINT or SIGTERM arrives; then finishes the movie.
// The caller has blocked both signals in every thread.
void recordMovie(const Rect& area, bool microphone, const std::string& path, const sigset_t& stopSignals) {
    constexpr int kFrameRate = 30;
    platform::MovieWriterSettings settings;
    settings.path = path;
    settings.width = int(RecordingQuality::evenDimension(std::int64_t(area.width)));
    settings.height = int(RecordingQuality::evenDimension(std::int64_t(area.height)));
    settings.frameRate = kFrameRate;
    settings.videoBitRate = RecordingQuality::bitRate(settings.width, settings.height, kFrameRate, "high");
    settings.audioTrackCount = microphone ? 1 : 0;
    settings.audioDelayNanoseconds = 500'000'000LL / kFrameRate;  // as the recorder: centred on the ticks
    platform::MovieWriter writer(settings);
    if (!writer.startWriting()) throw writer.error().value_or(Error("Brimlark.Capture", 3, "The movie could not be started."));

    // The movie starts at the first picture; audio before it is not kept.
    std::mutex mutex;
    std::optional<std::int64_t> sessionStart;
    std::optional<Error> stopped;
    const auto stopAll = [&](const Error& error) {
        {
            std::lock_guard lock(mutex);
            if (!stopped) stopped = error;
        }
        ::kill(::getpid(), SIGTERM);  // wakes the signal wait below
    };
    platform::ScreenCaptureOptions options;
    options.area = {area.x, area.y, double(settings.width), double(settings.height)};
    options.frameRate = kFrameRate;
    platform::ScreenCapture capture(
        options,
        [&](platform::VideoFrame frame) {
            {
                std::lock_guard lock(mutex);
                if (!sessionStart) {
                    sessionStart = frame.ptsNanoseconds;
                    writer.startSession(frame.ptsNanoseconds);
                }
            }
            writer.appendVideo(std::move(frame));
        },
        stopAll);
    std::unique_ptr<platform::AudioCapture> audio;
    if (microphone)
        audio = std::make_unique<platform::AudioCapture>(
            platform::AudioCaptureOptions{},
            [&](const AudioBuffer& buffer) {
                {
                    std::lock_guard lock(mutex);
                    if (!sessionStart || !buffer.ptsNanoseconds || *buffer.ptsNanoseconds < *sessionStart) return;
                }
                writer.appendAudio(0, buffer);
            },
            // A short movie from the command line ends when its microphone goes, as it always has.
            [&](const platform::AudioCaptureGap& gap) {
                stopAll(Error(platform::kAudioErrorDomain, 1, "Recording " + gap.source + " stopped."));
            });
    capture.start();
    if (audio) audio->start();

    int signal = 0;
    sigwait(&stopSignals, &signal);
    capture.stop();
    if (audio) audio->stop();

    std::mutex doneMutex;
    std::condition_variable doneChanged;
    bool done = false;
    if (writer.status() == platform::MovieWriterStatus::writing) {
        writer.finishWriting([&] {
            std::lock_guard lock(doneMutex);
            done = true;
            doneChanged.notify_all();
        });
        std::unique_lock lock(doneMutex);
        doneChanged.wait(lock, [&] { return done; });
    }
    if (writer.status() != platform::MovieWriterStatus::completed)
        throw writer.error().value_or(stopped.value_or(Error("Brimlark.Capture", 3, "No picture was recorded.")));
}

} // namespace

static int runTool(int argc, char** argv) {
    // Blocked before any thread starts, so only the movie's wait receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    try {
        const Request request = parseArguments(std::vector<std::string>(argv + 1, argv + argc));
        if (request.movie) pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
        const auto primary = platform::primaryScreenPixels();
        if (!primary) throw Error("Brimlark.Capture", 1, "Could not open the X display.");
        Rect area{double(primary->x), double(primary->y), double(primary->width), double(primary->height)};
        if (request.region)
            area = {primary->x + request.region->x, primary->y + request.region->y, request.region->width,
                    request.region->height};
        if (request.movie) recordMovie(area, request.microphone, request.outputPath, stopSignals);
        else writePng(grab(area), request.outputPath);
        return 0;
    } catch (const UsageError& usage) {
        std::cerr << usage.message << "\n";
    } catch (const Error& error) {
        std::cerr << error.message() << "\n";
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
    }
    return 1;
}

int main(int argc, char** argv) {
    return brimlark::tools::toolMain("brimlark-screencapture", argc, argv, [] { return std::string(kUsage); }, [&] { return runTool(argc, argv); });
}
