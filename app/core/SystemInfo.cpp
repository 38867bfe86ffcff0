/*
 * Gathers facts about the computer, the application and the recorded window, and turns them into
 * the texts kept with a recording. SystemFacts::read does the system access and leaves raw values;
 * SystemInfo::from only formats what it is given, so the same facts and options give the same
 * result, and collect() joins the two. A fact that cannot be had ends as an empty text or an unset
 * optional rather than an error, and its row is then left out of orderedFields(). The JSON
 * functions store the same texts under fixed keys, separate from the labels shown to people.
 */
#include "SystemInfo.h"

#include "app/core/CaptureModel.h"
#include "app/core/RecordCoding.h"
#include "platform/display/PrimaryScreen.h"
#include "platform/display/WindowProperties.h"

#include <QLocale>
#include <QTimeZone>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/utsname.h>
#include <unistd.h>

#ifndef BRIMLARK_VERSION
#define BRIMLARK_VERSION ""
#endif
#ifndef BRIMLARK_BUILD
#define BRIMLARK_BUILD ""
#endif

namespace brimlark {

namespace {
// A file that cannot be opened gives an empty text, which callers treat as an unknown value.
// Reading to the end of the stream matters for files under /proc, whose reported size is zero.
std::string readText(const char* path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Once a first character to keep is found, a last one exists too, so the length cannot wrap
// around. With spaces trimmed, "  ab " has its first at 2 and its last at 3, giving length 2.
std::string trimmed(const std::string& text, const char* characters) {
    const size_t first = text.find_first_not_of(characters);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(characters) - first + 1);
}

// Spaces and tabs off both ends; nothing left means no value.
std::optional<std::string> nilIfEmpty(const std::string& text) {
    std::string value = trimmed(text, " \t");
    if (value.empty()) return std::nullopt;
    return value;
}

// The name falls back to "Linux", so this text is never empty; version and kernel release are
// added only when present. Newlines are trimmed as well as spaces, since a fact may be the raw
// content of a file.
std::string formatOsVersion(const SystemFacts& facts) {
    std::string text = trimmed(facts.osName, " \t\n");
    if (text.empty()) text = "Linux";
    const std::string version = trimmed(facts.osVersionId, " \t\n");
    if (!version.empty()) text += " " + version;
    const std::string build = trimmed(facts.kernelRelease, " \t\n");
    if (!build.empty()) text += " (" + build + ")";
    return text;
}

std::string formatDeviceModel(const SystemFacts& facts) {
    const std::string vendor = trimmed(facts.deviceVendor, " \t\n");
    const std::string product = trimmed(facts.deviceProduct, " \t\n");
    // A product name that already holds the vendor is used alone, so "Acme" and "Acme Book" give
    // "Acme Book" and not "Acme Acme Book". The comparison is case-sensitive. With an empty vendor
    // the product is returned even if it is empty too, and the caller turns that into no value.
    if (vendor.empty() || product.find(vendor) != std::string::npos) return product;
    if (product.empty()) return vendor;
    return vendor + " " + product;
}

std::optional<std::string> formatDisplay(const SystemFacts::Screen& screen) {
    const double scale = screen.scale;
    if (!std::isfinite(scale) || scale <= 0) return std::nullopt;
    const double width = std::trunc(scale * screen.width), height = std::trunc(scale * screen.height);
    // Checking the range before the casts below matters: converting a double that does not fit
    // into an integer is undefined behaviour. The first test also catches a NaN, which would pass
    // the comparisons after it.
    if (!std::isfinite(width) || !std::isfinite(height) || width < 0 || height < 0 || width > 1e9 || height > 1e9)
        return std::nullopt;
    char scaleText[32];
    // Whole scales are written without a decimal. A 1920 by 1080 screen at scale 1 reads "1920 ×
    // 1080 @1x"; at scale 1.5 it reads "2880 × 1620 @1.5x".
    if (scale == std::trunc(scale) && scale < 1e6)
        std::snprintf(scaleText, sizeof scaleText, "@%lldx", static_cast<long long>(scale));
    else
        std::snprintf(scaleText, sizeof scaleText, "@%.1fx", scale);
    return std::to_string(static_cast<long long>(width)) + " \u00D7 " + std::to_string(static_cast<long long>(height)) +
           " " + scaleText;
}

std::optional<std::string> formatAppVersion(const std::string& shortVersion, const std::string& build) {
    if (shortVersion.empty() && build.empty()) return std::nullopt;
    std::string text = "Brimlark " + shortVersion;
    if (!build.empty()) text += " (" + build + ")";
    return trimmed(text, " \t");
}

std::string captureSourceLabel(RecordingSourceKind kind, const std::string& source) {
    switch (kind) {
    case RecordingSourceKind::window: return "Window";
    case RecordingSourceKind::app: return "Application";
    // A recording of kind screen can still be labelled "Window": the source text decides here,
    // while the other two kinds ignore it.
    case RecordingSourceKind::screen: return source == "window" ? "Window" : "Screen";
    }
    return "Screen";
}
} // namespace

// Reads KEY=value lines into a map. Splitting at the first equals sign leaves later ones in the
// value, lines without one are skipped, and a key that occurs twice keeps its last value.
std::map<std::string, std::string> SystemFacts::parseOsRelease(const std::string& text) {
    std::map<std::string, std::string> values;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t equals = line.find('=');
        if (line.empty() || line[0] == '#' || equals == std::string::npos) continue;
        const std::string key = trimmed(line.substr(0, equals), " \t");
        std::string raw = trimmed(line.substr(equals + 1), " \t\r");
        std::string value;
        if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"') {
            for (size_t i = 1; i + 1 < raw.size(); ++i) {
                // A backslash is dropped and the character after it taken as it is, so an escaped
                // quote yields a plain quote. A backslash directly before the closing quote has
                // nothing left to escape and is kept: without the bound, the closing quote would
                // be added to the value.
                if (raw[i] == '\\' && i + 2 < raw.size()) ++i;
                value.push_back(raw[i]);
            }
        } else if (raw.size() >= 2 && raw.front() == '\'' && raw.back() == '\'') {
            value = raw.substr(1, raw.size() - 2);
        } else {
            value = raw;
        }
        values[key] = value;
    }
    return values;
}

