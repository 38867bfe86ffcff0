/*
 * Plans and runs the export of a single recording. exportRecording either hands a ready framed
 * composition to exportWebcamFramed or lets planRecordingExport build the session from the probed
 * source; both ways then go through runExport, which encodes to a temporary path and lands the
 * result under its final name. Inside a plan the order counts: the picture's video composition is
 * settled first, frame and caption layers are hung on it, and only then are presets tested against
 * the finished result. The caption and compatibility functions of the environment, when set,
 * replace the shared store and the exporter's own check.
 */
#include "ExportEngine.h"

#include "app/captions/CaptionLayers.h"
#include "app/composition/FrameLayers.h"
#include "app/composition/FrameStyleRenderer.h"
#include "app/composition/WebcamCompositor.h"
#include "app/core/DiagnosticLog.h"
#include "app/transcripts/CaptionTrackStore.h"
#include "platform/foundation/NewFile.h"
#include "platform/media/MediaError.h"
#include "platform/media/MovieProbe.h"

#include <QString>

#include <cmath>

namespace brimlark {

namespace ExportSheetError {
Error sessionFailedError(const std::string& text) { return Error(kErrorDomain, sessionFailed, "Export failed: " + text); }
Error missingVideoTrackError() {
    // Borrows the exporter's wording but carries this namespace's domain and code, so callers can
    // tell it apart by code.
    return Error(kErrorDomain, missingVideoTrack, Exporter::noPictureError("exported").message());
}
Error noCompatiblePresetError() {
    return Error(kErrorDomain, noCompatiblePreset, "No compatible export preset for this asset.");
}
Error unknownError() { return Error(kErrorDomain, unknown, "Export failed for an unknown reason."); }
} // namespace ExportSheetError

namespace {

std::optional<CaptionTrack> storedCaptionTrack(const ExportEnvironment& environment, const std::string& path) {
    if (environment.captionTrack) return environment.captionTrack(path);
    return CaptionTrackStore::shared().track(path);
}

bool compatible(const ExportEnvironment& environment, ExportPreset preset, const Composition& composition,
                const std::optional<VideoComposition>& video) {
    if (environment.isCompatible) return environment.isCompatible(preset, composition, video);
    return Exporter::isPresetCompatible(preset, composition, video);
}

// The destination's length limit as the session's range, when the movie is longer.
std::optional<platform::ExportTimeRange> limitedRange(ExportDestination destination, double durationSeconds) {
    // The limit does not depend on the picture size, so zeros do.
    const auto limit = destinationFormat(destination, 0, 0).maxSeconds;
    // Without a range the whole movie is exported. For tiktok a 200 s movie gives 0 to 180, while
    // one of exactly 180 s gives none.
    if (!limit || !std::isfinite(durationSeconds) || durationSeconds <= *limit) return std::nullopt;
    return platform::ExportTimeRange{0, *limit};
}

std::string namingStem(const RecordingExport& request) {
    return request.stem.empty() ? request.source.stem().string() : request.stem;
}

// The output folder with its parents; a file in the way, or a folder we may not
// write, is the system's error.
void makeOutputFolder(const std::filesystem::path& folder) {
    std::error_code error;
    // The return value is also false when the folder already exists, so failure is read from the
    // error code alone.
    std::filesystem::create_directories(folder, error);
    if (error) throw Error("POSIX", error.value(), "The folder \"" + folder.string() + "\" cannot be made: " + error.message() + ".");
    // Covers a path that exists as something other than a folder, should the call above not report
    // it as an error.
    if (!std::filesystem::is_directory(folder))
        throw Error("POSIX", ENOTDIR, "\"" + folder.string() + "\" is not a folder.");
}

} // namespace

// A style that is present but disabled logs shouldFrame=false and still names its background.
std::string frameBakeLogLine(const std::optional<FrameStyle>& style, std::string_view place) {
    const bool framed = style && style->enabled;
    return "[frame-bake] " + std::string(place) + ": shouldFrame=" + (framed ? "true" : "false") +
           " background=" + (style ? style->background.diagnosticLabel() : "nil");
}

// Builds composition, video composition, preset, target and range without encoding anything or
// touching the output folder. At most one of three picture treatments applies: framing comes
// first, filling next, and a plain composed picture is used only when captions need something to
// lie on.
ExportPlan planRecordingExport(const RecordingExport& request, const ExportEnvironment& environment) {
    const platform::MovieFacts facts = platform::probeMovie(request.source);
    if (facts.videoTracks.empty()) throw ExportSheetError::missingVideoTrackError();
    const platform::VideoTrackTiming& source = facts.videoTracks.front();
    const double w = source.uprightWidth(), h = source.uprightHeight();
    // The movie's own length is preferred, then the video track's; with neither it is 0, which is
    // refused below.
    const double duration = facts.durationSeconds.value_or(source.durationSeconds.value_or(0));
    const auto whole = wholeMovieSegment(request.source, facts, duration);
    if (!std::isfinite(duration) || duration <= 0 || !whole)
        throw platform::mediaError(platform::mediaUnreadable, "The recording's length cannot be read.");

    ExportPlan plan;
    plan.displayedSize = {w, h};
    // A reference into the plan, so tracks added here are part of the session that is returned.
    Composition& composition = plan.session.composition;
    const TrackID video = composition.addTrack(MediaKind::video);
    composition.setPreferredRotation(video, source.rotationDegrees);
    if (!composition.insert(video, *whole)) throw ExportSheetError::missingVideoTrackError();
    if (const platform::AudioTrackFacts* sound = facts.sound()) {
        // Sound without a usable rate or channel count gets no track at all; the picture is still
        // exported.
        if (sound->sampleRate > 0 && sound->channels > 0) {
            composition.insert(composition.addTrack(MediaKind::audio), *whole);
        } else {
            logDiagnostic("[export] " + request.source.filename().string() +
                          ": its sound cannot be read; exported without sound");
        }
    }

    const DestinationFormat format = destinationFormat(request.destination, w, h);
    // Captions are looked up by path. When `source` is a rendered variant, the request has to name
    // the recording itself or its track will not be found under the variant's path.
    const std::string captionPath = (request.captionTrackPath ? *request.captionTrackPath : request.source).string();
    const auto track = storedCaptionTrack(environment, captionPath);
    // A disabled or empty track counts as no captions, and so does not bring about a composed
    // picture by itself.
    plan.captioned = track && track->enabled && !track->segments.empty();
    plan.framed = request.frameStyle && request.frameStyle->enabled;
    logDiagnostic(frameBakeLogLine(request.frameStyle));

    // A framed picture on a fixed-size destination is framed at that size: the
    // card fits inside, nothing is filled or cut.
    const Size content{w, h};
    // Stays empty when the picture is neither framed, filled nor captioned; the session then has
    // no video composition.
    std::optional<VideoComposition> composed;
    if (plan.framed) {
        const Size render = format.fixedSize
                                ? format.renderSize
                                : FrameStyleRenderer::framedCanvasSize(content, std::nullopt, *environment.screens);
        // cardRect places the content on the canvas and cardTransform maps the picture onto that
        // same rectangle. Both must get the same content and render sizes, or picture and frame
        // layers would not line up.
        const Rect card = FrameStyleRenderer::cardRect(content, render, *request.frameStyle);
        composed = makePassthroughVideoComposition(video, render, cardTransform(content, card, render), duration);
    } else if (const auto fill = fillTransform(request.destination, w, h)) {
        plan.filled = true;
        // QTransform products apply the left factor first: the picture is scaled, then moved. The
        // shifts from fillTransform are in output pixels, so swapping the factors would scale them
        // as well.
        composed = makePassthroughVideoComposition(
            video, format.renderSize,
            QTransform::fromScale(fill->scale, fill->scale) * QTransform::fromTranslate(fill->tx, fill->ty), duration);
    } else if (plan.captioned) {
        // Captions need a video composition to carry their overlay, so the picture is passed
        // through at its own size with an identity transform.
        composed = makePassthroughVideoComposition(video, content, QTransform(), duration);
    }

    std::shared_ptr<Layer> frameRoot;
    if (plan.framed) {
        // A framed plan has filled in `composed` above, so it can be dereferenced. The same holds
        // for the captioned block, because one of the three branches has run by then.
        const Size render = composed->renderSize;
        frameRoot = std::make_shared<Layer>(Layer{.frame = {0, 0, render.width, render.height}, .clipsToBounds = true});
        buildFrameLayers(*frameRoot, *request.frameStyle, render, content, *environment.desktop);
        composed->overlay = frameRoot;
    }
    if (plan.captioned) {
        // Sized for the picture they lie on: the destination's, the canvas, or the source's.
        const Size render = composed->renderSize;
        const QSizeF size(render.width, render.height);
        std::optional<QColor> brand;
        if (track->stylePreset == CaptionStylePreset::boxed && environment.brandColor) brand = environment.brandColor();
        if (frameRoot) {
            // Over a framed picture the captions lie above the card, in the same tree.
            for (Layer& layer : captions::trackLayers(*track, size, brand, captions::CaptionPictures::drawnWhenShown))
                frameRoot->sublayers.push_back(std::move(layer));
        } else {
            composed->overlay = captions::captionOverlay(*track, size, brand);
        }
    }
    if (composed) {
        // Composed in 4:2:0 where it can be, the picture keeping its own matrix, which the movie declares.
        const auto matrix = source.color.bt709Matrix() ? platform::ColorMatrix::bt709 : platform::ColorMatrix::bt601;
        // The matrix is captured by value because this function is stored in the session and
        // called after planning has returned. Its `video` parameter hides the track ID of the same
        // name.
        composed->makePictureCompositor = [matrix](const VideoComposition& video) {
            return FramedPictureCompositor::make(matrix, video);
        };
    }
    // Has to be moved into the session before the preset is picked, since the check below reads it
    // from there.
    plan.session.videoComposition = std::move(composed);
    // The size asked for is the destination's, even when a framed `file` export is drawn on a
    // canvas of another size.
    plan.session.preset = pickPreset(format.renderSize, [&](ExportPreset preset) {
        return compatible(environment, preset, composition, plan.session.videoComposition);
    });
    plan.session.target = request.outputFolder / exportFileName(namingStem(request), request.destination);
    plan.session.range = limitedRange(request.destination, duration);
    plan.session.stop = request.stop;
    return plan;
}

// The session is taken by value because its target and progress function are rewritten here.
std::filesystem::path runExport(CompositionExport session, const std::function<void(double)>& onProgress) {
    if (onProgress)
        session.onProgress = [onProgress](double fraction) {
            // The encoder's own 1 is held back: the file still has to be landed, and that can
            // fail.
            if (fraction < 1) onProgress(fraction);
        };
    std::filesystem::path written;
    try {
        // `output` lives inside the try block and is told to land only after the encode has
        // returned, so an exception on the way leaves it unlanded. The final path comes from
        // land(), and may differ from the target when that name is taken.
        NewFile output(session.target, {.naming = FileReplacement::NewName::firstFree});
        session.target = output.temporaryPath();
        Exporter::exportComposition(session);
        written = output.land();
    } catch (const Error& e) {
        if (e.domain() == Exporter::kErrorDomain && e.code() == Exporter::noCompatiblePreset)
            throw ExportSheetError::noCompatiblePresetError();
        // An exception thrown in one handler is not caught by its sibling, so this message is
        // wrapped just once.
        throw ExportSheetError::sessionFailedError(e.message());
    } catch (const std::exception& e) {
        throw ExportSheetError::sessionFailedError(e.what());
    }
    // Outside the try block, so an exception from the callback is not reported as a failed export.
    if (onProgress) onProgress(1.0);
    return written;
}

std::filesystem::path exportWebcamFramed(const FramedComposition& framed, const std::string& stem,
                                         const std::filesystem::path& outputFolder, ExportDestination destination,
                                         const std::function<void(double)>& onProgress, std::stop_token stop,
                                         const ExportEnvironment& environment) {
    // Copies the composition, leaving the caller's untouched. The destination affects only the
    // file name and the length limit here, because the picture is already composed.
    CompositionExport session{.composition = framed.composition, .videoComposition = framed.videoComposition};
    // The ladder starts from the composition's own render size, not the destination's. The check
    // reads the session, which therefore has to hold both parts already.
    session.preset = webcamPreset(framed.videoComposition.renderSize, [&](ExportPreset preset) {
        return compatible(environment, preset, session.composition, session.videoComposition);
    });
    session.target = outputFolder / exportFileName(stem, destination);
    makeOutputFolder(outputFolder);
    session.range = limitedRange(destination, framed.composition.durationSeconds());
    session.stop = stop;
    return runExport(std::move(session), onProgress);
}

std::filesystem::path exportRecording(const RecordingExport& request, const ExportEnvironment& environment) {
    if (request.webcamComposition)
        return exportWebcamFramed(*request.webcamComposition, namingStem(request), request.outputFolder,
                                  request.destination, request.onProgress, request.stop, environment);
    // Planning comes before the folder is made, so a source that cannot be read does not leave an
    // empty folder behind.
    ExportPlan plan = planRecordingExport(request, environment);
    makeOutputFolder(request.outputFolder);
    return runExport(std::move(plan.session), request.onProgress);
}

} // namespace brimlark
