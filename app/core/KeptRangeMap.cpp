#include "KeptRangeMap.h"

#include <algorithm>
#include <cmath>

namespace brimlark {

KeptRangeMap::KeptRangeMap(std::vector<KeptRange> ranges) {
    std::erase_if(ranges, [](const KeptRange& range) {
        return !std::isfinite(range.first) || !std::isfinite(range.second) || range.second < range.first;
    });
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const KeptRange& a, const KeptRange& b) { return a.first < b.first; });
    double offset = 0;
    for (const auto& [lower, upper] : ranges) {
        ranges_.push_back({lower, upper, offset});
        offset += upper - lower;
    }
}

std::optional<double> KeptRangeMap::map(double seconds) const {
    if (!std::isfinite(seconds)) return std::nullopt;
    for (const Placed& range : ranges_) {
        if (seconds < range.lower) return std::nullopt;
        if (seconds <= range.upper) return range.offset + (seconds - range.lower);
    }
    return std::nullopt;
}

std::optional<std::pair<double, double>> KeptRangeMap::mapSpan(double start, double end) const {
    std::optional<double> from, to;
    for (const Placed& range : ranges_) {
        const double a = std::max(start, range.lower);
        const double b = std::min(end, range.upper);
        if (!(a < b)) continue;
        const double landedStart = a - range.lower + range.offset;
        const double landedEnd = b - range.lower + range.offset;
        from = from ? std::min(*from, landedStart) : landedStart;
        to = to ? std::max(*to, landedEnd) : landedEnd;
    }
    if (!from || !(*from < *to)) return std::nullopt;
    return std::pair{*from, *to};
}

double KeptRangeMap::landing(double seconds) const {
    if (const auto mapped = map(seconds)) return *mapped;
    for (const Placed& range : ranges_)
        if (seconds < range.lower) return range.offset;
    return keptSeconds();
}

double KeptRangeMap::keptSeconds() const {
    return ranges_.empty() ? 0 : ranges_.back().offset + (ranges_.back().upper - ranges_.back().lower);
}

} // namespace brimlark
