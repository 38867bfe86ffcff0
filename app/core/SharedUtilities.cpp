/*
 * Runs helper programs on worker threads, words errors for the user, and reads or sets aside a
 * store's JSON files. runProcess hands the blocking run to the shared pool, and the captured bytes
 * pass the UTF-8 check before they leave as strings. The message functions match phrases inside
 * error text, so the local-transcription message and the phrase list have to agree.
 * readStoreDocument only reports a bad file through its callback; moving one is the work of
 * setAsideInvalidFile, which takes its time stamp from a clock kept under a lock.
 */
#include "SharedUtilities.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/FileMove.h"
#include "platform/system/Process.h"

#include <QDebug>
#include <QString>

#include <cerrno>
#include <chrono>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace brimlark {

namespace {
constexpr const char* kDictationDisabledPhrase = "Siri and Dictation are disabled";

bool containsIgnoringCase(std::string_view text, const char* phrase) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
        .contains(QString::fromUtf8(phrase), Qt::CaseInsensitive);
}

} // namespace

bool isValidUtf8(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        int extra;
        std::uint32_t minimum, value;
        if (c < 0x80) { ++i; continue; }
        // The lead byte gives the number of continuation bytes, the smallest value that length may
        // encode, and its own payload bits. C3 A9 starts with value 3, takes 29 hex from the
        // second byte and becomes E9. C0 80 comes out as 0, below the minimum of 80 hex, and is
        // refused as overlong.
        if ((c & 0xE0) == 0xC0) { extra = 1; minimum = 0x80; value = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { extra = 2; minimum = 0x800; value = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { extra = 3; minimum = 0x10000; value = c & 0x07; }
        else return false;
        // A sequence cut short by the end of the text is refused here, before the loop below could
        // read past it.
        if (i + static_cast<size_t>(extra) >= bytes.size()) return false;
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + static_cast<size_t>(k)]);
            if ((next & 0xC0) != 0x80) return false;
            value = (value << 6) | (next & 0x3F);
        }
        if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
        i += static_cast<size_t>(extra) + 1;
    }
    return true;
}

namespace {
// One malformed byte empties the whole text, so output that ends in the middle of a character is
// dropped too.
std::string validUtf8OrEmpty(std::string bytes) {
    if (!isValidUtf8(bytes)) bytes.clear();
    return bytes;
}

platform::ProcessOptions optionsFor(double timeoutSeconds) {
    platform::ProcessOptions options;
    // A limit that is not a number counts as none left; an infinite one as no limit.
    if (std::isnan(timeoutSeconds) || timeoutSeconds < 0) timeoutSeconds = 0;
    // Rounding up keeps a tiny limit from becoming zero: 0.0004 s gives 1 ms. The bound of 1e9
    // seconds keeps the product well inside 64 bits; from there on, as for infinity, the timeout
    // stays at the default of ProcessOptions.
    if (std::isfinite(timeoutSeconds) && timeoutSeconds < 1e9)
        options.timeout = std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(timeoutSeconds * 1000)));
    return options;
}

ProcessOutput runProcessBlocking(const std::string& executablePath, const std::vector<std::string>& arguments,
                                 double timeoutSeconds) {
    // A bare name would be looked up on PATH: make it a path in the working folder.
    const std::string path = executablePath.find('/') == std::string::npos ? "./" + executablePath : executablePath;
    platform::ProcessResult result = platform::runProcess(path, arguments, optionsFor(timeoutSeconds));
    // What the program wrote before the limit is dropped with the result; only the command line
    // goes into the error.
    if (result.timedOut) {
        std::string description = "Command timed out: " + executablePath + " ";
        for (size_t i = 0; i < arguments.size(); ++i) description += (i ? " " : "") + arguments[i];
        throw Error(kProcessErrorDomain, kProcessTimedOutCode, description);
    }
    return ProcessOutput{
        .standardOutput = validUtf8OrEmpty(std::move(result.standardOutput)),
        .standardError = validUtf8OrEmpty(std::move(result.standardError)),
        .exitStatus = result.status(),
    };
}
} // namespace

