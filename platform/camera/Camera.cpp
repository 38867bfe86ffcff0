/*
 * Routes listing and opening to V4L2 or to synthetic cameras, depending on whether the environment
 * variable is set, and holds the id and size handling of the session base class. Synthetic specs
 * are not cached: listing and opening each read and parse the variable again, so a device from an
 * earlier list is found by comparing values. Parsing throws at the first unreadable entry, and the
 * lookup used by listing and opening turns that into a warning and an empty list.
 */
#include "Camera.h"

#include "CameraBackends.h"

#include "platform/foundation/Error.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <iostream>
#include <optional>

namespace brimlark::platform {

namespace {

std::atomic<std::uint64_t> gNextSessionID{1};

// Keeps empty parts, so "a::b" gives "a", "" and "b", and empty text gives one empty part: the
// result always has a first element. The parts are views into `text`, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

// The whole text must be digits that fit an int, so "12x" and "" both fail. The range runs from
// `minimum` to 16384 inclusive, and zero passes when `minimum` is 0, as for "fail=".
std::optional<int> positiveNumber(std::string_view text, int minimum) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < minimum || value > 16384)
        return std::nullopt;
    return value;
}

SyntheticCameraSpec parseEntry(std::string_view entry) {
    const auto fields = split(entry, ':');
    const auto bad = [&](const std::string& why) {
        return Error(kCameraErrorDomain, 1,
                     std::string(kFakeCamerasVariable) + ": cannot read \"" + std::string(entry) + "\": " + why);
    };
    if (fields.size() < 2 || fields[0].empty() || fields[1].empty()) throw bad("expected ID:NAME[:OPTION…]");
    SyntheticCameraSpec spec;
    spec.device = {std::string(fields[0]), std::string(fields[1]), CameraKind::external};
    // A trailing ":" leaves an empty field here, which matches no option and is refused as
    // unknown. When an option is repeated, the last one wins.
    for (std::size_t i = 2; i < fields.size(); ++i) {
        const std::string_view option = fields[i];
        if (option == "continuity") {
            spec.device.kind = CameraKind::continuity;
        } else if (option == "deskView") {
            spec.device.kind = CameraKind::deskView;
        } else if (option.starts_with("fail=")) {
            const auto count = positiveNumber(option.substr(5), 0);
            if (!count) throw bad("fail= wants a count");
            spec.failedStarts = *count;
        } else if (option.starts_with("frames=")) {
            const auto count = positiveNumber(option.substr(7), 1);
            if (!count) throw bad("frames= wants a count of at least 1");
            spec.frames = *count;
        } else if (option.starts_with("max=")) {
            const auto size = split(option.substr(4), 'x');
            // Anything but exactly two parts, such as "640" or "640x480x2", leaves both empty and
            // is refused below.
            const auto width = size.size() == 2 ? positiveNumber(size[0], 2) : std::nullopt;
            const auto height = size.size() == 2 ? positiveNumber(size[1], 2) : std::nullopt;
            // Even sizes only: the pattern is also delivered as 4:2:2 and written as 4:2:0.
            if (!width || !height || *width % 2 || *height % 2) throw bad("max= wants an even WIDTHxHEIGHT");
            spec.largest = {*width, *height};
        } else {
            throw bad("unknown option \"" + std::string(option) + "\"");
        }
    }
    return spec;
}

std::vector<SyntheticCameraSpec> syntheticCameras() {
    const char* text = std::getenv(kFakeCamerasVariable);
    try {
        // Specs are returned only if every entry parses, so one bad entry also drops the good ones
        // beside it.
        return parseSyntheticCameras(text ? text : "");
    } catch (const Error& e) {
        std::cerr << "Warning: " << e.message() << "\n";
        return {};
    }
}

} // namespace

CameraSession::CameraSession() : id_(gNextSessionID.fetch_add(1)) {}

bool CameraSession::canSetSize(FrameSize size) const {
    const auto offered = sizes();
    return std::find(offered.begin(), offered.end(), size) != offered.end();
}

bool CameraSession::setSize(FrameSize size) {
    if (!canSetSize(size)) return false;
    size_ = size;
    return true;
}

std::vector<SyntheticCameraSpec> parseSyntheticCameras(std::string_view text) {
    std::vector<SyntheticCameraSpec> specs;
    // Skipping empty entries lets a trailing ";" pass and makes empty text give no cameras.
    for (const auto entry : split(text, ';'))
        if (!entry.empty()) specs.push_back(parseEntry(entry));
    return specs;
}

bool syntheticCamerasSelected() { return std::getenv(kFakeCamerasVariable) != nullptr; }

std::vector<CameraDevice> listCameras() {
    if (!syntheticCamerasSelected()) return listV4L2Cameras();
    std::vector<CameraDevice> devices;
    for (const auto& spec : syntheticCameras()) devices.push_back(spec.device);
    return devices;
}

std::unique_ptr<CameraSession> openCamera(const CameraDevice& device) {
    if (!syntheticCamerasSelected()) return openV4L2Camera(device);
    // Id, name and kind must all match. If two entries describe the same device but differ in
    // options, the first is opened.
    for (const auto& spec : syntheticCameras())
        if (spec.device == device) return openSyntheticCamera(spec);
    throw Error(kCameraErrorDomain, 2, "The camera \"" + device.localizedName + "\" is no longer connected.");
}

} // namespace brimlark::platform
