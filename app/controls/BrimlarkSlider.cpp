/*
 * Maps a double range onto the integer positions of a QSlider and paints a thin bar under the
 * style's handle. The integer position is the only stored value; doubleValue() derives it from the
 * current limits, so values are rounded to a thousandth of the range.
 */
#include "BrimlarkSlider.h"

#include "Theme.h"

#include <QPainter>
#include <QStyleOptionSlider>

#include <algorithm>
#include <cmath>

namespace brimlark {

double sliderFillFraction(double value, double minimum, double maximum) {
    // The negated comparison sends NaN limits this way too, which a plain "<= 0" would let
    // through.
    if (!(maximum - minimum > 0)) return 0;
    const double f = (value - minimum) / (maximum - minimum);
    if (std::isnan(f) || f <= 0) return 0;
    return std::min(f, 1.0);
}

BrimlarkSlider::BrimlarkSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setRange(0, steps);
    // Arrow keys move by a hundredth, Page Up and Down by a tenth of the range.
    setSingleStep(steps / 100);
    setPageStep(steps / 10);
    setTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumHeight(20);
    connect(this, &QSlider::valueChanged, this, [this] { emit doubleValueChanged(doubleValue()); });
}

void BrimlarkSlider::setDoubleRange(double minimum, double maximum) {
    assertMainThread();
    // Read before the limits change, because the same position then means another value: 0.5 in 0
    // to 1 is step 500, but in 0 to 2 it must become step 250.
    const double value = doubleValue();
    m_minimum = std::isfinite(minimum) ? minimum : 0;
    // A maximum below the minimum is raised to it; setDoubleValue puts such an empty range at step
    // 0.
    m_maximum = std::isfinite(maximum) ? std::max(maximum, m_minimum) : m_minimum;
    setDoubleValue(value);
    update();
}

void BrimlarkSlider::setDoubleValue(double value) {
    assertMainThread();
    const double span = m_maximum - m_minimum;
    const double fraction = span > 0 && std::isfinite(value) ? std::clamp((value - m_minimum) / span, 0.0, 1.0) : 0;
    setValue(static_cast<int>(std::lround(fraction * steps)));
}

double BrimlarkSlider::doubleValue() const {
    return m_minimum + (m_maximum - m_minimum) * static_cast<double>(value()) / steps;
}

void BrimlarkSlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QStyleOptionSlider option;
    initStyleOption(&option);

    // The bar runs where the style lets the handle's centre travel.
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    // A 200 px groove with a 20 px handle gives a 180 px bar starting 10 px in.
    const QRectF bar(groove.left() + handle.width() / 2.0, groove.center().y() + 0.5 - 2,
                     std::max(0, groove.width() - handle.width()), 4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(whiteAlpha(0.18));
    painter.drawRoundedRect(bar, 2, 2);
    const double fill = sliderFillFraction(doubleValue(), m_minimum, m_maximum) * bar.width();
    if (fill > 0) {
        painter.setBrush(brimlarkAccent(this));
        painter.drawRoundedRect(QRectF(bar.left(), bar.top(), fill, bar.height()), 2, 2);
    }

    // Only the handle is requested, otherwise the style could draw its groove over the bar.
    option.subControls = QStyle::SC_SliderHandle;
    style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
}

} // namespace brimlark
