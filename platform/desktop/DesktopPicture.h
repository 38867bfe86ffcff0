#pragma once
// The picture the running desktop shows behind its windows, as the desktop
// itself names it. X11 has no common answer: GNOME-family desktops keep it in
// gsettings (org.gnome.desktop.background), read with the gsettings command.
// Other desktops give none, and callers draw their own fallback.

#include <optional>
#include <string>
#include <string_view>

namespace brimlark::platform {

// The local file of the current desktop picture, or none when the desktop is
// not one we can ask, names nothing, or names something that is not a local
// file. Asks again on every call.
std::optional<std::string> desktopPicturePath();

// Whether XDG_CURRENT_DESKTOP (a colon-separated list) names a desktop that
// keeps its picture in org.gnome.desktop.background.
bool usesGnomeBackgroundSettings(std::string_view currentDesktop);

// The text of a GVariant string as gsettings prints it ('…' or "…" with
// backslash escapes), or none when the output is not one string.
std::optional<std::string> gsettingsString(std::string_view output);

// A local path from "file:///…" (percent-decoded; host empty or "localhost")
// or from an absolute path; none for anything else.
std::optional<std::string> localPathFromUri(std::string_view uri);

} // namespace brimlark::platform
