/*
 * Shows a recording as a strip of pictures with two trim handles and a playhead, and lets the
 * pointer drag them. Mouse events go to the model, which decides what they mean and reports
 * through callbacks that the view passes on; painting reads the model back. Pictures are read on a
 * worker and return to the main thread one by one, each checked against the current strip. They
 * are requested once a source, a duration and a usable size are all known, in whatever order these
 * arrive.
 */
#include "ClipTimelineView.h"

#include "app/controls/HapticFeedback.h"
#include "app/controls/Theme.h"
#include "app/core/WorkerPool.h"
#include "platform/media/MovieReader.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace brimlark {

namespace {

QColor rgba(double r, double g, double b, double a) { return QColor::fromRgbF(float(r), float(g), float(b), float(a)); }

const QColor kTrackFill = rgba(0.10, 0.10, 0.12, 1);
const QColor kOutside = rgba(0, 0, 0, 0.55);
const QColor kGrip = rgba(1, 1, 1, 0.95);

constexpr double kCornerRadius = 6;
constexpr double kHandleWidth = 12, kActiveHandleWidth = 14;
constexpr double kHandleRadius = 3;
constexpr double kOverhang = 2;  // handles and playhead reach past the track by this much
constexpr double kGripWidth = 2, kGripHeight = 14;
constexpr double kEdgeLineWidth = 2;
constexpr double kPlayheadWidth = 1.5;

// The reader used when the constructor is given none. It runs on a worker and answers by index,
// with no picture for a frame that could not be read.
void readFrames(const std::filesystem::path& movie, const std::vector<double>& seconds, double tolerance,
                QSize maxPixels, const std::function<void(std::size_t, std::optional<QImage>)>& each) {
    try {
        // One reader for the whole strip keeps its decoder from one picture to the next.
        platform::framesAt(movie, seconds, tolerance, {maxPixels.width(), maxPixels.height()},
                           [&](std::size_t index, std::optional<platform::StillPicture> still) {
                               if (!still) return each(index, std::nullopt);
                               // BGRA in memory is Qt's 32-bit RGB on this byte order; the copy owns its pixels.
                               each(index, QImage(still->bgra.data(), still->width, still->height, still->width * 4,
                                                  QImage::Format_RGB32)
                                               .copy());
                           });
    } catch (const std::exception&) {
        // A movie that cannot be read still gets an answer for each slot, so the model fills the
        // strip with placeholders.
        for (std::size_t i = 0; i < seconds.size(); ++i) each(i, std::nullopt);
    }
}

} // namespace

QColor ClipTimelineView::accentColor() { return rgba(1.0, 0.482, 0.2, 1); }

ClipTimelineView::ClipTimelineView(QWidget* parent, ThumbnailReader reader)
    : QWidget(parent), m_reader(reader ? std::move(reader) : ThumbnailReader(readFrames)) {
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, Qt sends moves only while a button is held, and the handles could not
    // react to hovering.
    setMouseTracking(true);
    // The model's callbacks look up the view's own at the moment of the call, so those may be set
    // or replaced after construction.
    m_model.onTrimChanged = [this](double start, double end) {
        if (onTrimChanged) onTrimChanged(start, end);
    };
    m_model.onScrub = [this](double seconds) {
        if (onScrub) onScrub(seconds);
    };
    m_model.onHandleSeek = [this](double seconds) {
        if (onHandleSeek) onHandleSeek(seconds);
    };
}

// Sets the range without calling any callback. It reads no pictures either; that waits for
// generateThumbnailsIfReady().
void ClipTimelineView::configure(double duration, double start, double end) {
    m_model.setViewWidth(width());
    m_model.configure(duration, start, end);
    update();
}

void ClipTimelineView::setPlayheadSeconds(double seconds) {
    // A NaN would pass through the model's clamping into the drawing coordinates. Finite times
    // beyond the recording need no care here, as xForSeconds clamps them.
    m_playhead = std::isfinite(seconds) ? seconds : 0;
    update();
}

