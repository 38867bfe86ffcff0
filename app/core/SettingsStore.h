#pragma once
// Owns the application's data folder and "settings.json" in it: loads the
// settings once (normalised factory settings when the file is missing or bad),
// hands out the current value and saves changes atomically.
//
// The file holds secrets (the cloud library key, team keys): the data folder is
// 0700 and the file 0600 from its first byte, and a data folder that cannot be
// made private (a file system without modes) keeps no settings: a save says so.
// A file that cannot be read or decoded whole is read for what it holds (every
// field of a JSON object that still decodes on its own, the library key above
// all; factory settings otherwise) and left where it is: reading never moves a
// file. Only a save, once the data folder has taken its mode and the capture
// folders are there, moves such a file aside ("settings.json.invalid-<time>")
// and writes its replacement. Used from the main thread only.
//
// Other processes write the file too (the command-line tools; the cloud library key is made by
// whoever uploads first). So a save never writes this process's copy whole: under the file's lock
// it reads the file again and applies only the fields this process changed since it last read or
// wrote it. A library key in the file is never replaced or erased by a save: a writer that finds
// one takes it.

#include "app/core/AppSettings.h"
#include "app/core/UserFolders.h"

#include <filesystem>
#include <optional>

namespace brimlark {

inline constexpr const char* kSettingsErrorDomain = "Brimlark.Settings";
// A save found the data folder unable to keep the settings; the message says where and why.
inline constexpr long kSettingsNotKeptError = 1;

class SettingsStore {
public:
    // The data folder of `folders` ("<XDG data>/brimlark").
    explicit SettingsStore(UserFolders folders = UserFolders::current());
    // A data folder of the caller's choosing (tests, tools).
    SettingsStore(std::filesystem::path dataFolder, UserFolders folders);

    const std::filesystem::path& userDataFolder() const { return dataFolder_; }
    const std::filesystem::path& settingsFile() const { return settingsFile_; }

    // Always a normalised value.
    const AppSettings& settings() const { return settings_; }
    void setSettings(const AppSettings& settings) { settings_ = settings.normalized(folders_); }

    // Takes in what other processes wrote to the file since this one last read or wrote it,
    // keeping this process's changes that are not saved yet on top. Call before showing or
    // using settings another process may have changed. Never writes.
    void refresh();

    // Normalises the given settings (or the current ones), creates the data folder
    // and both capture folders, and writes the file merged with what others wrote
    // meanwhile (see above); `settings()` is then what the file holds. Throws
    // brimlark::Error on the first failure, kSettingsNotKeptError when the data folder
    // does not take the file; `settings()` then keeps its previous value.
    void save(const std::optional<AppSettings>& settings = std::nullopt);

    // Creates the screenshot folder, then the recording folder (with parents).
    // Throws on the first failure, leaving the second one unattempted.
    void ensureFolders() const;

private:
    // The file as it is read, moving nothing.
    struct FileRead {
        std::optional<json::Json> object;   // none: missing, unreadable, or no JSON object
        std::optional<std::string> unusable;  // why it cannot be used whole, for the log
    };
    FileRead readSettingsFile() const;
    void load();
    void writeSettingsFile(const AppSettings& normalized) const;
    AppSettings decodeLeniently(const json::Json& document) const;
    // The file's settings with this process's changes (`ours` against `base_`) laid over them;
    // `ours` alone when there is no file.
    AppSettings mergedWithFile(const AppSettings& ours, const std::optional<json::Json>& file) const;

    UserFolders folders_;
    std::filesystem::path dataFolder_;
    std::filesystem::path settingsFile_;
    AppSettings settings_;
    // The settings as this process last read or wrote them, encoded: what a change is told against.
    json::Json base_;
};

} // namespace brimlark
