#include "CaptureManager.h"

#include "app/core/AppSettings.h"
#include "app/core/RecordingSideFiles.h"
#include "app/core/SettingsStore.h"
#include "app/core/SharedUtilities.h"
#include "app/core/UserFolders.h"
#include "app/recorder-client/CursorDataRecorder.h"
#include "app/recorder-client/RecorderHelper.h"
#include "app/recorder-client/RecorderProcessChannel.h"
#include "app/recorder-client/WebcamTrackRecorder.h"
#include "platform/desktop/Clipboard.h"
#include "platform/foundation/AsciiText.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/FileMove.h"
#include "platform/foundation/FileReplacement.h"
#include "platform/foundation/FileSystemNames.h"
#include "platform/foundation/Uuid.h"
#include "platform/system/Permissions.h"

#include <QDebug>

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace brimlark {

namespace {

constexpr double kScreenshotTimeLimitSeconds = 20;
constexpr std::size_t kRecentScanLimit = 60;
// Far beyond any screen, well inside what a 64-bit integer and the tool's reader take.
constexpr double kLargestCoordinate = 1'000'000;

bool pathExists(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

bool isExecutableFile(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

// The stem of a file name: everything before its last point.
std::string stemOf(const std::string& fileName) {
    const auto dot = fileName.rfind('.');
    return dot == std::string::npos ? fileName : fileName.substr(0, dot);
}

// An "uploading" that no upload of this process stands behind (its process was killed,
// or it was written before the index kept the finished state): with a link it is that
// link's upload, without one it never finished.
void settleUploadNobodyRuns(Capture& capture) {
    if (capture.uploadStatus == "uploading") capture.uploadStatus = capture.shareUrl.empty() ? "idle" : "uploaded";
}

} // namespace

std::optional<std::filesystem::path> screenshotToolPath() {
    if (const char* chosen = std::getenv(kScreenshotToolVariable); chosen && *chosen) return std::filesystem::path(chosen);
    const auto beside = RecorderHelper::applicationFolder() / kScreenshotToolName;
    if (isExecutableFile(beside)) return beside;
    const auto built = std::filesystem::path(BRIMLARK_BUILD_TOOLS_DIR) / kScreenshotToolName;
    if (isExecutableFile(built)) return built;
    return std::nullopt;
}

std::string screenshotRectangleArgument(const CaptureRect& region) {
    std::string text;
    for (const double value : {region.x, region.y, region.width, region.height}) {
        if (!std::isfinite(value) || std::fabs(value) > kLargestCoordinate)
            throw Error(kCaptureErrorDomain, 0, "The screenshot area lies outside the screen.");
        if (!text.empty()) text += ",";
        text += std::to_string(static_cast<long long>(std::trunc(value)));
    }
    return text;
}

CaptureManager::CaptureManager(SettingsStore& store, RecorderHelper& helper)
    : CaptureManager(store, helper, Services{}) {}

CaptureManager::CaptureManager(SettingsStore& store, RecorderHelper& helper, Services services)
    : store_(store), helper_(helper), services_(std::move(services)), captureIndex_(store.userDataFolder()) {
    if (services_.home.empty()) services_.home = UserFolders::current().home;
    try {
        store_.ensureFolders();
    } catch (const std::exception&) {
        // The screenshot and the recording start create their folder again and report a failure then.
    }
    const auto scanned = scanRecentCapturesFromDisk(store_.settings(), services_.home, kRecentScanLimit);
    indexBase_ = captureIndex_.load();
    recentCaptures_ = CaptureIndexStore::merge(indexBase_, scanned);
    for (Capture& capture : recentCaptures_) settleUploadNobodyRuns(capture);
    saveIndex();
}

CaptureManager::~CaptureManager() = default;

Date CaptureManager::now() const { return services_.now ? services_.now() : std::chrono::system_clock::now(); }

// An upload under way is saved as the state it will fall back to, with the link the
// capture had: a process killed mid-upload leaves that, never "uploading" without a link.
std::vector<Capture> CaptureManager::indexedForm() const {
    std::vector<Capture> saved = recentCaptures_;
    for (Capture& capture : saved) {
        const auto before = uploadsUnderWay_.find(capture.path);
        if (before != uploadsUnderWay_.end() && capture.uploadStatus == "uploading") {
            capture.uploadStatus = before->second.status;
            capture.shareUrl = before->second.shareUrl;
            capture.uploadError = before->second.error;
        }
        settleUploadNobodyRuns(capture);
    }
    return saved;
}

void CaptureManager::saveIndex() {
    const std::vector<Capture> saved = indexedForm();
    // Not written: the change stays in memory and goes with the next save that works.
    auto inFile = captureIndex_.saveChanges(indexBase_, saved);
    if (!inFile) return;
    indexBase_ = *inFile;
    adoptIndex(std::move(*inFile), saved);
}

void CaptureManager::refreshFromIndex() {
    const std::vector<Capture> inFile = captureIndex_.load();
    if (!captureIndex_.present()) return;  // nothing written by anyone to take in
    const std::vector<Capture> saved = indexedForm();
    // This process's unsaved changes stay on top; the file is what the next save is told against.
    std::vector<Capture> merged = CaptureIndexStore::applyChanges(indexBase_, saved, inFile);
    indexBase_ = inFile;
    const std::vector<Capture> shown = recentCaptures_;
    adoptIndex(std::move(merged), saved);
    if (recentCaptures_ != shown) notifyStateChanged();
}

void CaptureManager::adoptIndex(std::vector<Capture> merged, const std::vector<Capture>& saved) {
    // An entry as this process saved it keeps its live state (an upload under way shows as
    // uploading); the others are what other processes added or changed.
    std::map<std::string, const Capture*> live;
    for (const Capture& capture : recentCaptures_) live.emplace(capture.path, &capture);
    std::map<std::string, const Capture*> savedByPath;
    for (const Capture& capture : saved) savedByPath.emplace(capture.path, &capture);
    for (Capture& capture : merged) {
        const auto mine = savedByPath.find(capture.path);
        const auto current = live.find(capture.path);
        if (mine != savedByPath.end() && current != live.end() && CaptureIndexStore::storedAlike(*mine->second, capture))
            capture = *current->second;
    }
    if (merged.size() > kMaximumRecentCaptures) merged.resize(kMaximumRecentCaptures);
    // Unchanged (no other writer's change): the list stays the same object, so references into
    // it that callers hold across a save stay good.
    if (merged != recentCaptures_) recentCaptures_ = std::move(merged);
}

Capture* CaptureManager::findRecent(const std::string& path) {
    const auto found = std::find_if(recentCaptures_.begin(), recentCaptures_.end(),
                                    [&](const Capture& capture) { return capture.path == path; });
    return found == recentCaptures_.end() ? nullptr : &*found;
}

void CaptureManager::notifyStateChanged() {
    assert(isMainThread());
    if (const auto delegate = delegate_.lock()) delegate->captureManagerDidChangeState(*this);
    (services_.notifications ? *services_.notifications : NotificationCenter::shared())
        .post(kCaptureManagerDidUpdate, {}, this);
}

void CaptureManager::addRecent(const Capture& capture) {
    std::erase_if(recentCaptures_, [&](const Capture& recent) { return recent.path == capture.path; });
    recentCaptures_.insert(recentCaptures_.begin(), capture);
    if (recentCaptures_.size() > kMaximumRecentCaptures) recentCaptures_.resize(kMaximumRecentCaptures);
    saveIndex();
}

void CaptureManager::addWrittenMovie(const std::filesystem::path& path, const std::string& source) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension != ".mp4" && extension != ".mov" && extension != ".m4v") return;
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || !std::filesystem::is_regular_file(path, error)) return;
    const AppSettings& settings = store_.settings();
    const Date created = now();
    Capture capture;
    capture.kind = CaptureKind::recording;
    capture.path = path.string();
    capture.fileName = path.filename().string();
    capture.folder = path.parent_path().string();
    capture.contentType = extension == ".mov" ? "video/quicktime" : "video/mp4";
    capture.createdAt = created;
    capture.completedAt = created;
    capture.size = static_cast<std::int64_t>(std::min<std::uintmax_t>(size, INT64_MAX));
    capture.source = source;
    capture.uploadStatus = "idle";
    capture.shareVisibility = settings.defaultUploadTarget.visibility;
    capture.teamId = settings.defaultUploadTarget.teamId;
    addRecent(capture);
    notifyStateChanged();
}

