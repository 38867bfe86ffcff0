#pragma once
// Times after a trim. A trim keeps ranges of the old recording; laid end to
// end in ascending order they are the new one. Every side file that carries
// times (captions, transcript, cursor, the camera movie) is moved onto the new
// timeline through this one map.

#include <optional>
#include <utility>
#include <vector>

namespace brimlark {

// A kept range of the old recording in seconds: lower and upper bound, closed.
using KeptRange = std::pair<double, double>;

class KeptRangeMap {
public:
    // A kept range and where it begins on the new timeline.
    struct Placed {
        double lower = 0;
        double upper = 0;
        double offset = 0;
        bool operator==(const Placed&) const = default;
    };

    // Ranges with a bound that is not finite, or whose upper bound lies below
    // the lower, are ignored; the rest are taken in ascending order of their
    // lower bound (the trim delivers them so; equal ones keep their order).
    explicit KeptRangeMap(std::vector<KeptRange> ranges);

    // The new time of an old one: the kept length before its range plus its
    // distance into it. None when it lies in a cut, before the first range or
    // after the last (also for every time when nothing is kept, and for a time
    // that is not finite). A range's own bounds are kept; a time on the border
    // of two touching ranges goes by the first. Nothing is rounded.
    std::optional<double> map(double seconds) const;

    // Where an old span lands: from where its first kept part lands to where
    // its last kept part ends (a span over a cut covers the join). Parts that
    // only touch a range at one instant do not count; none when nothing of the
    // span is kept.
    std::optional<std::pair<double, double>> mapSpan(double start, double end) const;

    // Where something starting at an old time begins on the new timeline: its
    // new time when kept, else the start of the next kept range, else the end
    // of the new timeline.
    double landing(double seconds) const;

    const std::vector<Placed>& ranges() const { return ranges_; }
    bool empty() const { return ranges_.empty(); }
    // The new timeline's length.
    double keptSeconds() const;

private:
    std::vector<Placed> ranges_;
};

} // namespace brimlark
