#pragma once
// The bar that confirms an aspect-sheet recording overlay, placed under the selection: a round
// glass Back button, a badge naming the aspect preset in force, and the red Record pill. What the
// bar decides (the badge's text and symbol, where the bar goes, the pill's shade) is plain code
// tests call without a window.

#include "SelectionGeometry.h"

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>

#include <functional>
#include <optional>

namespace brimlark {

class GlassButton;

struct PresetBadgeContent {
    QString title;   // "Landscape"
    QString ratio;   // "16:9"
    QString symbol;  // "rectangle"
    // "Landscape · 16:9"
    QString text() const { return title + QStringLiteral(" \u00B7 ") + ratio; }
};
PresetBadgeContent presetBadgeContent(AspectRatioPreset preset);

// The bar's top and leading edges from the view's top-left: 14 below the selection, its bottom
// kept 16 above the screen's; centred under the selection, 20 inside both screen edges.
struct AspectSheetPlacement {
    double top = 0, leading = 0;
    bool operator==(const AspectSheetPlacement&) const = default;
};
AspectSheetPlacement aspectSheetPlacement(const Rect& selection, Size view);

// The pill's red opacity: 1.0 pressed, 0.92 under the pointer, else 0.86.
double recordPillOpacity(bool hovering, bool pressed);

class PresetBadgeView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int badgeHeight = 32;
    explicit PresetBadgeView(QWidget* parent = nullptr);
    void configure(AspectRatioPreset preset);
    QString text() const { return m_label->text(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_iconView;
    QLabel* m_label;
};

class RecordPillButton final : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int pillHeight = 36;
    explicit RecordPillButton(QWidget* parent = nullptr);
    QString title() const { return m_labelView->text(); }
    void setTitle(const QString& title) { m_labelView->setText(title); }
    bool hovering() const { return m_hovering; }
    bool pressed() const { return m_pressed; }
    // The red as drawn now.
    QColor background() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QWidget* m_dot;
    QLabel* m_labelView;
    bool m_hovering = false;
    bool m_pressed = false;
};

class AspectRatioSheetView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 520, sheetHeight = 64;
    explicit AspectRatioSheetView(AspectRatioPreset current, QWidget* parent = nullptr);

    std::function<void(AspectRatioPreset)> onPresetChanged;
    std::function<void()> onBack;
    std::function<void()> onRecord;

    void backTapped();
    void recordTapped();

    AspectRatioPreset current() const { return m_current; }
    PresetBadgeView* badge() const { return m_badge; }
    GlassButton* backButton() const { return m_back; }
    RecordPillButton* recordPill() const { return m_pill; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AspectRatioPreset m_current;
    GlassButton* m_back;
    PresetBadgeView* m_badge;
    RecordPillButton* m_pill;
};

} // namespace brimlark
