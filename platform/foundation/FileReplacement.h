#pragma once
// The one way we replace a file: the new version is written to a file created
// exclusively beside the target (same folder, so rename stays on one file system),
// synced, renamed over the target and the folder synced. Until the rename the old
// file is whole; if anything fails, the temporary file is removed and the target
// is untouched.
//
//     FileReplacement next(moviePath, {.tag = "mixed"});
//     writeMovie(next.temporaryPath());   // anything that writes by path or by next.fd()
//     next.commit();                      // throws brimlark::Error; on any throw before, the
//                                         // destructor removes the temporary file
//
// The temporary file is named ".<tag>-<UUID>.<target's extension>" and locked (flock)
// while its owner lives, so a later process can tell a leftover of a killed one from a
// replacement in progress, and a file of anyone else's from either.
//
// rename(2) replaces a file or a symbolic link (never what the link points to) and
// refuses a folder, so a folder at the target is an error, not a deletion.

#include "Error.h"
#include "TerminationCleanup.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace brimlark {

// The mode a program's new documents get: 0666 minus the process's umask (read
// without changing it, so it is safe with other threads running).
mode_t documentMode();

// What tells a file at a path from another moved there, and one version of it from the
// next: its device and inode, size and modification time. A rename keeps all four, so a
// replacement's temporary file has the identity the target has once it is committed.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNanoseconds = 0;
    bool operator==(const FileIdentity&) const = default;
};

class FileReplacement {
public:
    struct Options {
        // Names the temporary file ".<tag>-<new UUID><target's extension>" (none when the
        // target has none), so leftovers of a killed process can be recognised by their owner.
        // The target's name is not in it: a long one would make the temporary's too long.
        std::string tag = "tmp";
        // The temporary file's own name in the target's folder, instead of the tag's
        // naming: ".<tag>-<UUID>.<extension>" (editReplacementName) is the form
        // removeAbandonedReplacements recognises for `tag`. Still created exclusively:
        // an existing file of that name is an error, never reused.
        std::optional<std::string> name;
        // The file's mode from its creation on; by default documentMode(). Secrets pass 0600.
        std::optional<mode_t> mode;
        // Whether the file may be written only with that mode. A secret's must hold: where the
        // file system cannot set it, the replacement fails. Anything else is written there with
        // the mode the file system gives it: a chmod that fails on a file system without modes
        // (FAT: ENOSYS through FUSE, EPERM from the kernel's driver, EOPNOTSUPP elsewhere) is no
        // failure then, while any other error still is.
        bool modeRequired = false;
    };

    explicit FileReplacement(std::filesystem::path target);
    FileReplacement(std::filesystem::path target, Options options);
    ~FileReplacement();  // removes the temporary file unless committed
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    const std::filesystem::path& target() const { return target_; }
    // Keeps the target's extension, so tools that pick a format by name (FFmpeg) see the right one.
    const std::filesystem::path& temporaryPath() const { return temporary_; }
    int fd() const { return fd_; }

    // Appends bytes through the descriptor; throws brimlark::Error (domain "POSIX").
    void write(std::string_view bytes);
    // Syncs the temporary file (whoever wrote it), renames it over the target and syncs the folder.
    void commit();
    // As commit(), but only over the file `expected` describes (a link at the target: the file it
    // names), and the check and the replacement are one step: the new version swaps places with
    // whatever the target is at that instant (renameat2 RENAME_EXCHANGE), and what came out is
    // checked; anything else is swapped back, untouched, and the new version removed. False then,
    // and when there is nothing at the target; a file left at the temporary's name by renames at
    // the target meanwhile is moved to a visible name first (recovered()). A file system that cannot swap two names
    // (EINVAL: network shares, exFAT, NTFS) gets the check right before a plain rename instead, so
    // only the instant between the two system calls is left open there.
    bool commitReplacing(const FileIdentity& expected);
    // How commitAsNew names the new file: the target's name exactly (one a person gave), or the
    // first free of its numbered names (one the program chose: firstFreeName).
    enum class NewName { exactly, firstFree };
    // As commit(), but for a new file that never takes the place of anything: the temporary file
    // (whoever wrote it) gets its name only where nothing is (moveWithoutReplacing: atomically where
    // the file system can, by a check right before the rename where it cannot), so a file, a link or
    // a folder at that name, whoever put it there and whenever, is left as it is. Exactly: such a
    // name is refused ("POSIX" EEXIST, newFileTakenError's words) and the new file removed. Returns
    // the name the new file took.
    std::filesystem::path commitAsNew(NewName naming);
    // Removes the temporary file now (the destructor does it too).
    void discard() noexcept;
    bool committed() const { return committed_; }
    // Where commitReplacing put a file it found at the temporary's name that was not its new
    // version (renamed there by someone else while it swapped): "<target's stem> (recovered
    // <local date and time>).<extension>", numbered when taken, never replacing anything. The
    // temporary's name is swept as a leftover, so nothing of anyone else's may stay there. The
    // name fits the folder's limit: a long stem is cut before a character; where not one
    // character of it fits (or the file system refuses the name), "recovered <date and time>"
    // with the extension, then without it. Only when no name at all can be taken is it the
    // temporary's name, where the file was left.
    const std::optional<std::filesystem::path>& recovered() const { return recovered_; }
    // Whether the file at recovered() is the one commitReplacing was told of (the same device
    // and inode, looked at once it had its new name), whatever was written to it meanwhile.
    bool recoveredIsExpected() const { return recoveredIsExpected_; }

private:
    bool createRegistered(const std::filesystem::path& path);
    // Syncs the temporary file and closes our descriptor; throws when it was discarded.
    void flushAndClose();
    std::optional<std::filesystem::path> rescueFromTemporaryName(const FileIdentity& expected);

