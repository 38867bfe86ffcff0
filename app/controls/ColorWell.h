#pragma once
// A small colour swatch (30 × 26) that opens the colour dialog when clicked; the chosen colour
// becomes its colour. Tests set the colour directly.

#include <QAbstractButton>
#include <QColor>

namespace brimlark {

class ColorWell final : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr QSize kSize{30, 26};

    explicit ColorWell(QColor color, QWidget* parent = nullptr);

    QColor color() const { return m_color; }
    // Shows `color`; colorChanged() follows when it differs from the colour shown before.
    void setColor(const QColor& color);

    QSize sizeHint() const override { return kSize; }

signals:
    void colorChanged(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void openDialog();

    QColor m_color;
};

} // namespace brimlark
