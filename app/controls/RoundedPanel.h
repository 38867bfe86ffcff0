#pragma once
// A dark card, plate or toolbar behind a group of controls: a rounded rectangle with a hairline
// edge, drawn antialiased half a pixel inside the widget so the edge stays crisp.

#include <QColor>
#include <QWidget>

namespace brimlark {

class RoundedPanel final : public QWidget {
public:
    // `radius` is held to half the panel's height, so a short panel becomes a pill.
    RoundedPanel(QColor fill, QColor edge, double radius, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fill;
    QColor m_edge;
    double m_radius;
};

} // namespace brimlark
