#pragma once
// The dark popover menu: the application's own menu for dark floating surfaces (the recording HUD's
// more, microphone and camera menus, the home window's social-format menu). A caller describes the
// menu as HUDPopoverEntry values and hands it to HUDPopoverPresenter::show, which opens it next to
// the clicked widget. One menu is open at a time, it closes when the user clicks outside it, and its
// window is left out of screen capture.

#include "AccessibleActionControl.h"
#include "HUDPopoverEntry.h"

#include <QLabel>
#include <QPointer>

namespace brimlark {

class BrimlarkSlider;

class HUDPopoverSectionLabel final : public QLabel {
    Q_OBJECT
public:
    HUDPopoverSectionLabel(const QString& title, int width, QWidget* parent = nullptr);
};

class HUDPopoverHeaderView final : public QWidget {
    Q_OBJECT
public:
    HUDPopoverHeaderView(const QString& title, const QString& trailing, int width, QWidget* parent = nullptr);
    QString titleText() const;
    QString trailingText() const;

private:
    QLabel* m_title;
    QLabel* m_trailing;
};

class HUDPopoverSeparator final : public QWidget {
    Q_OBJECT
public:
    explicit HUDPopoverSeparator(int width, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One action row. Clicking an enabled row (or pressing it from the keyboard or assistive technology)
// closes the menu and then runs the action, on mouse down; a disabled row ignores it all.
class HUDPopoverRowView final : public AccessibleActionControl {
    Q_OBJECT
public:
    HUDPopoverRowView(HUDPopoverAction action, int width, QWidget* parent = nullptr);

    const HUDPopoverAction& action() const { return m_action; }
    bool isHovering() const { return m_hovering; }
    HUDPopoverRowLook look() const;
    // Redraws the row from its state.
    void refresh() { update(); }

    void activate() override;

protected:
    void paintControl(QPainter& painter) override;
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    HUDPopoverAction m_action;
    bool m_hovering = false;
};

class HUDPopoverSliderView final : public QWidget {
    Q_OBJECT
public:
    HUDPopoverSliderView(HUDPopoverSlider model, int width, QWidget* parent = nullptr);
    BrimlarkSlider* slider() const { return m_slider; }

private:
    void sliderChanged(double value);

    HUDPopoverSlider m_model;
    BrimlarkSlider* m_slider;
};

// The dark rounded panel of a popover, filling `bounds` with the fill at `fillAlpha` (the menu's
// is opaque) inside a thin dark outline.
void paintHUDPopoverPanel(QPainter& painter, const QRect& bounds, double radius, double fillAlpha = 1.0);

// The menu's content: the rounded dark panel with one row view per entry.
class HUDPopoverView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int cornerRadius = 18;

    HUDPopoverView(std::vector<HUDPopoverEntry> entries, int width, QWidget* parent = nullptr);
    QSize sizeHint() const override { return m_preferredSize; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<HUDPopoverEntry> m_entries;
    QSize m_preferredSize;
};

class HUDPopoverPresenter {
public:
    HUDPopoverPresenter() = delete;

    // Closes the menu shown before (if any), then opens a menu `width` wide above `anchor` (below it
    // when the screen has no room above).
    static void show(std::vector<HUDPopoverEntry> entries, QWidget* anchor, int width);
    // The menu's window while it is open; null once it has closed.
    static QWidget* current();
    // Closes the open menu, if any.
    static void close();

    // Where a menu of `size` opens for an anchor, both in global coordinates, on `screen`.
    static QPoint placement(const QRect& anchor, QSize size, const QRect& screen);
    // The same for a popover of `size` next to `anchor` on its screen (at the pointer without one).
    static QPoint placementNear(const QWidget* anchor, QSize size);

private:
    static QPointer<QWidget> s_popover;
};

} // namespace brimlark
