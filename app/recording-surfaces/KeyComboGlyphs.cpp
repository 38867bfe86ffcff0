#include "KeyComboGlyphs.h"

#include "platform/input/GlobalInput.h"

#include <xkbcommon/xkbcommon-keysyms.h>

#include <algorithm>
#include <array>
#include <utility>

namespace brimlark {

namespace {

namespace KeyModifier = platform::KeyModifier;

constexpr std::array<std::pair<unsigned, char16_t>, 4> kModifierGlyphs = {{
    {KeyModifier::control, u'\u2303'},  // ⌃
    {KeyModifier::alt, u'\u2325'},      // ⌥
    {KeyModifier::shift, u'\u21E7'},    // ⇧
    {KeyModifier::super, u'\u2318'},    // ⌘
}};

// Keys whose text is blank or a control character get a picture instead.
constexpr std::array<std::pair<std::uint32_t, char16_t>, 15> kKeyGlyphs = {{
    {XKB_KEY_Return, u'\u21A9'},     // ↩
    {XKB_KEY_Tab, u'\u21E5'},        // ⇥
    {XKB_KEY_space, u'\u2423'},      // ␣
    {XKB_KEY_BackSpace, u'\u232B'},  // ⌫
    {XKB_KEY_Escape, u'\u238B'},     // ⎋
    {XKB_KEY_KP_Enter, u'\u2305'},   // ⌅
    {XKB_KEY_Home, u'\u2196'},       // ↖
    {XKB_KEY_Page_Up, u'\u21DE'},    // ⇞
    {XKB_KEY_Delete, u'\u2326'},     // ⌦
    {XKB_KEY_End, u'\u2198'},        // ↘
    {XKB_KEY_Page_Down, u'\u21DF'},  // ⇟
    {XKB_KEY_Left, u'\u2190'},       // ←
    {XKB_KEY_Right, u'\u2192'},      // →
    {XKB_KEY_Down, u'\u2193'},       // ↓
    {XKB_KEY_Up, u'\u2191'},         // ↑
}};

bool isModifierKey(std::uint32_t keysym) {
    return (keysym >= XKB_KEY_Shift_L && keysym <= XKB_KEY_Hyper_R) ||
           (keysym >= XKB_KEY_ISO_Lock && keysym <= XKB_KEY_ISO_Level5_Lock) || keysym == XKB_KEY_Mode_switch ||
           keysym == XKB_KEY_Num_Lock;
}

bool printable(const QString& text) {
    return !text.isEmpty() && std::none_of(text.begin(), text.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

} // namespace

QStringList keyComboGlyphs(unsigned modifiers, std::uint32_t keysym, const QString& text) {
    if (!(modifiers & (KeyModifier::control | KeyModifier::alt | KeyModifier::super))) return {};
    if (isModifierKey(keysym)) return {};
    QStringList glyphs;
    for (const auto& [modifier, glyph] : kModifierGlyphs)
        if (modifiers & modifier) glyphs << QString(QChar(glyph));
    const auto key = std::find_if(kKeyGlyphs.begin(), kKeyGlyphs.end(), [&](const auto& k) { return k.first == keysym; });
    if (key != kKeyGlyphs.end())
        glyphs << QString(QChar(key->second));
    else if (printable(text))
        glyphs << text.toUpper();
    return glyphs;
}

} // namespace brimlark
