#pragma once
// The capture index: "captures-index.json" in the application's data folder, the
// persisted recents list (upload state, share links, tags, side-file paths,
// recording options — what the capture files cannot tell). Plus the disk scan
// that finds capture files the index may not know, and the merge that builds the
// recents list at start-up. Main thread.
//
// Reading keeps what it can: a bad element is skipped with a log line, dates with
// fractional seconds are read, and a file that cannot be read or parsed at all is
// moved aside ("captures-index.json.invalid-<time>") before anything writes over it.

#include "app/core/CaptureModel.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brimlark {

struct AppSettings;

class CaptureIndexStore {
public:
    static constexpr const char* kFileName = "captures-index.json";

    // Touches no file.
    explicit CaptureIndexStore(const std::filesystem::path& directory) : url_(directory / kFileName) {}

    const std::filesystem::path& url() const { return url_; }

    // The captures in the file, in its order; empty when there is no file.
    std::vector<Capture> load() const;
    // Whether the file is there (after a load that set it aside: no).
    bool present() const;

    // Replaces the file whole and atomically (pretty, sorted keys, whole-second
    // UTC dates), creating its folder. A failure is logged and leaves the old file;
    // an entry that cannot be encoded is logged and left out. Paths that are not
    // UTF-8 are kept exactly (see putPath in RecordCoding.h).
    void save(const std::vector<Capture>& captures) const;

    // Other processes write the file too, each from a copy it read earlier. So a writer saves
    // its change, not its copy: from `before` (the list as it last read or wrote it) to `after`.
    // Under the file's lock the file is read again, the entries this process added, changed or
    // removed (by path) are applied to it, and the result is written as by save(). What others
    // added, changed or removed meanwhile stays. Returns what the file holds now (the next
    // `before`); none when it could not be written (logged; the file is as it was).
    std::optional<std::vector<Capture>> saveChanges(const std::vector<Capture>& before,
                                                    const std::vector<Capture>& after) const;

    // The change from `before` to `after` applied to `file`, as saveChanges does: `after`'s
    // entries in its order (those it did not change as `file` has them now, those another writer
    // removed left out), and the entries other writers added, each before the first older one.
    // An entry of `after` that is only what the disk scan found never replaces the entry `file`
    // holds for its path: the fuller entry wins.
    static std::vector<Capture> applyChanges(const std::vector<Capture>& before, const std::vector<Capture>& after,
                                             const std::vector<Capture>& file);
    // Whether the file would hold the two alike (dates to the second).
    static bool storedAlike(const Capture& a, const Capture& b);

    using FileExists = std::function<bool(const std::string& path)>;
    static bool fileExistsAtPath(const std::string& path);

    // Indexed captures whose files still exist and are no recording's side file
    // (RecordingSideFiles.h; a later entry with the same path
    // replaces an earlier one's content at the earlier position), then scanned
    // captures of new paths; newest first, a stable sort.
    static std::vector<Capture> merge(const std::vector<Capture>& indexed, const std::vector<Capture>& scanned,
                                      const FileExists& fileExists = fileExistsAtPath);

private:
    // Under the lock: writes the whole list (throws on failure).
    void write(const std::vector<Capture>& captures) const;
    void logNotSaved(const std::string& reason) const;

    std::filesystem::path url_;
};

// The `limit` newest capture files (by modification date, a stable sort) directly
// in the settings' screenshot folder (png, jpg, jpeg) and recording folder (mp4,
// mov), extensions in any letter case; hidden files, folders and recordings' side
// files ("Demo.webcam.mov" beside "Demo.mp4") are skipped.
// `home` resolves a leading "~" in the folders.
std::vector<Capture> scanRecentCapturesFromDisk(const AppSettings& settings, const std::string& home,
                                                std::size_t limit);

} // namespace brimlark