void CaptureManager::removeMissingRecentCaptures() {
    std::erase_if(recentCaptures_, [](const Capture& recent) { return !pathExists(recent.path); });
    saveIndex();
    notifyStateChanged();
}

void CaptureManager::updateVisibility(const std::string& path, const std::string& visibility, const std::string& teamId) {
    Capture* capture = findRecent(path);
    if (!capture) return;
    capture->shareVisibility = visibility;
    capture->teamId = teamId;
    saveIndex();
    notifyStateChanged();
}

void CaptureManager::updateUploadStatus(const std::string& path, const std::string& status, const std::string& shareUrl,
                                        const std::string& error, const std::optional<std::string>& shareId) {
    Capture* capture = findRecent(path);
    if (status != "uploading") uploadsUnderWay_.erase(path);
    if (!capture) return;
    if (status == "uploading" && capture->uploadStatus != "uploading")
        uploadsUnderWay_.insert_or_assign(path, FinishedUpload{capture->uploadStatus, capture->shareUrl, capture->uploadError});
    capture->uploadStatus = status;
    capture->shareUrl = shareUrl;
    capture->uploadError = error;
    if (shareId) capture->shareId = shareId;
    saveIndex();
    notifyStateChanged();
}

void CaptureManager::copy(const Capture& capture) {
    platform::Clipboard& clipboard = services_.clipboard ? *services_.clipboard : platform::systemClipboard();
    if (capture.kind == CaptureKind::screenshot) clipboard.copyImageFile(capture.path);
    else clipboard.copyFiles({capture.path});
}

