#pragma once
// The review window's slim scroll bars: 8 px wide, no track and no arrows, only a pale capsule of a
// knob. Content that fits shows no bar under the as-needed policy, as with any Qt scroll bar.

#include <QProxyStyle>
#include <QRectF>

#include <optional>

class QAbstractScrollArea;

namespace brimlark {

// The capsule drawn for the knob's part of the bar: inset across the bar by 28 % of its thickness
// on each side and by 2 px at each end. Nothing for an empty part.
std::optional<QRectF> thinScrollerKnob(const QRectF& knobPart, Qt::Orientation orientation);

class ThinScroller : public QProxyStyle {
    Q_OBJECT
public:
    static constexpr int width = 8;

    ThinScroller();

    // Gives both scroll bars of `area` the thin look; the style lives as long as the area.
    static void apply(QAbstractScrollArea* area);

    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
};

} // namespace brimlark