    std::filesystem::path target_;
    std::filesystem::path temporary_;
    int fd_ = -1;
    bool committed_ = false;
    std::optional<std::filesystem::path> recovered_;
    bool recoveredIsExpected_ = false;
    RemovedOnTermination onTermination_;
};

// A caller's temporary name for `target`: ".<tag>-<new UUID>.<target's extension
// as written, without its point, or `fallbackExtension` when it has none>".
std::string editReplacementName(const std::filesystem::path& target, const std::string& tag,
                                const std::string& fallbackExtension);

// The refusal of a new file's name that something already has: "<target> is already there, so
// nothing was written over it. …" ("POSIX" EEXIST).
Error newFileTakenError(const std::filesystem::path& target);

// Removes from `folder` the temporary files of replacements with one of `tags`
// that their process left behind (it died before commit or discard): plain files
// named exactly ".<tag>-<UUID>" or ".<tag>-<UUID>.<extension>" (a UUID as ours
// are written, an extension of letters and digits), that nobody holds locked and
// untouched for a while (a file is locked a moment after its creation). Any other
// name stays, so a person's hidden file is never taken for ours; so do the files of
// `spared` (by identity: what the operation that sweeps reads or writes, whatever its
// name). Returns how many were removed. Best effort: what cannot be checked stays.
int removeAbandonedReplacements(const std::filesystem::path& folder, const std::vector<std::string>& tags,
                                const std::vector<std::filesystem::path>& spared = {}) noexcept;

// Whether `name` has the form of one of our temporary files, ".<tag>-<UUID>" or
// ".<tag>-<UUID>.<extension>", for any tag: a file so named is taken as a leftover by the
// next sweep of its folder once it is unlocked and old, so an edit must not leave a person's
// movie under it.
bool hasTemporaryFileName(const std::filesystem::path& path);

// A new file "<prefix><UUID>.<extension>" in `folder` that only this user may read: created
// exclusively (never an existing file, never through a link) with mode 0600 from its first byte:
// a recording's copy in a shared temporary folder is nobody else's to read. It is returned open
// for writing, and the caller closes the descriptor. Throws brimlark::Error (domain "POSIX").
struct PrivateFile {
    std::filesystem::path path;
    int fd = -1;
    // Registered before the file existed, so that a termination signal from its creation on
    // removes it; keep it for as long as the file should go with the process, or let it go.
    RemovedOnTermination onTermination;
};
PrivateFile createPrivateFile(const std::filesystem::path& folder, const std::string& prefix,
                              const std::string& extension);

// Removes from `folder` the files "<prefix><UUID>.<extension>" (by the rule above) that a process made
// for its own later use (a rendered copy handed to an upload or an export) and left
// behind: nobody holds them locked, and they are empty (their making never
// finished) and untouched for a while, or untouched for `unusedFor`. Their maker
// holds them locked while it writes them. Returns how many were removed. Best effort.
int removeAbandonedTemporaries(const std::filesystem::path& folder, const std::string& prefix,
                               std::chrono::seconds unusedFor,
                               const std::vector<std::filesystem::path>& spared = {}) noexcept;

// The file at `path` (a link is followed); none when there is none or it cannot be looked at.
std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path);
// The file open as `fd`; none when it cannot be looked at.
std::optional<FileIdentity> fileIdentity(int fd);

// Whether someone marked the file read-only: no write bit at all, or none this
// process may use. Root, whom the bits do not stop, honours them too. False for
// a path that is no regular file (or none at all).
bool isMarkedReadOnly(const std::filesystem::path& path);

// Syncs a folder so a rename or a new entry in it survives a crash. Best effort.
void syncFolder(const std::filesystem::path& folder) noexcept;

// For tests: what commitReplacing does at its last instant. `beforeSwap` is called with the
// target right before the swap (or the plain rename's check), so a test can move a file there
// then, and `afterSwap` right after the swap, before what came out is looked at;
// `withoutExchange` takes the way of a file system that cannot swap two names. Set it
// only while no replacement commits on another thread; a default-made seam restores the normal.
struct ReplacementCommitSeam {
    std::function<void(const std::filesystem::path& target)> beforeSwap;
    std::function<void(const std::filesystem::path& target)> afterSwap;
    bool withoutExchange = false;
};
void setReplacementCommitSeamForTesting(ReplacementCommitSeam seam);

} // namespace brimlark
