/*
 * Learns a movie's length, picture size and poster from a brimlark-media child process over a
 * pipe, and tells movies from other files by their first eight bytes. The child writes one line of
 * JSON facts and then, when a poster was asked for, a JSON header line followed by the raw image
 * bytes. Reads go through one shared buffer, so whatever arrives past the current line stays there
 * for the next step. The order is therefore fixed: poster() goes through facts() first, so that
 * the first line is off the stream before the header is looked for.
 */
#include "MovieFacts.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Json.h"
#include "platform/system/Process.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <iostream>
#include <string_view>

namespace brimlark::cloudctl {
namespace {

// The poster's header promises at most this many bytes: the poster's own budget,
// with room for the last rung of the quality ladder going over it.
constexpr std::size_t kLargestPosterBytes = 4 * kPosterByteBudget;

// Gives none for JSON of another type, including the null that facts() passes in for a missing
// key.
std::optional<double> finiteNumber(const json::Json& value) {
    if (!value.is_number()) return std::nullopt;
    const double number = value.get<double>();
    return std::isfinite(number) ? std::optional(number) : std::nullopt;
}

// Gives 0 when the key is absent, not an integer or outside 1 to 65536, so callers need only test
// for more than 0.
int positiveInt(const json::Json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_number_integer() && found->get<long long>() > 0 &&
                   found->get<long long>() <= 1 << 16
               ? static_cast<int>(found->get<long long>())
               : 0;
}

} // namespace

bool looksLikeQuickTimeMovie(const std::filesystem::path& path) {
    std::array<unsigned char, 8> head{};
    const int fd = tryOpenRegularFile(path);
    if (fd < 0) return false;
    const ssize_t got = ::read(fd, head.data(), head.size());
    ::close(fd);
    if (got != static_cast<ssize_t>(head.size())) return false;
    // A box: its size (big-endian; 0 "to the end", 1 "64-bit size follows", else at
    // least its own 8 bytes), then its type.
    const std::uint32_t size = (std::uint32_t(head[0]) << 24) | (std::uint32_t(head[1]) << 16) |
                               (std::uint32_t(head[2]) << 8) | std::uint32_t(head[3]);
    // The bytes 00 00 00 18 "ftyp" give size 24 and pass; a size of 2 to 7 could not hold the
    // box's own header.
    if (size > 1 && size < 8) return false;
    const std::string_view type(reinterpret_cast<const char*>(head.data()) + 4, 4);
    for (const std::string_view known : {"ftyp", "styp", "moov", "moof", "mdat", "free", "skip", "wide", "pnot", "uuid",
                                         "sidx"})
        if (type == known) return true;
    return false;
}

MovieFactsChild::MovieFactsChild(const std::filesystem::path& movie, bool withPoster) : withPoster_(withPoster) {
    std::vector<std::string> arguments{"movie-facts", movie.string()};
    if (withPoster) arguments.push_back("--poster-jpeg");
    try {
        auto pipe = platform::Pipe::create();
        child_ = std::make_unique<platform::ChildProcess>((platform::executableFolder() / "brimlark-media").string(), std::move(arguments));
        child_->setStandardOutput(std::move(pipe.writeEnd));
        child_->launch();
        output_ = std::move(pipe.readEnd);
    } catch (const std::exception& error) {
        std::cerr << "brimlark-cloudctl: the movie's length and poster are left out: " << error.what() << "\n";
        // With child_ empty, facts() and poster() give none without reading, and the destructor
        // has nothing to stop.
        child_.reset();
    }
}

MovieFactsChild::~MovieFactsChild() {
    if (!child_) return;
    // A program still writing meets a closed pipe; one still probing is asked to stop.
    output_.reset();
    child_->sendSignal(SIGTERM);
    child_->waitForExit();
}

std::optional<std::string> MovieFactsChild::readLine() {
    for (;;) {
        if (const auto end = buffered_.find('\n'); end != std::string::npos) {
            std::string line = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            return line;
        }
        // Asking for one byte more than is held forces a further read. A last line without its
        // newline counts as no line.
        if (!readExactly(buffered_.size() + 1, buffered_)) return std::nullopt;
    }
}

// Reads until `into` holds at least `size` bytes; false at the end of the output first.
bool MovieFactsChild::readExactly(std::size_t size, std::string& into) {
    std::array<char, 65536> chunk{};
    while (into.size() < size) {
        if (!output_) return false;
        const ssize_t got = ::read(output_.get(), chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        // Chunks are appended whole, so `into` may end up longer than `size`; the surplus belongs
        // to whatever is read next.
        into.append(chunk.data(), static_cast<std::size_t>(got));
    }
    return true;
}

std::optional<ChildMovieFacts> MovieFactsChild::facts() {
    if (facts_) return *facts_;
    // The outer optional records that the line was asked for, the inner one what came of it.
    // Setting it before reading makes a failure stick: a second call cannot take the poster's
    // header line for the facts.
    facts_.emplace();
    const auto line = child_ ? readLine() : std::nullopt;
    const auto document = line ? json::tryParseDocument(*line) : std::nullopt;
    if (!document || !document->is_object()) return std::nullopt;
    ChildMovieFacts facts;
    facts.readable = document->value("readable", false);
    facts.durationSeconds = finiteNumber(document->value("durationSeconds", json::Json()));
    facts.width = positiveInt(*document, "width");
    facts.height = positiveInt(*document, "height");
    facts.pictures = document->value("pictures", false) && facts.width > 0 && facts.height > 0;
    *facts_ = facts;
    return facts;
}

std::optional<PosterJPEG> MovieFactsChild::poster() {
    std::optional<PosterJPEG> poster;
    if (!child_ || !withPoster_ || !facts()) {
        finish();
        return poster;
    }
    const auto line = readLine();
    const auto document = line ? json::tryParseDocument(*line) : std::nullopt;
    if (document && document->is_object() && document->contains("poster") && (*document)["poster"].is_object()) {
        const json::Json& header = (*document)["poster"];
        const auto found = header.find("bytes");
        const std::size_t bytes =
            found != header.end() && found->is_number_unsigned() ? found->get<std::size_t>() : 0;
        const int width = positiveInt(header, "width"), height = positiveInt(header, "height");
        // The promised count is checked before the image is read, so an oversized promise is
        // refused without buffering it. The buffer may already hold the image's first bytes, left
        // over from readLine().
        if (bytes > 0 && bytes <= kLargestPosterBytes && width > 0 && height > 0 && readExactly(bytes, buffered_)) {
            poster = PosterJPEG{QByteArray(buffered_.data(), static_cast<qsizetype>(bytes)), width, height};
            buffered_.erase(0, bytes);
        }
    }
    finish();
    return poster;
}

// Closes the pipe before waiting, because a child blocked on a full pipe would otherwise never
// exit. Clearing child_ turns later calls and the destructor into no-ops, while facts() still
// answers from facts_.
void MovieFactsChild::finish() {
    if (!child_) return;
    output_.reset();
    child_->waitForExit();
    child_.reset();
}

} // namespace brimlark::cloudctl
