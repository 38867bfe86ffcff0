#pragma once
// The two kinds of camera behind Camera.h; only Camera.cpp chooses between them.

#include "Camera.h"

namespace brimlark::platform {

std::vector<CameraDevice> listV4L2Cameras();
std::unique_ptr<CameraSession> openV4L2Camera(const CameraDevice& device);

std::unique_ptr<CameraSession> openSyntheticCamera(const SyntheticCameraSpec& spec);

} // namespace brimlark::platform
