/*
 * Paints the trim strip and turns mouse input into edits of the view's own copies and calls to the
 * owner. A press asks the geometry what lies under the mouse and fixes the kind of drag, moves
 * apply that kind, and the release ends it. Handle moves and scrubs are reported as they happen,
 * whereas a dragged selection is reported only on release, after the press has announced that the
 * old one is gone. Painting and hit testing share the same geometry, so a handle is grabbed around
 * the place where it is drawn.
 */
#include "TrimTimelineView.h"

#include "app/controls/HapticFeedback.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <utility>

namespace brimlark {

namespace {

// Colours of the strip (sRGB).
QColor rgba(double r, double g, double b, double a) { return QColor::fromRgbF(float(r), float(g), float(b), float(a)); }
const QColor kTrackBackground = rgba(1, 1, 1, 0.1);
const QColor kWaveformBackground = rgba(0, 0, 0, 0.35);
const QColor kWaveformBar = rgba(1, 1, 1, 0.55);
const QColor kCropped = rgba(0, 0, 0, 0.45);
const QColor kKeptTint = rgba(1.0, 0.482, 0.2, 0.18);
const QColor kDeleted = rgba(0.95, 0.36, 0.4, 0.55);
const QColor kSelectionFill = rgba(0.98, 0.82, 0.3, 0.28);
const QColor kSelectionOutline = rgba(0.98, 0.82, 0.3, 0.9);
const QColor kHandle = rgba(1.0, 0.482, 0.2, 1);
const QColor kGrip = rgba(1, 1, 1, 0.9);
const QColor kPlayhead = rgba(1, 1, 1, 1);

constexpr double kTrackRadius = 6;
constexpr double kThumbnailOpacity = 0.8;
// The waveform strip's share of the track, and its least height.
constexpr double kWaveformShare = 0.28;
constexpr double kWaveformMinimumHeight = 12;
constexpr double kBarGap = 0.5;
constexpr double kBarBottomInset = 1.5;
// Taken off the strip's height before a level scales it. Together with the bottom inset of 1.5, it
// leaves 1.5 free above a bar of level 1.
constexpr double kBarHeadroom = 3;
constexpr double kMarkMinimumWidth = 2;
// Handles reach past the track by this much, the playhead a little less.
constexpr double kHandleOverhang = 4;
constexpr double kHandleRadius = 3;
constexpr double kGripWidth = 2;
constexpr double kGripHeight = 12;
constexpr double kPlayheadOverhang = 3;
constexpr double kPlayheadWidth = 2;

// Covers [x(from), x(to)] of the track's height, at least `minimum` wide.
QRectF span(const TrimTimelineGeometry& g, double fromX, double toX, double minimum = 0) {
    const QRectF track = g.track();
    // The minimum extends the rectangle to the right of `fromX`; a reversed pair gives no negative
    // width.
    return QRectF(fromX, track.top(), std::max(toX - fromX, minimum), track.height());
}

// The centred part of `image` that fills `tile` without distortion.
QRectF aspectFillSource(const QImage& image, const QRectF& tile) {
    // Compares the two shapes to decide which side to crop. A 1600 by 900 image in a square tile
    // is wider than the tile, so its full height is used and the 900 wide band starting at x =
    // 350; a narrower image loses equal parts at the top and bottom instead.
    const double tileAspect = tile.width() / std::max(tile.height(), 1.0);
    const double width = image.width(), height = image.height();
    const double imageAspect = width / std::max(height, 1.0);
    if (imageAspect <= tileAspect) {
        const double band = width / tileAspect;
        return QRectF(0, (height - band) / 2, width, band);
    }
    const double band = tileAspect * height;
    return QRectF((width - band) / 2, 0, band, height);
}

} // namespace

// --- geometry ------------------------------------------------------------------------------------

QRectF TrimTimelineGeometry::track() const {
    // The margin leaves room for what is painted beyond the track, and a handle at either end can
    // still be grabbed on its outer side.
    return bounds.adjusted(kTrackInset, kTrackInset, -kTrackInset, -kTrackInset);
}

double TrimTimelineGeometry::xAt(double seconds) const {
    const QRectF t = track();
    // Without a duration the division below would be by zero.
    if (!(duration > 0)) return t.left();
    return t.left() + std::clamp(seconds / duration, 0.0, 1.0) * t.width();
}

double TrimTimelineGeometry::timeAt(double x) const {
    const QRectF t = track();
    if (!(t.width() > 0)) return 0;
    return std::clamp((x - t.left()) / t.width(), 0.0, 1.0) * duration;
}

// In a view 600 wide the track starts at 12 and is 576 wide, so a press at x = 0 gives about
// -0.02. The divisor is at least 1, which keeps a collapsed track from dividing by zero.
double TrimTimelineGeometry::scrubFraction(double x) const {
    const QRectF t = track();
    return (x - t.left()) / std::max(t.width(), 1.0);
}

// Looks at x only, and the order of the tests decides overlaps. With handles at 100 and 110, a
// press at 108 takes the start handle although the end one is nearer, and one at 115 takes the end
// handle. Selecting needs handles more than 24 apart, because each one claims 12 on its inner
// side.
TrimDrag TrimTimelineGeometry::dragAt(double x) const {
    if (!(duration > 0)) return TrimDrag::none;
    if (std::abs(x - inX()) <= kHandleWidth) return TrimDrag::trimIn;
    if (std::abs(x - outX()) <= kHandleWidth) return TrimDrag::trimOut;
    if (inX() < x && x < outX()) return TrimDrag::selecting;
    return TrimDrag::scrub;
}

std::optional<Qt::CursorShape> TrimTimelineGeometry::cursorAt(QPointF point) const {
    if (!(duration > 0)) return std::nullopt;
    const QRectF t = track();
    for (const double x : {inX(), outX()}) {
        // The sideways reach equals that of dragAt, but the height is limited to the drawn handle,
        // which dragAt does not check.
        const QRectF handle(x - kHandleWidth, t.top() - kHandleOverhang, 2 * kHandleWidth,
                            t.height() + 2 * kHandleOverhang);
        if (handle.contains(point)) return Qt::SizeHorCursor;
    }
    // What remains once both handles' reach is taken off; with handles close together nothing
    // does, and no pointing hand is shown.
    const double between = outX() - inX() - 2 * kHandleWidth;
    if (between > 0 && QRectF(inX() + kHandleWidth, t.top(), between, t.height()).contains(point))
        return Qt::PointingHandCursor;
    return std::nullopt;
}

QRectF TrimTimelineGeometry::waveformStrip(bool hasWaveform) const {
    const QRectF t = track();
    // At the preferred view height of 72 the track is 48 high, so the strip gets 13.44 and the
    // thumbnails 34.56. The minimum takes over on tracks lower than about 43.
    const double height = hasWaveform ? std::max(kWaveformShare * t.height(), kWaveformMinimumHeight) : 0;
    return QRectF(t.left(), t.bottom() - height, t.width(), height);
}

QRectF TrimTimelineGeometry::thumbnailArea(bool hasWaveform) const {
    const QRectF t = track();
    return QRectF(t.left(), t.top(), t.width(), t.height() - waveformStrip(hasWaveform).height());
}

// --- the view ------------------------------------------------------------------------------------

TrimTimelineView::TrimTimelineView(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);  // the cursor follows the handles without a button held
}

