#pragma once
// The rounded chip button of the review window's editors: a symbol and a title in one of three
// styles, with hover, press and disabled looks. A click is a release inside the chip.

#include "AccessibleActionControl.h"

#include <QColor>
#include <QString>

#include <functional>

namespace brimlark {

class EasedValue;

enum class ReviewChipStyle { primary, neutral, destructive };

// How a chip looks for its style and flags; pressed wins over hovered.
struct ReviewChipLook {
    ReviewChipStyle style = ReviewChipStyle::neutral;
    bool hovering = false;
    bool pressed = false;
    bool enabled = true;

    QColor fill() const;
    double scale() const { return pressed ? 0.96 : 1.0; }
    double opacity() const { return enabled ? 1.0 : 0.45; }

    bool operator==(const ReviewChipLook&) const = default;
};

class ReviewChipButton final : public AccessibleActionControl {
    Q_OBJECT
public:
    static constexpr int chipHeight = 34;

    ReviewChipButton(const QString& symbol, const QString& title, ReviewChipStyle style, QWidget* parent = nullptr);

    std::function<void()> onClick;

    // Enables or disables the chip and fades it to its disabled look.
    void setEnabledLook(bool enabled);
    bool isEnabledLook() const { return m_look.enabled; }

    // Replaces the symbol and the title (and the accessible name); style and state stay.
    void updateContent(const QString& symbol, const QString& title);

    const ReviewChipLook& look() const { return m_look; }
    QString symbol() const { return m_symbol; }
    QString title() const { return m_title; }
    // What is drawn now; each eases towards the look unless motion is reduced.
    QColor drawnFill() const;
    double drawnScale() const;
    double drawnOpacity() const;

    void activate() override;
    QSize sizeHint() const override;

protected:
    void paintControl(QPainter& painter) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setLook(ReviewChipLook look);

    QString m_symbol;
    QString m_title;
    ReviewChipLook m_look;
    EasedValue* m_fill;
    EasedValue* m_scale;
    EasedValue* m_opacity;
};

} // namespace brimlark
