#include "RawCopy.h"

#include "OutputFiles.h"

#include "platform/foundation/Error.h"
#include "platform/foundation/FileReplacement.h"
#include "platform/media/MediaError.h"
#include "platform/media/MovieWriter.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace brimlark::recorder {

namespace fs = std::filesystem;

namespace {

Error copyError(int code, const std::string& rawPath, const std::string& reason) {
    return Error("POSIX", code, "Could not save the raw recording at " + rawPath + ": " + reason);
}

// A file or a link may be replaced; anything else at the path is refused.
void checkReplaceable(const std::string& rawPath) {
    refuseNonFile(rawPath, "Could not save the raw recording at " + rawPath + ": ", "--raw-output");
}

} // namespace

void replaceRawCopy(const std::string& source, const std::string& rawPath) {
    const fs::path target(rawPath);
    std::error_code error;
    if (target.has_parent_path()) {
        fs::create_directories(target.parent_path(), error);
        if (error) throw copyError(error.value(), rawPath, "could not create its folder: " + error.message());
    }
    checkReplaceable(rawPath);

    const int input = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (input < 0) throw copyError(errno, rawPath, "could not copy " + source + ": " + std::strerror(errno));
    struct Close {
        int fd;
        ~Close() { ::close(fd); }
    } closeInput{input};

    // Written beside the target and renamed over it: the old raw copy stays whole until the new
    // one is complete, and a raw path equal to the recording's own path never loses the recording.
    try {
        FileReplacement copy(target, {.tag = "raw"});
        // The mix the engine made as it recorded is the mix-down's; the raw copy is the movie before it.
        if (platform::holdsLiveMix(source)) {
            platform::copyTracksToFastStart(source, copy.temporaryPath(), platform::MovieContainer::mp4,
                                            platform::KeptTracks::separate);
            copy.commit();
            return;
        }
        std::vector<char> buffer(1 << 20);
        for (;;) {
            const ssize_t n = ::read(input, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw Error::fromErrno(errno, "Could not read " + source);
            if (n == 0) break;
            copy.write(std::string_view(buffer.data(), static_cast<size_t>(n)));
        }
        copy.commit();
    } catch (const Error& failure) {
        if (failure.domain() == platform::kMediaErrorDomain)
            throw Error(failure.domain(), failure.code(),
                        "Could not save the raw recording at " + rawPath + ": " + failure.message(), failure);
        // rename(2) never replaces a folder, so one that appeared meanwhile stays too.
        if (failure.code() == EISDIR) checkReplaceable(rawPath);
        const int code = static_cast<int>(failure.code());
        throw Error("POSIX", code, "Could not save the raw recording at " + rawPath + ": " + std::strerror(code),
                    failure);
    }
}

void preserveRawRecordingIfNeeded(const std::string& moviePath, const std::optional<std::string>& rawPath) {
    if (!rawPath || rawPath->empty()) return;
    replaceRawCopy(moviePath, *rawPath);
}

} // namespace brimlark::recorder
