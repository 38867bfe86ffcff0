/*
 * Draws the player's current picture scaled into the widget, with transport controls laid over it.
 * Clicks, keys and scrubber moves become play, pause and seek calls on the player; its signals
 * come back through refresh(), which reads the state afresh and sets icons, time and scrubber from
 * it. A timer calls refresh() as well while playing. The scrubber is both input and display, so a
 * drag in progress suspends the display side. The player is held by a QPointer, which turns null
 * when it is destroyed, so it is checked before use.
 */
#include "PlayerView.h"

#include "CompositionPlayer.h"
#include "app/controls/SymbolIcons.h"
#include "app/core/ClockText.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace brimlark {

namespace {

QIcon symbolIcon(const char* name, int side) {
    return QIcon(symbolPixmap(QString::fromLatin1(name), QSize(side, side), Qt::white, 2.0));
}

} // namespace

QString playerClockText(double seconds) {
    // A time that clockText() has no text for reads as 0:00.
    return QString::fromStdString(clockText(seconds).value_or("0:00"));
}

// A 1920x1080 picture in an 800x600 box scales to 800x450 and sits 75 below the box's top, half of
// the 150 left over. With either size empty there is no ratio to keep, and the box comes back
// unchanged.
QRect aspectFitRect(QSize picture, QRect box) {
    if (picture.isEmpty() || box.isEmpty()) return box;
    const QSize size = picture.scaled(box.size(), Qt::KeepAspectRatio);
    return QRect(box.x() + (box.width() - size.width()) / 2, box.y() + (box.height() - size.height()) / 2,
                 size.width(), size.height());
}

QString playerTimeText(double currentSeconds, double durationSeconds) {
    return playerClockText(currentSeconds) + QStringLiteral(" / ") + playerClockText(durationSeconds);
}

PlayerView::PlayerView(PlayerBackend* player, QWidget* parent) : QWidget(parent), player_(player) {
    // Qt then leaves the background unpainted, so paintEvent() has to fill the whole rectangle
    // itself, whatever it draws afterwards.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::ClickFocus);
    setMinimumSize(160, 90);

    centrePlay_ = new QToolButton(this);
    centrePlay_->setIcon(symbolIcon("play.fill", 28));
    centrePlay_->setIconSize(QSize(28, 28));
    centrePlay_->setFixedSize(64, 64);
    centrePlay_->setAccessibleName(tr("Play"));
    centrePlay_->setStyleSheet("QToolButton { background: rgba(0,0,0,140); border: none; border-radius: 32px; }"
                               "QToolButton:hover { background: rgba(40,40,40,170); }");
    connect(centrePlay_, &QToolButton::clicked, this, &PlayerView::togglePlay);

    bar_ = new QWidget(this);
    bar_->setObjectName("playerBar");
    bar_->setAttribute(Qt::WA_StyledBackground);
    bar_->setStyleSheet("#playerBar { background: rgba(20,20,22,190); border-radius: 10px; }"
                        "QToolButton { background: transparent; border: none; }"
                        "QLabel { color: rgba(255,255,255,220); }");
    auto* row = new QHBoxLayout(bar_);
    row->setContentsMargins(10, 4, 10, 4);
    row->setSpacing(10);
    // Made without a parent, like the other controls of the bar; adding them to the row hands them
    // to bar_, which deletes them.
    playButton_ = new QToolButton;
    playButton_->setIconSize(QSize(16, 16));
    connect(playButton_, &QToolButton::clicked, this, &PlayerView::togglePlay);
    scrubber_ = new QSlider(Qt::Horizontal);
    scrubber_->setRange(0, kScrubberSteps);
    scrubber_->setAccessibleName(tr("Playback position"));
    scrubber_->setStyleSheet(
        "QSlider::groove:horizontal { height: 4px; background: rgba(255,255,255,60); border-radius: 2px; }"
        "QSlider::sub-page:horizontal { background: rgba(255,255,255,210); border-radius: 2px; }"
        "QSlider::handle:horizontal { background: white; width: 12px; margin: -4px 0; border-radius: 6px; }");
    connect(scrubber_, &QSlider::sliderPressed, this, [this] { scrubbing_ = true; });
    connect(scrubber_, &QSlider::sliderReleased, this, [this] {
        scrubbing_ = false;
        refresh();
    });
    connect(scrubber_, &QSlider::valueChanged, this, [this](int value) {
        // Seeks only while the user holds the handle; other value changes either follow the player
        // or were already handled by the actionTriggered connection below.
        if (!player_ || (!scrubbing_ && !scrubber_->isSliderDown())) return;
        // The duration is a double and comes first, so nothing is lost to integer division: value
        // 500 of 1000 in a 60 second item seeks to 30.
        player_->seek(player_->duration() * value / kScrubberSteps);
    });
    connect(scrubber_, &QSlider::actionTriggered, this, [this](int action) {
        // A click or key on the track (not a drag) moves the position too.
        if (!player_ || action == QAbstractSlider::SliderMove || action == QAbstractSlider::SliderNoAction) return;
        // When actionTriggered arrives, sliderPosition() has already moved but value() still holds
        // the old place, so the target must be read from the former.
        player_->seek(player_->duration() * scrubber_->sliderPosition() / kScrubberSteps);
    });
    time_ = new QLabel;
    time_->setTextFormat(Qt::PlainText);
    QFont small = time_->font();
    small.setPointSizeF(9.5);
    small.setStyleHint(QFont::Monospace);
    time_->setFont(small);
    fullScreen_ = new QToolButton;
    fullScreen_->setIconSize(QSize(16, 16));
    fullScreen_->setAccessibleName(tr("Full screen"));
    connect(fullScreen_, &QToolButton::clicked, this, &PlayerView::toggleFullScreen);
    row->addWidget(playButton_);
    row->addWidget(scrubber_, 1);
    row->addWidget(time_);
    row->addWidget(fullScreen_);

    clock_.setInterval(250);
    connect(&clock_, &QTimer::timeout, this, &PlayerView::refresh);
    if (player_) {
        connect(player_, &PlayerBackend::frameChanged, this, [this] { update(); });
        connect(player_, &PlayerBackend::frameChanged, this, &PlayerView::refresh);
        connect(player_, &PlayerBackend::stateChanged, this, &PlayerView::refresh);
    }
    // The play and full screen buttons have no icon and the label no text until this first call.
    refresh();
}

