// brimlark-media export rec.mp4 --dest tiktok --out DIR [--frame style.json] [--captions track.json]
//         [--capture capture.json] [--png frame.png --at 2]
//     exports a recording for one destination (youtube, tiktok, reels, x, linkedin,
//     internalLink, file): framed with a frame style (the FrameStyle JSON form),
//     captioned with a caption track (the caption side file's form), or, with a
//     capture (its index form) that has a camera movie, framed with its bubble;
//     prints the file (DIR/<stem>.<destination>.mp4, or the first free of "…-2.mp4" and on when a
//     file has that name, which is left as it is), its size, preset and length, and optionally
//     writes one of its frames as a picture
// brimlark-media remap --cursor rec.cursor.json --keep 0-5,10-20
//     moves a cursor file's times onto the timeline of a trim that kept those ranges
// brimlark-media recut rec.webcam.mov --keep 0-5,10-20 [--offset 1.25]
//     recuts a camera movie that started --offset seconds into the recording to
//     the kept ranges; prints the camera's new offset
#include "ExportCommands.h"
#include "MediaToolPictures.h"

#include "app/composition/FrameStyleRenderer.h"
#include "app/composition/SidecarRemap.h"
#include "app/export/ExportEngine.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/media/MovieProbe.h"
#include "platform/media/MovieReader.h"

#include <QBuffer>
#include <QImage>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>

namespace brimlark::media_tool {

namespace {

int exportCommandsUsage() {
    std::cerr << "usage: brimlark-media export rec.mp4 --dest DESTINATION --out DIR [--frame style.json] "
                 "[--captions track.json] [--capture capture.json] [--png frame.png --at SECONDS]\n"
                 "       brimlark-media remap --cursor rec.cursor.json --keep START-END[,START-END...]\n"
                 "       brimlark-media recut rec.webcam.mov --keep START-END[,START-END...] [--offset SECONDS]\n";
    return 2;
}

// "--name value" pairs from `first` on; none on a stray, repeated or unknown word.
std::optional<std::map<std::string, std::string>> flags(const std::vector<std::string>& words, size_t first,
                                                        std::initializer_list<const char*> known) {
    std::map<std::string, std::string> result;
    for (size_t i = first; i < words.size(); i += 2) {
        const std::string& name = words[i];
        const bool isKnown = std::any_of(known.begin(), known.end(), [&](const char* k) { return name == k; });
        if (!isKnown || i + 1 >= words.size() || result.contains(name)) return std::nullopt;
        result[name] = words[i + 1];
    }
    return result;
}

} // namespace

std::optional<double> seconds(const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(value) || value < 0) return std::nullopt;
    return value;
}

std::optional<std::vector<KeptRange>> keptRanges(const std::string& text) {
    std::vector<KeptRange> ranges;
    size_t begin = 0;
    while (begin <= text.size()) {
        const size_t end = std::min(text.find(',', begin), text.size());
        const std::string piece = text.substr(begin, end - begin);
        const size_t dash = piece.find('-');
        const auto lower = dash == std::string::npos ? std::nullopt : seconds(piece.substr(0, dash));
        const auto upper = dash == std::string::npos ? std::nullopt : seconds(piece.substr(dash + 1));
        if (!lower || !upper) {
            std::cerr << "brimlark-media: --keep wants START-END[,START-END...] in seconds\n";
            return std::nullopt;
        }
        ranges.emplace_back(*lower, *upper);
        begin = end + 1;
    }
    // The rule the cut and every side file's remap go by, told before anything is read.
    if (const auto problem = keptRangesProblem(ranges)) {
        std::cerr << "brimlark-media: --keep " << text << ": " << *problem << "\n";
        return std::nullopt;
    }
    return ranges;
}

