#include "SettingsStore.h"

#include "app/core/SharedUtilities.h"
#include "platform/foundation/AtomicFile.h"

#include <cerrno>
#include <sys/stat.h>

namespace brimlark {

namespace {
constexpr mode_t kDataFolderMode = 0700;
constexpr mode_t kSettingsFileMode = 0600;

void createFolders(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) throw Error::fromErrno(ec.value(), "Could not create the folder " + folder.string());
    if (!std::filesystem::is_directory(folder, ec))
        throw Error::fromErrno(ENOTDIR, "Could not create the folder " + folder.string());
}

// The data folder holds secrets: owner only, also when it existed before.
void createPrivateFolder(const std::filesystem::path& folder) {
    if (folder.has_parent_path()) createFolders(folder.parent_path());
    if (::mkdir(folder.c_str(), kDataFolderMode) != 0 && errno != EEXIST)
        throw Error::fromErrno(errno, "Could not create the folder " + folder.string());
    createFolders(folder);  // an existing file of that name fails here
    if (::chmod(folder.c_str(), kDataFolderMode) != 0)
        throw Error::fromErrno(errno, "Could not make " + folder.string() + " private");
}
} // namespace

SettingsStore::SettingsStore(UserFolders folders)
    : SettingsStore(std::filesystem::path(folders.applicationDataFolder()), folders) {}

SettingsStore::SettingsStore(std::filesystem::path dataFolder, UserFolders folders)
    : folders_(std::move(folders)), dataFolder_(std::move(dataFolder)),
      settingsFile_(dataFolder_ / "settings.json"), settings_(AppSettings::defaults(folders_).normalized(folders_)) {
    load();
}

void SettingsStore::load() {
    const auto document = readStoreDocument(settingsFile_, [this](const std::string& reason) { setAside(reason); });
    if (!document) return;
    try {
        settings_ = json::decode<AppSettings>(*document).normalized(folders_);
    } catch (const json::DecodeError& e) {
        // Decode messages name keys and enumeration texts, never values of text fields.
        setAside("could not be decoded (" + e.message() + ")");
    }
}

void SettingsStore::setAside(const std::string& reason) {
    // Factory settings take over either way; the log line says where the old file went.
    setAsideInvalidFile(settingsFile_, "Settings", reason + "; factory settings are in use");
}

void SettingsStore::save(const std::optional<AppSettings>& settings) {
    const AppSettings normalized = settings.value_or(settings_).normalized(folders_);
    createPrivateFolder(dataFolder_);
    createFolders(standardizedPath(normalized.screenshotFolder, folders_.home));
    createFolders(standardizedPath(normalized.recordingFolder, folders_.home));
    writeJsonFileAtomically(settingsFile_, json::encodeValue(normalized), JsonStyle::pretty, kSettingsFileMode);
    settings_ = normalized;
}

void SettingsStore::ensureFolders() const {
    createFolders(standardizedPath(settings_.screenshotFolder, folders_.home));
    createFolders(standardizedPath(settings_.recordingFolder, folders_.home));
}

} // namespace brimlark
