#pragma once
// The dark popover menu's model: a list of entries that a caller builds and hands to
// HUDPopoverPresenter. Plain values; the views keep copies (and with them the closures).

#include "Theme.h"

#include <QColor>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace brimlark {

enum class HUDPopoverActionRole { normal, destructive };

struct HUDPopoverAction {
    QString title;                   // also the accessible description of its symbol
    std::optional<QString> symbol;   // none leaves the icon tile empty
    std::optional<QString> subtitle; // absent or empty: a one-line row
    bool isSelected = false;
    bool isEnabled = true;
    HUDPopoverActionRole role = HUDPopoverActionRole::normal;
    std::function<void()> action; // run on mouse down, after the menu has closed

    bool hasSubtitle() const { return subtitle && !subtitle->isEmpty(); }
};

struct HUDPopoverSlider {
    double value = 0, minValue = 0, maxValue = 1;
    std::function<void(double)> onChange; // called for every change, during a drag too
};

class HUDPopoverEntry {
public:
    struct Section { QString title; };
    struct Header { QString title, trailing; };
    struct Separator {};
    using Payload = std::variant<Section, Header, HUDPopoverAction, HUDPopoverSlider, Separator>;

    static HUDPopoverEntry section(QString title) { return HUDPopoverEntry(Section{std::move(title)}); }
    static HUDPopoverEntry header(QString title, QString trailing) {
        return HUDPopoverEntry(Header{std::move(title), std::move(trailing)});
    }
    static HUDPopoverEntry action(HUDPopoverAction action) { return HUDPopoverEntry(std::move(action)); }
    static HUDPopoverEntry slider(HUDPopoverSlider slider) { return HUDPopoverEntry(std::move(slider)); }
    static HUDPopoverEntry separator() { return HUDPopoverEntry(Separator{}); }

    const Payload& payload() const { return m_payload; }
    // The height of the entry's row in the menu.
    int rowHeight() const;

private:
    explicit HUDPopoverEntry(Payload payload) : m_payload(std::move(payload)) {}
    Payload m_payload;
};

// The menu's measures: the rows sit in a column with 10 of padding and 4 between rows.
namespace HUDPopoverLayout {
constexpr int padding = 10, spacing = 4, minimumHeight = 44;
constexpr int sectionHeight = 18, headerHeight = 22, separatorHeight = 11, sliderHeight = 34;
constexpr int actionHeight = 34, actionWithSubtitleHeight = 46;
// The width each row gets inside a menu `width` wide.
constexpr int rowWidth(int width) { return width - 2 * padding; }
QSize preferredSize(const std::vector<HUDPopoverEntry>& entries, int width);
} // namespace HUDPopoverLayout

// How an action row looks in its state; the row view only draws this.
struct HUDPopoverRowLook {
    HUDPopoverRowLook(const HUDPopoverAction& action, bool hovering, Appearance appearance = Appearance::dark);

    QColor background;   // transparent for none
    QColor tile;         // the icon tile
    QColor iconTint;
    QColor titleColor;
    QColor subtitleColor;
    double checkAlpha;   // the check mark keeps its space when hidden
    double opacity;      // the whole row, dimmed when disabled
    int tileSize;
};

} // namespace brimlark
