// The framed capture body: its header, the share id and the reader that serves
// any range of the body without loading the file.
#include "CloudClient.h"
#include "CloudReplyReading.h"

#include "app/core/CaptureModel.h"
#include "platform/foundation/AtomicFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <memory>
#include <optional>
#include <set>

namespace brimlark {
namespace {

using Case = CloudClientError::Case;

// A file descriptor of a plain file opened for reading, closed on every path.
// Opened without blocking, so a FIFO at the path cannot hold the upload.
class ReadableFile {
public:
    explicit ReadableFile(const std::filesystem::path& path) : fd_(tryOpenRegularFile(path)) {
        // These two codes mean that the path names something other than a plain file, so they get
        // a message of their own.
        if (fd_ < 0 && (errno == EINVAL || errno == EISDIR))
            throw Error::fromErrno(errno, "\"" + path.string() + "\" is not a file that can be uploaded");
        if (fd_ < 0) throw Error::fromErrno(errno, "The capture file \"" + path.string() + "\" cannot be read");
        // The destructor does not run for an object whose constructor throws, so the descriptor
        // has to be closed here.
        try {
            size_ = currentSize();
        } catch (...) {
            ::close(fd_);
            throw;
        }
    }
    ~ReadableFile() { ::close(fd_); }  // a close error is of no interest to a reader
    // The descriptor has one owner. A copy would close the same number twice, and by then it could
    // belong to another file. Holders therefore build the object in place (optional::emplace,
    // make_shared).
    ReadableFile(const ReadableFile&) = delete;
    ReadableFile& operator=(const ReadableFile&) = delete;

