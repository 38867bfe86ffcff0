#pragma once
// Finding a file we hold open after someone else moved or removed it. A descriptor
// keeps its file whatever happens to the file's names: its folder renamed, the file
// goes on where the folder went; its folder deleted, the file lives on without a name
// until the descriptor closes. /proc/self/fd/N tells the one and reopens the other.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brimlark {

// Where the file open as `fd` is named now: the path /proc/self/fd gives, checked to
// name that very file (its device and inode). None when the file has no name left
// (deleted, or its folder deleted) or the path cannot be confirmed. Throws nothing.
std::optional<std::filesystem::path> currentPathOfOpenFile(int fd);

// A folder held by a descriptor from the moment it is made: whoever renames or moves the
// folder later, its files are still found through it, where the folder went.
class HeldFolder {
public:
    // Holds nothing when the folder cannot be opened. Throws nothing.
    explicit HeldFolder(const std::filesystem::path& folder);
    ~HeldFolder();
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;

    // Where the file called `name` in this folder is now (currentPathOfOpenFile); none when
    // nothing is held, the folder is gone, or it holds no such file. Throws nothing.
    std::optional<std::filesystem::path> whereIs(const std::string& name) const;

private:
    int fd_ = -1;
};

// A new name for the open file `fd`, which has lost its last one. The kernel links
// such a file nowhere again (linkat answers ENOENT), so its bytes are copied, read
// through /proc/self/fd, into the first of `folders` that takes them whole: each is
// made with its parents when missing, and the copy goes to the first free of
// "<stem>.<extension>", "<stem>-2.<extension>"…, with the file's own mode. A folder
// whose name ends in "XXXXXX" is a template: a new private folder is made from it
// (mkdtemp) when its turn comes. A folder without room for the file (or that cannot
// be written) is passed over, its partial copy removed, and the reason kept.
// Returns the new file's path, a descriptor open for writing to it (close-on-exec;
// the caller closes it) and why the folders before it were passed over. Throws
// brimlark::Error, naming every folder's reason, when none takes the file.
struct RestoredFile {
    std::filesystem::path path;
    int fd = -1;
    // One sentence for each folder passed over, in order: "There was not enough room
    // in /home/u/Recordings." Empty when the first folder took the file.
    std::vector<std::string> passedOver;
};
RestoredFile restoreOpenFile(int fd, const std::vector<std::filesystem::path>& folders, const std::string& stem,
                             const std::string& extension);

} // namespace brimlark