int exportCommand(const std::vector<std::string>& words) {
    if (words.size() < 3) return exportCommandsUsage();
    const auto args = flags(words, 3, {"--dest", "--out", "--frame", "--captions", "--capture", "--png", "--at"});
    if (!args || !args->contains("--dest") || !args->contains("--out") ||
        args->contains("--png") != args->contains("--at"))
        return exportCommandsUsage();
    const auto destination = json::enumFromString<ExportDestination>(args->at("--dest"));
    if (!destination) {
        std::cerr << "brimlark-media: unknown destination \"" << args->at("--dest") << "\"\n";
        return 2;
    }
    std::optional<double> at;
    if (args->contains("--at") && !(at = seconds(args->at("--at")))) return exportCommandsUsage();

    // The picture's file named before any work; the movie takes a free name of its own.
    std::optional<NewFile> picture;
    if (at) picture.emplace(args->at("--png"), NewFile::Options{.sources = {words[2]}});
    RecordingExport request{.source = words[2], .outputFolder = args->at("--out"), .destination = *destination};
    ExportEnvironment environment;
    std::optional<CaptionTrack> track;
    if (args->contains("--frame"))
        request.frameStyle = json::decode<FrameStyle>(json::parseDocument(readFile(args->at("--frame"))));
    if (args->contains("--captions")) {
        track = json::decode<CaptionTrack>(json::parseDocument(readFile(args->at("--captions"))));
        environment.captionTrack = [&track](const std::string&) { return track; };
    }
    if (args->contains("--capture")) {
        const auto capture = json::decode<Capture>(json::parseDocument(readFile(args->at("--capture"))));
        if (!request.frameStyle && capture.recordingOptions) request.frameStyle = capture.recordingOptions->frameStyle;
        // Captions go without the bubble; otherwise the capture's framed composition, at the destination's size.
        if (!track) {
            const auto format = destinationFormat(*destination, 0, 0);
            request.webcamComposition =
                resolveFramedComposition(capture, framingReferenceWidth(),
                                         format.fixedSize ? std::optional(format.renderSize) : std::nullopt);
            if (!request.webcamComposition) std::cout << "not framed with a camera: exported as a recording\n";
        }
    }

    if (!request.webcamComposition) {
        // What the export is made of, for comparisons with other tools.
        const ExportPlan plan = planRecordingExport(request, environment);
        const auto& video = plan.session.videoComposition;
        const Size render = video ? video->renderSize : plan.displayedSize;
        std::cout << "render size " << render.width << "x" << render.height << (plan.framed ? ", framed" : "")
                  << (plan.filled ? ", filled" : "") << (plan.captioned ? ", captioned" : "") << "\n";
        if (const auto output = ExportPresets::outputSize(plan.session.preset, render))
            std::cout << "preset " << ExportPresets::name(plan.session.preset) << " " << output->width << "x"
                      << output->height << ", bit rate "
                      << ExportPresets::bitRate(plan.session.preset, *output, video ? video->framesPerSecond() : 30)
                      << " bit/s\n";
        if (plan.framed) {
            const Rect card = FrameStyleRenderer::cardRect(plan.displayedSize, render, *request.frameStyle);
            const QRect box = FrameStyleRenderer::imageRect(card, render.height).toAlignedRect();
            std::cout << "card " << box.x() << "," << box.y() << " " << box.width() << "x" << box.height()
                      << " radius " << std::lround(FrameStyleRenderer::cardMetrics(*request.frameStyle, render).cornerRadius)
                      << "\n";
        }
    }
    const auto written = exportRecording(request, environment);
    const auto facts = platform::probeMovie(written);
    std::cout << written.string();
    if (!facts.videoTracks.empty())
        std::cout << " " << facts.videoTracks.front().uprightWidth() << "x" << facts.videoTracks.front().uprightHeight();
    if (facts.durationSeconds) std::cout << " " << *facts.durationSeconds << " s";
    std::cout << (facts.audioTrackCount > 0 ? " with sound" : " silent") << "\n";
    if (at) {
        const auto still = platform::frameAt(written, *at);
        const QImage image(still.bgra.data(), still.width, still.height, still.width * 4, QImage::Format_RGB32);
        writePng(image.copy(), *picture);
    }
    return 0;
}

int remapCommand(const std::vector<std::string>& words) {
    const auto args = flags(words, 2, {"--cursor", "--keep"});
    if (!args || args->size() != 2) return exportCommandsUsage();
    const auto ranges = keptRanges(args->at("--keep"));
    if (!ranges) return 2;
    if (!SidecarRemap::remapCursorSidecar(args->at("--cursor"), *ranges)) {
        std::cerr << "brimlark-media: " << args->at("--cursor") << " was not rewritten (unreadable, no JSON object, or not writable)\n";
        return 1;
    }
    const auto document = json::parseDocument(readFile(args->at("--cursor")));
    for (const char* key : {"samples", "clicks"}) {
        const auto found = document.find(key);
        std::cout << key << " " << (found != document.end() && found->is_array() ? found->size() : 0) << "\n";
    }
    return 0;
}

int recutCommand(const std::vector<std::string>& words) {
    if (words.size() < 3) return exportCommandsUsage();
    const auto args = flags(words, 3, {"--keep", "--offset"});
    if (!args || !args->contains("--keep")) return exportCommandsUsage();
    const auto ranges = keptRanges(args->at("--keep"));
    if (!ranges) return 2;
    std::optional<double> offset = 0.0;
    if (args->contains("--offset")) offset = seconds(args->at("--offset"));
    if (!offset) return exportCommandsUsage();
    const auto landed = SidecarRemap::recutVideoSidecar(words[2], *ranges, *offset);
    if (!landed) {
        std::cerr << "brimlark-media: " << words[2] << " was left as it was\n";
        return 1;
    }
    std::cout << "offset " << *landed << "\n";
    return 0;
}

} // namespace brimlark::media_tool