void PlayerView::togglePlay() {
    if (!player_) return;
    player_->isPlaying() ? player_->pause() : player_->play();
}

void PlayerView::setControlsShown(bool shown) {
    controlsShown_ = shown;
    bar_->setVisible(shown);
    setFocusPolicy(shown ? Qt::ClickFocus : Qt::NoFocus);
    // Whether the middle button returns depends on the playing and error state too, so refresh()
    // decides it.
    refresh();
}

void PlayerView::setCornerRadius(qreal radius) {
    cornerRadius_ = std::max<qreal>(radius, 0);
    update();
}

void PlayerView::toggleFullScreen() {
    fullScreenShown_ = !fullScreenShown_;
    if (fullScreenShown_) {
        // Out of its pane into a window of its own; the pane keeps its place for the way back.
        setWindowFlag(Qt::Window, true);
        // Changing the window flag hides the widget, so both branches have to show it again.
        showFullScreen();
    } else {
        setWindowFlag(Qt::Window, false);
        showNormal();
        show();
    }
    setFocus();
    refresh();
}

void PlayerView::keyPressEvent(QKeyEvent* event) {
    // Outside full screen Escape goes on to the base class, so a surrounding window can still use
    // it.
    if (event->key() == Qt::Key_Escape && fullScreenShown_) {
        toggleFullScreen();
        return;
    }
    if (event->key() == Qt::Key_Space) {
        togglePlay();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PlayerView::refresh() {
    const bool playing = player_ && player_->isPlaying();
    // start() on a running timer begins its interval anew, so pictures less than 250 ms apart keep
    // putting the tick off; it fires only when they come more slowly.
    playing ? clock_.start() : clock_.stop();
    playButton_->setIcon(symbolIcon(playing ? "pause.fill" : "play.fill", 16));
    playButton_->setAccessibleName(playing ? tr("Pause") : tr("Play"));
    fullScreen_->setIcon(symbolIcon(fullScreenShown_ ? "arrow.down.right.and.arrow.up.left"
                                                     : "arrow.up.left.and.arrow.down.right",
                                    16));
    const bool failed = player_ && !player_->errorText().isEmpty();
    centrePlay_->setVisible(controlsShown_ && !playing && !failed);
    const double duration = player_ ? player_->duration() : 0;
    const double current = player_ ? player_->currentTime() : 0;
    time_->setText(playerTimeText(current, duration));
    // During a drag the handle belongs to the user; moving it to the player's time would pull it
    // from under the pointer.
    if (!scrubbing_ && !scrubber_->isSliderDown()) {
        const QSignalBlocker quiet(scrubber_);
        // At 15 of 60 seconds the handle goes to 250. An unknown duration is 0 and must not be
        // divided by.
        scrubber_->setValue(duration > 0 ? static_cast<int>(std::lround(current / duration * kScrubberSteps)) : 0);
    }
}

void PlayerView::layoutControls() {
    const int barHeight = 34, margin = 12;
    bar_->setGeometry(margin, height() - barHeight - margin, std::max(0, width() - 2 * margin), barHeight);
    centrePlay_->move((width() - centrePlay_->width()) / 2, (height() - centrePlay_->height()) / 2);
    // Another backend, or none, makes the cast null and is skipped. The size is in device pixels:
    // 800x450 at a ratio of 2 gives 1600x900.
    if (auto* real = qobject_cast<CompositionPlayer*>(player_.data()))
        real->setOutputSize(size() * devicePixelRatioF());
}

void PlayerView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutControls();
}

void PlayerView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (cornerRadius_ > 0 && !fullScreenShown_) {
        painter.fillRect(rect(), parentWidget() ? parentWidget()->palette().window() : palette().window());
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath rounded;
        rounded.addRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
        painter.fillPath(rounded, Qt::black);
        // Set after the fills, so the corners keep the parent's colour while the picture or error
        // line is cut to the rounded shape.
        painter.setClipPath(rounded);
    } else {
        painter.fillRect(rect(), Qt::black);
    }
    if (!player_) return;
    const QString error = player_->errorText();
    if (!error.isEmpty()) {
        painter.setPen(QColor(255, 255, 255, 180));
        // Only the first line of the error is shown, shortened to leave 12 pixels free on either
        // side.
        const QString line = painter.fontMetrics().elidedText(error.split('\n').first(), Qt::ElideRight, width() - 24);
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, line);
        return;
    }
    const QImage frame = player_->currentFrame();
    if (frame.isNull()) return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(aspectFitRect(frame.size(), rect()), frame);
}

} // namespace brimlark
