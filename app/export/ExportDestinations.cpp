/*
 * Keeps the table of what each destination asks for and does the arithmetic built on it.
 * destinationFormat is the source of sizes, shapes and length limits; fillTransform compares a
 * picture with that shape and works out the scale and shift that cover it. The two preset pickers
 * walk lists of boxes and ask a caller's function which of them work. No state is kept between
 * calls.
 */
#include "ExportDestinations.h"

#include <algorithm>
#include <cmath>

namespace brimlark {

namespace {
// Shapes this close count as the same: the table's 0.01, and what decimal
// sizes lose in binary on top of it.
constexpr double kSameShape = 0.01 + 1e-9;
} // namespace

Size fileRenderSize(double displayedWidth, double displayedHeight) {
    // NaN compares unequal to 0 and would pass the first test, so it is looked for separately.
    if (!(displayedWidth != 0 && displayedHeight != 0) || std::isnan(displayedWidth) || std::isnan(displayedHeight))
        return {1920, 1080};
    const double w = std::abs(displayedWidth), h = std::abs(displayedHeight);
    // Guards the division results: a ratio that is infinite or NaN, as from two infinite sides,
    // becomes 2 like one that is too small.
    auto side = [](double length) { return std::isfinite(length) ? std::max(2.0, std::round(length)) : 2.0; };
    // Square pictures take this branch too. A 4000 × 3000 source gives 3000 * 1920 / 4000 = 1440,
    // so 1920 × 1440.
    if (h <= w) return {1920, side(h * 1920 / w)};
    return {side(w * 1920 / h), 1920};
}

// Only `file` reads the displayed size. Callers that want just the length limit or fixedSize may
// therefore pass 0, 0, which for `file` yields 1920 × 1080.
DestinationFormat destinationFormat(ExportDestination destination, double displayedWidth, double displayedHeight) {
    constexpr Size landscape{1920, 1080}, portrait{1080, 1920};
    // Both are height ÷ width, so the landscape value is the smaller one: 1080 / 1920 = 0.5625.
    constexpr double wide = 0.5625, tall = 16.0 / 9.0;
    switch (destination) {
    case ExportDestination::youtube: return {landscape, wide, true, std::nullopt};
    case ExportDestination::tiktok: return {portrait, tall, true, 180.0};
    case ExportDestination::reels: return {portrait, tall, true, 90.0};
    case ExportDestination::x: return {landscape, wide, true, 140.0};
    case ExportDestination::linkedin: return {landscape, wide, true, std::nullopt};
    case ExportDestination::internalLink: return {landscape, wide, true, std::nullopt};
    case ExportDestination::file:
        return {fileRenderSize(displayedWidth, displayedHeight), std::nullopt, false, std::nullopt};
    }
    return {landscape, wide, true, std::nullopt};
}

std::string exportFileName(const std::string& stem, ExportDestination destination) {
    return stem + "." + std::string(rawValue(destination)) + ".mp4";
}

std::string_view destinationTitle(ExportDestination destination) {
    switch (destination) {
    case ExportDestination::youtube: return "YouTube";
    case ExportDestination::tiktok: return "TikTok";
    case ExportDestination::reels: return "Instagram Reels";
    case ExportDestination::x: return "X (Twitter)";
    case ExportDestination::linkedin: return "LinkedIn";
    case ExportDestination::internalLink: return "Internal Link";
    case ExportDestination::file: return "Save File";
    }
    return "";
}

std::string_view destinationSubtitle(ExportDestination destination) {
    switch (destination) {
    case ExportDestination::youtube: return "1080p · 16:9 · up to 12 hours";
    case ExportDestination::tiktok: return "1080×1920 · 9:16 · up to 3 min";
    case ExportDestination::reels: return "1080×1920 · 9:16 · up to 90s";
    case ExportDestination::x: return "1280×720 · 16:9 · up to 2:20";
    case ExportDestination::linkedin: return "1920×1080 · 16:9 · up to 10 min";
    case ExportDestination::internalLink: return "Cloud share link · plays in browser";
    case ExportDestination::file: return "Pick a destination on disk";
    }
    return "";
}

std::optional<FillTransform> fillTransform(ExportDestination destination, double displayedWidth,
                                           double displayedHeight) {
    const DestinationFormat format = destinationFormat(destination, displayedWidth, displayedHeight);
    if (!format.fixedSize || !format.targetAspect) return std::nullopt;
    // The width is the divisor below, so zero and NaN have to leave here.
    if (displayedWidth == 0 || std::isnan(displayedWidth)) return std::nullopt;
    const double w = std::abs(displayedWidth), h = std::abs(displayedHeight);
    if (std::abs(h / w - *format.targetAspect) <= kSameShape) return std::nullopt;
    // Sides under 1 are raised to 1 to bound the scale. Written as a comparison rather than
    // std::max so that a NaN height, for which h > 1 is false, also becomes 1.
    const double w1 = w > 1 ? w : 1, h1 = h > 1 ? h : 1;
    const double rw = format.renderSize.width, rh = format.renderSize.height;
    // The larger ratio covers, the smaller would leave bars. For 1440 × 1080 on 1920 × 1080 the
    // ratios are 1.333 and 1, so s is 1.333, the scaled height 1440, tx 0 and ty (1080 - 1440) / 2
    // = -180.
    const double s = std::max(rw / w1, rh / h1);
    if (!std::isfinite(s)) return std::nullopt;
    return FillTransform{s, (rw - w1 * s) / 2, (rh - h1 * s) / 2};
}

ExportPreset pickPreset(Size target, const PresetCompatibility& compatible) {
    // The long side is used, so 1920 × 1080 and 1080 × 1920 share the limit 1921. The boxes below
    // must stay ordered from large to small, since the first match is returned.
    const double limit = std::max(target.width, target.height) + 1;
    for (const ExportPreset box : {ExportPreset::preset3840x2160, ExportPreset::preset1920x1080,
                                   ExportPreset::preset1280x720, ExportPreset::preset960x540}) {
        if (*ExportPresets::longEdge(box) > limit) continue;
        if (compatible(box)) return box;
    }
    return compatible(ExportPreset::highestQuality) ? ExportPreset::highestQuality : ExportPreset::passthrough;
}

ExportPreset webcamPreset(Size renderSize, const PresetCompatibility& compatible) {
    const auto ladder = ExportPresets::ladderFor(renderSize);
    // The last rung is not tested; the return below stands in for it. Writing i + 1 also copes
    // with an empty ladder, where size() - 1 would wrap around.
    for (size_t i = 0; i + 1 < ladder.size(); ++i)
        if (compatible(ladder[i])) return ladder[i];
    return ExportPreset::highestQuality;
}

} // namespace brimlark
