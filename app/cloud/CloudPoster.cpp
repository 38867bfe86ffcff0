// The poster: its picture from the media engine's still-frame reader, its JPEG
// from Qt, and its upload.
#include "CloudPoster.h"
#include "CloudClient.h"

#include "app/core/CaptureModel.h"
#include "platform/media/MovieProbe.h"
#include "platform/media/MovieReader.h"

#include <QBuffer>
#include <QImageWriter>

#include <cmath>

namespace brimlark {
namespace {

std::optional<QImage> pictureAt(const std::filesystem::path& path, double seconds) {
    try {
        // Any picture within half the time either side will do: a key frame there spares
        // decoding up to the exact time, and the poster still shows that part of the
        // movie rather than its first or last key frame.
        const platform::StillPicture still =
            platform::frameAt(path, seconds, seconds / 2, {kPosterLargestSide, kPosterLargestSide});
        if (still.width <= 0 || still.height <= 0) return std::nullopt;
        const QImage view(still.bgra.data(), still.width, still.height, still.width * 4, QImage::Format_RGB32);
        return view.copy();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

std::optional<QByteArray> encodeJPEG(const QImage& image, std::size_t maxBytes) {
    if (image.isNull()) return std::nullopt;
    std::optional<QByteArray> last;
    for (const double quality : kPosterJPEGQualities) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(static_cast<int>(std::lround(quality * 100)));
        if (!writer.write(image)) continue;
        if (static_cast<std::size_t>(bytes.size()) <= maxBytes) return bytes;
        last = std::move(bytes);
    }
    return last;
}

std::optional<PosterJPEG> makePosterJPEG(const std::filesystem::path& videoPath) {
    double seconds = 0;
    try {
        const platform::MovieFacts facts = platform::probeMovie(videoPath);
        // Read, and no picture in it: opening it again to look for one would only repeat
        // the probe (for a file that is no movie at all, a scan of its first megabyte).
        if (facts.videoTracks.empty()) return std::nullopt;
        const auto duration = facts.durationSeconds;
        if (duration && std::isfinite(*duration) && *duration > 0) seconds = *duration * 0.1;
    } catch (const std::exception&) {
        // The length cannot be read: the first picture.
    }
    auto image = pictureAt(videoPath, seconds);
    if (!image && seconds > 0) image = pictureAt(videoPath, 0);
    if (!image) return std::nullopt;
    auto jpeg = encodeJPEG(*image, kPosterByteBudget);
    if (!jpeg) return std::nullopt;
    return PosterJPEG{std::move(*jpeg), image->width(), image->height()};
}

namespace {

// The share id goes into a header: nothing but what a share id is made of.
bool posterCanBeSent(std::string_view shareId, const CloudAuthSession& authSession, Date now) {
    return !shareId.empty() && CloudClient::sessionIsUsable(authSession, now) &&
           std::none_of(shareId.begin(), shareId.end(), [](unsigned char c) { return c < 0x21 || c == 0x7F; });
}

} // namespace

std::optional<CloudPosterSent> CloudClient::uploadPosterIfVideo(const Capture& capture, std::string_view shareId,
                                                                std::string_view endpoint,
                                                                const CloudAuthSession& authSession, Date now) const {
    std::string contentType = capture.contentType;
    std::transform(contentType.begin(), contentType.end(), contentType.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (capture.kind != CaptureKind::recording && contentType.rfind("video/", 0) != 0) return std::nullopt;
    if (capture.path.empty() || !posterCanBeSent(shareId, authSession, now)) return std::nullopt;
    const auto poster = makePosterJPEG(capture.path);
    if (!poster) return std::nullopt;
    return uploadPoster(*poster, shareId, endpoint, authSession, now);
}

std::optional<CloudPosterSent> CloudClient::uploadPoster(const PosterJPEG& poster, std::string_view shareId,
                                                         std::string_view endpoint,
                                                         const CloudAuthSession& authSession, Date now) const {
    if (!posterCanBeSent(shareId, authSession, now)) return std::nullopt;
    std::string url;
    try {
        url = routeURL(endpoint, "/v1/uploads/poster");
    } catch (const std::exception&) {
        return std::nullopt;
    }
    CloudPosterSent sent{.jpegBytes = static_cast<std::size_t>(poster.bytes.size()),
                         .width = poster.width,
                         .height = poster.height};
    try {
        const auto response = exchange({.method = "POST",
                                        .url = url,
                                        .body = poster.bytes.toStdString(),
                                        .headers = bearerHeaders(authSession.token, {{"content-type", "image/jpeg"},
                                                                                     {"x-brimlark-share-id", std::string(shareId)}})});
        sent.statusCode = response.statusCode;
    } catch (const std::exception&) {
        // The poster is a nicety: the upload stands without it.
    }
    return sent;
}

} // namespace brimlark
