#pragma once
#include <cstdint>
#include <string_view>

namespace brimlark::RecordingQuality {

// Average video bit rate (bit/s) for an output size, frame rate and quality name
// ("highest", "high", "balanced", "compact"; names compare exactly, others count
// as "highest" for the factor but keep the ordinary ceiling).
std::int64_t bitRate(int width, int height, int frameRate, std::string_view quality);

} // namespace brimlark::RecordingQuality
