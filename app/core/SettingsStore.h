#pragma once
// Owns the application's data folder and "settings.json" in it: loads the
// settings once (normalised factory settings when the file is missing or bad),
// hands out the current value and saves changes atomically.
//
// The file holds secrets (the cloud library key, team keys): the data folder is
// 0700 and the file 0600 from its first byte. A file that cannot be read or
// decoded is moved aside ("settings.json.invalid-<time>") before anything can
// overwrite it; when it is a JSON object, every field that still decodes on its
// own (the library key above all) is kept and written back at once. Used from
// the main thread only.

#include "app/core/AppSettings.h"
#include "app/core/UserFolders.h"

#include <filesystem>
#include <optional>

namespace brimlark {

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

    // Normalises the given settings (or the current ones), creates the data folder
    // and both capture folders, and writes the file. Throws brimlark::Error on the
    // first failure; `settings()` then keeps its previous value.
    void save(const std::optional<AppSettings>& settings = std::nullopt);

    // Creates the screenshot folder, then the recording folder (with parents).
    // Throws on the first failure, leaving the second one unattempted.
    void ensureFolders() const;

private:
    void load();
    void setAside(const std::string& reason);
    void writeSettingsFile(const AppSettings& normalized) const;

    UserFolders folders_;
    std::filesystem::path dataFolder_;
    std::filesystem::path settingsFile_;
    AppSettings settings_;
};

} // namespace brimlark
