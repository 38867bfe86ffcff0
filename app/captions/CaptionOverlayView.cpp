/*
 * Paints the caption segment that is active at the current playback time on a see-through widget.
 * The setters store state, and setTrack also decides visibility; paintEvent finds the segment for
 * m_currentTime and hands it to drawSegment. That function asks overlayCaption for tokens, look,
 * scale and drift, turns each token into a TextRun, and measures the lines before placing
 * anything, because the position of the box and the text depends on the measured size.
 */
#include "CaptionOverlayView.h"

#include "CaptionText.h"
#include "app/controls/Theme.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace brimlark {

using namespace captions;

namespace {

// The measuring box's height: a caption taller than this is cut.
constexpr double kMeasureHeight = 180;

} // namespace

CaptionOverlayView::CaptionOverlayView(QWidget* parent) : QWidget(parent) {
    assertMainThread();
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    hide();
}

void CaptionOverlayView::setTrack(std::optional<CaptionTrack> track) {
    assertMainThread();
    m_track = std::move(track);
    setVisible(m_track && m_track->enabled);
}

void CaptionOverlayView::paintEvent(QPaintEvent*) {
    if (!m_track || !m_track->enabled) return;
    // When no segment is active at this time nothing is painted, so the picture below shows
    // through.
    const CaptionSegment* segment = activeSegment(*m_track, m_currentTime);
    if (!segment) return;
    QPainter painter(this);
    drawSegment(painter, *segment, m_track->stylePreset, m_track->displayMode.value_or(CaptionDisplayMode::sentence),
                clampedFontScale(m_track->fontScale), QSizeF(size()), m_currentTime);
}

void CaptionOverlayView::drawSegment(QPainter& painter, const CaptionSegment& segment, CaptionStylePreset preset,
                                     CaptionDisplayMode mode, double fontScale, QSizeF size, double time) {
    const OverlayCaption caption = overlayCaption(segment, preset, mode, fontScale, size, time);
    if (caption.tokens.empty()) return;
    std::vector<TextRun> runs;
    for (const OverlayToken& token : caption.tokens) {
        TextRun run;
        run.text = QString::fromStdString(token.text);
        run.fontSize = token.fontSize;
        run.weight = caption.look.weight;
        run.fill = whiteAlpha(token.alpha);
        if (caption.look.outlineAlpha) run.outline = withAlpha(Qt::black, *caption.look.outlineAlpha);
        runs.push_back(std::move(run));
    }
    const TextLayout layout = layoutText(runs, caption.widthLimit, kMeasureHeight);
    // Rounded up so that the rectangles worked out from it are not smaller than the laid-out
    // lines.
    const QSizeF measured(std::ceil(layout.size.width()), std::ceil(layout.size.height()));
    // Designed upwards from the bottom edge; Qt draws downwards from the top.
    const auto flip = [&](const QRectF& r) { return QRectF(r.left(), size.height() - r.bottom(), r.width(), r.height()); };

    painter.save();
    // The caption's centre, turned from upwards to downwards y: height 720, inset 60, no drift and
    // a measured height of 40 give 720 - 80 = 640.
    const QPointF pivot(size.width() / 2, size.height() - (caption.bottomInset + caption.drift + measured.height() / 2));
    // Moving to the pivot, scaling and moving back makes the caption grow about its own centre
    // instead of the view's top-left corner.
    painter.translate(pivot);
    painter.scale(caption.scale, caption.scale);
    painter.translate(-pivot);
    if (caption.boxed) {
        const OverlayBox box = overlayBox(caption, size, measured);
        QPainterPath path;
        path.addRoundedRect(flip(box.box), box.cornerRadius, box.cornerRadius);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(path, withAlpha(Qt::black, box.alpha));
        // The layout centres lines in the width limit; the box holds them in their measured width.
        const QRectF text = flip(box.text);
        // With a limit of 400 and a measured width of 300 the widest line starts at x = 50 in the
        // layout, so the origin goes 50 left of the text rectangle.
        painter.translate(text.left() - (caption.widthLimit - measured.width()) / 2, text.top());
    } else {
        const QRectF text = flip(overlayTextRect(caption, size, measured));
        painter.translate(text.topLeft());
    }
    drawText(painter, runs, layout);
    painter.restore();
}

} // namespace brimlark
