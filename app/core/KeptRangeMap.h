#pragma once
// Times after a trim. A trim keeps ranges of the old recording; laid end to
// end in ascending order they are the new one. Every side file that carries
// times (captions, transcript, cursor, the camera movie) is moved onto the new
// timeline through this one map, and the movie and the map take the same
// ranges: those keptRangesProblem accepts.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brimlark {

// A kept range of the old recording in seconds: lower and upper bound, closed.
using KeptRange = std::pair<double, double>;

// How far past the movie's end a range may reach and still be taken as ending there: the
// rounding of a length printed to the millisecond.
inline constexpr double kKeptRangeEndSlackSeconds = 0.001;

// Why `kept` cannot be cut from a recording, in words for its user; none when it can. A cut keeps
// parts of a recording in its own order, each once: the ranges come in ascending order without
// overlapping (one may begin where the one before ends), each starts at 0 or later, ends after it
// starts, and both bounds are finite. With `movieSeconds`, each also ends by the movie's end (to
// kKeptRangeEndSlackSeconds). Nothing kept at all is refused too. The trim of the movie and every
// remap of its side files decide by this one rule, so they never disagree.
std::optional<std::string> keptRangesProblem(const std::vector<KeptRange>& kept,
                                             std::optional<double> movieSeconds = std::nullopt);

// Why a movie `movieSeconds` long cannot be the cut of `rangeCount` ranges keeping `keptSeconds`
// (their lengths laid end to end, as the side files are moved), whose pictures last
// `pictureSeconds`: none when it is that long to a picture per range. The cut checks what it wrote
// by this, and a trim's note is held to its movie by it.
std::optional<std::string> keptLengthProblem(double movieSeconds, double keptSeconds, std::size_t rangeCount,
                                             double pictureSeconds);

class KeptRangeMap {
public:
    // A kept range and where it begins on the new timeline.
    struct Placed {
        double lower = 0;
        double upper = 0;
        double offset = 0;
        bool operator==(const Placed&) const = default;
    };

    // Ranges the trim would refuse (keptRangesProblem, without the movie's
    // length) make no map: throws brimlark::Error ("POSIX" EINVAL) with the
    // reason, so a side file is never moved onto a timeline the movie cannot
    // have (none kept at all included).
    explicit KeptRangeMap(std::vector<KeptRange> ranges);

    // The new time of an old one: the kept length before its range plus its
    // distance into it. None when it lies in a cut, before the first range or
    // after the last (also for a time that is not finite). A range's own bounds
    // are kept; a time on the border of two touching ranges goes by the first.
    // Nothing is rounded.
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
    // The new timeline's length.
    double keptSeconds() const;

private:
    std::vector<Placed> ranges_;
};

} // namespace brimlark
