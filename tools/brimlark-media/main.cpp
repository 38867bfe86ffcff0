// Every file a command is told to write (--out, --png, zoom's out.mp4) is a new one: a name that is
// taken, or that names a file the command reads (through "./", a link or a hard link too), is
// refused with its name and status 1 before any work, and nothing is written over it. The trim alone
// replaces its recording, by design; exports, clips and burnt-in copies take names of their own.
//
// brimlark-media frame-still --style style.json --in shot.png --out framed.png
//     frames a picture with a frame style (the FrameStyle JSON form), on the
//     canvas a framed recording of its size gets
// brimlark-media compose-frame --window w.png [--camera c.png] --options options.json --out frame.png
//     composes one output frame of a framed recording; options.json holds
//     "frameStyle" and "webcamPosition", "webcamSize", "webcamShape" as in the
//     recording options, and optionally "referenceWidth" (points, default 1440)
// brimlark-media framed --capture capture.json --out framed.mp4 [--png frame.png --at 2]
//     exports a framed recording (a Capture in its index form) as one movie, and
//     optionally one of its frames as a picture; prints the render size and when
//     the camera bubble starts
// brimlark-media compress rec.mp4 --out web.mp4
//     re-encodes a movie for the web; prints the bit rate and the size, and, for a movie whose sound
//     tracks are apart with no mix of them, that only the first was kept. A copy no smaller than the
//     movie is not kept (said so; status 0), nor one whose movie was moved away, deleted or replaced
//     while it was made (status 1)
// brimlark-media timeline-visuals rec.mp4
//     makes a trim strip's thumbnails and waveform as the trim editor does (both tasks side by
//     side on the worker pool); prints their counts and the times to the first thumbnail, to all
//     of them and to the waveform
// brimlark-media captions-burn take.mp4 [--brand-color "#1E90FF"]
//     copies a recording with its saved caption track burnt in; prints the new file
//     (the brand colour colours boxed captions)
// brimlark-media caption-frame take.mp4 --at 1.2 --out frame.png
//     writes the recording's picture at that time with its captions burnt in
#include "app/captions/CaptionBurnExporter.h"
#include "app/captions/CaptionLayers.h"
// brimlark-media zoom rec.mp4 rec.cursor.json out.mp4 [--png frame.png --at 3]
//     renders the auto-zoomed movie, printing its progress and "zoomed" or
//     "nothing to zoom", and optionally the written movie's frame at a time
// brimlark-media zoom-state rec.cursor.json --at 1.85,2.35,3
//     prints the auto zoom's segments and its camera at those times
// brimlark-media export | remap | recut: see ExportCommands.cpp
// brimlark-media trim rec.mp4 --keep 0-2,4-10: see TrimCommand.cpp
// brimlark-media clip rec.mp4 START END: see ClipCommand.cpp
// brimlark-media poster take.mp4 --out poster.png | movie-facts take.mp4: see PosterCommand.cpp
#include "ExportCommands.h"
#include "PosterCommand.h"
#include "app/composition/FrameEnvironment.h"
#include "app/controls/HexColor.h"
#include "app/transcripts/CaptionTrackStore.h"
#include "platform/media/MovieReader.h"
#include "app/composition/FrameStyleRenderer.h"
#include "app/composition/CompositionRenderer.h"
#include "app/composition/Exporter.h"
#include "app/composition/FramedComposition.h"
#include "app/composition/WebCompressor.h"
#include "app/composition/WebcamCompositor.h"
#include "app/editors/TimelineVisuals.h"
#include "MediaToolPictures.h"
#include "ZoomCommands.h"
#include "TrimCommand.h"
#include "ClipCommand.h"
#include "app/composition/TrimExport.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/NewFile.h"
#include "platform/foundation/TerminationCleanup.h"
#include "tools/tool-support/ToolMain.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>

#include <QGuiApplication>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <future>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>
#include <sstream>

using namespace brimlark;

