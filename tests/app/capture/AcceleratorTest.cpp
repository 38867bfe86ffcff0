#include "app/capture/HotKeyManager.h"

#include "platform/input/HotKeys.h"

#include <gtest/gtest.h>

using namespace brimlark;
using platform::kHotKeyAlt;
using platform::kHotKeyControl;
using platform::kHotKeyShift;
using platform::kHotKeySuper;

TEST(ParseAccelerator, ReadsModifiersAndKeys) {
    struct Case {
        const char* text;
        std::uint32_t keysym;
        std::uint16_t modifiers;
        const char* menuKey;
        int menuMask;
        const char* label;
    };
    const int ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier;
    const Case cases[] = {
        {"CommandOrControl+Shift+7", 0x37, kHotKeyControl | kHotKeyShift, "7", ctrl | shift, "Ctrl+Shift+7"},
        {"cmd+shift+7", 0x37, kHotKeySuper | kHotKeyShift, "7", Qt::MetaModifier | shift, "Shift+Super+7"},
        {"Command + SHIFT + 7", 0x37, kHotKeySuper | kHotKeyShift, "7", Qt::MetaModifier | shift, "Shift+Super+7"},
        {"Ctrl+F13", 0xffca, kHotKeyControl, "F13", ctrl, "Ctrl+F13"},
        {"Ctrl+Left", 0xff51, kHotKeyControl, "Left", ctrl, "Ctrl+←"},
        {"alt+option+M", 0x6d, kHotKeyAlt, "m", Qt::AltModifier, "Alt+M"},
        {"Ctrl+Space", 0x20, kHotKeyControl, "Space", ctrl, "Ctrl+Space"},
        {"Ctrl+enter", 0xff0d, kHotKeyControl, "Return", ctrl, "Ctrl+Enter"},
        {"Ctrl+Esc", 0xff1b, kHotKeyControl, "Esc", ctrl, "Ctrl+Esc"},
        {"Ctrl+f1", 0xffbe, kHotKeyControl, "F1", ctrl, "Ctrl+F1"},
        {"Ctrl+F20", 0xffd1, kHotKeyControl, "F20", ctrl, "Ctrl+F20"},
        {"Ctrl+/", 0x2f, kHotKeyControl, "/", ctrl, "Ctrl+/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parseAccelerator(c.text);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(*parsed, (ParsedAccelerator{c.keysym, c.modifiers, c.menuKey, c.menuMask, c.label}));
    }
}

TEST(ParseAccelerator, RefusesWhatIsNotModifiersAndOneKnownKey) {
    for (const char* text : {"7", "Shift+", "+7", "", "Hyper+7", "Ctrl+F21", "Ctrl+F0", "Ctrl+ä", "Ctrl+Home",
                             "Shift+Ctrl", "Ctrl+7+Shift"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parseAccelerator(text));
    }
}