std::string CaptureManager::captureFolder(CaptureKind kind) const {
    const AppSettings& settings = store_.settings();
    return standardizedPath(kind == CaptureKind::recording ? settings.recordingFolder : settings.screenshotFolder,
                            services_.home);
}

std::string CaptureManager::nextCapturePath(CaptureKind kind, const std::string& extension) {
    const std::filesystem::path folder = captureFolder(kind);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) throw Error::fromErrno(ec.value(), "Could not create the folder " + folder.string());
    const std::string stem = std::string(kind == CaptureKind::recording ? "Brimlark-Recording" : "Brimlark") + "-" +
                             DateFormatter::brimlarkFileName(now());
    if (kind == CaptureKind::recording) {
        const auto freeName = [](const std::filesystem::path& candidate) {
            struct stat info {};
            return ::lstat(candidate.c_str(), &info) != 0 && errno == ENOENT;
        };
        return firstFreeName(folder, stem, extension, freeName).string();
    }
    // The name is taken by creating the file, so no other capture of this process or another,
    // in this second or any, is ever given it: the tool then writes its picture over this
    // empty file.
    const auto claim = [](const std::filesystem::path& candidate) {
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, documentMode());
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        if (errno == EEXIST) return false;
        throw Error::fromErrno(errno, "Could not create " + candidate.string());
    };
    return firstFreeName(folder, stem, extension, claim).string();
}

void CaptureManager::removeUnwrittenCapture(const std::string& path) {
    if (path.empty()) return;
    // Only the empty file the name was taken with: a tool that wrote anything has its say.
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0 && info.st_uid == ::getuid())
        ::unlink(path.c_str());
}

void CaptureManager::ensureScreenCapturePermission() {
    platform::PermissionProvider& permissions =
        services_.permissions ? *services_.permissions : platform::systemPermissions();
    if (permissions.status(platform::PermissionKind::screenRecording).state != platform::PermissionState::granted)
        throw Error(platform::kPermissionsErrorDomain, 1, kScreenCaptureNeedsX11Message);
}

