// Sending the framed body: one POST, or create, parts, complete and (after a
// failure) abort.
#include "CloudClient.h"
#include "CloudReplyReading.h"

#include "app/core/CaptureModel.h"

#include <cmath>
#include <limits>

namespace brimlark {
namespace {

using Case = CloudClientError::Case;

// The transport's time-out covers the whole exchange, so a large body gets time
// for its bytes on top of the usual minute: one second per 128 KiB (1 Mbit/s).
double bodyTimeoutSeconds(std::size_t bytes) { return 60.0 + static_cast<double>(bytes) / (128.0 * 1024); }

// The last path component, without control characters: a file name must not
// end the header line or start another.
std::string fileNameHeader(const std::string& path) {
    // Compared as unsigned char so that the bytes of UTF-8 letters, 0x80 and up, stay. As signed
    // values they would fall below 0x20 and be erased.
    std::string name = std::filesystem::path(path).filename().string();
    std::erase_if(name, [](unsigned char c) { return c < 0x20 || c == 0x7F; });
    return name;
}

// "partSizeBytes" when the reply holds an integer: a JSON integer, or a number
// with no fraction that an int64 holds exactly. A text, a fraction or 1e30 is none.
struct PartSizeReading {
    // False sends uploadParts to its default size; true with `inRange` false makes it refuse the
    // reply.
    bool isInteger = false;
    // Whether the size lies between kSmallestPartSizeBytes and kLargestPartSizeBytes, both
    // included.
    bool inRange = false;
    // To be used only when both flags are true; a number that is too large may leave 0 here.
    std::int64_t value = 0;
};
PartSizeReading partSizeOf(const json::Json& reply) {
    const auto it = reply.find("partSizeBytes");
    if (it == reply.end() || !it->is_number()) return {};
    // Taken first because the JSON library also counts unsigned values as integers, and one above
    // the int64 range would turn negative when read as int64. The upper limit is therefore tested
    // before the cast.
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(kLargestPartSizeBytes)) return {true, false, 0};
        // The upper limit has been passed, so only the lower one is left: 5,242,880 is in range
        // and 5,242,879 is not.
        return {true, static_cast<std::int64_t>(value) >= kSmallestPartSizeBytes, static_cast<std::int64_t>(value)};
    }
    std::int64_t value = 0;
    if (it->is_number_integer()) {
        value = it->get<std::int64_t>();
    } else {
        // A whole number written as a decimal counts as an integer, so 8388608.0 gives 8,388,608,
        // while 8388608.5 gives no size and leads to the default.
        const double number = it->get<double>();
        // 2^63 is the first double an int64 cannot hold.
        if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) >= 9.2233720368547758e18)
            return {};
        value = static_cast<std::int64_t>(number);
    }
    return {true, value >= kSmallestPartSizeBytes && value <= kLargestPartSizeBytes, value};
}

void report(const CloudUploadSteps& steps, CloudUploadStep step) {
    // Calling an empty std::function throws, so an upload without a listener has to skip the call.
    if (steps) steps(step);
}

} // namespace

CloudUploadResult CloudClient::performUpload(const Capture& capture, std::string_view normalizedEndpoint,
                                             const CloudAuthSession& authSession,
                                             const CloudEncryptedEnvelope& encrypted,
                                             const CloudUploadSteps& steps) const {
    const FramedUploadSource& source = encrypted.source;
    // The limit applies to the whole body, prefix included. At exactly 67,108,864 bytes it is
    // still one POST; with one byte more it goes in parts.
    if (source.totalLength() > kSingleUploadLimitBytes)
        return uploadMultipartCapture(normalizedEndpoint, authSession, encrypted, steps);
    const std::string url = routeURL(normalizedEndpoint, "/v1/uploads");
    // Read from the file while it is sent: the body is never held whole. A file
    // that is no longer the size the header gives fails before the first byte.
    HTTPBodySource body = source.streamedRange(0, source.totalLength());
    // Taken now because the body is moved into the request below, while the time-out still needs
    // its length.
    const auto bodyBytes = static_cast<std::size_t>(body.length);
    report(steps, {.kind = CloudUploadStep::Kind::singlePost, .bytes = body.length});
    CloudHTTPResponse response = exchange({.method = "POST",
                                           .url = url,
                                           .streamedBody = std::move(body),
                                           .headers = bearerHeaders(authSession.token,
                                                                    {{"content-type", kEncryptedCaptureContentType},
                                                                     {"x-brimlark-filename", fileNameHeader(capture.path)}}),
                                           .timeoutSeconds = bodyTimeoutSeconds(bodyBytes)});
    // A refusal for size is not a failure yet. The streamed body was used up by the POST, but the
    // multipart route makes new readers from `encrypted`, so it can start again from the first
    // byte.
    if (response.statusCode == 413) {
        report(steps, {.kind = CloudUploadStep::Kind::singleRefused});
        return uploadMultipartCapture(normalizedEndpoint, authSession, encrypted, steps);
    }
    // A status outside 200 to 299 comes back from exchange as a normal reply, so it has to be
    // turned into an error here, with the service's own "error" text when there is one.
    if (response.statusCode < 200 || response.statusCode > 299)
        throw CloudClientError::httpFailure(response.statusCode, replyString(response.json, "error").value_or(""));
    report(steps, {.kind = CloudUploadStep::Kind::completed});
    return uploadResult(response.json, normalizedEndpoint, authSession, encrypted);
}

