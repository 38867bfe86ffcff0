/*
 * Finds the local path of the desktop picture by asking gsettings. desktopPicturePath checks
 * XDG_CURRENT_DESKTOP first, so other desktops start no process. It then reads the settings
 * through readSetting, which has gsettingsString unquote the raw output, and turns the URI into a
 * path with localPathFromUri. Each step answers none when it fails, and nothing is kept between
 * calls.
 */
#include "DesktopPicture.h"

#include "platform/system/Process.h"

#include <chrono>
#include <cstdlib>
#include <vector>

namespace brimlark::platform {

namespace {

// gsettings answers at once; a stuck D-Bus must not hold a frame render for long.
constexpr std::chrono::milliseconds kQueryTimeout{2000};

// A failed command, output that is not one string and a thrown exception all give none, so callers
// cannot tell them apart.
std::optional<std::string> readSetting(const std::string& schema, const std::string& key) {
    try {
        const ProcessResult result = runProcess("gsettings", {"get", schema, key}, {.timeout = kQueryTimeout});
        if (!result.succeeded()) return std::nullopt;
        return gsettingsString(result.standardOutput);
    } catch (const std::exception&) {
        return std::nullopt;  // no gsettings on this machine
    }
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

} // namespace

bool usesGnomeBackgroundSettings(std::string_view currentDesktop) {
    static constexpr std::string_view kFamily[] = {"GNOME", "GNOME-Classic", "GNOME-Flashback", "Unity", "Budgie"};
    while (!currentDesktop.empty()) {
        const auto colon = currentDesktop.find(':');
        // Without a colon, `colon` is npos and this takes all the rest. "ubuntu:GNOME" compares
        // "ubuntu" first and "GNOME" in the second round; names must match whole and in case.
        const std::string_view name = currentDesktop.substr(0, colon);
        for (const auto member : kFamily)
            if (name == member) return true;
        if (colon == std::string_view::npos) break;
        currentDesktop.remove_prefix(colon + 1);
    }
    return false;
}

std::optional<std::string> gsettingsString(std::string_view output) {
    output = trimmed(output);
    // A lone quote would count as both the front and the back. Two quotes with nothing between
    // them pass and give an empty string, not none.
    if (output.size() < 2) return std::nullopt;
    const char quote = output.front();
    if ((quote != '\'' && quote != '"') || output.back() != quote) return std::nullopt;
    std::string text;
    for (std::size_t i = 1; i + 1 < output.size(); ++i) {
        char c = output[i];
        if (c == quote) return std::nullopt;  // a second value, not one string
        if (c == '\\') {
            // The escaped character must lie before the closing quote. In 'a\' the size is 4 and
            // the backslash is at 2, so 2 + 2 reaches the size: the last quote is itself escaped
            // and the string has no end.
            if (i + 2 >= output.size()) return std::nullopt;
            c = output[++i];
            if (c == 'n') c = '\n';
            else if (c == 't') c = '\t';
        }
        text += c;
    }
    return text;
}

std::optional<std::string> localPathFromUri(std::string_view uri) {
    // A plain path is returned as it stands, without percent-decoding.
    if (uri.starts_with('/')) return std::string(uri);
    constexpr std::string_view kScheme = "file://";
    if (!uri.starts_with(kScheme)) return std::nullopt;
    uri.remove_prefix(kScheme.size());
    // The slash after the host stays, since it begins the path.
    if (uri.starts_with("localhost/")) uri.remove_prefix(std::string_view("localhost").size());
    if (!uri.starts_with('/')) return std::nullopt;  // another host: not a local file
    std::string path;
    for (std::size_t i = 0; i < uri.size(); ++i) {
        if (uri[i] != '%') {
            path += uri[i];
            continue;
        }
        // Too few characters or a bad digit end up as -1 in `low`. "%20" gives 2 * 16 + 0 = 32, a
        // space. "%00" is refused, as a zero byte would end the path early in C calls.
        const int high = i + 2 < uri.size() ? hexDigit(uri[i + 1]) : -1;
        const int low = high >= 0 ? hexDigit(uri[i + 2]) : -1;
        if (low < 0 || (high == 0 && low == 0)) return std::nullopt;
        path += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return path;
}

// One call may run gsettings up to three times in a row, each run with its own kQueryTimeout.
std::optional<std::string> desktopPicturePath() {
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    if (!desktop || !usesGnomeBackgroundSettings(desktop)) return std::nullopt;
    const std::string schema = "org.gnome.desktop.background";
    // With the dark style on, GNOME shows the dark variant where one is set.
    std::optional<std::string> uri;
    if (readSetting("org.gnome.desktop.interface", "color-scheme") == "prefer-dark")
        uri = readSetting(schema, "picture-uri-dark");
    // Also the way on when the dark variant could not be read or is empty.
    if (!uri || uri->empty()) uri = readSetting(schema, "picture-uri");
    if (!uri) return std::nullopt;
    return localPathFromUri(*uri);
}

} // namespace brimlark::platform