void CaptureManager::fullScreenScreenshot(const std::string& source, std::function<void()> finished) {
    takeScreenshot({"-x"}, source, std::move(finished), std::nullopt);
}

void CaptureManager::areaScreenshot(const CaptureRect& region, const std::string& source,
                                    std::function<void()> finished) {
    std::string rectangle;
    try {
        rectangle = screenshotRectangleArgument(region);
    } catch (const std::exception& error) {
        reportFailure(kScreenshotFailedTitle, error);
        if (finished) finished();
        return;
    }
    takeScreenshot({"-x", "-R", rectangle}, source, std::move(finished), region);
}

void CaptureManager::takeScreenshot(std::vector<std::string> toolArguments, const std::string& source,
                                    std::function<void()> finished, std::optional<CaptureRect> region) {
    assert(isMainThread());
    std::string path;
    try {
        ensureScreenCapturePermission();
        path = nextCapturePath(CaptureKind::screenshot, "png");
        const auto tool = screenshotToolPath();
        if (!tool) throw Error(kCaptureErrorDomain, 1, "The screenshot tool brimlark-screencapture is missing.");
        toolArguments.push_back(path);
        runProcess(tool->string(), std::move(toolArguments), kScreenshotTimeLimitSeconds, this,
                   [this, path, source, region, finished](Outcome<ProcessOutput> outcome) {
                       try {
                           const ProcessOutput& output = outcome.get();
                           if (output.exitStatus != 0)
                               throw Error(kCaptureErrorDomain, output.exitStatus,
                                           output.standardError.empty() ? "Screenshot failed." : output.standardError);
                           completeScreenshot(path, source, region);
                       } catch (const std::exception& error) {
                           removeUnwrittenCapture(path);
                           reportFailure(kScreenshotFailedTitle, error);
                       }
                       if (finished) finished();
                   });
    } catch (const std::exception& error) {
        removeUnwrittenCapture(path);
        reportFailure(kScreenshotFailedTitle, error);
        if (finished) finished();
    }
}

void CaptureManager::completeScreenshot(const std::string& path, const std::string& source,
                                        const std::optional<CaptureRect>& region) {
    const auto size = std::filesystem::file_size(path);  // throws for a file that was never written
    if (size < 1) throw Error(kCaptureErrorDomain, 0, "The screenshot did not produce an image file.");
    const AppSettings& settings = store_.settings();
    const Date created = now();
    Capture capture;
    capture.kind = CaptureKind::screenshot;
    capture.path = path;
    capture.fileName = std::filesystem::path(path).filename().string();
    capture.folder = captureFolder(CaptureKind::screenshot);
    capture.contentType = "image/png";
    capture.createdAt = created;
    capture.completedAt = created;
    capture.size = static_cast<std::int64_t>(std::min<std::uintmax_t>(size, INT64_MAX));
    capture.source = source;
    capture.region = region;
    capture.uploadStatus = "idle";
    capture.shareVisibility = settings.defaultUploadTarget.visibility;
    capture.teamId = settings.defaultUploadTarget.teamId;
    addRecent(capture);
    if (settings.copyAfterCapture) copy(capture);
    if (services_.surfaces) services_.surfaces->showPreviewCard(capture, *this);
    notifyStateChanged();
}

void CaptureManager::reportFailure(const std::string& title, const std::exception& error) {
    if (const auto delegate = delegate_.lock()) delegate->captureManagerDidFail(*this, title, userFacingError(error));
    notifyStateChanged();
}