// Only remembers the movie; reading starts with the next generateThumbnailsIfReady(), from a
// caller or a resize.
void ClipTimelineView::setPendingThumbnailSource(std::filesystem::path movie) { m_pendingSource = std::move(movie); }

void ClipTimelineView::generateThumbnailsIfReady() {
    // Written as a negation so that a NaN duration is turned away too.
    if (!m_pendingSource || !(m_model.duration() > 0) || width() <= 1 || height() <= 1) return;
    // Once a picture of this source has arrived, a resize stretches the strip instead of reading
    // it again. Before that, another call starts over with a plan for the new size, and the
    // earlier token goes stale.
    if (m_generatedSource == m_pendingSource && !m_model.thumbnails().empty()) return;
    m_generatedSource = m_pendingSource;
    generateThumbnails(*m_pendingSource);
}

void ClipTimelineView::generateThumbnails(const std::filesystem::path& movie) {
    const double duration = m_model.duration();
    if (!(duration > 0)) return;
    // Taken before the work is queued, so each picture carries its strip's token. It also empties
    // the strip, and the update below shows the bare track meanwhile.
    const Generation::Token token = m_model.beginThumbnails();
    update();
    const ClipThumbnailPlan plan = planClipThumbnails(width(), height());
    std::vector<double> seconds;
    // The plan gives shares of the recording: 0.0625 of 80 seconds asks for the frame at 5
    // seconds.
    for (const double fraction : plan.fractions) seconds.push_back(duration * fraction);
    const QSize maxPixels(int(std::floor(plan.maximumWidth)), int(std::floor(plan.maximumHeight)));
    // Both made here, on the main thread; the worker only copies them.
    const Guard guard(this);
    const QPointer<ClipTimelineView> view(this);
    // The work holds copies of all it needs, the reader included, so it can go on after the view
    // is destroyed.
    WorkerPool::shared().run([reader = m_reader, guard, view, token, movie, seconds, maxPixels] {
        reader(movie, seconds, kThumbnailToleranceSeconds, maxPixels,
               [&](std::size_t index, std::optional<QImage> picture) {
                   // A view gone by then drops the picture; the rest are read all the same.
                   postToMain(guard, [view, token, index, picture = std::move(picture)]() mutable {
                       // Two checks: the view must still exist, and the token must still be
                       // current. A picture for an older strip changes nothing and causes no
                       // repaint.
                       if (view && view->m_model.addThumbnail(token, int(index), std::move(picture))) view->update();
                   });
               });
    });
}

bool ClipTimelineView::event(QEvent* event) {
    // Space also when something around it would take the key as a shortcut.
    if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
        // Accepting the override makes Qt deliver the key as an ordinary press, which
        // keyPressEvent then handles.
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void ClipTimelineView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The model must follow the widget's width, or the handles would drift from the track, which
    // is painted from rect().
    m_model.setViewWidth(width());
    generateThumbnailsIfReady();
}