void runProcess(std::string executablePath, std::vector<std::string> arguments, double timeoutSeconds, Guard guard,
                ProcessCompletion completion) {
    // The task owns its path and arguments, since it may run after this call has returned.
    WorkerPool::shared().runThen(
        std::move(guard),
        [executablePath = std::move(executablePath), arguments = std::move(arguments), timeoutSeconds] {
            return runProcessBlocking(executablePath, arguments, timeoutSeconds);
        },
        std::move(completion));
}

std::string userFacingError(const std::exception& error) {
    std::string message = error.what();
    if (const auto* known = dynamic_cast<const Error*>(&error)) {
        // Domain and code are tested before the text, so this error gets the settings message even
        // when its own message is empty or worded differently.
        if (known->domain() == "kLSRErrorDomain" && known->code() == 201)
            return std::string(kLocalTranscriptionSettingsMessage);
        if (message.empty())
            message = "The operation could not be completed. (" + known->domain() + " error " +
                      std::to_string(known->code()) + ".)";
    } else if (message.empty()) {
        message = "The operation could not be completed.";
    }
    // This applies to every exception type, because the phrase may arrive inside another error's
    // message.
    if (containsIgnoringCase(message, kDictationDisabledPhrase))
        return std::string(kLocalTranscriptionSettingsMessage);
    return message;
}

// The first phrase is a piece of kLocalTranscriptionSettingsMessage, which is how that message is
// recognised. Rewording it without keeping one of these phrases would break the match.
bool isLocalTranscriptionSettingsMessage(std::string_view message) {
    // The older wording stays recognised: transcript records saved before keep their message.
    for (const char* phrase : {"no speech model is installed", "Dictation/Speech Recognition", kDictationDisabledPhrase,
                               "kLSRErrorDomain 201"})
        if (containsIgnoringCase(message, phrase)) return true;
    return false;
}

namespace {
std::mutex setAsideClockLock;
std::function<std::chrono::system_clock::time_point()> setAsideClock;

std::chrono::system_clock::time_point setAsideTime() {
    // The clock is called with the lock held, so it must not call setSetAsideClockForTesting
    // itself: the mutex is not recursive.
    std::lock_guard hold(setAsideClockLock);
    return setAsideClock ? setAsideClock() : std::chrono::system_clock::now();
}
} // namespace

void setSetAsideClockForTesting(std::function<std::chrono::system_clock::time_point()> clock) {
    std::lock_guard hold(setAsideClockLock);
    setAsideClock = std::move(clock);
}

std::optional<std::filesystem::path> setAsideInvalidFile(const std::filesystem::path& file, const std::string& label,
                                                         const std::string& reason) {
    // The stamp has whole seconds, so two copies made within one second share this stem and
    // moveToFreeName has to tell them apart.
    const std::string stem = file.filename().string() + ".invalid-" + DateFormatter::brimlarkFileName(setAsideTime());
    const QString name = QString::fromStdString(file.string());
    std::filesystem::path target;
    try {
        // Each name is taken by a move that refuses an existing one, so no earlier copy is ever replaced.
        target = moveToFreeName(file, file.parent_path(), stem, "");
    } catch (const Error& error) {
        qWarning().noquote() << QStringLiteral("%1: %2 %3 and could not be moved aside (%4).")
                                    .arg(QString::fromStdString(label), name, QString::fromStdString(reason),
                                         QString::fromStdString(error.message()));
        return std::nullopt;
    }
    qWarning().noquote() << QStringLiteral("%1: %2 %3; it was kept as %4.")
                                .arg(QString::fromStdString(label), name, QString::fromStdString(reason),
                                     QString::fromStdString(target.string()));
    return target;
}

std::optional<json::Json> readStoreDocument(const std::filesystem::path& file,
                                            const std::function<void(const std::string& reason)>& setAside) {
    std::string text;
    try {
        text = readFile(file);
    } catch (const Error& e) {
        // A missing file stays silent. The caller gets the same empty result for a missing,
        // unreadable or malformed file, and only the call to setAside tells them apart.
        if (e.code() != ENOENT) setAside("could not be read");
        return std::nullopt;
    }
    try {
        return json::parseDocument(text);
    } catch (const json::DecodeError&) {
        setAside("is not valid JSON");
        return std::nullopt;
    }
}

namespace DateFormatter {
std::string brimlarkFileName(Date date) { return formatLocalTime(date, "%Y-%m-%d-%H-%M-%S"); }
} // namespace DateFormatter

} // namespace brimlark