QSize TrimTimelineView::sizeHint() const { return QSize(600, kPreferredHeight); }

TrimTimelineGeometry TrimTimelineView::geometryNow() const {
    // The stored geometry holds only times; the bounds are taken from the widget on each call, so
    // a resize needs no handling of its own.
    TrimTimelineGeometry g = m_geometry;
    g.bounds = QRectF(rect());
    return g;
}

void TrimTimelineView::setTrimRange(double duration, double trimIn, double trimOut) {
    m_geometry.duration = std::max(duration, 0.0);
    m_geometry.trimIn = std::max(trimIn, 0.0);
    m_geometry.trimOut = trimOut > 0 ? std::min(trimOut, m_geometry.duration) : m_geometry.duration;
    // New values can move a handle under a resting mouse, and no move event would then come to
    // correct the cursor.
    updateCursor(mapFromGlobal(QCursor::pos()));
    update();
}

void TrimTimelineView::setDeletions(std::vector<TimeRange> deletions) {
    m_deletions = std::move(deletions);
    update();
}

void TrimTimelineView::setSelection(std::optional<TimeRange> selection) {
    m_selection = selection;
    update();
}

void TrimTimelineView::setPlayhead(double fraction) {
    m_playhead = fraction;
    update();
}

void TrimTimelineView::setEditable(bool editable) { m_editable = editable; }