void ClipTimelineView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The same inset as in the model, so xForSeconds gives positions that lie on this track.
    const QRectF track = QRectF(rect()).adjusted(ClipTimelineModel::kTrackInset, ClipTimelineModel::kTrackInset,
                                                 -ClipTimelineModel::kTrackInset, -ClipTimelineModel::kTrackInset);
    QPainterPath rounded;
    rounded.addRoundedRect(track, kCornerRadius, kCornerRadius);
    p.fillPath(rounded, kTrackFill);

    const std::vector<QImage>& thumbnails = m_model.thumbnails();
    if (!thumbnails.empty()) {
        // The pictures there are share the whole width; each slot covers the seam to the next.
        p.save();
        p.setClipPath(rounded);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // While pictures are still arriving, the ones present share the track: the first fills it,
        // two take half each. With 3 on a 640-wide track a slot is 213.3 wide and drawn 215 wide;
        // the next picture covers the excess, and the clip path cuts off the last one's.
        const double slot = track.width() / double(thumbnails.size());
        for (std::size_t i = 0; i < thumbnails.size(); ++i)
            p.drawImage(QRectF(track.left() + slot * double(i), track.top(), std::ceil(slot) + 1, track.height()),
                        thumbnails[i]);
        p.restore();
    }

    const double startX = m_model.xForSeconds(m_model.start()), endX = m_model.xForSeconds(m_model.end());
    // Painted over the pictures, so what falls outside the clip looks dimmed. The widths are kept
    // from going negative.
    p.fillRect(QRectF(track.left(), track.top(), std::max(startX - track.left(), 0.0), track.height()), kOutside);
    p.fillRect(QRectF(endX, track.top(), std::max(track.right() - endX, 0.0), track.height()), kOutside);
    p.fillRect(QRectF(startX, track.top(), std::max(endX - startX, 0.0), track.height()), withAlpha(accentColor(), 0.2));
    p.setPen(QPen(accentColor(), kEdgeLineWidth));
    p.drawLine(QPointF(startX, track.top() + 1), QPointF(endX, track.top() + 1));
    p.drawLine(QPointF(startX, track.bottom() - 1), QPointF(endX, track.bottom() - 1));
    p.setPen(Qt::NoPen);

    using Drag = ClipTimelineModel::Drag;
    for (const auto& [x, side] : {std::pair{startX, Drag::left}, std::pair{endX, Drag::right}}) {
        // The drag counts as well as the hover, so a held handle stays wide when the pointer runs
        // ahead of it.
        const bool active = m_model.hover() == side || m_model.drag() == side;
        const double w = active ? kActiveHandleWidth : kHandleWidth;
        p.setBrush(accentColor());
        p.drawRoundedRect(QRectF(x - w / 2, track.top() - kOverhang, w, track.height() + 2 * kOverhang), kHandleRadius,
                          kHandleRadius);
        p.fillRect(QRectF(x - kGripWidth / 2, track.center().y() - kGripHeight / 2, kGripWidth, kGripHeight), kGrip);
    }

    // Drawn last, so the playhead stays visible over the pictures and handles. Without a duration
    // it has no position and is left out.
    if (m_model.duration() > 0) {
        const double x = m_model.xForSeconds(m_playhead);
        p.setPen(QPen(Qt::white, kPlayheadWidth));
        p.drawLine(QPointF(x, track.top() - kOverhang), QPointF(x, track.bottom() + kOverhang));
    }
}

void ClipTimelineView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !(m_model.duration() > 0)) return;
    // Brings the keyboard here, so Space plays or pauses after a click on the strip.
    setFocus(Qt::MouseFocusReason);
    m_model.press(event->position().x());
    update();
}

void ClipTimelineView::mouseMoveEvent(QMouseEvent* event) {
    const double x = event->position().x();
    // During a drag the moves go to the model alone; hover and cursor stay as they were until the
    // first move after the release.
    if (m_model.drag() != ClipTimelineModel::Drag::none) {
        m_model.dragTo(x);
        update();
        return;
    }
    if (m_model.hoverAt(x)) update();
    showCursorAtHover();
}

void ClipTimelineView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // Letting go of a handle gives the feedback, the end of a scrub does not. The repaint below
    // lets the handle return to its normal width unless it is hovered.
    if (m_model.release()) HapticFeedback::performAlignment();
    update();
}

void ClipTimelineView::leaveEvent(QEvent* event) {
    // Repaints only when a handle was lit; the cursor is reset either way.
    if (m_model.leave()) update();
    unsetCursor();
    QWidget::leaveEvent(event);
}

void ClipTimelineView::showCursorAtHover() {
    // The duration is tested first because without one both handles sit at the left inset and
    // could still count as hovered.
    if (!(m_model.duration() > 0)) unsetCursor();
    else if (m_model.hover() == ClipTimelineModel::Drag::none) setCursor(Qt::PointingHandCursor);
    else setCursor(Qt::SizeHorCursor);
}

void ClipTimelineView::keyPressEvent(QKeyEvent* event) {
    // Space with any modifier, Shift-Space included, plays or pauses.
    if (event->key() == Qt::Key_Space) {
        if (onTogglePlay) onTogglePlay();
        // Accepted even when no callback is set, so Space does not travel on to the parent widget.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace brimlark
