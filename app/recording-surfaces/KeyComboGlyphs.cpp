/*
 * Turns one key press into the list of names to show for it, or an empty list when nothing should
 * appear. Both refusals come before any name is looked up.
 */
#include "KeyComboGlyphs.h"

#include "platform/input/GlobalInput.h"
#include "platform/input/KeyNames.h"

#include <xkbcommon/xkbcommon-keysyms.h>

namespace brimlark {

namespace {

namespace KeyModifier = platform::KeyModifier;

bool isModifierKey(std::uint32_t keysym) {
    return (keysym >= XKB_KEY_Shift_L && keysym <= XKB_KEY_Hyper_R) ||
           (keysym >= XKB_KEY_ISO_Lock && keysym <= XKB_KEY_ISO_Level5_Lock) || keysym == XKB_KEY_Mode_switch ||
           keysym == XKB_KEY_Num_Lock;
}

} // namespace

QStringList keyComboGlyphs(unsigned modifiers, std::uint32_t keysym) {
    if (!(modifiers & (KeyModifier::control | KeyModifier::alt | KeyModifier::super))) return {};
    // Pressing Shift while Ctrl is held passes the check above, so the key itself must be tested
    // too.
    if (isModifierKey(keysym)) return {};
    QStringList glyphs;
    for (const std::string& name : platform::modifierNames(modifiers)) glyphs << QString::fromStdString(name);
    if (const std::string key = platform::keyName(keysym); !key.empty()) glyphs << QString::fromStdString(key);
    return glyphs;
}

} // namespace brimlark
