#pragma once
// The small controls of the review window's dark look: the pill-shaped tab of its tab bar and the
// symbol, title and chevron picker of the sharing header. A mouse press acts at once, without
// waiting for the release and whatever the enabled state (the owner decides whether to act, e.g.
// while busy); keyboard and assistive presses go through the base and do nothing while disabled.

#include "AccessibleActionControl.h"

#include <QColor>
#include <QString>

#include <functional>

class QVariantAnimation;

namespace brimlark {

// The pointer rule the review window's pill controls share: hover from enter and leave, the
// pointing hand, and onClick on the press itself (also while disabled); activate() runs onClick too.
class ReviewPressControl : public AccessibleActionControl {
    Q_OBJECT
public:
    explicit ReviewPressControl(QWidget* parent = nullptr);

    std::function<void()> onClick;

    bool isHovering() const { return m_hovering; }
    void activate() override;

protected:
    // Redraws for the new hover state.
    virtual void hoverChanged() = 0;

    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    bool m_hovering = false;
};

// How a tab looks for its two flags.
struct ReviewTabLook {
    bool isSelected = false;
    bool hovering = false;

    QColor labelColor() const;
    QColor pillFill() const;

    bool operator==(const ReviewTabLook&) const = default;
};

class ReviewTabButton final : public ReviewPressControl {
    Q_OBJECT
    Q_PROPERTY(bool selected READ isSelected WRITE setSelected)
public:
    explicit ReviewTabButton(const QString& title, QWidget* parent = nullptr);

    bool isSelected() const { return m_look.isSelected; }
    void setSelected(bool selected);

    QString title() const { return m_title; }
    const ReviewTabLook& look() const { return m_look; }
    // The pill fill drawn now: it eases towards look().pillFill() unless motion is reduced.
    QColor drawnPillFill() const { return m_drawnPill; }

    bool accessibleSelected() const override { return m_look.isSelected; }
    // The title with 16 of padding each side; at least 8 each side when a bar is short of room
    // (size policy Maximum lets a layout shrink the button that far, never further).
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintControl(QPainter& painter) override;
    void hoverChanged() override;

private:
    void refresh();
    QSize sizeWithPadding(int horizontalPadding) const;

    QString m_title;
    ReviewTabLook m_look;
    QColor m_drawnPill;
    QVariantAnimation* m_pillAnimation = nullptr;
};

// How the selection chip's background looks: a little brighter while hovered.
struct ReviewSelectionChipLook {
    bool hovering = false;

    QColor fill() const;

    bool operator==(const ReviewSelectionChipLook&) const = default;
};

class ReviewSelectionChip final : public ReviewPressControl {
    Q_OBJECT
public:
    ReviewSelectionChip(const QString& symbol, const QString& title, QWidget* parent = nullptr);

    // Shows another symbol and title; an unknown symbol shows no icon, the title still changes.
    void updateContent(const QString& symbol, const QString& title);

    QString symbol() const { return m_symbol; }
    QString title() const { return m_title; }
    // What the icon says to assistive technology: the title it was set with.
    QString iconDescription() const { return m_title; }
    bool hasIcon() const;
    const ReviewSelectionChipLook& look() const { return m_look; }

    QSize sizeHint() const override;

protected:
    void paintControl(QPainter& painter) override;
    void hoverChanged() override;

private:
    QString m_symbol;
    QString m_title;
    ReviewSelectionChipLook m_look;
};

} // namespace brimlark
