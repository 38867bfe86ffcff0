#include "NewFile.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <utility>

namespace brimlark {

std::optional<Error> ownSourceError(const std::filesystem::path& target,
                                    const std::vector<std::filesystem::path>& sources) {
    struct stat written {};
    if (::stat(target.c_str(), &written) != 0) return std::nullopt;
    for (const std::filesystem::path& source : sources) {
        struct stat read {};
        if (::stat(source.c_str(), &read) != 0 || read.st_dev != written.st_dev || read.st_ino != written.st_ino)
            continue;
        const std::string which = target == source ? " is the file being read"
                                                   : " is " + source.string() + ", the file being read";
        return Error("POSIX", EEXIST,
                     target.string() + which + ", so nothing was written over it. Name a new file for the result.");
    }
    return std::nullopt;
}

namespace {

// The target once it has passed the refusals a new file's name must pass before any work.
std::filesystem::path checkedTarget(const std::filesystem::path& target, const NewFile::Options& options) {
    if (options.naming == FileReplacement::NewName::exactly) {
        if (auto error = ownSourceError(target, options.sources)) throw std::move(*error);
        struct stat there {};
        if (::lstat(target.c_str(), &there) == 0) throw newFileTakenError(target);
    }
    // What jobs killed before left in the folder goes; the sources, whatever their names, stay.
    std::vector<std::filesystem::path> spared = options.sources;
    spared.push_back(target);
    removeAbandonedReplacements(target.has_parent_path() ? target.parent_path() : ".", {options.temporary.tag},
                                spared);
    return target;
}

} // namespace

NewFile::NewFile(const std::filesystem::path& target, const Options& options) try
    : file_(checkedTarget(target, options), options.temporary), naming_(options.naming) {
} catch (const Error& error) {
    // The refusals above say what they refuse; a folder that takes no new file is the target's
    // failure in the person's words, not a temporary file's.
    if (error.domain() != "POSIX" || error.code() == EEXIST) throw;
    throw Error("POSIX", error.code(),
                "Could not write " + target.string() + ": " + std::strerror(static_cast<int>(error.code())), error);
}

} // namespace brimlark
