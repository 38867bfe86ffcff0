#pragma once
// The trim strip under the trim editor's player: a row of frame thumbnails over the sound's
// waveform, cropped ends darkened, the kept range tinted, deleted parts and the selection marked,
// the two trim handles and the playhead on top.
//
// With the mouse the user drags a handle (crop an end), drags between the handles (select a part
// to delete), or clicks or drags outside them (scrub). The view keeps its own copy of the values
// for drawing and reports every user change through its four callbacks; the editor owns the
// real edit model (TrimEditModel) and hands its values back. Assignments by the owner are silent.
//
// TrimTimelineGeometry holds the view's arithmetic as plain values (positions, what a press
// grabs, the cursor at a point), so tests can ask it without a window.

#include "TrimEditModel.h"

#include <QImage>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace brimlark {

// What the current mouse drag does.
enum class TrimDrag { none, trimIn, trimOut, selecting, scrub };

struct TrimTimelineGeometry {
    // Width of a drawn handle, and how far from a handle a press still grabs it.
    static constexpr double kHandleWidth = 12;
    // Inset of the track from the view's bounds on every side.
    static constexpr double kTrackInset = 12;
    // The handles never come closer than this.
    static constexpr double kMinimumTrimSeconds = 0.1;
    // A selection drag must end longer than this to be kept; a click clears the selection.
    static constexpr double kShortestSelectionSeconds = 0.1;

    QRectF bounds;  // the view's, top left at the origin, y down
    double duration = 0;
    double trimIn = 0;
    double trimOut = 0;

    QRectF track() const;
    // x of a time, clamped to the track; the track's left edge while there is no duration.
    double xAt(double seconds) const;
    double inX() const { return xAt(trimIn); }
    double outX() const { return xAt(trimOut); }
    // The time at a mouse x, clamped to the recording; 0 when the track has no width.
    double timeAt(double x) const;
    // A scrub's fraction of the track width, not clamped (a press in the margin goes past 0 or 1).
    double scrubFraction(double x) const;
    // What a press at `x` starts; the start handle wins when both are within reach. `none` while
    // there is no duration.
    TrimDrag dragAt(double x) const;
    // The cursor the view shows at `point`: resizing over a handle, a pointing hand between them,
    // none (the default arrow) elsewhere and while there is no duration.
    std::optional<Qt::CursorShape> cursorAt(QPointF point) const;

    // The track split for drawing: the waveform strip at the bottom (0 high without levels) and
    // the thumbnails above it.
    QRectF waveformStrip(bool hasWaveform) const;
    QRectF thumbnailArea(bool hasWaveform) const;
};

class TrimTimelineView : public QWidget {
public:
    // The strip's height in the trim editor.
    static constexpr int kPreferredHeight = 72;

    explicit TrimTimelineView(QWidget* parent = nullptr);

    // The user clicked or dragged outside the handles: a fraction of the track width, not clamped.
    std::function<void(double)> onScrub;
    // A handle moved: the new trim start and end in seconds.
    std::function<void(double, double)> onTrimChanged;
    // A selection was committed, or cleared (none).
    std::function<void(std::optional<TimeRange>)> onSelectionChanged;
    // The user grabbed a trim handle (once per drag, moved or not).
    std::function<void()> onTrimEditBegan;

    // The recording's length and trim range, set together: the duration is at least 0, trimIn at
    // least 0, trimOut at most the duration (the duration when `trimOut` is not above 0).
    void setTrimRange(double duration, double trimIn, double trimOut);
    // The deleted parts, merged, as the edit model has them.
    void setDeletions(std::vector<TimeRange> deletions);
    void setSelection(std::optional<TimeRange> selection);
    // The playback position as a fraction of the duration.
    void setPlayhead(double fraction);
    // False while an export runs: the mouse edits nothing (the playhead still moves).
    void setEditable(bool editable);
    void setThumbnails(std::vector<QImage> thumbnails);
    // Levels 0 to 1, left to right.
    void setWaveform(std::vector<float> levels);

    double duration() const { return m_geometry.duration; }
    double trimIn() const { return m_geometry.trimIn; }
    double trimOut() const { return m_geometry.trimOut; }
    const std::vector<TimeRange>& deletions() const { return m_deletions; }
    const std::optional<TimeRange>& selection() const { return m_selection; }
    double playhead() const { return m_playhead; }
    bool isEditable() const { return m_editable; }
    TrimDrag drag() const { return m_drag; }
    const std::vector<QImage>& thumbnails() const { return m_thumbnails; }
    const std::vector<float>& waveform() const { return m_waveform; }
    TrimTimelineGeometry geometryNow() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void updateCursor(QPointF point);

    TrimTimelineGeometry m_geometry;
    std::vector<TimeRange> m_deletions;
    std::optional<TimeRange> m_selection;
    double m_playhead = 0;
    bool m_editable = true;
    TrimDrag m_drag = TrimDrag::none;
    double m_selectionAnchor = 0;
    std::vector<QImage> m_thumbnails;
    std::vector<float> m_waveform;
};

} // namespace brimlark
