#pragma once
// The movie tile of the recording-complete card: the recording's poster (its picture at 1.0 s) with
// a play symbol and the duration in a pill; a click plays it in place with sound and without
// controls, the next click pauses. After the end a click plays it again from the start. The poster
// and the duration are read on the worker pool and arrive in either order; until then the tile
// shows a placeholder and "—". The caller sets the tile's size.

#include "CardMedia.h"

#include "app/controls/AccessibleActionControl.h"
#include "app/core/CaptureModel.h"

#include <QImage>
#include <QString>

#include <memory>

namespace brimlark {

class RecordingPreviewTile final : public AccessibleActionControl {
    Q_OBJECT
public:
    explicit RecordingPreviewTile(Capture capture, PlayerFactory makePlayer = defaultPlayerFactory(),
                                  QWidget* parent = nullptr);
    ~RecordingPreviewTile() override;

    // Plays, or pauses while playing.
    void activate() override { togglePlayback(); }
    void togglePlayback();

    // What the tile shows, for tests and pictures.
    const QImage& poster() const { return m_poster; }
    const QString& durationText() const { return m_durationText; }
    bool playSymbolShown() const { return m_playSymbolShown; }
    bool playerShown() const { return m_playerShown; }
    PlayerBackend* player() const { return m_player.get(); }

signals:
    // The poster or the duration arrived (or is known to be missing).
    void mediaLoaded();

protected:
    void paintControl(QPainter& painter) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void loadMedia();
    void fitPlayerOutput();

    Capture m_capture;
    PlayerFactory m_makePlayer;
    std::unique_ptr<PlayerBackend> m_player;
    QImage m_poster;
    QString m_durationText;
    bool m_playSymbolShown = true;
    bool m_playerShown = false;
};

} // namespace brimlark
