#pragma once
// The user's folders as the desktop reports them (XDG on Linux). Passed as a
// value so tests and tools can point the settings at a folder of their own.

#include <string>

namespace brimlark {

struct UserFolders {
    std::string home;      // the current user's home folder
    std::string pictures;  // XDG pictures folder; empty when the desktop reports none
    std::string data;      // XDG data folder (XDG_DATA_HOME); empty when none

    static UserFolders current();

    // "<pictures>/Brimlark/screenshots" and ".../recordings"; the pictures folder is
    // "<home>/Pictures" when none is reported.
    std::string captureFolder(const char* name) const;
    // The application's data folder: "<data>/brimlark", or "<home>/.local/share/brimlark".
    std::string applicationDataFolder() const;
};

// `folder` + "/" + `name`, without doubling a trailing "/".
std::string joinPath(const std::string& folder, const std::string& name);

} // namespace brimlark