void TrimTimelineView::setThumbnails(std::vector<QImage> thumbnails) {
    m_thumbnails = std::move(thumbnails);
    update();
}

void TrimTimelineView::setWaveform(std::vector<float> levels) {
    m_waveform = std::move(levels);
    update();
}

void TrimTimelineView::updateCursor(QPointF point) {
    if (const auto shape = geometryNow().cursorAt(point))
        setCursor(*shape);
    else
        unsetCursor();
}

void TrimTimelineView::paintEvent(QPaintEvent*) {
    const TrimTimelineGeometry g = geometryNow();
    const QRectF track = g.track();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);

    QPainterPath rounded;
    rounded.addRoundedRect(track, kTrackRadius, kTrackRadius);
    p.fillPath(rounded, kTrackBackground);

    // The rounded clip applies to the thumbnails and waveform only. It has to be lifted before the
    // handles and playhead are drawn, because they reach past the track.
    p.save();
    p.setClipPath(rounded);
    const bool hasWaveform = !m_waveform.empty();
    if (!m_thumbnails.empty()) {
        const QRectF area = g.thumbnailArea(hasWaveform);
        const double tileWidth = area.width() / double(m_thumbnails.size());
        p.setOpacity(kThumbnailOpacity);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        for (size_t i = 0; i < m_thumbnails.size(); ++i) {
            const QImage& image = m_thumbnails[i];
            // A null image leaves its tile empty but keeps its place, so the later frames stay at
            // their positions.
            if (image.isNull()) continue;
            // Each tile covers the seam to the next.
            const QRectF tile(area.left() + double(i) * tileWidth, area.top(), tileWidth + 0.5, area.height());
            p.drawImage(tile, image, aspectFillSource(image, tile));
        }
        p.setOpacity(1);
    }
    if (hasWaveform) {
        const QRectF strip = g.waveformStrip(true);
        p.fillRect(strip, kWaveformBackground);
        const double step = strip.width() / double(m_waveform.size());
        // With 96 levels on a 576 wide track each step is 6 and each bar 5.5; with 1200 levels the
        // step is 0.48, and bars of width 1 overlap.
        const double barWidth = std::max(step - kBarGap, 1.0);
        const double bottom = strip.bottom() - kBarBottomInset;
        for (size_t i = 0; i < m_waveform.size(); ++i) {
            const double height = std::max((strip.height() - kBarHeadroom) * double(m_waveform[i]), 1.0);
            p.fillRect(QRectF(strip.left() + double(i) * step, bottom - height, barWidth, height), kWaveformBar);
        }
    }
    p.restore();

    const double inX = g.inX(), outX = g.outX();
    p.fillRect(span(g, track.left(), inX), kCropped);
    p.fillRect(span(g, outX, track.right()), kCropped);
    p.fillRect(span(g, inX, outX), kKeptTint);
    // The minimum width keeps a very short cut visible on a long recording. Later fills lie on
    // top: cuts over the tint, the selection over the cuts.
    for (const TimeRange& cut : m_deletions)
        p.fillRect(span(g, g.xAt(cut.lower), g.xAt(cut.upper), kMarkMinimumWidth), kDeleted);
    if (m_selection) {
        const QRectF mark = span(g, g.xAt(m_selection->lower), g.xAt(m_selection->upper), kMarkMinimumWidth);
        p.fillRect(mark, kSelectionFill);
        p.setPen(QPen(kSelectionOutline, 1));
        p.setBrush(Qt::NoBrush);
        // Moving the outline in by half its width keeps the whole line inside the filled mark.
        p.drawRect(mark.adjusted(0.5, 0.5, -0.5, -0.5));
        p.setPen(Qt::NoPen);
    }
    for (const double x : {inX, outX}) {
        const QRectF handle(x - TrimTimelineGeometry::kHandleWidth / 2, track.top() - kHandleOverhang,
                            TrimTimelineGeometry::kHandleWidth, track.height() + 2 * kHandleOverhang);
        p.setBrush(kHandle);
        p.drawRoundedRect(handle, kHandleRadius, kHandleRadius);
        p.fillRect(QRectF(x - kGripWidth / 2, track.center().y() - kGripHeight / 2, kGripWidth, kGripHeight), kGrip);
    }
    // Painted last so that the handles cannot hide it; the clamp holds it on the track for any
    // fraction outside 0 to 1.
    const double playheadX = track.left() + std::clamp(m_playhead, 0.0, 1.0) * track.width();
    p.fillRect(QRectF(playheadX - kPlayheadWidth / 2, track.top() - kPlayheadOverhang, kPlayheadWidth,
                      track.height() + 2 * kPlayheadOverhang),
               kPlayhead);
}

