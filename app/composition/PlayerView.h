#pragma once
// The player's view: the picture fitted inside on black (letterboxed, never
// cropped), with transport controls floating over it: a play button in the
// middle while paused, and a bar with play/pause, the scrubber, the time and
// full screen. At the end the player pauses on its last picture. A movie that
// cannot be played shows black and one line saying so.

#include "PlayerBackend.h"

#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>

class QLabel;
class QSlider;
class QToolButton;

namespace brimlark {

// Where a picture of `picture` size goes inside `box`: as large as fits, centred.
QRect aspectFitRect(QSize picture, QRect box);
// The application's clock text (clockText, hours shown); negative or unknown as 0.
QString playerClockText(double seconds);
// "m:ss / m:ss" of the two, each as playerClockText.
QString playerTimeText(double currentSeconds, double durationSeconds);

class PlayerView final : public QWidget {
    Q_OBJECT
public:
    explicit PlayerView(PlayerBackend* player, QWidget* parent = nullptr);

    PlayerBackend* player() const { return player_; }
    // The scrubber's range is 0…kScrubberSteps.
    static constexpr int kScrubberSteps = 1000;
    QSlider* scrubber() const { return scrubber_; }
    QToolButton* playButton() const { return playButton_; }
    QToolButton* centrePlayButton() const { return centrePlay_; }
    QToolButton* fullScreenButton() const { return fullScreen_; }
    QLabel* timeLabel() const { return time_; }
    bool isFullScreenShown() const { return fullScreenShown_; }
    void toggleFullScreen();
    void togglePlay();
    // Without controls (an editor drives the player): the picture alone, no play button nor bar,
    // and the view takes no keys.
    void setControlsShown(bool shown);
    // Rounded corners, the parent's background showing outside them.
    void setCornerRadius(qreal radius);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();
    void layoutControls();

    QPointer<PlayerBackend> player_;
    QToolButton* centrePlay_ = nullptr;
    QWidget* bar_ = nullptr;
    QToolButton* playButton_ = nullptr;
    QSlider* scrubber_ = nullptr;
    QLabel* time_ = nullptr;
    QToolButton* fullScreen_ = nullptr;
    QTimer clock_;  // the time and scrubber while playing, when no picture moves them
    bool scrubbing_ = false;
    bool fullScreenShown_ = false;
    bool controlsShown_ = true;
    qreal cornerRadius_ = 0;
};

} // namespace brimlark
