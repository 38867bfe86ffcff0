#pragma once
// The X11 window property (CARDINAL/32, value 1) by which a window asks to be
// left out of screen recordings. The application sets it on its floating
// windows before they are first mapped; the capture reads it on the top-level
// windows while it records, so a window that appears mid-recording is left out too.

namespace brimlark::platform {

inline constexpr const char* kCaptureExclusionProperty = "_BRIMLARK_EXCLUDE_FROM_CAPTURE";

} // namespace brimlark::platform
