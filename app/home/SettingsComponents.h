#pragma once
// The building blocks of every settings page: a scrolling pane with a large page title and titled
// sections, each section one SettingsCard of rows; a row with a tinted symbol tile, its title and
// detail (or the caller's own view) and the control that acts for it; and the bar of category
// pills above the pane. The blocks hold no settings: each row carries a control its page made.

#include "app/controls/AccessibleActionControl.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace brimlark {

class SettingsCard;
struct SettingsCardLook;

// The settings palette.
namespace SettingsTheme {
QColor windowBackground();
QColor cardBackground();
QColor divider();
QColor border();
// A section's card: opaque on the window's background, edged, its separators across its whole width.
SettingsCardLook card();
QColor labelText();
QColor secondaryText();
QColor buttonFill();
QColor buttonBorder();
} // namespace SettingsTheme

// The desktop-neutral tints of the icon tiles, fixed colours that read on the dark surface.
namespace SystemTint {
QColor blue();
QColor purple();
QColor red();
QColor orange();
QColor indigo();
QColor teal();
QColor pink();
QColor grey();
} // namespace SystemTint

// One category of the settings window: `id` picks the page, `title` names pill and page.
struct SettingsCategory {
    QString id;
    QString title;
    QString icon;  // a symbol name
    QColor tint;
};

// A rounded tile in `tint` with the symbol in white; an unknown symbol leaves the tile empty.
class ColoredIconView final : public QWidget {
    Q_OBJECT
public:
    ColoredIconView(const QString& symbol, const QColor& tint, QWidget* parent = nullptr);
    using QWidget::update;
    void update(const QString& symbol, const QColor& tint, int pointSize);
    QString symbol() const { return m_symbol; }
    QColor tint() const { return m_tint; }
    // Whether the tile shows a symbol (false for an unknown name).
    bool showsSymbol() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    QColor m_tint;
    int m_pointSize = 14;
};

// Inline: the control on the right, the row exactly 74 high. Stacked: the control under the
// text, the row at least 122 high and taller when the text wraps or the control is tall.
enum class CardLayout { inlineControl, stacked };

class SettingsCardRow final : public QWidget {
    Q_OBJECT
public:
    // `leadingOverride`, when given, stands in place of title and detail; the control is still
    // announced with `title`.
    SettingsCardRow(const QString& icon, const QColor& tint, const QString& title, const QString& detail,
                    QWidget* control, CardLayout layout, QWidget* leadingOverride = nullptr);
    ColoredIconView* iconView() const { return m_icon; }
    QLabel* titleLabel() const { return m_title; }    // null with a leading override
    QLabel* detailLabel() const { return m_detail; }  // null without a detail
    QWidget* control() const { return m_control; }

private:
    ColoredIconView* m_icon = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_detail = nullptr;
    QWidget* m_control = nullptr;
};

// A title above one card holding the rows in order, with a hairline between neighbours.
class SettingsSectionView final : public QWidget {
    Q_OBJECT
public:
    SettingsSectionView(const QString& title, std::vector<QWidget*> rows, QWidget* parent = nullptr);
    QLabel* titleLabel() const { return m_title; }
    SettingsCard* card() const { return m_card; }

private:
    QLabel* m_title = nullptr;
    SettingsCard* m_card = nullptr;
};

// How a pill looks: its background's white and its icon's and text's opacity.
struct PillLook {
    double backgroundAlpha;
    double iconAlpha;
    double textAlpha;
    bool operator==(const PillLook&) const = default;
};
PillLook pillLook(bool selected, bool hovering);

class SettingsTabPill final : public AccessibleActionControl {
    Q_OBJECT
public:
    SettingsTabPill(SettingsCategory category, std::function<void()> onTap, QWidget* parent = nullptr);
    const SettingsCategory& category() const { return m_category; }
    bool isSelected() const { return m_selected; }
    // Marks the pill and gives it the accessible value "Selected" or none.
    void setSelected(bool selected);
    bool isHovering() const { return m_hovering; }
    PillLook look() const { return pillLook(m_selected, m_hovering); }

    void activate() override;
    bool accessibleSelected() const override { return m_selected; }
    QString accessibleValue() const override;
    QSize sizeHint() const override;

protected:
    void paintControl(QPainter& painter) override;
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    SettingsCategory m_category;
    std::function<void()> m_onTap;
    bool m_selected = false;
    bool m_hovering = false;
};

// The pills side by side from the leading edge; the owner marks the chosen one.
class SettingsPillTabBar final : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPillTabBar(QWidget* parent = nullptr);
    // Replaces every pill with one per category; a tapped pill reports its index to `onSelect`.
    void configure(const std::vector<SettingsCategory>& categories, std::function<void(int)> onSelect);
    const std::vector<SettingsTabPill*>& pills() const { return m_pills; }
    // Selects pill `index` and clears the others.
    void markSelected(int index);

private:
    std::vector<SettingsTabPill*> m_pills;
    std::function<void(int)> m_onSelect;
};

// The scrolling page: a 29-pixel title and the sections under it.
class SettingsContentPane final : public QWidget {
    Q_OBJECT
public:
    explicit SettingsContentPane(QWidget* parent = nullptr);
    QLabel* titleLabel() const { return m_title; }
    QScrollArea* scrollArea() const { return m_scroll; }
    SettingsSectionView* addSection(const QString& title, std::vector<QWidget*> rows);
    // Removes every section. Widgets marked with keepAcrossPages are taken out first, so the
    // page's owner keeps its controls (and their values) for the next build of the page.
    void clearSections();
    static void keepAcrossPages(QWidget* widget);
    std::vector<SettingsSectionView*> sections() const;
    void scrollToTop();

private:
    QLabel* m_title = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_sections = nullptr;
    QWidget* m_shelf = nullptr;  // hidden; holds kept controls between pages
};

} // namespace brimlark