// Returns at the first "model name" that has a value, since the file repeats it for each
// processor. "Hardware", found on some ARM systems, is only a fallback and has to wait until all
// lines were searched.
std::string SystemFacts::cpuModelFromCpuinfo(const std::string& text) {
    std::string hardware;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string key = trimmed(line.substr(0, colon), " \t");
        const std::string value = trimmed(line.substr(colon + 1), " \t");
        if (key == "model name" && !value.empty()) return value;
        if (key == "Hardware" && hardware.empty()) hardware = value;
    }
    return hardware;
}

SystemFacts SystemFacts::read(std::optional<std::uint32_t> windowID) {
    SystemFacts facts;
    facts.now = std::chrono::system_clock::now();

    auto release = parseOsRelease(readText("/etc/os-release"));
    // The second path is tried only when the first gave no assignment at all; the two files are
    // never mixed.
    if (release.empty()) release = parseOsRelease(readText("/usr/lib/os-release"));
    // Indexing adds an empty text for a missing key, so an absent NAME falls through to the
    // kernel's name below.
    facts.osName = release["NAME"];
    facts.osVersionId = release["VERSION_ID"];
    utsname uts{};
    if (::uname(&uts) == 0) {
        if (facts.osName.empty()) facts.osName = uts.sysname;
        facts.kernelRelease = uts.release;
    }

    facts.deviceVendor = readText("/sys/class/dmi/id/sys_vendor");
    facts.deviceProduct = readText("/sys/class/dmi/id/product_name");
    facts.cpuModel = cpuModelFromCpuinfo(readText("/proc/cpuinfo"));

    const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
    // sysconf returns -1 when a value is unknown, and the memory then stays unset. Both factors
    // are widened before the multiplication, so it is done in 64 bits even where long has 32.
    if (pages > 0 && pageSize > 0) facts.memoryBytes = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);

    if (auto screen = platform::primaryScreenPixels())
        facts.mainScreen = Screen{static_cast<double>(screen->width), static_cast<double>(screen->height), 1.0};

    facts.appShortVersion = BRIMLARK_VERSION;
    facts.appBuild = BRIMLARK_BUILD;
    facts.localeIdentifier = QLocale::system().name().toStdString();
    facts.timeZoneIdentifier = QTimeZone::systemTimeZoneId().toStdString();

    if (windowID) {
        // The window is looked up at this moment. One that is no longer on screen leaves
        // recordedWindow unset, and the other facts are still returned.
        if (auto window = platform::onScreenWindowProperties(*windowID)) {
            Window recorded;
            recorded.title = window->title;
            if (window->owningApplication) {
                recorded.applicationName = window->owningApplication->name;
                recorded.bundleIdentifier = window->owningApplication->bundleIdentifier;
            }
            facts.recordedWindow = std::move(recorded);
        }
    }
    return facts;
}

