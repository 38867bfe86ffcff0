#pragma once
// The create-clip sheet's range control: a rounded strip of the recording's thumbnails with the
// chosen range bright between two handles, the rest dimmed, and a white playhead. Dragging a
// handle moves the range, a press elsewhere scrubs, Space (with or without Shift) toggles
// playback. The decisions are ClipTimelineModel's; this widget forwards the mouse and keys,
// shows hover and cursor, and draws.
//
// The strip reads its pictures itself, one after another on the worker pool, and places each on
// the main thread as it arrives; a new strip fences off every picture of the one before.

#include "ClipTimelineModel.h"

#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace brimlark {

class ClipTimelineView final : public QWidget {
public:
    // Reads the pictures at `seconds` of `movie`, in order, each fitting `maxPixels` and any within
    // `toleranceSeconds`, handing each (none when it failed) to `each` before reading the next.
    // Runs on a worker.
    using ThumbnailReader =
        std::function<void(const std::filesystem::path& movie, const std::vector<double>& seconds,
                           double toleranceSeconds, QSize maxPixels,
                           const std::function<void(std::size_t, std::optional<QImage>)>& each)>;

    static constexpr double kThumbnailToleranceSeconds = 0.25;

    // `reader` empty: the movie's frames through the platform's frame reader.
    explicit ClipTimelineView(QWidget* parent = nullptr, ThumbnailReader reader = {});

    std::function<void(double start, double end)> onTrimChanged;
    std::function<void(double seconds)> onScrub;
    std::function<void(double seconds)> onHandleSeek;
    std::function<void()> onTogglePlay;

    // sRGB (1.0, 0.482, 0.2): the range's handles, tint and edges.
    static QColor accentColor();

    void configure(double duration, double start, double end);
    void setPlayheadSeconds(double seconds);
    double playheadSeconds() const { return m_playhead; }

    // The movie the strip's pictures come from; they are read once the view is configured and
    // laid out (again when the source changes or the strip is empty).
    void setPendingThumbnailSource(std::filesystem::path movie);
    void generateThumbnailsIfReady();

    const ClipTimelineModel& model() const { return m_model; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void generateThumbnails(const std::filesystem::path& movie);
    void showCursorAtHover();

    ThumbnailReader m_reader;
    ClipTimelineModel m_model;
    double m_playhead = 0;
    std::optional<std::filesystem::path> m_pendingSource;
    std::optional<std::filesystem::path> m_generatedSource;
};

} // namespace brimlark
