#include "CaptureIndexStore.h"

#include "app/core/AppSettings.h"
#include "app/core/RecordingSideFiles.h"
#include "app/core/SharedUtilities.h"
#include "app/core/UserFolders.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/FileLock.h"

#include <QDebug>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <sys/stat.h>

namespace brimlark {

namespace {
constexpr const char* kIndexLogLabel = "Capture index";
constexpr const char* kScanSource = "disk-scan";

std::string lowercaseExtension(const std::string& name) {
    const auto dot = name.rfind('.');
    std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

void sortNewestFirst(std::vector<Capture>& captures) {
    std::stable_sort(captures.begin(), captures.end(),
                     [](const Capture& a, const Capture& b) { return a.createdAt > b.createdAt; });
}

struct ScannedFolder {
    CaptureKind kind;
    const std::string& folderText;
    std::vector<std::string> extensions;
};

void scanFolder(const ScannedFolder& folder, const std::string& home, const UploadTarget& target,
                std::vector<Capture>& into) {
    const std::filesystem::path directory = standardizedPath(folder.folderText, home);
    std::error_code ec;
    std::filesystem::directory_iterator entries(directory, ec);
    if (ec) return;  // a folder that cannot be listed adds nothing
    std::set<std::string> names;
    for (const auto& entry : entries) names.insert(entry.path().filename().string());
    const auto listed = [&](const std::filesystem::path& path) { return names.count(path.filename().string()) > 0; };
    for (const std::string& name : names) {
        if (name.front() == '.' || sideFiles::isSideFileOfRecording(directory, name, listed)) continue;
        const std::filesystem::path path = directory / name;
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) continue;
        const std::string extension = lowercaseExtension(name);
        if (std::find(folder.extensions.begin(), folder.extensions.end(), extension) == folder.extensions.end())
            continue;
        const Date modified = Date(std::chrono::duration_cast<Date::duration>(
            std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
        Capture capture;
        capture.kind = folder.kind;
        capture.path = path.string();
        capture.fileName = name;
        capture.folder = folder.folderText;
        if (folder.kind == CaptureKind::screenshot) capture.contentType = extension == "png" ? "image/png" : "image/jpeg";
        else capture.contentType = extension == "mp4" ? "video/mp4" : "video/quicktime";
        capture.createdAt = modified;
        capture.completedAt = modified;
        capture.size = static_cast<std::int64_t>(info.st_size);
        capture.source = kScanSource;
        capture.uploadStatus = "idle";
        capture.shareVisibility = target.visibility;
        capture.teamId = target.teamId;
        into.push_back(std::move(capture));
    }
}
} // namespace

std::vector<Capture> CaptureIndexStore::load() const {
    const auto read = readStoreDocument(url_, [this](const std::string& reason) {
        setAsideInvalidFile(url_, kIndexLogLabel, reason);
    });
    if (!read) return {};
    const json::Json& document = *read;
    if (!document.is_array()) {
        setAsideInvalidFile(url_, kIndexLogLabel, "does not hold a list of captures");
        return {};
    }
    std::vector<Capture> captures;
    captures.reserve(document.size());
    for (std::size_t i = 0; i < document.size(); ++i) {
        try {
            captures.push_back(json::decode<Capture>(document[i]));
        } catch (const json::DecodeError& e) {
            qWarning().noquote() << QStringLiteral("%1: entry %2 of %3 was skipped: %4")
                                        .arg(kIndexLogLabel)
                                        .arg(i)
                                        .arg(QString::fromStdString(url_.string()), QString::fromStdString(e.message()));
        }
    }
    return captures;
}

void CaptureIndexStore::save(const std::vector<Capture>& captures) const {
    try {
        std::error_code ignored;
        std::filesystem::create_directories(url_.parent_path(), ignored);
        const FileLock lock(lockFileFor(url_));
        write(captures);
    } catch (const std::exception& e) {
        logNotSaved(e.what());
    }
}

std::optional<std::vector<Capture>> CaptureIndexStore::saveChanges(const std::vector<Capture>& before,
                                                                   const std::vector<Capture>& after) const {
    try {
        std::error_code ignored;
        std::filesystem::create_directories(url_.parent_path(), ignored);
        const FileLock lock(lockFileFor(url_));
        const std::vector<Capture> inFile = load();
        // No file (never written, removed, or just set aside as unreadable): nothing of anyone
        // else's to keep, and no reason to drop what this process holds.
        std::vector<Capture> merged = present() ? applyChanges(before, after, inFile) : after;
        write(merged);
        return merged;
    } catch (const std::exception& e) {
        logNotSaved(e.what());
        return std::nullopt;
    }
}

namespace {
// A capture as the file holds it: a date in memory has more than the file's whole seconds.
Capture toWholeSeconds(Capture capture) {
    capture.createdAt = std::chrono::floor<std::chrono::seconds>(capture.createdAt);
    if (capture.completedAt) capture.completedAt = std::chrono::floor<std::chrono::seconds>(*capture.completedAt);
    return capture;
}

// Whether a writer knows `capture` only from finding its file: the scan's entry with nothing added
// since (no upload, link, tags, transcript, side files or recording options). The fields copied here
// are the ones scanFolder fills; anything else that differs from a new entry is knowledge a scan
// never has.
bool onlyFoundByScanning(const Capture& capture) {
    if (capture.source != kScanSource) return false;
    Capture scanned;
    scanned.kind = capture.kind;
    scanned.path = capture.path;
    scanned.fileName = capture.fileName;
    scanned.folder = capture.folder;
    scanned.contentType = capture.contentType;
    scanned.createdAt = capture.createdAt;
    scanned.completedAt = capture.completedAt;
    scanned.size = capture.size;
    scanned.source = capture.source;
    scanned.uploadStatus = "idle";
    scanned.shareVisibility = capture.shareVisibility;
    scanned.teamId = capture.teamId;
    return capture == scanned;
}
} // namespace

bool CaptureIndexStore::storedAlike(const Capture& a, const Capture& b) {
    return a == b || toWholeSeconds(a) == toWholeSeconds(b);
}

std::vector<Capture> CaptureIndexStore::applyChanges(const std::vector<Capture>& before,
                                                     const std::vector<Capture>& after,
                                                     const std::vector<Capture>& file) {
    std::map<std::string, const Capture*> was;
    for (const Capture& capture : before) was.emplace(capture.path, &capture);
    std::map<std::string, const Capture*> inFile;
    for (const Capture& capture : file) inFile.emplace(capture.path, &capture);

    // This process's list in its own order: its new and changed entries as it has them, the
    // others as the file has them now; one it left alone that another writer removed stays out.
    // An entry this process only found on disk (a file another writer renamed or made after this
    // one read the index) never replaces the file's entry for that path: that one is at least as
    // full, and may hold the capture's link.
    std::vector<Capture> merged;
    std::set<std::string> placed;
    for (const Capture& mine : after) {
        if (!placed.insert(mine.path).second) continue;
        const auto earlier = was.find(mine.path);
        const bool changedHere = earlier == was.end() || !storedAlike(*earlier->second, mine);
        const auto current = inFile.find(mine.path);
        const bool inFileToo = current != inFile.end();
        if (changedHere && !(inFileToo && onlyFoundByScanning(mine))) merged.push_back(mine);
        else if (inFileToo) merged.push_back(*current->second);
    }
    // What other writers added, each before the first entry older than it.
    for (const Capture& theirs : file) {
        if (was.count(theirs.path) || !placed.insert(theirs.path).second) continue;
        const auto at = std::find_if(merged.begin(), merged.end(),
                                     [&](const Capture& shown) { return shown.createdAt < theirs.createdAt; });
        merged.insert(at, theirs);
    }
    return merged;
}

bool CaptureIndexStore::present() const {
    std::error_code ec;
    return std::filesystem::exists(url_, ec);
}

void CaptureIndexStore::logNotSaved(const std::string& reason) const {
    qWarning().noquote() << QStringLiteral("%1: %2 was not saved: %3")
                                .arg(kIndexLogLabel, QString::fromStdString(url_.string()), QString::fromStdString(reason));
}

void CaptureIndexStore::write(const std::vector<Capture>& captures) const {
    // An entry that cannot be written (text that is not UTF-8 outside the paths, a
    // number that is not finite) is left out; it never costs the others.
    json::Json document = json::Json::array();
    for (std::size_t i = 0; i < captures.size(); ++i) {
        try {
            json::Json entry = json::encodeValue(captures[i]);
            json::dumpCompact(entry);
            document.push_back(std::move(entry));
        } catch (const json::EncodeError& e) {
            qWarning().noquote() << QStringLiteral("%1: entry %2 (%3) was left out: %4")
                                        .arg(kIndexLogLabel)
                                        .arg(i)
                                        .arg(QString::fromStdString(captures[i].fileName), QString::fromUtf8(e.what()));
        }
    }
    writeJsonFileAtomically(url_, document, JsonStyle::pretty);
}

bool CaptureIndexStore::fileExistsAtPath(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

std::vector<Capture> CaptureIndexStore::merge(const std::vector<Capture>& indexed, const std::vector<Capture>& scanned,
                                              const FileExists& fileExists) {
    std::map<std::string, Capture> byPath;
    std::vector<std::string> order;
    // An entry of an earlier scan may name a recording's side file.
    const auto isSideFile = [&](const std::string& path) {
        const std::filesystem::path file(path);
        return sideFiles::isSideFileOfRecording(file.parent_path(), file.filename().string(),
                                                [&](const std::filesystem::path& p) { return fileExists(p.string()); });
    };
    for (const auto& capture : indexed) {
        if (!fileExists(capture.path) || isSideFile(capture.path)) continue;
        auto [it, inserted] = byPath.insert_or_assign(capture.path, capture);
        if (inserted) order.push_back(capture.path);
    }
    for (const auto& capture : scanned) {
        if (byPath.emplace(capture.path, capture).second) order.push_back(capture.path);
    }
    std::vector<Capture> merged;
    merged.reserve(order.size());
    for (const auto& path : order) merged.push_back(std::move(byPath.at(path)));
    sortNewestFirst(merged);
    return merged;
}

std::vector<Capture> scanRecentCapturesFromDisk(const AppSettings& settings, const std::string& home,
                                                std::size_t limit) {
    std::vector<Capture> found;
    scanFolder({CaptureKind::screenshot, settings.screenshotFolder, {"png", "jpg", "jpeg"}}, home,
               settings.defaultUploadTarget, found);
    scanFolder({CaptureKind::recording, settings.recordingFolder, {"mp4", "mov"}}, home,
               settings.defaultUploadTarget, found);
    sortNewestFirst(found);
    if (found.size() > limit) found.resize(limit);
    return found;
}

} // namespace brimlark
