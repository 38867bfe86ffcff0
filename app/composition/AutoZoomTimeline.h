#pragma once
// The auto zoom's virtual camera: the mouse presses of a recording's cursor
// side file turned into, for any time of the recording, how far the picture is
// magnified and on which point it is centred.
//
// Each press is moved a little earlier so the camera starts moving before the
// click; presses close together form one zoom segment; two critically damped
// springs (magnification and centre) are evaluated in closed form, always from
// the start of the recording. So the timeline is a plain immutable value with
// no clock and no cache: frames can be asked for in any order, from several
// threads at once, and always get the same answer. Where each spring stands at
// the start of each of its phases is worked out once, when the timeline is
// built, exactly as a walk from the start would; a state then costs a search
// and one step per spring.

#include <filesystem>
#include <vector>

namespace brimlark {

struct AutoZoomClick {
    double t = 0;  // seconds on the recording's time line (lead-shifted once in a timeline)
    double x = 0;  // fraction of the recorded region's width, 0 at the left edge
    double y = 0;  // fraction of its height, 0 at the top edge
    bool operator==(const AutoZoomClick&) const = default;
};

struct AutoZoomState {
    double scale = 1;  // 1: the whole frame
    // The point the magnified view is centred on, as fractions of the frame,
    // y downwards; the crop keeps its window inside the frame.
    double centerX = 0.5;
    double centerY = 0.5;
    bool operator==(const AutoZoomState&) const = default;
};

// The defaults are the values the zoom is rendered with.
struct AutoZoomTuning {
    double targetScale = 1.35;      // what a segment draws the magnification toward
    double reactionLead = 0.15;     // seconds every press is moved earlier
    double zoomAttackOmega = 7.0;   // magnification spring inside a segment (per second)
    double zoomReleaseOmega = 3.9;  // magnification spring outside segments
    double panOmega = 9.0;          // centre spring
    double holdAfterClick = 1.5;    // seconds a segment lasts after its last press
    double mergeGap = 1.0;          // a press this soon after a segment's end extends it
};

class AutoZoomTimeline {
public:
    using Tuning = AutoZoomTuning;

    struct Segment {
        double start = 0;
        double end = 0;
        bool operator==(const Segment&) const = default;
    };

    // The presses ("kind" "down", numeric "t", "x" and "y") of a cursor side file
    // in file order, times as recorded. Never fails: a file that is missing, not a
    // regular file, too large or not of the expected shape gives no clicks.
    static std::vector<AutoZoomClick> clicksFromCursorSidecar(const std::filesystem::path& path);

    // Keeps presses at t >= 0 strictly inside -0.02…1.02 on both axes, moves them
    // `reactionLead` earlier (not before 0), clamps them to the frame, sorts them
    // (stable) and groups them into segments.
    explicit AutoZoomTimeline(std::vector<AutoZoomClick> clicks, Tuning tuning = {});

    // The camera at `seconds`, as the springs stepped from the start of the
    // recording give it. Allocates nothing and changes nothing.
    AutoZoomState state(double seconds) const;

    const std::vector<AutoZoomClick>& clicks() const { return clicks_; }
    const std::vector<Segment>& segments() const { return segments_; }
    const Tuning& tuning() const { return tuning_; }

private:
    // The magnification spring's phases: attack inside each segment, release
    // between them and after the last; `value` and `velocity` where it starts.
    struct ScalePhase {
        double start, target, omega, value, velocity;
    };
    // The centre spring as each press becomes its target.
    struct CenterAtClick {
        double x, velocityX, y, velocityY;
    };

    std::vector<AutoZoomClick> clicks_;
    std::vector<Segment> segments_;
    Tuning tuning_;
    std::vector<ScalePhase> scalePhases_;
    std::vector<CenterAtClick> centers_;  // one per press
};

} // namespace brimlark
