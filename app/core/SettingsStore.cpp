#include "SettingsStore.h"

#include "app/core/SharedUtilities.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/FileLock.h"

#include <QDebug>
#include <QString>

#include <cerrno>
#include <set>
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
// The key that reads the cloud library: once a file holds one, it stays.
constexpr const char* kLibraryKeyField = "dashboardKey";

bool holdsLibraryKey(const json::Json& document) {
    const auto key = document.find(kLibraryKeyField);
    return key != document.end() && key->is_string() && key->get<std::string>().find_first_not_of(" \t\r\n") != std::string::npos;
}

// `file` with every top-level field where `ours` differs from `base` taken from `ours` (left out
// where `ours` leaves it out); every other field stays as the file has it.
json::Json layChanges(const json::Json& ours, const json::Json& base, json::Json file) {
    std::set<std::string> keys;
    for (const auto& [key, value] : ours.items()) keys.insert(key);
    for (const auto& [key, value] : base.items()) keys.insert(key);
    for (const std::string& key : keys) {
        const auto mine = ours.find(key);
        const auto before = base.find(key);
        const bool changed = (mine == ours.end()) != (before == base.end()) ||
                             (mine != ours.end() && *mine != *before);
        if (!changed) continue;
        if (mine == ours.end()) file.erase(key);
        else file[key] = *mine;
    }
    return file;
}
} // namespace

SettingsStore::SettingsStore(UserFolders folders)
    : SettingsStore(std::filesystem::path(folders.applicationDataFolder()), folders) {}

SettingsStore::SettingsStore(std::filesystem::path dataFolder, UserFolders folders)
    : folders_(std::move(folders)), dataFolder_(std::move(dataFolder)),
      settingsFile_(dataFolder_ / "settings.json"), settings_(AppSettings::defaults(folders_).normalized(folders_)) {
    load();
    base_ = json::encodeValue(settings_);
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
    writeJsonFileAtomically(settingsFile_, json::encodeValue(normalized), JsonStyle::pretty, kSettingsFileMode,
                            ModeRule::required);
}

AppSettings SettingsStore::decodeLeniently(const json::Json& document) const {
    try {
        return json::decode<AppSettings>(document).normalized(folders_);
    } catch (const json::DecodeError&) {
        // A field this version cannot read (another writer's, or a hand edit) falls back alone.
        return settingsReadFieldByField(document, AppSettings::defaults(folders_)).normalized(folders_);
    }
}

std::optional<json::Json> SettingsStore::readFileObject() {
    // Something else at the file's name (a folder) is no one's settings: the write fails on it.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(settingsFile_, ec)) return std::nullopt;
    // A file that cannot be read is set aside by the read before anything writes over it.
    auto file = readStoreDocument(settingsFile_, [this](const std::string& reason) { setAside(reason); });
    if (file && !file->is_object()) {
        setAside("does not hold settings");
        return std::nullopt;
    }
    return file;
}

AppSettings SettingsStore::mergedWithFile(const AppSettings& ours, const std::optional<json::Json>& file) const {
    if (!file) return ours.normalized(folders_);
    json::Json merged = layChanges(json::encodeValue(ours.normalized(folders_)), base_, *file);
    if (holdsLibraryKey(*file)) merged[kLibraryKeyField] = (*file)[kLibraryKeyField];
    return decodeLeniently(merged);
}

void SettingsStore::refresh() {
    const auto file = readFileObject();
    settings_ = mergedWithFile(settings_, file);
    if (file) base_ = json::encodeValue(decodeLeniently(*file));
}

void SettingsStore::save(const std::optional<AppSettings>& settings) {
    createPrivateFolder(dataFolder_);
    const FileLock lock(lockFileFor(settingsFile_));
    const AppSettings merged = mergedWithFile(settings.value_or(settings_), readFileObject());
    createFolders(standardizedPath(merged.screenshotFolder, folders_.home));
    createFolders(standardizedPath(merged.recordingFolder, folders_.home));
    writeSettingsFile(merged);
    settings_ = merged;
    base_ = json::encodeValue(merged);
}

void SettingsStore::ensureFolders() const {
    createFolders(standardizedPath(settings_.screenshotFolder, folders_.home));
    createFolders(standardizedPath(settings_.recordingFolder, folders_.home));
}

} // namespace brimlark
