#pragma once
// The desktop's file browser and settings, reached with argument lists and D-Bus
// calls, never a shell command line.

#include <string>

namespace brimlark {

// Opens the folder in the file browser. False when nothing opened it (a missing
// folder, or no file browser registered).
bool openFolder(const std::string& folder);
// Shows the file selected in its folder through the file manager's D-Bus
// service; without one, opens the folder. False when neither worked.
bool revealInFolder(const std::string& path);
// Whether a known settings program with a privacy page is installed.
bool hasPrivacySettings();
// The desktop's privacy settings when a known settings program is installed;
// otherwise nothing. Whether the program was started.
bool openPrivacySettings();

} // namespace brimlark
