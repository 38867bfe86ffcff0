#pragma once
// The framed capture body every upload sends, and what an upload answers.
//
//     offset 0   "BLCAP2\n"                          (kBinaryCaptureMagic)
//     offset 7   header length N, 32-bit big-endian
//     offset 11  the CaptureEnvelope as compact JSON, keys sorted
//     11 + N     the uploaded file's bytes, unchanged
//
// Only the prefix (magic, length, header) lives in memory; the file is read in
// slices when the body is hashed or sent.

#include "HTTPTransport.h"

#include "platform/crypto/Crypto.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Time.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace brimlark {

// Wire literals of the upload routes.
inline constexpr std::string_view kBinaryCaptureMagic{"BLCAP2\n", 7};
inline constexpr const char* kCaptureEnvelopeType = "dev.brimlark.plaintext-capture.binary";
inline constexpr const char* kCaptureBodyFormat = "binary-v2";
inline constexpr const char* kEncryptedCaptureContentType = "application/vnd.brimlark.encrypted-capture";
// A body up to this size (inclusive) goes in one POST; a larger one in parts.
inline constexpr std::int64_t kSingleUploadLimitBytes = 67'108'864;
inline constexpr std::int64_t kDefaultPartSizeBytes = 10'485'760;
inline constexpr std::int64_t kSmallestPartSizeBytes = 5'242'880;
inline constexpr std::int64_t kLargestPartSizeBytes = 67'108'864;
// The file is hashed in reads of this size.
inline constexpr std::size_t kUploadHashReadBytes = 4'194'304;

// The header inside the framed body.
struct CaptureEnvelope {
    struct Share {
        std::string id;  // 40 lower-case hexadecimal digits
        std::string visibility;
        std::optional<std::string> teamId;
    };
    struct Owner {
        std::string userId, accountKey, email, provider;
    };
    struct Media {
        std::string fileName, kind, contentType, createdAt;
        std::int64_t sizeBytes = 0;
        std::optional<std::string> title, captureType;
        std::optional<std::int64_t> durationMs, width, height;
        std::optional<std::map<std::string, std::string>> technicalDetails;
    };
    std::int64_t version = 2;
    std::string type = kCaptureEnvelopeType;
    std::string format = kCaptureBodyFormat;
    Share share;
    Owner owner;
    std::string createdAt;
    Media media;

    // Field names as keys, absent optionals left out (sorted on output by the encoder).
    json::Json toJSON() const;
};

// A file that changed size after its envelope was built: sending it would send
// bytes that disagree with the header.
Error captureFileChangedError(const std::filesystem::path& file);

// Serves any byte range of one framed body. Immutable; every read opens its own
// file handle, so any thread may read.
struct FramedUploadSource {
    std::string prefix;
    std::filesystem::path mediaPath;
    std::int64_t mediaSize = 0;  // the file's size when the envelope was built

    std::int64_t totalLength() const { return static_cast<std::int64_t>(prefix.size()) + mediaSize; }

    // Bytes [offset, offset + maxLength) of the body, clipped to its end; nothing for
    // an offset outside it or a length below 1. A short read of the file gives a
    // shorter chunk. Throws brimlark::Error ("POSIX") when the file cannot be read.
    std::string chunk(std::int64_t offset, std::int64_t maxLength) const;
    // The same range (clipped the same way) as a body the transport reads while it
    // sends, from one handle opened here. A file that no longer has `mediaSize`
    // bytes fails with captureFileChangedError: here, before anything is sent, or
    // from the reader (a short read, or a new size found when the range is done),
    // which ends the request before its last byte, so bytes that disagree with
    // the header never make a whole body.
    HTTPBodySource streamedRange(std::int64_t offset, std::int64_t maxLength) const;
    // Feeds the whole file to `hasher` in reads of kUploadHashReadBytes; returns the
    // bytes fed. Throws brimlark::Error ("POSIX"), also for a file that is not a plain file.
    static std::int64_t update(platform::Sha256& hasher, const std::filesystem::path& file);
    // SHA-256 of the whole body (prefix, then file) as 64 lower-case hexadecimal
    // digits; throws captureFileChangedError when the file's length changed.
    std::string bodySha256() const;
};

struct CloudEncryptedEnvelope {
    CaptureEnvelope envelope;
    FramedUploadSource source;
    std::string shareId;
    std::string shareKey;  // bytes; always empty from this client
};

// The steps of one upload as they happen, for a progress display or a log.
struct CloudUploadStep {
    enum class Kind {
        singlePost,       // the whole body goes in one POST
        singleRefused,    // the service answered 413: parts instead
        multipartCreated, // `uploadId` known, `partSizeBytes` and `partCount` set
        partSent,         // `partNumber` of `partCount`, `bytes` long
        completed,
        aborted,          // after a failure; the failure follows
    };
    Kind kind = Kind::singlePost;
    std::int64_t partNumber = 0;
    std::int64_t partCount = 0;
    std::int64_t partSizeBytes = 0;
    std::int64_t bytes = 0;
};
using CloudUploadSteps = std::function<void(const CloudUploadStep&)>;

// What the poster upload sent.
struct CloudPosterSent {
    std::size_t jpegBytes = 0;
    int width = 0;
    int height = 0;
    long statusCode = 0;  // 0 when the request failed in transport
};

} // namespace brimlark
