/*
 * Reduces a scroll area's bars to a translucent white rounded knob over whatever lies behind. The
 * slider rectangle that subControlRect reports to Qt is also the one painting starts from, so the
 * drawn knob stays inside the part that can be dragged. Other complex controls fall through to the
 * Fusion base style.
 */
#include "ThinScroller.h"

#include "Theme.h"

#include <QAbstractScrollArea>
#include <QPainter>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOptionSlider>

#include <algorithm>

namespace brimlark {

std::optional<QRectF> thinScrollerKnob(const QRectF& knobPart, Qt::Orientation orientation) {
    // Negated comparisons reject NaN along with zero and negative sizes.
    if (!(knobPart.width() > 0) || !(knobPart.height() > 0)) return std::nullopt;
    const bool vertical = orientation == Qt::Vertical;
    // 28% comes off each side across the bar: a part 10 wide leaves a knob 10 - 2 * 2.8 = 4.4
    // wide.
    const double across = (vertical ? knobPart.width() : knobPart.height()) * 0.28;
    const QRectF knob = vertical ? knobPart.adjusted(across, 2, -across, -2) : knobPart.adjusted(2, across, -2, -across);
    // The 2 trimmed from each end uses up a part 4 long or shorter, which then gets no knob.
    if (!(knob.width() > 0) || !(knob.height() > 0)) return std::nullopt;
    return knob;
}

ThinScroller::ThinScroller() : QProxyStyle(QStyleFactory::create("Fusion")) {}

void ThinScroller::apply(QAbstractScrollArea* area) {
    assertMainThread();
    auto* style = new ThinScroller;
    // setStyle does not take ownership, so the area, as parent, frees the style both bars share.
    style->setParent(area);
    area->verticalScrollBar()->setStyle(style);
    area->horizontalScrollBar()->setStyle(style);
}

int ThinScroller::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
    if (metric == PM_ScrollBarExtent) return width;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

QRect ThinScroller::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                                   const QWidget* widget) const {
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar) return QProxyStyle::subControlRect(control, option, sub, widget);

    // The whole bar is the groove: no arrow buttons take room at the ends.
    const QRect whole = bar->rect;
    const bool vertical = bar->orientation == Qt::Vertical;
    const int length = vertical ? whole.height() : whole.width();
    // Widened before subtracting, since the span between two int values can overflow int.
    const qint64 range = qint64(bar->maximum) - bar->minimum;
    int knobLength = length;
    if (range > 0) {
        const qint64 total = range + std::max(bar->pageStep, 1);
        // The knob takes the visible share of the content: length 200, range 300 and page step 100
        // give 200 * 100 / 400 = 50.
        knobLength = static_cast<int>(qint64(length) * std::max(bar->pageStep, 1) / total);
        // The style's minimum is capped at the bar length because clamp needs a lower bound no
        // greater than the upper.
        knobLength = std::clamp(knobLength, std::min(length, proxy()->pixelMetric(PM_ScrollBarSliderMin, bar, widget)),
                                length);
    }
    // The knob travels only over the length it leaves free: halfway through the range with 150
    // free, it starts at 75.
    const int knobStart = QStyle::sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition,
                                                          length - knobLength, bar->upsideDown);
    const auto along = [&](int start, int size) {
        return vertical ? QRect(whole.left(), whole.top() + start, whole.width(), size)
                        : QRect(whole.left() + start, whole.top(), size, whole.height());
    };
    switch (sub) {
    case SC_ScrollBarGroove: return whole;
    case SC_ScrollBarSlider: return along(knobStart, knobLength);
    case SC_ScrollBarSubPage: return along(0, knobStart);
    case SC_ScrollBarAddPage: return along(knobStart + knobLength, length - knobStart - knobLength);
    default: return {}; // no arrows, no first/last buttons
    }
}

void ThinScroller::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                      const QWidget* widget) const {
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar) return QProxyStyle::drawComplexControl(control, option, painter, widget);
    // The track is not drawn: only the knob floats over the background.
    const auto knob = thinScrollerKnob(subControlRect(control, option, SC_ScrollBarSlider, widget), bar->orientation);
    if (!knob) return;
    // Half the shorter side rounds the ends into full semicircles.
    const double radius = std::min(knob->width(), knob->height()) / 2;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(whiteAlpha(0.22));
    painter->drawRoundedRect(*knob, radius, radius);
    painter->restore();
}

} // namespace brimlark
