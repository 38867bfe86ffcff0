/*
 * Builds the HUD's row of controls once, then restyles it in place as the mode changes. The
 * constructor ends in setMode, which writes the controls' public state and takes the close
 * button's room away or gives it back; setCaptureControls separately settles whether the two audio
 * icons answer clicks. The bar paints its own background, and a left press that reaches it starts
 * a drag of the whole window, carried from press to release in m_dragOffset.
 */
#include "HUDBarView.h"

#include "app/controls/Theme.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QSpacerItem>

namespace brimlark {

namespace {

// Room before the close button, held in a spacer of its own so that setMode can take it to 0 and
// back.
constexpr int closeGap = 6;

} // namespace

HUDBarView::HUDBarView(QWidget* parent) : QWidget(parent) {
    setPalette(darkSurfacePalette());
    setFixedHeight(barHeight);

    m_stopButton = new StopRecordButton(this);
    m_timerLabel = new QLabel(QStringLiteral("00:00"), this);
    m_timerLabel->setTextFormat(Qt::PlainText);
    m_timerLabel->setFont(controlFont(13, QFont::DemiBold));
    QPalette labelPalette = m_timerLabel->palette();
    labelPalette.setColor(QPalette::WindowText, Qt::white);
    m_timerLabel->setPalette(labelPalette);
    m_divider = new HUDDividerView(this);
    m_micControl = new AudioLevelControl(QStringLiteral("mic"), QStringLiteral("mic.slash"), true, this);
    m_micControl->setAccessibleName(QStringLiteral("Microphone"));
    m_cameraControl = new ChevronToggleControl(QStringLiteral("video"), QStringLiteral("video.slash"), this);
    m_cameraControl->setAccessibleName(QStringLiteral("Camera"));
    m_sysAudioControl =
        new AudioLevelControl(QStringLiteral("speaker.wave.2"), QStringLiteral("speaker.slash"), false, this);
    m_sysAudioControl->setAccessibleName(QStringLiteral("System audio"));
    m_moreButton = new HUDIconButton(QStringLiteral("ellipsis"), QStringLiteral("More"), QSize(28, 36), QSize(22, 22), this);
    m_closeButton = new HUDIconButton(QStringLiteral("xmark"), QStringLiteral("Close"), QSize(18, 18), QSize(10, 10), this);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 14, 6);
    row->setSpacing(0);
    const auto add = [row](QWidget* view, int gapAfter) {
        row->addWidget(view, 0, Qt::AlignVCenter);
        if (gapAfter > 0) row->addSpacing(gapAfter);
    };
    add(m_stopButton, 8);
    add(m_timerLabel, 10);
    add(m_divider, 10);
    add(m_micControl, 11);
    add(m_cameraControl, 11);
    add(m_sysAudioControl, 11);
    add(m_moreButton, 0);
    m_closeGap = new QSpacerItem(closeGap, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    row->addSpacerItem(m_closeGap);
    add(m_closeButton, 0);
    // A bar wider than its row (after the close button went away) keeps the row at its leading edge.
    row->addStretch(1);

    // Last, because it goes through the controls, m_closeGap and the layout made above.
    setMode(RecordingHUDMode::idle);
}

void HUDBarView::setMode(RecordingHUDMode mode) {
    m_mode = mode;
    const bool recording = mode == RecordingHUDMode::recording;
    m_stopButton->isRecordingActive = recording;
    // A mode change also ends the stopping look, so the button takes presses again.
    m_stopButton->isStopping = false;
    m_stopButton->refresh();
    m_closeButton->setVisible(!recording);
    // A hidden close button takes no room, its gap included.
    m_closeGap->changeSize(recording ? 0 : closeGap, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    // Shuts the chevron alone: the icon still mutes during a recording if setCaptureControls
    // allows it. The camera's isInteractive shuts its icon and chevron together.
    m_micControl->menuEnabled = !recording;
    m_cameraControl->isInteractive = !recording;
    m_cameraControl->setToolTip(recording ? QStringLiteral("Choose your camera before recording.")
                                          : QStringLiteral("Camera"));
    // Changing a spacer's size does not reach the layout by itself: without this the row could
    // keep its old positions. updateGeometry then tells whatever holds the bar that its size hint
    // may have changed.
    if (layout()) layout()->invalidate();
    updateGeometry();
}

void HUDBarView::setCaptureControls(bool microphone, bool system) {
    m_micControl->isInteractive = microphone;
    m_sysAudioControl->isInteractive = system;
    const QString locked = QStringLiteral("Choose this input before recording.");
    m_micControl->setToolTip(microphone ? QStringLiteral("Mute or unmute microphone") : locked);
    m_sysAudioControl->setToolTip(system ? QStringLiteral("Mute or unmute system audio") : locked);
}

void HUDBarView::paintEvent(QPaintEvent*) {
    // The frosted look of other platforms becomes a dark fill here.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.6f), 1));
    painter.setBrush(QColor::fromRgbF(0.102f, 0.11f, 0.125f, 1.0f));
    // Half a unit in on each side, so the 1-wide outline centred on this edge is not cut off by
    // the widget's bounds.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
}

void HUDBarView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // Where in the window it was gripped: a press at (500, 300) on a window at (420, 280) keeps
    // (80, 20), and a move to (510, 305) then puts the window at (430, 285).
    m_dragOffset = event->globalPosition().toPoint() - window()->pos();
    event->accept();
}

void HUDBarView::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragOffset) return QWidget::mouseMoveEvent(event);
    window()->move(event->globalPosition().toPoint() - *m_dragOffset);
    event->accept();
}

void HUDBarView::mouseReleaseEvent(QMouseEvent* event) {
    m_dragOffset.reset();
    QWidget::mouseReleaseEvent(event);
}

} // namespace brimlark
