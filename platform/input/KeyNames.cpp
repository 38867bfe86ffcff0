/*
 * Turns X keysyms and modifier bits into the texts people read. A key's name comes from a fixed
 * table first, then from the function key range, and last from the keysym's own character in upper
 * case; shortcutText() puts the modifiers' names in front.
 */
#include "platform/input/KeyNames.h"

#include "platform/input/GlobalInput.h"

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <array>
#include <utility>

namespace brimlark::platform {

namespace {

// The order here is the order shown, whatever the bits' values: shift is the lowest bit yet comes
// third.
constexpr std::array<std::pair<unsigned, const char*>, 4> kModifierNames = {{
    {KeyModifier::control, "Ctrl"},
    {KeyModifier::alt, "Alt"},
    {KeyModifier::shift, "Shift"},
    {KeyModifier::super, "Super"},
}};

// Keys whose text is blank or a control character, or that have none, by the word printed on them.
constexpr std::array<std::pair<std::uint32_t, const char*>, 17> kKeyNames = {{
    {XKB_KEY_Return, "Enter"},
    {XKB_KEY_KP_Enter, "Enter"},
    {XKB_KEY_Tab, "Tab"},
    {XKB_KEY_space, "Space"},
    {XKB_KEY_BackSpace, "Backspace"},
    {XKB_KEY_Escape, "Esc"},
    {XKB_KEY_Delete, "Del"},
    {XKB_KEY_KP_Delete, "Del"},
    {XKB_KEY_Insert, "Ins"},
    {XKB_KEY_Home, "Home"},
    {XKB_KEY_End, "End"},
    {XKB_KEY_Page_Up, "PgUp"},
    {XKB_KEY_Page_Down, "PgDn"},
    {XKB_KEY_Left, "\u2190"},   // ←
    {XKB_KEY_Up, "\u2191"},     // ↑
    {XKB_KEY_Right, "\u2192"},  // →
    {XKB_KEY_Down, "\u2193"},   // ↓
}};

// Covers the control characters below space, and DEL with the range up to 0x9f.
bool isControlCharacter(std::uint32_t codePoint) {
    return codePoint < 0x20 || (codePoint >= 0x7f && codePoint <= 0x9f);
}

} // namespace

std::vector<std::string> modifierNames(unsigned keyModifiers) {
    std::vector<std::string> names;
    for (const auto& [modifier, name] : kModifierNames)
        if (keyModifiers & modifier) names.emplace_back(name);
    return names;
}

// The table has to come first: Return and Tab would fall out as control characters, and Space
// would give a blank name.
std::string keyName(std::uint32_t keysym) {
    const auto named = std::find_if(kKeyNames.begin(), kKeyNames.end(), [&](const auto& k) { return k.first == keysym; });
    if (named != kKeyNames.end()) return named->second;
    // Relies on the function keysyms being consecutive: F5 lies four above F1, so 4 + 1 gives
    // "F5".
    if (keysym >= XKB_KEY_F1 && keysym <= XKB_KEY_F35) return "F" + std::to_string(keysym - XKB_KEY_F1 + 1);
    const xkb_keysym_t upper = xkb_keysym_to_upper(keysym);
    if (isControlCharacter(xkb_keysym_to_utf32(upper))) return {};  // 0 too: no text at all
    char utf8[8] = {};
    // The result counts the bytes written; zero means no character and a negative value a buffer
    // too small.
    if (xkb_keysym_to_utf8(upper, utf8, sizeof utf8) <= 0) return {};
    return utf8;
}

// Each modifier brings its own plus sign, so a key without a name leaves the text ending in one,
// as in "Ctrl+".
std::string shortcutText(unsigned keyModifiers, std::uint32_t keysym) {
    std::string text;
    for (const std::string& name : modifierNames(keyModifiers)) text += name + "+";
    return text + keyName(keysym);
}

} // namespace brimlark::platform
