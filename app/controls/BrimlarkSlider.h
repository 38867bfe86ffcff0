#pragma once
// The product's slider: a horizontal platform slider over a double range whose bar is drawn thin,
// with the part up to the value in the accent colour. The handle is the style's own.

#include <QSlider>

namespace brimlark {

// The share of the bar drawn in the accent colour: 0 for an empty range, a value at or below the
// minimum or a non-number; capped at 1 above the maximum.
double sliderFillFraction(double value, double minimum, double maximum);

class BrimlarkSlider final : public QSlider {
    Q_OBJECT
public:
    explicit BrimlarkSlider(QWidget* parent = nullptr);

    void setDoubleRange(double minimum, double maximum);
    void setDoubleValue(double value);
    double doubleValue() const;
    double doubleMinimum() const { return m_minimum; }
    double doubleMaximum() const { return m_maximum; }

signals:
    // Emitted for every change of the value, during a drag as well (the slider tracks).
    void doubleValueChanged(double value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The double range maps onto this many integer steps of the underlying slider.
    static constexpr int steps = 1000;

    double m_minimum = 0, m_maximum = 1;
};

} // namespace brimlark
