#pragma once
// What the key-combination chips show for one key press: the held modifiers' glyphs in a fixed
// order (Control, Alt, Shift, Super — drawn as the familiar ⌃ ⌥ ⇧ ⌘), then the key's own glyph.
// Only presses made with Control, Alt or Super held count; Shift alone is typing, not a shortcut.

#include <QString>
#include <QStringList>

#include <cstdint>

namespace brimlark {

// `modifiers`: platform::KeyModifier bits held before the key; `keysym` and `text`: the key's X
// keysym and its text as if no modifier were held. Empty when nothing is to be shown: no
// qualifying modifier, or the press is of a modifier key itself.
QStringList keyComboGlyphs(unsigned modifiers, std::uint32_t keysym, const QString& text);

} // namespace brimlark
