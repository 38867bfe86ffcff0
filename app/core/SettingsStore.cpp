#include "SettingsStore.h"

#include "app/core/SharedUtilities.h"
#include "platform/foundation/AtomicFile.h"

#include <QDebug>
#include <QString>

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

// The factory settings with every field of `document` that decodes on its own laid
// over them, one at a time: a field of the wrong type or a missing one falls back,
// and everything else (the library key above all) is kept.
AppSettings settingsReadFieldByField(const json::Json& document, const AppSettings& factory) {
    json::Json accepted = json::encodeValue(factory);
    for (const auto& [key, value] : document.items()) {
        json::Json candidate = accepted;
        candidate[key] = value;
        try {
            json::decode<AppSettings>(candidate);
            accepted = std::move(candidate);
        } catch (const json::DecodeError&) {
            // This field stays the factory's.
        }
    }
    return json::decode<AppSettings>(accepted);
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
        const std::string reason = "could not be decoded (" + e.message() + ")";
        if (!document->is_object()) return setAside(reason);
        settings_ = settingsReadFieldByField(*document, AppSettings::defaults(folders_)).normalized(folders_);
        if (!setAsideInvalidFile(settingsFile_, "Settings", reason + "; the fields that could be read are kept")) return;
        // Written back at once: a key that lived only in memory and in the file set aside
        // would be replaced by a new one at the next start.
        try {
            writeSettingsFile(settings_);
        } catch (const std::exception& error) {
            qWarning().noquote() << QStringLiteral("Settings: %1 could not be written again: %2")
                                        .arg(QString::fromStdString(settingsFile_.string()), QString::fromUtf8(error.what()));
        }
    }
}

void SettingsStore::setAside(const std::string& reason) {
    // Factory settings take over either way; the log line says where the old file went.
    setAsideInvalidFile(settingsFile_, "Settings", reason + "; factory settings are in use");
}

void SettingsStore::writeSettingsFile(const AppSettings& normalized) const {
    createPrivateFolder(dataFolder_);
    writeJsonFileAtomically(settingsFile_, json::encodeValue(normalized), JsonStyle::pretty, kSettingsFileMode);
}

void SettingsStore::save(const std::optional<AppSettings>& settings) {
    const AppSettings normalized = settings.value_or(settings_).normalized(folders_);
    createPrivateFolder(dataFolder_);
    createFolders(standardizedPath(normalized.screenshotFolder, folders_.home));
    createFolders(standardizedPath(normalized.recordingFolder, folders_.home));
    writeSettingsFile(normalized);
    settings_ = normalized;
}

void SettingsStore::ensureFolders() const {
    createFolders(standardizedPath(settings_.screenshotFolder, folders_.home));
    createFolders(standardizedPath(settings_.recordingFolder, folders_.home));
}

} // namespace brimlark
