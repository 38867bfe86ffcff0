#pragma once
// The window property that leaves a window out of recordings: the application
// sets it, the helper's capture honours it. Defined by the capture layer, which
// reads it.

#include "platform/display/CaptureExclusionProperty.h"

namespace brimlark {

using platform::kCaptureExclusionProperty;

} // namespace brimlark
