/*
 * Narrows the platform's camera list to the kinds on offer and turns a stored id into one of them.
 * Each call of the one-argument resolve lists the cameras afresh and leaves the choice to the
 * overload that works on a given list alone.
 */
#include "CameraDevices.h"

#include <algorithm>

namespace brimlark::CameraDevices {

bool isContinuity(const platform::CameraDevice& device) {
    return device.kind == platform::CameraKind::continuity || device.kind == platform::CameraKind::deskView;
}

std::vector<platform::CameraDevice> discovered() {
    auto devices = platform::listCameras();
    std::erase_if(devices, [](const platform::CameraDevice& device) {
        return std::find(discoveryTypes.begin(), discoveryTypes.end(), device.kind) == discoveryTypes.end();
    });
    return devices;
}

std::optional<platform::CameraDevice> resolve(const std::optional<std::string>& selectedID) {
    return resolve(selectedID, discovered());
}

std::optional<platform::CameraDevice> resolve(const std::optional<std::string>& selectedID,
                                              const std::vector<platform::CameraDevice>& listed) {
    if (selectedID && !selectedID->empty() && *selectedID != "default") {
        for (const auto& device : listed)
            if (device.uniqueID == *selectedID) return device;
        return std::nullopt;
    }
    // Lent phones and desk views are passed over only here; by id they can still be chosen.
    for (const auto& device : listed)
        if (!isContinuity(device)) return device;
    return std::nullopt;
}

} // namespace brimlark::CameraDevices