// Hashes the body, creates the upload, then leaves the parts and the completion to uploadParts.
// Once an upload id is known, every exception from there leads to an abort request.
CloudUploadResult CloudClient::uploadMultipartCapture(std::string_view normalizedEndpoint,
                                                      const CloudAuthSession& authSession,
                                                      const CloudEncryptedEnvelope& encrypted,
                                                      const CloudUploadSteps& steps) const {
    const FramedUploadSource& source = encrypted.source;
    // Hashed before anything is sent, so a read error sends nothing.
    const std::string bodySha256 = source.bodySha256();
    const json::Json envelope = encrypted.envelope.toJSON();
    // The size and hash cover the whole framed body, prefix included, not just the file.
    // uploadParts sends the same values again on completion.
    const auto created = signedJSONObjectRequest(normalizedEndpoint, "/v1/uploads/multipart/create",
                                                 {{"version", 1},
                                                  {"format", kCaptureBodyFormat},
                                                  {"bodySizeBytes", source.totalLength()},
                                                  {"bodySha256", bodySha256},
                                                  {"envelope", envelope}},
                                                 authSession);
    const std::string uploadId = replyString(created.json, "uploadId").value_or("");
    // Thrown outside the try block, because without an id there is no upload that an abort could
    // name.
    if (uploadId.empty()) throw CloudClientError(Case::invalidHTTPResponse);
    try {
        return uploadParts(normalizedEndpoint, authSession, encrypted, uploadId, created.json, bodySha256, steps);
    } catch (...) {
        // Reported before the abort request goes out, so this step does not say that the service
        // has accepted it.
        report(steps, {.kind = CloudUploadStep::Kind::aborted});
        try {
            signedJSONObjectRequest(normalizedEndpoint, "/v1/uploads/multipart/abort",
                                    {{"version", 1}, {"shareId", encrypted.shareId}, {"uploadId", uploadId}},
                                    authSession);
        } catch (...) {
            // The failure that led here is the one to report.
        }
        // The inner handler has ended, so this rethrows the exception that stopped the upload and
        // not one from the abort request.
        throw;
    }
}