void TrimTimelineView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_editable || !(m_geometry.duration > 0)) return;
    const TrimTimelineGeometry g = geometryNow();
    const double x = event->position().x();
    // The kind is chosen once and holds until release, so a handle drag that crosses the other
    // areas does not turn into a selection or a scrub.
    m_drag = g.dragAt(x);
    switch (m_drag) {
    case TrimDrag::trimIn:
    case TrimDrag::trimOut:
        // Called before any value changes, so the owner can record the state from before the drag
        // as a single undo step.
        if (onTrimEditBegan) onTrimEditBegan();
        break;
    case TrimDrag::selecting:
        m_selectionAnchor = g.timeAt(x);
        // Starts empty at the press point, and the moves stretch it from this anchor. The owner
        // hears that there is no selection for now; should it hand that back, the next move builds
        // the range again from the anchor.
        m_selection = TimeRange{m_selectionAnchor, m_selectionAnchor};
        if (onSelectionChanged) onSelectionChanged(std::nullopt);
        update();
        break;
    case TrimDrag::scrub:
        if (onScrub) onScrub(g.scrubFraction(x));
        break;
    case TrimDrag::none:
        break;
    }
}

void TrimTimelineView::mouseMoveEvent(QMouseEvent* event) {
    const QPointF point = event->position();
    // No drag is running or none is allowed, so the move only affects the cursor.
    if (!m_editable || !(m_geometry.duration > 0) || m_drag == TrimDrag::none) {
        updateCursor(point);
        return;
    }
    const TrimTimelineGeometry g = geometryNow();
    const double t = g.timeAt(point.x());
    // References into the view's own copy: the handle follows the mouse without waiting for the
    // owner to hand values back.
    double& in = m_geometry.trimIn;
    double& out = m_geometry.trimOut;
    switch (m_drag) {
    // Stops short of the other handle instead of pushing it: with the end at 5, dragging the start
    // to 4.97 gives 4.9.
    case TrimDrag::trimIn:
        in = std::min(std::max(t, 0.0), out - TrimTimelineGeometry::kMinimumTrimSeconds);
        if (onTrimChanged) onTrimChanged(in, out);
        break;
    case TrimDrag::trimOut:
        // The same limit from the other side: with the start at 5, dragging the end to 3 gives
        // 5.1.
        out = std::max(std::min(t, m_geometry.duration), in + TrimTimelineGeometry::kMinimumTrimSeconds);
        if (onTrimChanged) onTrimChanged(in, out);
        break;
    // The drag may run either way from the anchor. With trim [1, 9] and the anchor at 4, the mouse
    // at 6 gives [4, 6] and at 0.5 gives [1, 4], cut off at the start handle.
    case TrimDrag::selecting:
        // The anchor lies between the handles, so this is never inverted but by rounding.
        m_selection = TimeRange{std::max(std::min(t, m_selectionAnchor), in), std::min(std::max(t, m_selectionAnchor), out)};
        break;
    case TrimDrag::scrub:
        if (onScrub) onScrub(g.scrubFraction(point.x()));
        break;
    case TrimDrag::none:
        break;
    }
    update();
    updateCursor(point);
}

void TrimTimelineView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // Cleared before the callbacks run, so an owner that asks for the drag from inside one already
    // sees `none`.
    const TrimDrag ended = std::exchange(m_drag, TrimDrag::none);
    if (ended == TrimDrag::trimIn || ended == TrimDrag::trimOut) {
        HapticFeedback::performAlignment();
    } else if (ended == TrimDrag::selecting) {
        // A plain click leaves a range of length 0 and ends in the other branch, as does a drag
        // that the owner's reply has cleared with no move after it.
        if (m_selection && m_selection->length() > TrimTimelineGeometry::kShortestSelectionSeconds) {
            if (onSelectionChanged) onSelectionChanged(m_selection);
            HapticFeedback::performAlignment();
        } else {
            m_selection.reset();
            if (onSelectionChanged) onSelectionChanged(std::nullopt);
            update();
        }
    }
}

} // namespace brimlark
