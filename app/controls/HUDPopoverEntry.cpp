/*
 * Works out the measures and colours of the menu's entries as plain values, without touching a
 * widget. An entry's height follows from the kind of payload its variant holds, and preferredSize
 * stacks those heights into the size of the menu. HUDPopoverRowLook turns an action's state into
 * the colours, opacity and tile size of its row.
 */
#include "HUDPopoverEntry.h"

#include <algorithm>

namespace brimlark {

namespace {
template <class... F> struct Overloaded : F... { using F::operator()...; };
template <class... F> Overloaded(F...) -> Overloaded<F...>;

const QColor systemRed = QColor::fromRgbF(1.0f, 0.271f, 0.227f);
} // namespace

int HUDPopoverEntry::rowHeight() const {
    using namespace HUDPopoverLayout;
    // One overload per payload kind: a kind added to the variant without one here fails to
    // compile.
    return std::visit(Overloaded{
                          [](const Section&) { return sectionHeight; },
                          [](const Header&) { return headerHeight; },
                          [](const HUDPopoverAction& a) { return a.hasSubtitle() ? actionWithSubtitleHeight : actionHeight; },
                          [](const HUDPopoverSlider&) { return sliderHeight; },
                          [](const Separator&) { return separatorHeight; },
                      },
                      m_payload);
}

QSize HUDPopoverLayout::preferredSize(const std::vector<HUDPopoverEntry>& entries, int width) {
    int content = 0;
    for (const auto& entry : entries) content += entry.rowHeight();
    // The check keeps the unsigned size() - 1 from wrapping on an empty list. Two one-line actions
    // give 34 + 34 + 4 = 72, and 92 with the padding.
    if (!entries.empty()) content += spacing * static_cast<int>(entries.size() - 1);
    return {width, std::max(content + 2 * padding, minimumHeight)};
}

HUDPopoverRowLook::HUDPopoverRowLook(const HUDPopoverAction& action, bool hovering, Appearance appearance) {
    const QColor accent = brimlarkAccent(appearance);
    const bool destructive = action.role == HUDPopoverActionRole::destructive;
    // Selection wins over hovering, and a disabled row does not light up under the pointer.
    if (action.isSelected)
        background = withAlpha(accent, 0.16);
    else if (hovering && action.isEnabled)
        background = whiteAlpha(0.10);
    else
        background = Qt::transparent;
    tile = action.isSelected ? withAlpha(accent, 0.22) : whiteAlpha(0.06);
    // Red wins over the accent here, while the background and tile of a selected destructive row
    // keep the accent.
    iconTint = destructive ? systemRed : action.isSelected ? accent : whiteAlpha(0.9);
    titleColor = destructive ? systemRed : QColor(Qt::white);
    subtitleColor = whiteAlpha(0.45);
    checkAlpha = action.isSelected ? 1.0 : 0.0;
    opacity = action.isEnabled ? 1.0 : 0.42;
    tileSize = action.hasSubtitle() ? 30 : 24;
}

} // namespace brimlark
