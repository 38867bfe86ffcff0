/*
 * Turns pointer positions into changes of a clip's range and collects the pictures of its strip. A
 * press chooses what is dragged, each move then changes the range or scrubs, and a release ends
 * it; the callbacks report the results in seconds. Both conversions between x and seconds depend
 * on the view width and the duration, so these must be set first. Pictures are accepted only with
 * the token of the latest strip.
 */
#include "ClipTimelineModel.h"

#include <QColor>

#include <algorithm>
#include <cmath>

namespace brimlark {

void ClipTimelineModel::configure(double duration, double start, double end) {
    range_ = configureClipRange(duration, start, end);
}

double ClipTimelineModel::xForSeconds(double seconds) const {
    const double trackWidth = std::max(viewWidth_ - 2 * kTrackInset, 0.0);
    // Without a duration there is nothing to divide by, so both handles rest at the left end of
    // the track.
    if (range_.duration <= 0) return kTrackInset;
    return kTrackInset + std::clamp(seconds / range_.duration, 0.0, 1.0) * trackWidth;
}

double ClipTimelineModel::secondsForX(double x) const {
    const double trackWidth = viewWidth_ - 2 * kTrackInset;
    if (range_.duration <= 0 || trackWidth <= 0) return 0;
    // The inverse of xForSeconds: in a view 216 wide the track is 200, so x = 108 in a 10-second
    // recording is 5 seconds. Positions beyond the track give 0 or the duration.
    return range_.duration * std::clamp((x - kTrackInset) / trackWidth, 0.0, 1.0);
}

ClipTimelineModel::Drag ClipTimelineModel::handleAt(double x) const {
    if (std::abs(x - xForSeconds(range_.start)) <= kHandleReach) return Drag::left;
    if (std::abs(x - xForSeconds(range_.end)) <= kHandleReach) return Drag::right;
    return Drag::none;
}

void ClipTimelineModel::press(double x) {
    if (range_.duration <= 0) return;
    // Grabbing a handle changes and reports nothing until the pointer moves; a press elsewhere
    // scrubs at once.
    drag_ = handleAt(x);
    if (drag_ == Drag::none) {
        drag_ = Drag::scrub;
        if (onScrub) onScrub(secondsForX(x));
    }
}

void ClipTimelineModel::dragTo(double x) {
    if (range_.duration <= 0 || drag_ == Drag::none) return;
    const double t = secondsForX(x);
    const double shortest = std::min(range_.duration, kMinClipSeconds);
    switch (drag_) {
    case Drag::left:
        // The handles cannot cross: with the end at 5, a start dragged to 4.9 stops at 4.7.
        range_.start = std::max(std::min(t, range_.end - shortest), 0.0);
        // The new range is reported before the seek, so a listener already knows it when asked to
        // show the frame.
        if (onTrimChanged) onTrimChanged(range_.start, range_.end);
        if (onHandleSeek) onHandleSeek(range_.start);
        break;
    case Drag::right:
        range_.end = std::min(std::max(t, range_.start + shortest), range_.duration);
        if (onTrimChanged) onTrimChanged(range_.start, range_.end);
        if (onHandleSeek) onHandleSeek(range_.end);
        break;
    case Drag::scrub:
        if (onScrub) onScrub(t);
        break;
    case Drag::none:
        break;
    }
}

bool ClipTimelineModel::release() {
    // Read before the drag is cleared. It is true for a grabbed handle even when it never moved.
    const bool handle = drag_ == Drag::left || drag_ == Drag::right;
    drag_ = Drag::none;
    return handle;
}

bool ClipTimelineModel::hoverAt(double x) {
    const Drag was = hover_;
    hover_ = handleAt(x);
    return hover_ != was;
}

bool ClipTimelineModel::leave() {
    const Drag was = hover_;
    hover_ = Drag::none;
    return hover_ != was;
}

Generation::Token ClipTimelineModel::beginThumbnails() {
    thumbnails_.clear();
    // Advancing makes earlier tokens stale, so pictures still on their way for the old strip are
    // turned away by addThumbnail.
    return generation_.advance();
}

bool ClipTimelineModel::addThumbnail(Generation::Token token, int index, std::optional<QImage> picture) {
    if (!generation_.isCurrent(token) || index < 0) return false;
    QImage image = picture && !picture->isNull() ? std::move(*picture) : placeholderThumbnail();
    const auto slot = static_cast<size_t>(index);
    // Pictures may come in any order: if slot 3 follows slot 0, slots 1 and 2 hold placeholders
    // until their own pictures replace them.
    if (slot < thumbnails_.size()) {
        thumbnails_[slot] = std::move(image);
    } else {
        while (thumbnails_.size() < slot) thumbnails_.push_back(placeholderThumbnail());
        thumbnails_.push_back(std::move(image));
    }
    return true;
}

QImage ClipTimelineModel::placeholderThumbnail() {
    QImage image(64, 36, QImage::Format_RGB32);
    image.fill(QColor::fromRgbF(0.12f, 0.12f, 0.14f));
    return image;
}

} // namespace brimlark
