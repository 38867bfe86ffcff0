/*
 * Checks the ranges a trim keeps and moves times from the old recording onto the new one. The
 * constructor runs the range check first, then gives each range an offset, the summed length of
 * the ranges before it. The lookups rely on the ascending, non-overlapping order this guarantees
 * and walk the ranges from the front. For example, keeping 2 to 5 and 8 to 12 gives offsets 0 and
 * 3 and a length of 7 s.
 */
#include "KeptRangeMap.h"

#include "platform/foundation/Error.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

namespace brimlark {

namespace {

// Seconds as a person would type them: up to three decimals, no trailing zeros ("4", "2.5",
// "12.033"); a huge or broken number in the C library's own words.
std::string secondsText(double seconds) {
    char text[64];
    if (!std::isfinite(seconds) || std::fabs(seconds) >= 1e9) {
        std::snprintf(text, sizeof text, "%g", seconds);
        return text;
    }
    std::snprintf(text, sizeof text, "%.3f", seconds);
    // 4 goes from "4.000" to "4." to "4". The decimal point stops the stripping, so 10 keeps its
    // own zero. -0.0001 prints as "-0.000" and ends as "-0", which is turned into "0".
    std::string result = text;
    result.erase(result.find_last_not_of('0') + 1);
    if (result.back() == '.') result.pop_back();
    return result == "-0" ? "0" : result;
}

std::string rangeText(const KeptRange& range) {
    return "the range from " + secondsText(range.first) + " s to " + secondsText(range.second) + " s";
}

} // namespace

std::optional<std::string> keptRangesProblem(const std::vector<KeptRange>& kept, std::optional<double> movieSeconds) {
    if (kept.empty()) return "nothing is kept";
    for (size_t i = 0; i < kept.size(); ++i) {
        const KeptRange& range = kept[i];
        const auto& [lower, upper] = range;
        // Finiteness comes first, so the comparisons below never meet a NaN.
        if (!std::isfinite(lower) || !std::isfinite(upper))
            return rangeText(range) + " is not two finite numbers of seconds";
        if (lower < 0) return rangeText(range) + " starts before the recording does, at 0 s";
        if (!(upper > lower)) return rangeText(range) + " keeps nothing: its end must come after its start";
        if (movieSeconds && upper > *movieSeconds + kKeptRangeEndSlackSeconds)
            return rangeText(range) + " reaches past the end of the recording, which is " +
                   secondsText(*movieSeconds) + " s long";
        if (i == 0) continue;
        // Looking at the neighbour is enough, since the earlier ranges have already passed in
        // order. 5 to 8 followed by 1 to 2 is reported as out of order, 0 to 5 followed by 3 to 8
        // as overlapping, and 0 to 5 followed by 5 to 8 passes.
        const KeptRange& before = kept[i - 1];
        if (lower < before.first)
            return rangeText(range) + " comes after " + rangeText(before) +
                   ": a cut keeps the parts in the recording's order, so give the ranges in that order";
        if (lower < before.second)
            return rangeText(range) + " overlaps " + rangeText(before) +
                   ": a cut keeps each part once, so ranges may touch but not overlap";
    }
    return std::nullopt;
}

std::optional<std::string> keptLengthProblem(double movieSeconds, double keptSeconds, std::size_t rangeCount,
                                             double pictureSeconds) {
    // Three ranges with pictures of 0.04 s allow 0.121 s of difference. A count of zero is treated
    // as one.
    const double tolerance = double(std::max<std::size_t>(rangeCount, 1)) * pictureSeconds + kKeptRangeEndSlackSeconds;
    if (std::isfinite(movieSeconds) && std::isfinite(keptSeconds) && std::abs(movieSeconds - keptSeconds) <= tolerance)
        return std::nullopt;
    return "it lasts " + secondsText(movieSeconds) + " s where its ranges keep " + secondsText(keptSeconds) + " s";
}

KeptRangeMap::KeptRangeMap(std::vector<KeptRange> ranges) {
    if (const auto problem = keptRangesProblem(ranges))
        throw Error("POSIX", EINVAL, "The kept ranges cannot be used: " + *problem + ".");
    double offset = 0;
    for (const auto& [lower, upper] : ranges) {
        ranges_.push_back({lower, upper, offset});
        offset += upper - lower;
    }
}

std::optional<double> KeptRangeMap::map(double seconds) const {
    if (!std::isfinite(seconds)) return std::nullopt;
    for (const Placed& range : ranges_) {
        // Earlier ranges all ended before this time, so falling short of this one's start means it
        // lies in a cut.
        if (seconds < range.lower) return std::nullopt;
        if (seconds <= range.upper) return range.offset + (seconds - range.lower);
    }
    return std::nullopt;
}

// With 2 to 5 and 8 to 12 kept, the span 4 to 9 is clipped to 4 to 5 and 8 to 9, which land at 2
// to 3 and 3 to 4, giving 2 to 4. A reversed span or a NaN bound leaves no piece and yields none.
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

// With the same ranges, 6 lies in the cut and lands at 3, where the second range begins, and 20
// lands at the end, 7. A NaN also ends there, as it compares below no range.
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
