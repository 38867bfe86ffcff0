#pragma once
// A snapshot of the machine, its main screen, the application and the recorded
// window, taken when a recording is saved and kept in its Capture. Every field is
// optional; absent ones are left out of the JSON.

#include "platform/foundation/Json.h"
#include "platform/foundation/Time.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brimlark {

struct RecordingOptions;

// The raw answers of the machine, before they become a snapshot. Text is as read
// (cleaning happens when the snapshot is built); empty means "not known".
struct SystemFacts {
    std::string osName;          // /etc/os-release NAME
    std::string osVersionId;     // /etc/os-release VERSION_ID
    std::string kernelRelease;   // uname's release, the build text of the OS field
    std::string deviceVendor;    // /sys/class/dmi/id/sys_vendor
    std::string deviceProduct;   // /sys/class/dmi/id/product_name
    std::string cpuModel;        // /proc/cpuinfo "model name"
    std::uint64_t memoryBytes = 0;
    struct Screen {
        double width = 0;   // points
        double height = 0;
        double scale = 1;   // pixels per point
    };
    std::optional<Screen> mainScreen;
    std::string appShortVersion;
    std::string appBuild;
    std::string localeIdentifier;   // "de_CH"
    std::string timeZoneIdentifier; // "Europe/Zurich"
    struct Window {
        std::optional<std::string> applicationName;
        std::optional<std::string> bundleIdentifier;
        std::string title;
    };
    std::optional<Window> recordedWindow;  // none: no window id, or the window is gone
    Date now{};

    // Reads the running machine; the window is looked up only when an id is given.
    static SystemFacts read(std::optional<std::uint32_t> windowID);

    // KEY=value lines, values unquoted ("…" with backslash escapes, or '…').
    static std::map<std::string, std::string> parseOsRelease(const std::string& text);
    // The first "model name" of /proc/cpuinfo, else its "Hardware" line; empty when neither.
    static std::string cpuModelFromCpuinfo(const std::string& text);
};

struct SystemInfo {
    std::optional<std::string> osVersion;
    std::optional<std::string> deviceModel;
    std::optional<std::string> chip;
    std::optional<std::string> memory;
    std::optional<std::string> display;
    std::optional<std::string> appVersion;
    std::optional<std::string> locale;
    std::optional<std::string> timeZone;
    std::optional<std::string> recordedApp;
    std::optional<std::string> recordedBundleId;
    std::optional<std::string> recordedWindowTitle;
    std::optional<std::string> captureSource;  // "Screen", "Window" or "Application"
    std::optional<Date> collectedAt;

    bool operator==(const SystemInfo&) const = default;

    // Takes a snapshot of this machine for a recording made with `options`, started
    // as `source`. Never fails: what cannot be read stays absent. Blocks briefly for
    // the X server when the options name a window.
    static SystemInfo collect(const RecordingOptions& options, const std::string& source);
    // The snapshot the facts give; pure.
    static SystemInfo from(const SystemFacts& facts, const RecordingOptions& options, const std::string& source);

    // (label, value) in display order; rows whose value is absent or blank are left out.
    std::vector<std::pair<std::string, std::string>> orderedFields() const;
    // The same pairs keyed by label, sent with each upload.
    std::map<std::string, std::string> uploadDictionary() const;
};

void to_json(json::Json& j, const SystemInfo& v);
void from_json(const json::Json& j, SystemInfo& v);

} // namespace brimlark