CloudUploadResult CloudClient::uploadParts(std::string_view endpoint, const CloudAuthSession& authSession,
                                           const CloudEncryptedEnvelope& encrypted, const std::string& uploadId,
                                           const json::Json& createReply, const std::string& bodySha256,
                                           const CloudUploadSteps& steps) const {
    const FramedUploadSource& source = encrypted.source;
    const PartSizeReading reading = partSizeOf(createReply);
    // A size out of range is refused rather than replaced, since parts of another size would not
    // match what the service asked for. Only a missing or non-integer size falls back to the
    // default.
    if (reading.isInteger && !reading.inRange) throw CloudClientError(Case::invalidMultipartPartSize);
    const std::int64_t partSize = reading.isInteger ? reading.value : kDefaultPartSizeBytes;
    const std::int64_t total = source.totalLength();
    // Rounded up so that a partial last part counts. 70,000,000 bytes in parts of 10,485,760 make
    // (70,000,000 + 10,485,759) / 10,485,760 = 7: six full parts and one of 7,085,440. The count
    // is only for the reports; the loop runs on offsets.
    const std::int64_t partCount = (total + partSize - 1) / partSize;
    report(steps, {.kind = CloudUploadStep::Kind::multipartCreated, .partCount = partCount, .partSizeBytes = partSize});

    // Parts go out one after another, so the replies stand here in order of part number.
    json::Json parts = json::Json::array();
    // The offset counts from 0 but part numbers start at 1.
    std::int64_t offset = 0, partNumber = 1;
    while (offset < total) {
        // Each part opens the file anew and checks its size, so a change between two parts stops
        // the upload. The range is clipped at the end of the body, which makes the last part
        // shorter.
        HTTPBodySource chunk = source.streamedRange(offset, partSize);
        // An empty part would leave the offset where it is, and the loop would never end.
        if (chunk.length < 1) throw CloudClientError(Case::emptyCaptureFile);
        // Everything but letters, digits and these four marks is escaped in the ids, so a "&" or
        // "=" in an upload id cannot start another query parameter.
        const std::string url = routeURL(endpoint, "/v1/uploads/multipart/part?shareId=" +
                                                       percentEncoded(encrypted.shareId, "-_.~") +
                                                       "&uploadId=" + percentEncoded(uploadId, "-_.~") +
                                                       "&partNumber=" + std::to_string(partNumber));
        // Kept before the chunk is moved into the request; the time-out, the report and the next
        // offset need it.
        const std::int64_t length = chunk.length;
        const auto response = exchange({.method = "PUT",
                                        .url = url,
                                        .streamedBody = std::move(chunk),
                                        .headers = bearerHeaders(authSession.token,
                                                                 {{"content-type", "application/octet-stream"}}),
                                        .timeoutSeconds = bodyTimeoutSeconds(static_cast<std::size_t>(length))});
        // A failed part is not sent again. The throw ends the loop, and uploadMultipartCapture
        // then aborts the whole upload.
        if (response.statusCode < 200 || response.statusCode > 299)
            throw CloudClientError::httpFailure(response.statusCode, replyString(response.json, "error").value_or(""));
        const auto part = response.json.find("part");
        // The service may wrap the part's description in "part" or answer with it directly. Either
        // way it is handed back unchanged in the complete request.
        parts.push_back(part != response.json.end() && part->is_object() ? *part : response.json);
        report(steps, {.kind = CloudUploadStep::Kind::partSent,
                       .partNumber = partNumber,
                       .partCount = partCount,
                       .partSizeBytes = partSize,
                       .bytes = length});
        offset += length;
        ++partNumber;
    }
    // Repeats the size, hash and envelope of the create request and adds the replies for the
    // parts. `parts` is moved from here and must not be used afterwards.
    const auto completed = signedJSONObjectRequest(endpoint, "/v1/uploads/multipart/complete",
                                                   {{"version", 1},
                                                    {"format", kCaptureBodyFormat},
                                                    {"shareId", encrypted.shareId},
                                                    {"uploadId", uploadId},
                                                    {"bodySizeBytes", total},
                                                    {"bodySha256", bodySha256},
                                                    {"envelope", encrypted.envelope.toJSON()},
                                                    {"parts", std::move(parts)}},
                                                   authSession);
    report(steps, {.kind = CloudUploadStep::Kind::completed});
    return uploadResult(completed.json, endpoint, authSession, encrypted);
}

// Both routes end here. The service's link is preferred, and one that is missing or blank is
// replaced by a link built from the endpoint, account key and share id.
CloudUploadResult CloudClient::uploadResult(const json::Json& responseBody, std::string_view normalizedEndpoint,
                                            const CloudAuthSession& authSession,
                                            const CloudEncryptedEnvelope& encrypted) {
    const std::string shareKey = platform::base64urlEncode(encrypted.shareKey);
    std::string shareUrl = cloud_reply::trimmed(replyString(responseBody, "shareUrl").value_or(""));
    // The account key and share id are escaped as path segments, so a slash in the account key
    // does not add a segment. The id stays last, where shareId() looks for it.
    if (shareUrl.empty())
        shareUrl = std::string(normalizedEndpoint) + "/" + percentEncodedPathSegment(authSession.accountKey) + "/" +
                   percentEncodedPathSegment(encrypted.shareId) + "#key=" + shareKey;
    // A reply that is not an object becomes an empty one, so callers can look up members without
    // checking. The id, visibility and team are those that were sent in the envelope, not values
    // from the reply.
    return {.responseBody = responseBody.is_object() ? responseBody : json::Json::object(),
            .shareId = encrypted.shareId,
            .shareKey = shareKey,
            .visibility = encrypted.envelope.share.visibility,
            .teamId = encrypted.envelope.share.teamId.value_or(""),
            .shareUrl = std::move(shareUrl)};
}

} // namespace brimlark