namespace {

std::string usageText() {
    std::ostringstream text;
    text << "usage: brimlark-media frame-still --style style.json --in shot.png --out framed.png\n"
                 "       brimlark-media compose-frame --window w.png [--camera c.png] --options options.json "
                 "--out frame.png\n"
                 "       brimlark-media framed --capture capture.json --out framed.mp4 [--png frame.png --at 2]\n"
                 "       brimlark-media compress rec.mp4 --out web.mp4\n"
                 "       brimlark-media timeline-visuals rec.mp4\n"
                 "       brimlark-media export rec.mp4 --dest DESTINATION --out DIR [--frame style.json] "
                 "[--captions track.json] [--capture capture.json] [--png frame.png --at SECONDS]\n"
                 "       brimlark-media export-run --capture capture.json --dest DESTINATION[,DESTINATION...] [--web] "
                 "[--out DIR]\n"
                 "       brimlark-media remap --cursor rec.cursor.json --keep START-END[,START-END...]\n"
                 "       brimlark-media recut rec.webcam.mov --keep START-END[,START-END...] [--offset SECONDS]\n"
                 "       brimlark-media captions-burn take.mp4 [--brand-color \"#1E90FF\"]\n"
                 "       brimlark-media caption-frame take.mp4 --at 1.2 --out frame.png\n"
                 "       brimlark-media zoom rec.mp4 rec.cursor.json out.mp4 [--png frame.png --at 3]\n"
                 "       brimlark-media zoom-state rec.cursor.json --at 1.85,2.35,3\n"
                 "       brimlark-media trim rec.mp4 --keep START-END[,START-END...]\n"
                 "       brimlark-media clip rec.mp4 START END\n"
                 "       brimlark-media poster take.mp4 --out poster.png\n"
                 "       brimlark-media movie-facts take.mp4 [--poster-jpeg]\n"
                 "files:\n"
                 "  style.json    a frame style: \"enabled\", \"background\", \"padding\", \"cornerRadius\", \"shadow\",\n"
                 "                optionally \"backgroundBlur\", \"backgroundDim\", \"layout\", \"scale\"; the default one:\n"
                 "                " << json::Json(FrameStyle::enabledDefault()).dump() << "\n"
              << "  options.json  {\"frameStyle\": <a frame style>, \"webcamPosition\": \"bottom-right\", \"webcamSize\": 136,\n"
                 "                 \"webcamShape\": \"circle\", \"referenceWidth\": 1440}; all but \"frameStyle\" optional\n"
                 "  capture.json  one capture as the capture index keeps it (\"path\", \"kind\", \"fileName\", \"createdAt\" …,\n"
                 "                \"recordingOptions\" with its \"frameStyle\"): copy one entry of the index file that\n"
                 "                `brimlark-dev index` names\n"
                 "  track.json    a caption track as written beside a recording (<stem>.captions.json)\n";
    return text.str();
}

int usage() { return brimlark::tools::refuseWithUsage(usageText()); }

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


int frameStill(const std::map<std::string, std::string>& args) {
    if (!args.contains("--style") || !args.contains("--in") || !args.contains("--out") || args.size() != 3)
        return usage();
    NewFile out(args.at("--out"), {.sources = {args.at("--style"), args.at("--in")}});
    const auto style = json::decode<FrameStyle>(json::parseDocument(readFile(args.at("--style"))));
    const QImage shot = readImage(args.at("--in"));
    const Size canvas = FrameStyleRenderer::framedCanvasSize(
        Size{static_cast<double>(shot.width()), static_cast<double>(shot.height())}, std::nullopt);
    writePng(FrameStyleRenderer::render(shot, canvas, style), out);
    return 0;
}

int composeFrame(const std::map<std::string, std::string>& args) {
    const bool known = args.contains("--window") && args.contains("--options") && args.contains("--out");
    if (!known || args.size() != 3 + (args.contains("--camera") ? 1u : 0u)) return usage();
    std::vector<std::filesystem::path> sources{args.at("--window"), args.at("--options")};
    if (args.contains("--camera")) sources.emplace_back(args.at("--camera"));
    NewFile out(args.at("--out"), {.sources = sources});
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
    writePng(std::get<QImage>(frame), out);
    return 0;
}

int framed(const std::map<std::string, std::string>& args) {
    const bool withPicture = args.contains("--png");
    if (!args.contains("--capture") || !args.contains("--out") || withPicture != args.contains("--at") ||
        args.size() != (withPicture ? 4u : 2u))
        return usage();
    double at = 0;
    if (withPicture) {
        const std::string& text = args.at("--at");
        char* end = nullptr;
        at = std::strtod(text.c_str(), &end);
        if (text.empty() || *end != '\0' || !std::isfinite(at) || at < 0) return usage();
    }
    const auto capture = json::decode<Capture>(json::parseDocument(readFile(args.at("--capture"))));
    // Both files named before any work: neither may be a file that is there.
    std::vector<std::filesystem::path> sources{args.at("--capture"), capture.path};
    if (capture.webcamVideoPath) sources.emplace_back(*capture.webcamVideoPath);
    NewFile movie(args.at("--out"), {.sources = sources});
    std::optional<NewFile> picture;
    if (withPicture) picture.emplace(args.at("--png"), NewFile::Options{.sources = sources});
    const auto framed = resolveFramedComposition(capture, framingReferenceWidth());
    if (!framed) {
        std::cerr << "brimlark-media: the capture is not framed (no enabled frame style, or no movie)\n";
        return 1;
    }
    const VideoComposition& video = framed->videoComposition;
    std::cout << "render size " << video.renderSize.width << "x" << video.renderSize.height << "\n";
    // Where the card and the bubble land, in pixels from the top-left, for
    // comparisons with other tools.
    const auto& instruction = dynamic_cast<const BrimlarkWebcamInstruction&>(*video.instructions.front());
    const Rect card = FrameStyleRenderer::cardRect(instruction.contentSize, video.renderSize, instruction.style);
    const Rect bubble = WebcamBubbleGeometry::bubbleRect(card, instruction.options, instruction.referenceWidth);
    const auto printBox = [&](const char* name, const Rect& rect, double radius) {
        const QRect box = FrameStyleRenderer::imageRect(rect, video.renderSize.height).toAlignedRect();
        std::cout << name << " " << box.x() << "," << box.y() << " " << box.width() << "x" << box.height()
                  << " radius " << std::lround(radius) << "\n";
    };
    printBox("card", card, FrameStyleRenderer::cardMetrics(instruction.style, video.renderSize).cornerRadius);
    printBox("bubble", bubble, WebcamBubbleGeometry::cornerRadius(bubble, instruction.options));
    if (const CompositionTrack* camera = framed->composition.track(framed->webcamTrackID)) {
        const auto& segment = camera->segments.front();
        std::cout << "bubble from " << segment.insertTime.seconds() << " s to " << segment.endSeconds() << " s\n";
    } else {
        std::cout << "no camera\n";
    }
    if (withPicture) {
        CompositionRenderer renderer(framed->composition, video, at, at + video.frameDuration.seconds());
        auto frame = renderer.next();
        if (!frame) throw Error("Brimlark.Media", 3, "The movie has no frame at that time.");
        writePng(frame->image, *picture);
    }
    ExportPreset preset = ExportPreset::highestQuality;
    for (ExportPreset candidate : ExportPresets::ladderFor(video.renderSize)) {
        preset = candidate;
        if (Exporter::isPresetCompatible(candidate, video.renderSize)) break;
    }
    const auto output = ExportPresets::outputSize(preset, video.renderSize);
    if (output)
        std::cout << "bit rate " << ExportPresets::bitRate(preset, *output, video.framesPerSecond()) << " bit/s\n";
    Exporter::exportComposition({.composition = framed->composition,
                                 .videoComposition = video,
                                 .preset = preset,
                                 .target = movie.temporaryPath()});
    const std::filesystem::path written = movie.land();
    std::cout << written.string() << " preset " << ExportPresets::name(preset) << ", "
              << std::filesystem::file_size(written) << " bytes\n";
    return 0;
}

int compress(const std::vector<std::string>& words) {
    if (words.size() != 5 || words[3] != "--out") return usage();
    const std::filesystem::path input = words[2];
    NewFile output(words[4], {.sources = {input}});
    // The file the copy is made of, to tell whether it is still the one at its path once copied.
    const auto read = fileIdentity(input);
    const auto facts = platform::probeMovie(input);
    if (!facts.videoTracks.empty()) {
        const auto& track = facts.videoTracks.front();
        std::cout << "bit rate " << WebCompressor::videoBitRate(double(track.naturalWidth) * track.naturalHeight)
                  << " bit/s\n";
    }
    WebCompressor::compress(input, output.temporaryPath(), {});
    // Nothing to compare the copy with when the original went meanwhile: the copy goes with it.
    if (!read || fileIdentity(input) != read)
        throw Error("POSIX", ESTALE,
                    sourceChangedText(input, "its web copy was being made") + ", so the copy was not saved.");
    if (const std::string note = platform::soundTracksLeftOutNote(facts); !note.empty()) std::cout << note << "\n";
    const auto original = static_cast<std::uintmax_t>(read->size);
    const auto copy = std::filesystem::file_size(output.temporaryPath());
    // A source already at or under the web bit rate comes out no smaller: a "smaller copy" that is
    // not would only mislead, so the original stays the one to use and the copy goes.
    if (copy >= original) {
        output.discard();
        std::cout << "The web copy (" << copy << " bytes) is not smaller than " << input.string() << " (" << original
                  << " bytes): keep the original; no copy was written.\n";
        return 0;
    }
    const std::filesystem::path written = output.land();
    std::cout << written.string() << " " << copy << " bytes, " << (100 * copy + original / 2) / original
              << " % of " << original << " bytes\n";
    return 0;
}

int timelineVisuals(const std::vector<std::string>& words) {
    if (words.size() != 3) return usage();
    const std::filesystem::path movie = words[2];
    // As in the trim editor: the duration is known before the strip's pictures are asked for.
    const double duration = platform::probeMovie(movie).durationSeconds.value_or(0);
    if (!(duration > 0)) throw Error("Brimlark.Media", 1, "The movie has no length.");
    QElapsedTimer clock;
    clock.start();
    const auto seconds = [&clock] { return double(clock.nsecsElapsed()) / 1e9; };
    std::optional<double> first, all, waveform;
    int made = 0;
    size_t bars = 0;
    QEventLoop loop;
    generateTimelineVisuals(movie, duration, &loop,
                            {.thumbnail = [&](QImage) { if (!first) first = seconds(); },
                             .thumbnailsFinished =
                                 [&](int count) {
                                     made = count;
                                     all = seconds();
                                     if (waveform) loop.quit();
                                 },
                             .waveform =
                                 [&](std::vector<float> levels) {
                                     bars = levels.size();
                                     waveform = seconds();
                                     if (all) loop.quit();
                                 }});
    loop.exec();
    std::printf("thumbnails %d, first after %.3f s, all after %.3f s\n", made, first.value_or(0), *all);
    std::printf("waveform %zu bars after %.3f s\n", bars, *waveform);
    return 0;
}

// The saved track a burn would use; none (with a message) when there is nothing to burn.
std::optional<CaptionTrack> savedTrack(const std::string& movie) {
    auto track = CaptionBurnExporter::burnableTrack(movie, CaptionTrackStore::shared());
    if (!track)
        std::cerr << "brimlark-media: " << movie
                  << " has no caption track to burn (none saved, switched off or without captions)\n";
    return track;
}

// "take.mp4 --name value ..." after the command.
std::optional<std::map<std::string, std::string>> movieFlags(const std::vector<std::string>& words) {
    if (words.size() < 3) return std::nullopt;
    std::vector<std::string> rest{words[0], words[1]};
    rest.insert(rest.end(), words.begin() + 3, words.end());
    return flags(rest);
}

int captionsBurn(const std::vector<std::string>& words) {
    const auto args = movieFlags(words);
    if (!args || args->size() > (args->contains("--brand-color") ? 1u : 0u)) return usage();
    std::optional<QColor> brand;
    if (args->contains("--brand-color")) {
        brand = colorFromHex(std::string_view(args->at("--brand-color")));
        if (!brand) {
            std::cerr << "brimlark-media: \"" << args->at("--brand-color") << "\" is not a colour like #1E90FF\n";
            return 2;
        }
    }
    const auto track = savedTrack(words[2]);
    if (!track) return 1;
    // The brand colour is for boxed captions only, as the upload path passes it.
    if (track->stylePreset != CaptionStylePreset::boxed) brand.reset();
    std::cout << CaptionBurnExporter::burn(words[2], *track, brand).string() << "\n";
    return 0;
}

int captionFrame(const std::vector<std::string>& words) {
    const auto args = movieFlags(words);
    if (!args || args->size() != 2 || !args->contains("--at") || !args->contains("--out")) return usage();
    const std::string& text = args->at("--at");
    char* end = nullptr;
    const double at = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(at) || at < 0) return usage();
    NewFile out(args->at("--out"), {.sources = {words[2]}});
    const auto track = savedTrack(words[2]);
    if (!track) return 1;
    const platform::StillPicture still = platform::frameAt(words[2], at);
    QImage picture(still.bgra.data(), still.width, still.height, still.width * 4, QImage::Format_ARGB32_Premultiplied);
    picture = picture.copy();
    // Drawn as an export draws its frames: the picture is what the tree's video layer shows.
    if (const auto overlay = captions::captionOverlay(*track, QSizeF(still.width, still.height), std::nullopt))
        picture = LayerTreePainter(overlay).paint(picture, at);
    writePng(picture, out);
    return 0;
}

