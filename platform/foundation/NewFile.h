#pragma once
// The one way a job writes its result (a web copy, an export, a clip, a picture) as a file of its
// own: it never takes the place of a file that is there, whoever made it and whenever, and never
// of a file the job reads.
//
//     NewFile copy(out, {.sources = {movie}});  // refused here, before any work, as below
//     compress(movie, copy.temporaryPath());    // written there, or a writer's own finished file
//                                               // renamed over it
//     copy.land();                              // named `out` only where nothing is
//
// The job writes a temporary file created exclusively beside the target (FileReplacement); one
// that fails, or a result that is not kept, removes that temporary file and nothing else.
// A job that replaces its own file by design (the trim in place, a side file moved onto a cut)
// uses FileReplacement's commits instead.

#include "FileReplacement.h"

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace brimlark {

// The tag of NewFile's temporary files; a job killed mid-way leaves one behind, and the next new
// file in that folder removes it.
inline constexpr const char* kNewFileTemporaryTag = "brimlark-new";

class NewFile {
public:
    struct Options {
        // The files the job reads. A target that is one of them is refused before any work,
        // whatever path names it ("./take.mp4", a symbolic link to it, another hard link of it):
        // the same device and inode.
        std::vector<std::filesystem::path> sources;
        // exactly: the name a person gave; anything at it (a file, a link, a folder) is refused
        // before any work, and again where it appears meanwhile. firstFree: a name the program
        // chose; the file takes the first free of its numbered names ("<stem>-2.<extension>"…).
        FileReplacement::NewName naming = FileReplacement::NewName::exactly;
        // The temporary file's naming and mode, as FileReplacement takes them.
        FileReplacement::Options temporary{.tag = kNewFileTemporaryTag};
    };

    // Refuses the target as above ("POSIX" EEXIST, its name in the message), removes what jobs
    // killed before left in its folder, and creates the temporary file. Throws brimlark::Error:
    // the refusals, and "Could not write <target>: <the system's reason>" ("POSIX") when the
    // folder takes no new file (read-only, missing, full).
    NewFile(const std::filesystem::path& target, const Options& options);

    const std::filesystem::path& target() const { return file_.target(); }
    // Keeps the target's extension, so tools that pick a format by name see the right one.
    const std::filesystem::path& temporaryPath() const { return file_.temporaryPath(); }
    void write(std::string_view bytes) { file_.write(bytes); }
    // Gives the finished file its name (FileReplacement::commitAsNew) and returns it.
    std::filesystem::path land() { return file_.commitAsNew(naming_); }
    // Removes the temporary file now: the result is not kept (the destructor does it too).
    void discard() noexcept { file_.discard(); }

private:
    FileReplacement file_;
    FileReplacement::NewName naming_;
};

// The refusal of a target that is one of a job's sources: "<target> is the file being read, so
// nothing was written over it. …", naming the source too where another path names it ("POSIX"
// EEXIST); none when it is none of them (by device and inode; a source not there is none).
std::optional<Error> ownSourceError(const std::filesystem::path& target,
                                    const std::vector<std::filesystem::path>& sources);

} // namespace brimlark
