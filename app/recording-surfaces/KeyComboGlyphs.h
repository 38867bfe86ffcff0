#pragma once
// What the key-combination chips show for one key press: the held modifiers' names in a fixed
// order (Ctrl, Alt, Shift, Super), then the key's own name, from the shared key-name table.
// Only presses made with Ctrl, Alt or Super held count; Shift alone is typing, not a shortcut.

#include <QStringList>

#include <cstdint>

namespace brimlark {

// `modifiers`: platform::KeyModifier bits held before the key; `keysym`: the key's X keysym as if
// no modifier were held. Empty when nothing is to be shown: no qualifying modifier, or the press
// is of a modifier key itself. A key without a name or text shows the modifiers alone.
QStringList keyComboGlyphs(unsigned modifiers, std::uint32_t keysym);

} // namespace brimlark
