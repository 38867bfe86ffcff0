#pragma once
// The review window's spinning indicator: an arc going round while running, hidden when stopped.

#include <QTimer>
#include <QWidget>

namespace brimlark {

class ReviewSpinner final : public QWidget {
public:
    // `side` is the indicator's width and height.
    explicit ReviewSpinner(int side = 24, QWidget* parent = nullptr);
    void setRunning(bool running);
    bool isRunning() const { return m_timer.isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer m_timer;
    int m_angle = 0;
};

} // namespace brimlark
