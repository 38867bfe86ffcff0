#pragma once
// The decisions of the clip timeline, kept out of the widget: the range and
// its handles, what a press, a drag and a release do, which handle the pointer
// hovers, and which thumbnails of which generation make up the strip.

#include "ClipRules.h"

#include "app/core/MainThread.h"

#include <QImage>

#include <functional>
#include <optional>
#include <vector>

namespace brimlark {

class ClipTimelineModel {
public:
    enum class Drag { none, left, right, scrub };

    static constexpr double kTrackInset = 8;    // points on every side of the view
    static constexpr double kHandleReach = 12;  // points either side of a handle's x

    std::function<void(double start, double end)> onTrimChanged;
    std::function<void(double seconds)> onScrub;
    std::function<void(double seconds)> onHandleSeek;

    void configure(double duration, double start, double end);
    double duration() const { return range_.duration; }
    double start() const { return range_.start; }
    double end() const { return range_.end; }

    // The view's width, in points; the track is it less the inset on both sides.
    void setViewWidth(double width) { viewWidth_ = width; }
    double xForSeconds(double seconds) const;
    double secondsForX(double x) const;

    // Mouse down at x: grabs the start handle (it wins where both are in reach),
    // the end handle, or scrubs. Nothing before the duration is known.
    void press(double x);
    void dragTo(double x);
    // Whether a handle was let go (the moment for the alignment feedback).
    bool release();
    Drag drag() const { return drag_; }

    // The handle within reach of x, for the hover look and the cursor; whether it changed.
    bool hoverAt(double x);
    bool leave();
    Drag hover() const { return hover_; }

    // A new strip: the earlier pictures dropped and every earlier generation's late.
    Generation::Token beginThumbnails();
    // A picture of generation `token` for slot `index`, none when its frame could
    // not be read (a placeholder takes its place); false when stale and ignored.
    bool addThumbnail(Generation::Token token, int index, std::optional<QImage> picture);
    const std::vector<QImage>& thumbnails() const { return thumbnails_; }

    // The 64×36 dark picture shown for a frame that could not be read.
    static QImage placeholderThumbnail();

private:
    Drag handleAt(double x) const;

    ClipRange range_;
    double viewWidth_ = 0;
    Drag drag_ = Drag::none;
    Drag hover_ = Drag::none;
    Generation generation_;
    std::vector<QImage> thumbnails_;
};

} // namespace brimlark
