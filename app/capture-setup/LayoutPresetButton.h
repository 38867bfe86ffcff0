#pragma once
// One tile of the frame layout choice: the layout's symbol in a rounded tile, filled with the accent
// when selected. The host makes one tile per layout it offers, listens to onSelect and sets
// setSelected on every tile after a pick. A mouse press, Return, Space, keypad Enter and the
// accessibility press all choose the tile. Main thread.

#include "app/controls/AccessibleActionControl.h"
#include "app/core/FrameStyle.h"

#include <QColor>

#include <functional>

namespace brimlark {

class LayoutPresetButton final : public AccessibleActionControl {
    Q_OBJECT
public:
    explicit LayoutPresetButton(FrameLayout layout, QWidget* parent = nullptr);

    // "Centered", "Large", "Padded", "Custom": the accessible name and tool tip.
    static QString title(FrameLayout layout);
    // The symbol drawn in the tile.
    static QString symbolName(FrameLayout layout);

    FrameLayout layout() const { return m_layout; }
    std::function<void(FrameLayout)> onSelect;

    bool isSelected() const { return m_selected; }
    // A change sets the accessible value ("Selected" or none), re-tints the symbol and redraws the
    // tile once; setting the same value does nothing.
    void setSelected(bool selected);
    // White when selected, white at 0.75 otherwise.
    QColor iconTint() const;

    void activate() override;
    QString accessibleValue() const override;

protected:
    void paintControl(QPainter& painter) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    FrameLayout m_layout;
    bool m_selected = false;
};

} // namespace brimlark
