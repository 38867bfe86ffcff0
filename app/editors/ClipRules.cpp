/*
 * Works out names, time texts, ranges and thumbnail plans from plain numbers. The functions keep
 * no state and call no widget, so they can run on any thread; only the file name builds on another
 * of them, the one-decimal seconds text.
 */
#include "ClipRules.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace brimlark {

std::string clipSecondsText(double seconds) {
    // std::to_chars is locale-free and rounds exactly as printf's "%.1f" does.
    char text[400];
    // The largest double has 309 digits before the point, so sign, point and decimal still fit in
    // the 400 characters.
    const auto result = std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed, 1);
    return std::string(text, result.ptr);
}

std::filesystem::path clipFilePath(const std::filesystem::path& recording, double startSeconds, double endSeconds) {
    // Only the last extension goes: "a.b.mov" from 3 to 7.25 gives "a.b.clip.3.0-7.2.mp4".
    const std::string stem = recording.stem().string();
    return recording.parent_path() /
           (stem + ".clip." + clipSecondsText(startSeconds) + "-" + clipSecondsText(endSeconds) + ".mp4");
}

std::string formatClipTime(double seconds) {
    // Clamped before the conversion to an integer: a huge time is no undefined
    // behaviour, just a long minute count.
    constexpr double kLongest = 1e12;  // seconds
    const double clamped = std::isfinite(seconds) ? std::clamp(seconds, 0.0, kLongest) : 0.0;
    // Rounding to whole tenths before splitting lets the carry reach the minutes: 59.96 becomes
    // 600 tenths and reads 01:00.0, never 00:60.0.
    const auto tenths = static_cast<std::int64_t>(std::round(clamped * 10));
    char text[48];
    std::snprintf(text, sizeof text, "%02lld:%02lld.%lld", static_cast<long long>(tenths / 600),
                  static_cast<long long>(tenths / 10 % 60), static_cast<long long>(tenths % 10));
    return text;
}

ClipRange configureClipRange(double duration, double start, double end) {
    ClipRange range;
    range.duration = std::max(duration, 0.0);
    range.start = std::clamp(start, 0.0, range.duration);
    // With a duration of 10 and a start of 2, an end of 0 gives 10, while an end of 2.1 is raised
    // to 2.3 below.
    const double wanted = end > 0 ? std::min(end, range.duration) : range.duration;
    range.end = std::max(range.start + std::min(range.duration, kMinClipSeconds), wanted);
    return range;
}

ClipThumbnailPlan planClipThumbnails(double width, double height) {
    ClipThumbnailPlan plan;
    plan.slotHeight = std::max(height - 16, 40.0);
    const double slotWidth = plan.slotHeight * 16 / 9;
    // Rounded up so the slots cover the width. A 656 by 61 view has slots 80 by 45, so 640 / 80
    // gives 8 pictures of at most 160 by 90, the first at 0.5 / 8 = 0.0625.
    const auto count = static_cast<int>(std::ceil(std::max(width - 16, 120.0) / slotWidth));
    plan.maximumWidth = 2 * slotWidth;
    plan.maximumHeight = 2 * plan.slotHeight;
    for (int i = 0; i < count; ++i) plan.fractions.push_back((i + 0.5) / count);
    return plan;
}

} // namespace brimlark
