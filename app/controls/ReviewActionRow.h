#pragma once
// Two small controls of the review window's dark look: the full-width action row (icon tile, one-line
// title, chevron) that action lists are built from, and the small round glass button, usually the
// "xmark" close button of a panel or sheet.

#include "AccessibleActionControl.h"

#include <QColor>
#include <QString>

#include <functional>

namespace brimlark {

class EasedValue;

enum class ReviewActionRowStyle { primary, neutral, destructive };

// How an action row looks for its style and hover; the widget only draws this.
struct ReviewActionRowLook {
    ReviewActionRowStyle style = ReviewActionRowStyle::neutral;
    bool hovering = false;

    QColor rowFill() const;
    QColor tileFill() const;
    QColor iconTint() const;
    QColor titleColor() const;
    QColor chevronTint() const;

    bool operator==(const ReviewActionRowLook&) const = default;
};

class ReviewActionRow final : public AccessibleActionControl {
    Q_OBJECT
public:
    static constexpr int rowHeight = 48;

    // The subtitle is the accessible description; it is drawn under the title only once
    // setSubtitleShown(true) asks for it (a list whose rows differ by their state, such as a
    // tool's "Not connected").
    ReviewActionRow(const QString& symbol, const QString& title, const QString& subtitle, ReviewActionRowStyle style,
                    QWidget* parent = nullptr);

    // Replaces the icon and the title (and the accessible name); the description stays.
    void setContent(const QString& symbol, const QString& title);
    void setSubtitleShown(bool shown);
    bool subtitleShown() const { return m_subtitleShown; }

    std::function<void()> onClick;

    const ReviewActionRowLook& look() const { return m_look; }
    QString symbol() const { return m_symbol; }
    QString title() const { return m_title; }

    void activate() override;
    QSize sizeHint() const override;

protected:
    void paintControl(QPainter& painter) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setHovering(bool hovering);

    ReviewActionRowLook m_look;
    QString m_symbol;
    QString m_title;
    bool m_subtitleShown = false;
};

// The round button's fill for its two flags: pressed wins over hovered.
struct ReviewCircleGlassButtonLook {
    bool hovering = false;
    bool pressed = false;

    QColor fill() const;

    bool operator==(const ReviewCircleGlassButtonLook&) const = default;
};

// Its users size it (24 × 24 makes the circle); a press clicks a moment later wherever the mouse is
// released, so the pressed fill is seen before the panel it closes goes away.
class ReviewCircleGlassButton final : public AccessibleActionControl {
    Q_OBJECT
public:
    static constexpr int clickDelayMs = 40;

    explicit ReviewCircleGlassButton(const QString& symbol, QWidget* parent = nullptr);

    std::function<void()> onClick;

    const ReviewCircleGlassButtonLook& look() const { return m_look; }
    // The fill drawn now (it eases towards look().fill() unless motion is reduced).
    QColor drawnFill() const;
    QString symbol() const { return m_symbol; }

    void activate() override;
    QSize sizeHint() const override { return {24, 24}; }

protected:
    void paintControl(QPainter& painter) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void setLook(ReviewCircleGlassButtonLook look);

    QString m_symbol;
    ReviewCircleGlassButtonLook m_look;
    EasedValue* m_fill;
};

} // namespace brimlark