namespace {
// The stem a typed name asks for: separators and line breaks become spaces, the
// ends are trimmed, and a typed extension of the capture's kind is dropped.
std::string typedStem(const std::string& rawName, const std::string& ext) {
    std::string cleaned = rawName;
    for (auto& c : cleaned)
        if (c == '/' || c == ':' || c == '\n' || c == '\r' || c == '\t') c = ' ';
    cleaned = asciiTrimmed(cleaned);
    if (!ext.empty()) {
        const std::string suffix = "." + asciiLowercased(ext);
        const std::string lower = asciiLowercased(cleaned);
        if (lower.size() >= suffix.size() && lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0)
            cleaned = asciiTrimmed(cleaned.substr(0, cleaned.size() - suffix.size()));
    }
    return cleaned;
}

std::string extensionOf(const std::string& fileName) {
    const auto dot = fileName.rfind('.');
    return dot == std::string::npos ? "" : fileName.substr(dot + 1);
}
} // namespace

std::optional<std::string> CaptureManager::renameRefusal(const std::string& path, const std::string& rawName) {
    if (rawName.find('\0') != std::string::npos) return "A file name cannot contain a null character.";
    const std::string stem = typedStem(rawName, extensionOf(std::filesystem::path(path).filename().string()));
    if (stem.empty()) return "Type a name for the file.";
    if (stem == "." || stem == "..") return "\"" + stem + "\" cannot be a file name.";
    if (stem.front() == '.') return "A name that starts with \".\" would hide the file: start it with another character.";
    return std::nullopt;
}

std::optional<RenamePlan> CaptureManager::renamePlan(const std::string& oldBase, const std::string& rawName,
                                                     const std::string& ext,
                                                     const std::vector<std::string>& siblingNames) {
    const std::string cleaned = typedStem(rawName, ext);
    RenamePlan plan{cleaned.empty() ? oldBase : cleaned, {}};
    if (plan.newBase == oldBase) return std::nullopt;
    const std::string prefix = oldBase + ".";
    for (const auto& name : siblingNames)
        if (name.starts_with(prefix)) plan.moves.push_back({name, plan.newBase + name.substr(oldBase.size())});
    return plan;
}

CaptureManager::OwnSideFiles CaptureManager::ownSideFiles(const std::string& path) const {
    OwnSideFiles own;
    own.otherMovie = sideFiles::otherMovieOfStem(path);
    const std::filesystem::path trimNote = sideFiles::trimNote(path);
    for (const std::filesystem::path& file : sideFiles::writtenFor(path)) {
        // A name no file has, or another recent capture's own file (a movie named like a side file).
        if (!pathExists(file) || std::any_of(recentCaptures_.begin(), recentCaptures_.end(),
                                             [&](const Capture& other) { return other.path == file.string(); }))
            continue;
        (own.otherMovie && file != trimNote ? own.leftForOther : own.files).push_back(file);
    }
    return own;
}

std::vector<std::string> CaptureManager::ownFileNames(const std::string& path, CaptureKind kind) const {
    const std::filesystem::path file(path);
    std::vector<std::string> names;
    if (!pathExists(file)) return names;
    names.push_back(file.filename().string());
    // A screenshot has no side files. The trim's note names the recording's side files by their
    // paths: under a new name it would be no note of the renamed recording's, so it stays.
    if (kind != CaptureKind::recording) return names;
    const std::filesystem::path trimNote = sideFiles::trimNote(file);
    for (const std::filesystem::path& side : ownSideFiles(path).files)
        if (side != trimNote) names.push_back(side.filename().string());
    std::sort(names.begin() + 1, names.end());
    return names;
}