SystemInfo SystemInfo::from(const SystemFacts& facts, const RecordingOptions& options, const std::string& source) {
    SystemInfo info;
    info.collectedAt = facts.now;
    info.osVersion = formatOsVersion(facts);
    info.deviceModel = nilIfEmpty(formatDeviceModel(facts));
    info.chip = nilIfEmpty(facts.cpuModel);
    // Memory is divided by 2^30 and rounded to a whole number, because the system reports somewhat
    // less than is installed: 16,700,000,000 bytes are about 15.55 units and read "16 GB".
    if (facts.memoryBytes != 0)
        info.memory = std::to_string(static_cast<std::uint64_t>(
                          std::round(static_cast<double>(facts.memoryBytes) / 1073741824.0))) + " GB";
    if (facts.mainScreen) info.display = formatDisplay(*facts.mainScreen);
    info.appVersion = formatAppVersion(facts.appShortVersion, facts.appBuild);
    std::string locale = facts.localeIdentifier;
    // The system locale uses an underscore; "en_US" becomes the language tag form "en-US".
    std::replace(locale.begin(), locale.end(), '_', '-');
    info.locale = nilIfEmpty(locale);
    info.timeZone = nilIfEmpty(facts.timeZoneIdentifier);
    info.captureSource = captureSourceLabel(options.sourceKind, source);
    // Both are needed: the options must name a window and the facts must have found it. Otherwise
    // the three recorded fields stay unset.
    if (options.windowID && facts.recordedWindow) {
        const auto& window = *facts.recordedWindow;
        if (window.applicationName) info.recordedApp = nilIfEmpty(*window.applicationName);
        if (window.bundleIdentifier) info.recordedBundleId = nilIfEmpty(*window.bundleIdentifier);
        info.recordedWindowTitle = nilIfEmpty(window.title);
    }
    return info;
}

SystemInfo SystemInfo::collect(const RecordingOptions& options, const std::string& source) {
    return from(SystemFacts::read(options.windowID), options, source);
}

// The table sets the order in which rows are shown. It points at the members instead of copying
// them, and collectedAt has no row.
std::vector<std::pair<std::string, std::string>> SystemInfo::orderedFields() const {
    const std::pair<const char*, const std::optional<std::string>*> rows[] = {
        {"Recorded app", &recordedApp}, {"Window", &recordedWindowTitle}, {"Bundle ID", &recordedBundleId},
        {"Capture source", &captureSource}, {"OS", &osVersion}, {"Device", &deviceModel}, {"Chip", &chip},
        {"Memory", &memory}, {"Display", &display}, {"Brimlark", &appVersion}, {"Locale", &locale},
        {"Time zone", &timeZone},
    };
    std::vector<std::pair<std::string, std::string>> fields;
    // nilIfEmpty only decides whether a row appears; the value goes out untrimmed, which matters
    // for records decoded from JSON.
    for (const auto& [label, value] : rows)
        if (*value && nilIfEmpty(**value)) fields.emplace_back(label, **value);
    return fields;
}

std::map<std::string, std::string> SystemInfo::uploadDictionary() const {
    std::map<std::string, std::string> dictionary;
    // The map sorts by label, so the display order is lost here. Labels must stay unique, because
    // emplace would silently drop a second row with the same one.
    for (auto& [label, value] : orderedFields()) dictionary.emplace(std::move(label), std::move(value));
    return dictionary;
}

// These keys are the stored form and must match those in from_json. Renaming one on both sides
// would still lose the field in records already written.
void to_json(json::Json& j, const SystemInfo& v) {
    using json::put;
    put(j, "osVersion", v.osVersion);
    put(j, "deviceModel", v.deviceModel);
    put(j, "chip", v.chip);
    put(j, "memory", v.memory);
    put(j, "display", v.display);
    put(j, "appVersion", v.appVersion);
    put(j, "locale", v.locale);
    put(j, "timeZone", v.timeZone);
    put(j, "recordedApp", v.recordedApp);
    put(j, "recordedBundleId", v.recordedBundleId);
    put(j, "recordedWindowTitle", v.recordedWindowTitle);
    put(j, "captureSource", v.captureSource);
    json::putDate(j, "collectedAt", v.collectedAt);
}

void from_json(const json::Json& j, SystemInfo& v) {
    // Each text field is read as optional, so a record written without some of them can still be
    // decoded.
    json::decodingRecord("SystemInfo", [&] {
        using json::optional;
        v.osVersion = optional<std::string>(j, "osVersion");
        v.deviceModel = optional<std::string>(j, "deviceModel");
        v.chip = optional<std::string>(j, "chip");
        v.memory = optional<std::string>(j, "memory");
        v.display = optional<std::string>(j, "display");
        v.appVersion = optional<std::string>(j, "appVersion");
        v.locale = optional<std::string>(j, "locale");
        v.timeZone = optional<std::string>(j, "timeZone");
        v.recordedApp = optional<std::string>(j, "recordedApp");
        v.recordedBundleId = optional<std::string>(j, "recordedBundleId");
        v.recordedWindowTitle = optional<std::string>(j, "recordedWindowTitle");
        v.captureSource = optional<std::string>(j, "captureSource");
        v.collectedAt = json::optionalDate(j, "collectedAt");
    });
}

} // namespace brimlark
