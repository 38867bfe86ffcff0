#pragma once
// The create-clip sheet's plain rules: the clip's file name, the readout's time
// text, the range a clip timeline settles on and the plan of its thumbnail strip.

#include <filesystem>
#include <string>
#include <vector>

namespace brimlark {

// The shortest clip, in seconds.
inline constexpr double kMinClipSeconds = 0.3;

// Seconds with one decimal as "%.1f" prints them in the C locale whatever the
// process locale is: an exact tie goes to the even decimal (1.25 → "1.2").
std::string clipSecondsText(double seconds);

// "<stem>.clip.<start>-<end>.mp4" in the recording's folder, the stem being the
// recording's file name without its last extension: a clip's name unless a file
// has it already (then the next free one; see exportClip).
std::filesystem::path clipFilePath(const std::filesystem::path& recording, double startSeconds, double endSeconds);

// "MM:SS.T": minutes never folded into hours, tenths rounded half away from
// zero; negative, infinite and NaN read 00:00.0.
std::string formatClipTime(double seconds);

// The range a clip timeline shows after being configured.
struct ClipRange {
    double duration = 0;
    double start = 0;
    double end = 0;
};

// `duration` raised to 0; `start` clamped to the duration; `end` lowered to the
// duration (the whole recording when not above 0) and kept at least the
// minimum clip (or the whole recording, when shorter) after the start.
ClipRange configureClipRange(double duration, double start, double end);

// The thumbnails a clip timeline of a given size asks for.
struct ClipThumbnailPlan {
    double slotHeight = 0;               // points
    double maximumWidth = 0;             // pixels asked of the frame reader
    double maximumHeight = 0;
    std::vector<double> fractions;       // of the duration, one per thumbnail, in order
};

// Slots 16:9 of (height − 16), at least 40 high, across (width − 16), at least
// 120 wide; each picture taken from the middle of its slot's share of the
// movie at up to twice the slot's size.
ClipThumbnailPlan planClipThumbnails(double width, double height);

} // namespace brimlark