namespace {
std::string quoted(const std::string& name) { return "“" + name + "”"; }

std::string nameTakenRefusal(const std::string& name) {
    return quoted(name) + " is already in the folder. Nothing was renamed: choose another name.";
}

// Why a new name of the plan cannot be given, as words for the user; none when all can. A name the
// folder's file system cannot hold comes first: a FAT driver may drop a file asked to take one.
// Then a taken one (not the file itself under another case, on a folder that ignores case). For a
// recording, another movie of the new stem counts as taken too: the side files are named by the
// stem, so the two would share them.
std::optional<std::string> newNameRefusal(const std::filesystem::path& folder, const RenamePlan& plan,
                                          const std::filesystem::path& newPath, bool recording) {
    const FileNameRules rules = fileNameRulesOf(folder);
    for (const RenameMove& move : plan.moves)
        if (const auto why = nameRuleBroken(rules, move.to))
            return quoted(move.to) + " cannot be a name in this folder: " + *why +
                   ". Nothing was renamed: choose another name.";
    for (const RenameMove& move : plan.moves)
        if (pathExists(folder / move.to) && !sameFileByAnotherCase(folder / move.from, folder / move.to))
            return nameTakenRefusal(move.to);
    if (recording)
        if (const auto other = sideFiles::otherMovieOfStem(newPath))
            return quoted(other->filename().string()) + " already has the name " + quoted(plan.newBase) +
                   ", and a recording's files are named after it. Nothing was renamed: choose another name.";
    return std::nullopt;
}

// One rename(2) of a rename: a file whose new name differs only in case, on a folder that ignores
// case, takes two, by way of a hidden name of its own.
struct RenameStep {
    std::string from, to;
    std::size_t move;  // the plan's move it belongs to
};

std::vector<RenameStep> renameSteps(const std::filesystem::path& folder, const RenamePlan& plan) {
    std::vector<RenameStep> steps;
    for (std::size_t i = 0; i < plan.moves.size(); ++i) {
        const RenameMove& move = plan.moves[i];
        if (sameFileByAnotherCase(folder / move.from, folder / move.to)) {
            const std::string through = ".brimlark-renaming-" + makeUUIDString();
            steps.push_back({move.from, through, i});
            steps.push_back({through, move.to, i});
        } else {
            steps.push_back({move.from, move.to, i});
        }
    }
    return steps;
}

// Where each file of the plan is after a failed step and the moves back, in words for the user,
// looked at on disk rather than taken on the moves' word (fusefat reports a failed rename after it
// dropped the file); empty when every file is under its old name. `done` holds the steps that
// stayed made.
std::string whereFilesAre(const std::filesystem::path& folder, const RenamePlan& plan,
                          const std::vector<RenameStep>& done, const RenameStep& failed) {
    std::string told;
    for (std::size_t i = 0; i < plan.moves.size(); ++i) {
        const RenameMove& move = plan.moves[i];
        std::string expected = move.from;
        for (const RenameStep& step : done)
            if (step.move == i) expected = step.to;
        std::vector<std::string> places = {expected};
        if (failed.move == i) places.push_back(failed.to);
        places.push_back(move.to);
        const auto found = std::find_if(places.begin(), places.end(),
                                        [&](const std::string& name) { return pathExists(folder / name); });
        if (found == places.end())
            told += " " + quoted(move.from) + " is no longer in the folder, under its old name or its new one.";
        else if (*found == move.to)
            told += " " + quoted(move.to) + " kept its new name.";
        else if (*found != move.from)
            told += " " + quoted(move.from) + " is now named " + quoted(std::as_const(*found)) + ".";
    }
    return told;
}
} // namespace

