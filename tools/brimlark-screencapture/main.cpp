// brimlark-screencapture [-x] [-R x,y,w,h] PATH
//
// Writes a PNG of the primary display, or of a rectangle, to PATH (the last
// argument). -x asks for no sound (we never make one). -R takes whole points
// from the primary display's top-left corner, y growing downwards, and may reach
// onto other displays. Exit status 0, or 1 after one line on standard error.
#include "platform/capture/ScreenCapture.h"
#include "platform/display/PrimaryScreen.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/FileReplacement.h"

#include <QBuffer>
#include <QImage>

#include <charconv>
#include <condition_variable>
#include <cstring>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

using namespace brimlark;

namespace {

struct Request {
    std::optional<Rect> region;
    std::string outputPath;
};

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

Request parseArguments(const std::vector<std::string>& arguments) {
    if (arguments.empty()) throw UsageError{"usage: brimlark-screencapture [-x] [-R x,y,w,h] PATH"};
    Request request;
    request.outputPath = arguments.back();
    if (request.outputPath.empty() || request.outputPath[0] == '-')
        throw UsageError{"The last argument must be the path of the image to write."};
    for (size_t i = 0; i + 1 < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        if (option == "-x") continue;
        if (option == "-R" && i + 2 < arguments.size()) {
            request.region = parseRectangle(arguments[++i]);
            if (!request.region) throw UsageError{"-R takes x,y,width,height in whole points, for example 10,10,200,100."};
            continue;
        }
        // Movies (-v) are a mode of their own, not taken by this build.
        throw UsageError{"Unknown option " + option + "."};
    }
    return request;
}

// One picture of `area` (root pixels), without the pointer.
QImage grab(const Rect& area) {
    std::mutex mutex;
    std::condition_variable arrived;
    QImage picture;
    std::optional<Error> stopped;
    platform::ScreenCaptureOptions options;
    options.area = area;
    options.showsCursor = false;
    options.frameRate = 30;
    options.queueDepth = 2;
    platform::ScreenCapture capture(
        options,
        [&](platform::VideoFrame frame) {
            std::lock_guard lock(mutex);
            if (!picture.isNull()) return;
            QImage copy(frame.width, frame.height, QImage::Format_RGB32);
            for (int row = 0; row < frame.height; ++row)
                std::memcpy(copy.scanLine(row), frame.pixels + std::ptrdiff_t(row) * frame.stride, size_t(frame.width) * 4);
            picture = std::move(copy);
            arrived.notify_all();
        },
        [&](const Error& error) {
            std::lock_guard lock(mutex);
            stopped = error;
            arrived.notify_all();
        });
    capture.start();
    {
        std::unique_lock lock(mutex);
        arrived.wait(lock, [&] { return !picture.isNull() || stopped; });
    }
    capture.stop();
    if (picture.isNull()) throw *stopped;
    return picture;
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

} // namespace

int main(int argc, char** argv) {
    try {
        const Request request = parseArguments(std::vector<std::string>(argv + 1, argv + argc));
        const auto primary = platform::primaryScreenPixels();
        if (!primary) throw Error("Brimlark.Capture", 1, "Could not open the X display.");
        Rect area{double(primary->x), double(primary->y), double(primary->width), double(primary->height)};
        if (request.region)
            area = {primary->x + request.region->x, primary->y + request.region->y, request.region->width,
                    request.region->height};
        writePng(grab(area), request.outputPath);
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