    // The size at opening, which does not follow later changes; currentSize() asks again.
    std::int64_t size() const { return size_; }
    // The size now, which a writer may have changed since the file was opened.
    std::int64_t currentSize() const {
        struct stat info {};
        // Asks the open descriptor, not the path, so the answer belongs to the file being read
        // even if another one has taken its name.
        if (::fstat(fd_, &info) != 0) throw Error::fromErrno(errno, "The capture file cannot be read");
        return info.st_size;
    }
    // Up to `length` bytes from `offset`; fewer only at the end of the file.
    std::size_t read(char* into, std::size_t length, std::int64_t offset) const {
        std::size_t done = 0;
        // One pread may return less than was asked, so the loop goes on until the buffer is full
        // or the file ends. The offset is passed on each call and no shared file position moves.
        while (done < length) {
            const ssize_t got = ::pread(fd_, into + done, length - done, offset + static_cast<std::int64_t>(done));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) throw Error::fromErrno(errno, "The capture file cannot be read");
            if (got == 0) break;
            done += static_cast<std::size_t>(got);
        }
        return done;
    }

private:
    // Owned by this object and never negative once the constructor has finished.
    int fd_;
    std::int64_t size_ = 0;
};

// Upper-case digits fail, so both callers that take an id from outside lower the text first.
bool isShareIdText(std::string_view text) {
    return text.size() == 40 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// Goes through unsigned char because tolower is undefined for negative values, which bytes above
// 0x7F would be where char is signed.
std::string lowerCased(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// A new share id: SHA-256 over 16 fresh random bytes and the file, first 20 bytes in hex.
std::string newShareId(const std::filesystem::path& file) {
    platform::Sha256 hasher;
    // The random bytes give two uploads of the same file different ids. The file is then read to
    // its end, so a new id costs one full pass over it.
    hasher.update(platform::randomBytes(16));
    FramedUploadSource::update(hasher, file);
    return platform::hexString(hasher.finish()).substr(0, 40);
}

// The visibilities that are sent as they stand; createEncryptedEnvelope turns any other text into
// "unlisted".
const std::set<std::string> kVisibilities = {"public", "unlisted", "private", "team"};

// A region side as a whole number of points; none below 8 or beyond any screen.
std::optional<std::int64_t> regionSide(double value) {
    // The finite test has to be there: NaN is neither below 8 nor above the limit, and converting
    // it to an integer is undefined. The limits apply before the fraction is cut, so 7.9 is
    // refused and 1279.6 gives 1279.
    if (!std::isfinite(value) || value < 8 || value > 1'000'000) return std::nullopt;
    return static_cast<std::int64_t>(std::trunc(value));
}

// Only the last extension goes: "clip.final.mp4" gives "clip.final". If trimming leaves nothing,
// the whole file name is the title.
std::string titleFromFileName(const std::string& fileName) {
    const std::string title = cloud_reply::trimmed(std::filesystem::path(fileName).stem().string());
    return title.empty() ? fileName : title;
}

// Highest byte first, whatever the byte order of the machine: 300 is 0x0000012C and is appended as
// 00 00 01 2C.
void appendUInt32BigEndian(std::string& out, std::uint32_t value) {
    for (int shift : {24, 16, 8, 0}) out += static_cast<char>((value >> shift) & 0xFF);
}

} // namespace

Error captureFileChangedError(const std::filesystem::path& file) {
    return Error::fromErrno(EIO, "The capture file \"" + file.filename().string() +
                                     "\" changed while it was being uploaded");
}

// The header of the framed body and the envelope in the multipart create and complete requests all
// come from here, so the three agree. A member added here reaches all of them.
json::Json CaptureEnvelope::toJSON() const {
    json::Json shareJSON = {{"id", share.id}, {"visibility", share.visibility}};
    if (share.teamId) shareJSON["teamId"] = *share.teamId;
    json::Json mediaJSON = {{"fileName", media.fileName},   {"kind", media.kind},
                            {"contentType", media.contentType}, {"createdAt", media.createdAt},
                            {"sizeBytes", media.sizeBytes}};
    if (media.title) mediaJSON["title"] = *media.title;
    if (media.captureType) mediaJSON["captureType"] = *media.captureType;
    if (media.durationMs) mediaJSON["durationMs"] = *media.durationMs;
    if (media.width) mediaJSON["width"] = *media.width;
    if (media.height) mediaJSON["height"] = *media.height;
    if (media.technicalDetails) mediaJSON["technicalDetails"] = *media.technicalDetails;
    return {{"version", version},
            {"type", type},
            {"format", format},
            {"share", std::move(shareJSON)},
            {"owner",
             {{"userId", owner.userId}, {"accountKey", owner.accountKey}, {"email", owner.email}, {"provider", owner.provider}}},
            {"createdAt", createdAt},
            {"media", std::move(mediaJSON)}};
}

namespace {

// Copies body bytes [offset, offset + length) of a body made of `prefix` then
// `file` into `into`; answers how many, fewer only where the file ends early.
// The caller keeps the range inside the body.
std::size_t copyBodyRange(std::string_view prefix, const ReadableFile* file, std::int64_t offset, char* into,
                          std::size_t length) {
    std::size_t done = 0;
    const auto prefixLength = static_cast<std::int64_t>(prefix.size());
    // A range may straddle the border between prefix and file. With a prefix of 500 bytes, offset
    // 400 and length 300, the prefix gives 100 bytes and the file gives 200 from its position 400
    // + 100 - 500 = 0. At offset 900 the prefix gives none and the file is read from 400.
    if (offset < prefixLength) {
        done = std::min(length, static_cast<std::size_t>(prefixLength - offset));
        prefix.copy(into, done, static_cast<std::size_t>(offset));
    }
    // `file` may be null only when the range ends inside the prefix; otherwise the missing bytes
    // count as a short read.
    if (done < length && file)
        done += file->read(into + done, length - done, offset + static_cast<std::int64_t>(done) - prefixLength);
    return done;
}

} // namespace

std::string FramedUploadSource::chunk(std::int64_t offset, std::int64_t maxLength) const {
    const std::int64_t total = totalLength();
    if (offset < 0 || maxLength < 1 || offset >= total) return {};
    // Compared with what is left rather than by adding to the offset, so a huge maxLength cannot
    // overflow. With 1000 bytes in all, offset 900 and maxLength 300 give 100.
    const std::int64_t length = std::min(maxLength, total - offset);
    std::optional<ReadableFile> file;
    // A range inside the prefix never touches the file, so it can be served even when the file
    // cannot be opened.
    if (offset + length > static_cast<std::int64_t>(prefix.size())) file.emplace(mediaPath);
    std::string out(static_cast<std::size_t>(length), '\0');
    out.resize(copyBodyRange(prefix, file ? &*file : nullptr, offset, out.data(), out.size()));
    return out;
}

HTTPBodySource FramedUploadSource::streamedRange(std::int64_t offset, std::int64_t maxLength) const {
    const std::int64_t total = totalLength();
    // An offset past the end becomes the end, which makes the length below 0. A negative offset or
    // a length below 1 also gives an empty range, but the file is still opened and its size
    // checked.
    const std::int64_t start = std::clamp<std::int64_t>(offset, 0, total);
    const std::int64_t length = maxLength < 1 || offset < 0 ? 0 : std::min(maxLength, total - start);
    // The reader below can be copied but ReadableFile cannot, so the copies share this one handle,
    // and it closes when the last of them goes.
    auto file = std::make_shared<const ReadableFile>(mediaPath);
    if (file->size() != mediaSize) throw captureFileChangedError(mediaPath);
    // The reader holds its own copies of the prefix, path and sizes, so it stays valid after this
    // FramedUploadSource is gone.
    return {.length = length,
            .read = [prefix = prefix, file, start, length, path = mediaPath, size = mediaSize](
                        std::int64_t at, char* into, std::size_t capacity) -> std::size_t {
                // `at` counts from the start of the range, not of the body. With a length of 1000,
                // at 900 and a capacity of 256, 100 bytes are wanted; at or past the end it is 0.
                const auto wanted = static_cast<std::size_t>(std::clamp<std::int64_t>(
                    length - at, 0, static_cast<std::int64_t>(capacity)));
                // A short read shows a file that shrank. A file that grew still fills every read,
                // so its size is asked once more when the last byte of the range has been read,
                // before that byte is handed over.
                if (copyBodyRange(prefix, file.get(), start + at, into, wanted) != wanted ||
                    (at + static_cast<std::int64_t>(wanted) == length && file->currentSize() != size))
                    throw captureFileChangedError(path);
                return wanted;
            }};
}

// `fed` is both the count and the next read position. Reading goes on to the real end of the file,
// not to an expected size, so bodySha256 notices growth as well as shrinking.
std::int64_t FramedUploadSource::update(platform::Sha256& hasher, const std::filesystem::path& file) {
    const ReadableFile input(file);
    std::string buffer(kUploadHashReadBytes, '\0');
    std::int64_t fed = 0;
    for (;;) {
        const std::size_t got = input.read(buffer.data(), buffer.size(), fed);
        if (got == 0) break;
        hasher.update(buffer.data(), got);
        fed += static_cast<std::int64_t>(got);
    }
    return fed;
}

std::string FramedUploadSource::bodySha256() const {
    platform::Sha256 hasher;
    hasher.update(prefix);
    if (update(hasher, mediaPath) != mediaSize) throw captureFileChangedError(mediaPath);
    return platform::hexString(hasher.finish());
}

// Checks the file, settles the share id, fills in the envelope and last of all frames it. Nothing
// is encrypted here: the result is a header in memory and a source that reads the file unchanged.
CloudEncryptedEnvelope CloudClient::createEncryptedEnvelope(const Capture& capture, const CloudAuthSession& authSession,
                                                            const CloudUploadOptions& options, Date now) {
    if (capture.path.empty()) throw CloudClientError(Case::missingCapture);
    // The override changes which bytes are sent and measured. The file name and title in the
    // envelope still come from the capture, and capture.path must be set even then.
    const std::filesystem::path file = !options.sourceFileOverride.empty() ? options.sourceFileOverride : capture.path;

    std::error_code error;
    const auto status = std::filesystem::status(file, error);
    if (error) throw Error("POSIX", error.value(), "The capture file \"" + file.string() + "\" cannot be read: " + error.message() + ".");
    if (std::filesystem::is_directory(status))
        throw Error::fromErrno(EISDIR, "\"" + file.string() + "\" is a folder, not a capture file");
    // The size is asked only of a plain file. Anything else counts as 0 bytes and is refused below
    // together with empty files.
    const auto size = std::filesystem::is_regular_file(status) ? std::filesystem::file_size(file, error) : 0;
    if (error || size < 1 || size > static_cast<std::uintmax_t>(INT64_MAX)) throw CloudClientError(Case::emptyCaptureFile);

    // A valid id in either letter case is kept, so an upload can go to an existing share. Any
    // other text is dropped without an error and a new id is made.
    std::string shareId = lowerCased(options.existingShareId);
    if (!isShareIdText(shareId)) shareId = newShareId(file);

    const std::string contentType = capture.contentType.empty() ? "image/png" : capture.contentType;
    CaptureEnvelope envelope;
    envelope.media.kind = std::string(json::enumToString(capture.kind));
    if (capture.kind == CaptureKind::recording) {
        envelope.media.captureType = "video";
        if (capture.completedAt) {
            // Zero or negative spans, from a clock set back for instance, leave the duration out.
            // The upper bound keeps the product far inside what llround can return. 2.5004 seconds
            // give 2500.
            const double seconds = std::chrono::duration<double>(*capture.completedAt - capture.createdAt).count();
            // Rounded to the nearest millisecond, halves away from zero.
            if (seconds > 0 && seconds < 1e12) envelope.media.durationMs = std::llround(seconds * 1000);
        }
    } else {
        // An empty content type has already become image/png above, so such a capture counts as a
        // screenshot.
        envelope.media.captureType = contentType.rfind("image/", 0) == 0 ? "screenshot" : "file";
    }
    if (capture.region) {
        const auto width = regionSide(capture.region->width), height = regionSide(capture.region->height);
        // Both sides or neither: a region of 640 by 5 sends no size at all.
        if (width && height) envelope.media.width = width, envelope.media.height = height;
    }

    // The option wins over the capture's own setting even when it is not a known value: "hidden"
    // becomes "unlisted" and the capture's setting is not tried.
    std::string visibility = !options.visibility.empty() ? options.visibility : capture.shareVisibility;
    envelope.share.visibility = kVisibilities.count(visibility) ? visibility : "unlisted";
    const std::string teamId = cloud_reply::trimmed(!options.teamId.empty() ? options.teamId : capture.teamId);
    if (!teamId.empty()) envelope.share.teamId = teamId;
    envelope.share.id = shareId;

    // Filled by position and all four are strings, so a changed order in Owner would still compile
    // and send the values under wrong names.
    envelope.owner = {authSession.userId, authSession.accountKey, authSession.email,
                      std::string(json::enumToString(authSession.provider))};
    envelope.createdAt = formatISO8601Milliseconds(now);
    envelope.media.createdAt = formatISO8601Milliseconds(capture.createdAt);
    envelope.media.fileName = capture.fileName;
    envelope.media.contentType = contentType;
    // The same size goes into the source as mediaSize, and every later check for a changed file
    // compares against it.
    envelope.media.sizeBytes = static_cast<std::int64_t>(size);
    envelope.media.title = titleFromFileName(capture.fileName);
    if (capture.systemInfo) {
        auto details = capture.systemInfo->uploadDictionary();
        if (!details.empty()) envelope.media.technicalDetails = std::move(details);
    }

    // The envelope must be complete by now, since the length is taken from these exact bytes. A
    // header of 300 bytes makes a prefix of 7 + 4 + 300 = 311, so the file starts at body offset
    // 311.
    const std::string header = json::dumpCompact(envelope.toJSON());
    std::string prefix(kBinaryCaptureMagic);
    appendUInt32BigEndian(prefix, static_cast<std::uint32_t>(header.size()));
    prefix += header;
    return {.envelope = std::move(envelope),
            .source = {.prefix = std::move(prefix), .mediaPath = file, .mediaSize = static_cast<std::int64_t>(size)},
            .shareId = shareId,
            .shareKey = {}};
}

std::optional<std::string> CloudClient::shareId(std::string_view shareUrl) {
    if (shareUrl.empty()) return std::nullopt;
    const QUrl url(QString::fromUtf8(shareUrl.data(), static_cast<qsizetype>(shareUrl.size())), QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    const QString path = url.path();
    // The last path segment, without query or fragment, so the links that uploadResult builds,
    // with "#key=" after the id, can be read back. A path ending in a slash has an empty last
    // segment and gives none.
    const std::string last = lowerCased(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1).toStdString());
    if (!isShareIdText(last)) return std::nullopt;
    return last;
}

} // namespace brimlark