std::optional<Capture> CaptureManager::renameCapture(const std::string& path, const std::string& newName,
                                                    RenamedFiles* files) {
    assert(isMainThread());
    RenamedFiles report;
    const auto refuse = [&](std::string why) -> std::optional<Capture> {
        if (files) *files = {{}, std::move(why)};
        return std::nullopt;
    };
    const std::filesystem::path file(path);
    const std::filesystem::path folder = file.parent_path();
    const std::string fileName = file.filename().string();
    Capture* recent = findRecent(path);
    if (!recent) return refuse(quoted(fileName) + " is not a recent capture.");
    if (auto refusal = renameRefusal(path, newName)) return refuse(std::move(*refusal));
    const std::string ext = extensionOf(fileName);
    const std::string oldBase = stemOf(fileName);

    const bool recording = recent->kind == CaptureKind::recording;
    auto plan = renamePlan(oldBase, newName, ext, ownFileNames(path, recent->kind));
    if (!plan) return *recent;
    const std::filesystem::path newPath = folder / (ext.empty() ? plan->newBase : plan->newBase + "." + ext);
    if (plan->moves.empty() || plan->moves.front().from != fileName)
        return refuse(quoted(fileName) + " is no longer in its folder.");
    if (auto refusal = newNameRefusal(folder, *plan, newPath, recording)) return refuse(std::move(*refusal));

    // The capture's own file first. A name taken meanwhile, or a move that fails, moves back
    // what had moved: a rename is whole or not made.
    std::vector<RenameStep> done;
    for (const RenameStep& step : renameSteps(folder, *plan)) {
        const std::error_code error = moveWithoutReplacing(folder / step.from, folder / step.to);
        if (!error) {
            done.push_back(step);
            continue;
        }
        const bool taken = error == std::errc::file_exists;
        std::string why = taken ? quoted(step.to) + " is already in the folder."
                                : quoted(std::as_const(plan->moves[step.move].from)) + " could not be renamed (" +
                                      error.message() + ").";
        while (!done.empty() && !moveWithoutReplacing(folder / done.back().to, folder / done.back().from))
            done.pop_back();
        const std::string where = whereFilesAre(folder, *plan, done, step);
        if (where.empty())
            return refuse(taken ? nameTakenRefusal(step.to) : why + " Nothing was renamed.");
        // Something would not move back, or is gone: what is where is said, and followed below.
        report.refusal = why + where;
        break;
    }

    // A file follows only once it has its new name.
    std::map<std::string, std::string> moved;
    bool movieMoved = false;
    for (const RenameStep& step : done) {
        const RenameMove& move = plan->moves[step.move];
        if (step.to != move.to) continue;
        moved[(folder / move.from).string()] = (folder / move.to).string();
        if (step.move == 0) movieMoved = true;
        else report.moved.push_back(move);
    }
    if (files) *files = std::move(report);
    if (!movieMoved) return std::nullopt;

    // A path field follows its file only when that file was moved.
    Capture renamed = *recent;
    renamed.path = newPath.string();
    renamed.fileName = newPath.filename().string();
    const auto follow = [&](std::string& field) {
        if (const auto found = moved.find(field); found != moved.end()) field = found->second;
    };
    follow(renamed.transcriptPath);
    if (renamed.webcamVideoPath) follow(*renamed.webcamVideoPath);
    if (renamed.cursorDataPath) follow(*renamed.cursorDataPath);
    *recent = renamed;
    if (auto underWay = uploadsUnderWay_.extract(path)) {
        underWay.key() = renamed.path;
        uploadsUnderWay_.insert(std::move(underWay));
    }
    saveIndex();
    notifyStateChanged();
    return renamed;
}

// The movie first, as the rename does: a side file never leaves a recording that stays.
TrashedCapture CaptureManager::moveCaptureToTrash(const std::string& path,
                                                  const std::function<bool(const std::string& path)>& moveToTrash) {
    assert(isMainThread());
    TrashedCapture result;
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, error)) || !moveToTrash(path)) return result;
    result.trashed = true;
    const Capture* recent = findRecent(path);
    if (!recent || recent->kind == CaptureKind::recording) {
        // Another movie of this stem (made by hand, or by a build that let a rename share one) may
        // own the stem's side files: they stay.
        const OwnSideFiles own = ownSideFiles(path);
        if (own.otherMovie) result.otherMovie = own.otherMovie->filename().string();
        // Only a file as Brimlark writes one.
        const auto isFile = [&](const std::filesystem::path& file) {
            return std::filesystem::is_regular_file(std::filesystem::symlink_status(file, error));
        };
        for (const std::filesystem::path& file : own.leftForOther)
            if (isFile(file)) result.leftForOther.push_back(file.filename().string());
        for (const std::filesystem::path& file : own.files)
            if (isFile(file) && !moveToTrash(file.string())) result.stayed.push_back(file.filename().string());
        std::sort(result.stayed.begin(), result.stayed.end());
        std::sort(result.leftForOther.begin(), result.leftForOther.end());
    }
    removeMissingRecentCaptures();
    return result;
}

} // namespace brimlark
