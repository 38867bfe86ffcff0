// brimlark-media frame-still --style style.json --in shot.png --out framed.png
//     frames a picture with a frame style (the FrameStyle JSON form), on the
//     canvas a framed recording of its size gets
// brimlark-media compose-frame --window w.png [--camera c.png] --options options.json --out frame.png
//     composes one output frame of a framed recording; options.json holds
//     "frameStyle" and "webcamPosition", "webcamSize", "webcamShape" as in the
//     recording options, and optionally "referenceWidth" (points, default 1440)
#include "app/composition/FrameEnvironment.h"
#include "app/composition/FrameStyleRenderer.h"
#include "app/composition/WebcamCompositor.h"
#include "platform/foundation/AtomicFile.h"

#include <QBuffer>
#include <QGuiApplication>

#include <future>
#include <iostream>
#include <map>
#include <string>
#include <vector>

using namespace brimlark;

namespace {

int usage() {
    std::cerr << "usage: brimlark-media frame-still --style style.json --in shot.png --out framed.png\n"
                 "       brimlark-media compose-frame --window w.png [--camera c.png] --options options.json "
                 "--out frame.png\n";
    return 2;
}

// "--name value" pairs after the command; none on a stray or repeated word.
std::optional<std::map<std::string, std::string>> flags(const std::vector<std::string>& words) {
    std::map<std::string, std::string> result;
    for (size_t i = 2; i < words.size(); i += 2) {
        const std::string& name = words[i];
        if (!name.starts_with("--") || i + 1 >= words.size() || result.contains(name)) return std::nullopt;
        result[name] = words[i + 1];
    }
    return result;
}

QImage readImage(const std::string& path) {
    auto image = loadImageFile(path);
    if (!image) throw Error("Brimlark.Media", 1, "Cannot read the picture \"" + path + "\".");
    return *image;
}

void writePng(const QImage& image, const std::string& path) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) throw Error("Brimlark.Media", 2, "Cannot encode the picture as PNG.");
    writeFileAtomically(path, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    std::cout << path << " " << image.width() << "x" << image.height() << "\n";
}

int frameStill(const std::map<std::string, std::string>& args) {
    if (!args.contains("--style") || !args.contains("--in") || !args.contains("--out") || args.size() != 3)
        return usage();
    const auto style = json::decode<FrameStyle>(json::parseDocument(readFile(args.at("--style"))));
    const QImage shot = readImage(args.at("--in"));
    const Size canvas = FrameStyleRenderer::framedCanvasSize(
        Size{static_cast<double>(shot.width()), static_cast<double>(shot.height())}, std::nullopt);
    writePng(FrameStyleRenderer::render(shot, canvas, style), args.at("--out"));
    return 0;
}

int composeFrame(const std::map<std::string, std::string>& args) {
    const bool known = args.contains("--window") && args.contains("--options") && args.contains("--out");
    if (!known || args.size() != 3 + (args.contains("--camera") ? 1u : 0u)) return usage();
    const json::Json document = json::parseDocument(readFile(args.at("--options")));
    RecordingOptions options;
    options.frameStyle = json::required<FrameStyle>(document, "frameStyle");
    options.webcamPosition = json::optionalOr<std::string>(document, "webcamPosition", "bottom-right");
    options.webcamSize = json::optionalOr<std::int64_t>(document, "webcamSize", 136);
    options.webcamShape = json::optional<std::string>(document, "webcamShape");
    const double referenceWidth = json::optionalOr<double>(document, "referenceWidth", 1440);

    const auto convert = [](const QImage& image) { return image.convertToFormat(BrimlarkWebcamCompositor::pixelFormat); };
    constexpr TrackID windowTrack = 1, cameraTrack = 2;
    VideoCompositionRequest request;
    request.sourceFrames[windowTrack] = convert(readImage(args.at("--window")));
    if (args.contains("--camera")) request.sourceFrames[cameraTrack] = convert(readImage(args.at("--camera")));
    const QImage& window = request.sourceFrames[windowTrack];
    const Size content{static_cast<double>(window.width()), static_cast<double>(window.height())};
    const Size canvas = FrameStyleRenderer::framedCanvasSize(content, std::nullopt);
    request.instruction = std::make_shared<BrimlarkWebcamInstruction>(
        MediaTimeRange{0, 1}, windowTrack, args.contains("--camera") ? cameraTrack : kInvalidTrackID,
        *options.frameStyle, options, canvas, content, referenceWidth);
    request.newPixelBuffer = [canvas] {
        return QImage(FrameStyleRenderer::pixelExtent(canvas.width), FrameStyleRenderer::pixelExtent(canvas.height),
                      BrimlarkWebcamCompositor::pixelFormat);
    };
    std::promise<std::variant<QImage, Error>> answer;
    request.finish = [&answer](std::variant<QImage, Error> result) { answer.set_value(std::move(result)); };
    auto result = answer.get_future();
    {
        BrimlarkWebcamCompositor compositor;
        compositor.startRequest(std::move(request));
    }
    auto frame = result.get();
    if (auto* error = std::get_if<Error>(&frame)) throw *error;
    writePng(std::get<QImage>(frame), args.at("--out"));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Fonts and image plugins want an application object; nothing is shown.
    // Our own words are read before Qt sees any: it would take "--style" for itself.
    const std::vector<std::string> words(argv, argv + argc);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    if (words.size() < 2) return usage();
    const std::string& command = words[1];
    const auto args = flags(words);
    if (!args) return usage();
    try {
        if (command == "frame-still") return frameStill(*args);
        if (command == "compose-frame") return composeFrame(*args);
    } catch (const std::exception& error) {
        std::cerr << "brimlark-media: " << error.what() << "\n";
        return 1;
    }
    return usage();
}