int runTool(int argc, char** argv) {
    // Fonts and image plugins want an application object; nothing is shown.
    // Our own words are read before Qt sees any: it would take "--style" for itself.
    const std::vector<std::string> words(argv, argv + argc);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    // A command ended by SIGTERM or Ctrl-C leaves none of its temporary files behind.
    installTerminationCleanup();
    if (words.size() < 2) return usage();
    const std::string& command = words[1];
    try {
        if (command == "compress") return compress(words);
        if (command == "timeline-visuals") return timelineVisuals(words);
        if (command == "export") return media_tool::exportCommand(words);
        if (command == "export-run") return media_tool::exportRunCommand(words);
        if (command == "remap") return media_tool::remapCommand(words);
        if (command == "recut") return media_tool::recutCommand(words);
        if (command == "trim") return media_tool::trimCommand(words);
        if (command == "clip") return media_tool::clipCommand(words);
        if (command == "captions-burn") return captionsBurn(words);
        if (command == "caption-frame") return captionFrame(words);
        if (command == "zoom") return zoomCommand(words, usage);
        if (command == "zoom-state") return zoomStateCommand(words, usage);
        if (command == "poster") return posterCommand(words, usage);
        if (command == "movie-facts") return movieFactsCommand(words, usage);
    } catch (const std::exception& error) {
        std::cerr << "brimlark-media: " << error.what() << "\n";
        return 1;
    }
    const auto args = flags(words);
    if (!args) return usage();
    try {
        if (command == "frame-still") return frameStill(*args);
        if (command == "compose-frame") return composeFrame(*args);
        if (command == "framed") return framed(*args);
    } catch (const std::exception& error) {
        std::cerr << "brimlark-media: " << error.what() << "\n";
        return 1;
    }
    return usage();
}

} // namespace

int main(int argc, char** argv) {
    return brimlark::tools::toolMain("brimlark-media", argc, argv, usageText, [&] { return runTool(argc, argv); });
}
