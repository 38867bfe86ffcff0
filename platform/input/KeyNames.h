#pragma once
// The one place keys get the names people read: the key chips shown while recording, the hot
// keys' labels, the tray menu's shortcut column and every other shortcut text. Names are the
// ones Linux desktops print on keys and in menus ("Ctrl+Alt+Del"), never another platform's
// symbols, so a chip, a menu and a settings line name a key the same way.

#include <cstdint>
#include <string>
#include <vector>

namespace brimlark::platform {

// The held modifiers' names, in the order every shortcut text shows them: Ctrl, Alt, Shift, Super.
// `keyModifiers`: KeyModifier bits (GlobalInput.h).
std::vector<std::string> modifierNames(unsigned keyModifiers);

// The name of the key carrying `keysym` (an X keysym, as a layout's first level gives it): a word
// or arrow for keys without text ("Del", "Enter", "←", "F5"), otherwise its text in upper case
// ("A", "Ü", "7", "/"). Empty for a key with neither, such as a modifier or a dead key.
std::string keyName(std::uint32_t keysym);

// The modifiers' and the key's names joined as menus write them: "Ctrl+Alt+Del".
std::string shortcutText(unsigned keyModifiers, std::uint32_t keysym);

} // namespace brimlark::platform
