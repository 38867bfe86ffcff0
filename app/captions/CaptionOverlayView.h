#pragma once
// The caption of the moment drawn over a playing video: a transparent view the review window lays
// over its player (all four edges pinned to the player's area), hands the recording's caption track
// whenever it changes and the playback time on every tick (1/30 s), asking for a redraw each time.
// Sizes are fixed points scaled only by the track's size factor; the burnt-in look is the layers'.
//
//     overlay->setTrack(track);                        // hides itself for none or a disabled track
//     overlay->setCurrentTime(seconds); overlay->update();
//
// Main thread only. Clicks pass through to the player.

#include "CaptionGeometry.h"

#include <QWidget>

#include <optional>

namespace brimlark {

class CaptionOverlayView final : public QWidget {
public:
    explicit CaptionOverlayView(QWidget* parent = nullptr);

    // Shows the view for an enabled track and hides it otherwise; does not redraw by itself.
    void setTrack(std::optional<CaptionTrack> track);
    const std::optional<CaptionTrack>& track() const { return m_track; }
    // Seconds into the recording; does not redraw by itself.
    void setCurrentTime(double seconds) { m_currentTime = seconds; }
    double currentTime() const { return m_currentTime; }

    // One segment drawn in a rectangle of this size at a time (the view's drawing, for tests and stills).
    static void drawSegment(QPainter& painter, const CaptionSegment& segment, CaptionStylePreset preset,
                            CaptionDisplayMode mode, double fontScale, QSizeF size, double time);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<CaptionTrack> m_track;
    double m_currentTime = 0;
};

} // namespace brimlark
