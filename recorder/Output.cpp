/*
 * Turns results and errors into text and puts them on the standard descriptors with plain write(2)
 * calls, without stdio buffers. writeJSON() and fail() both send their text through writeAll().
 */
#include "Output.h"

#include "platform/foundation/Error.h"

#include <cerrno>
#include <cstdlib>
#include <unistd.h>

namespace brimlark::recorder {

void writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        // A pipe may take only part: if 4 of 10 bytes go out, the next round offers the other 6.
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        text.remove_prefix(static_cast<size_t>(n));
    }
}

namespace {
std::string describeError(const Error& e) {
    std::string line = e.message();
    if (!e.domain().empty()) line += " (" + e.domain() + " " + std::to_string(e.code()) + ")";
    return line;
}
} // namespace

std::string failureLine(const std::exception& error) {
    const auto* e = dynamic_cast<const Error*>(&error);
    if (!e) return error.what();
    std::string line = describeError(*e);
    // Only one level is described; an error wrapped deeper does not show.
    if (const Error* underlying = e->underlying())
        line += " underlying: " + underlying->message() + " (" + underlying->domain() + " " +
                std::to_string(underlying->code()) + ")";
    return line;
}

void fail(const std::exception& error) {
    writeAll(STDERR_FILENO, failureLine(error) + "\n");
    // Skips atexit handlers and static destructors, so queued work must be flushed before.
    std::_Exit(1);
}

void writeJSON(const json::Json& document) {
    std::string text;
    try {
        // Encoded in full before the first byte is written, so a failure leaves standard output
        // empty.
        text = json::dumpCompact(document);
    } catch (const json::EncodeError&) {
        writeAll(STDERR_FILENO, "{\"error\":\"Could not encode JSON.\"}\n");
        std::_Exit(1);
    }
    text.push_back('\n');
    writeAll(STDOUT_FILENO, text);
}

} // namespace brimlark::recorder
