#include "SettingsStore.h"

#include "app/core/SharedUtilities.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/FileLock.h"

#include <QDebug>
#include <QString>

#include <cerrno>
#include <cstring>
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

// The error a save throws when the data folder does not take the settings.
Error notKept(const std::filesystem::path& folder, const std::string& why, const Error& cause) {
    return Error(kSettingsErrorDomain, kSettingsNotKeptError,
                 "Brimlark's settings can't be kept in " + folder.string() + ": " + why, cause);
}

// The data folder holds secrets: owner only, also when it existed before. A folder whose file
// system holds no modes (FAT) can never be made private, so it keeps no settings.
void createPrivateFolder(const std::filesystem::path& folder) {
    try {
        if (folder.has_parent_path()) createFolders(folder.parent_path());
        if (::mkdir(folder.c_str(), kDataFolderMode) != 0 && errno != EEXIST)
            throw Error::fromErrno(errno, "Could not create the folder " + folder.string());
        createFolders(folder);  // an existing file of that name fails here
    } catch (const Error& error) {
        throw notKept(folder, error.message() + ".", error);
    }
    if (::chmod(folder.c_str(), kDataFolderMode) != 0) {
        const int reason = errno;
        throw notKept(folder,
                      std::string("its file system can't make it private to you (") + std::strerror(reason) +
                          "), and the settings hold your cloud library key.",
                      Error::fromErrno(reason, "Could not make " + folder.string() + " private"));
    }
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

SettingsStore::FileRead SettingsStore::readSettingsFile() const {
    FileRead read;
    // A folder at the file's name is no one's settings: the write fails on it.
    std::error_code ec;
    if (std::filesystem::is_directory(settingsFile_, ec)) return read;
    read.object = readStoreDocument(settingsFile_, [&read](const std::string& reason) { read.unusable = reason; });
    if (!read.object) return read;
    if (!read.object->is_object()) {
        read.object.reset();
        read.unusable = "does not hold settings";
        return read;
    }
    try {
        json::decode<AppSettings>(*read.object);
    } catch (const json::DecodeError& e) {
        // Decode messages name keys and enumeration texts, never values of text fields.
        read.unusable = "could not be decoded (" + e.message() + ")";
    }
    return read;
}

void SettingsStore::load() {
    const FileRead file = readSettingsFile();
    if (file.unusable)
        qWarning().noquote() << QStringLiteral("Settings: %1 %2; %3 until a save replaces it.")
                                    .arg(QString::fromStdString(settingsFile_.string()),
                                         QString::fromStdString(*file.unusable),
                                         file.object ? QStringLiteral("the fields that could be read are in use")
                                                     : QStringLiteral("factory settings are in use"));
    if (file.object) settings_ = decodeLeniently(*file.object);
}

void SettingsStore::writeSettingsFile(const AppSettings& normalized) const {
    try {
        writeJsonFileAtomically(settingsFile_, json::encodeValue(normalized), JsonStyle::pretty, kSettingsFileMode,
                                ModeRule::required);
    } catch (const Error& error) {
        throw notKept(dataFolder_, error.message() + ".", error);
    }
}

AppSettings SettingsStore::decodeLeniently(const json::Json& document) const {
    try {
        return json::decode<AppSettings>(document).normalized(folders_);
    } catch (const json::DecodeError&) {
        // A field this version cannot read (another writer's, or a hand edit) falls back alone.
        return settingsReadFieldByField(document, AppSettings::defaults(folders_)).normalized(folders_);
    }
}

AppSettings SettingsStore::mergedWithFile(const AppSettings& ours, const std::optional<json::Json>& file) const {
    if (!file) return ours.normalized(folders_);
    json::Json merged = layChanges(json::encodeValue(ours.normalized(folders_)), base_, *file);
    if (holdsLibraryKey(*file)) merged[kLibraryKeyField] = (*file)[kLibraryKeyField];
    return decodeLeniently(merged);
}

void SettingsStore::refresh() {
    const auto file = readSettingsFile().object;
    settings_ = mergedWithFile(settings_, file);
    if (file) base_ = json::encodeValue(decodeLeniently(*file));
}

void SettingsStore::save(const std::optional<AppSettings>& settings) {
    createPrivateFolder(dataFolder_);
    const FileLock lock(lockFileFor(settingsFile_));
    const FileRead file = readSettingsFile();
    const AppSettings merged = mergedWithFile(settings.value_or(settings_), file.object);
    createFolders(standardizedPath(merged.screenshotFolder, folders_.home));
    createFolders(standardizedPath(merged.recordingFolder, folders_.home));
    // Only now that its replacement can be written is a file that cannot be used whole moved
    // aside, kept whole, never written over.
    if (file.unusable && !setAsideInvalidFile(settingsFile_, "Settings",
                                              *file.unusable + "; the settings in use replace it"))
        throw notKept(dataFolder_, "its settings file could not be moved aside.",
                      Error(kSettingsErrorDomain, kSettingsNotKeptError, *file.unusable));
    writeSettingsFile(merged);
    settings_ = merged;
    base_ = json::encodeValue(merged);
}

void SettingsStore::ensureFolders() const {
    createFolders(standardizedPath(settings_.screenshotFolder, folders_.home));
    createFolders(standardizedPath(settings_.recordingFolder, folders_.home));
}

} // namespace brimlark
