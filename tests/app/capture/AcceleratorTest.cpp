/*
 * Checks how shortcut text is read, stored and shown. parseAccelerator turns text into a key code,
 * modifier bits, the key and mask for menus and a label, or into nothing if the text is no
 * shortcut. storedAccelerator brings typed text into the one form that is saved, and
 * acceleratorLabel turns the saved form into the words shown. The later tests close the circle,
 * since a label must lead back to the same stored text and the same key.
 */
#include "app/capture/HotKeyManager.h"

#include "platform/input/HotKeys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace brimlark;
using platform::kHotKeyAlt;
using platform::kHotKeyControl;
using platform::kHotKeyShift;
using platform::kHotKeySuper;

TEST(ParseAccelerator, ReadsModifiersAndKeys) {
    // The key codes are X11 keysyms: a printable ASCII key has its character code, such as 0x37
    // for 7, and function keys count up from F1 at 0xffbe, so F13 is 0xffbe + 12 = 0xffca.
    struct Case {
        const char* text;
        std::uint32_t keysym;
        std::uint16_t modifiers;
        const char* menuKey;
        int menuMask;
        const char* label;
    };
    const int ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier;
    // "CommandOrControl" means Control, while "cmd" and "Command" mean Super. Case and spaces do
    // not matter, naming the same modifier twice is harmless, and the label lists modifiers in a
    // fixed order whatever was typed. A letter is lower case in the key code and the menu key, but
    // upper case in the label.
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
    // Refused are a key without a modifier, a modifier without a key, unknown names, function keys
    // outside F1 to F20, and a modifier after the key.
    for (const char* text : {"7", "Shift+", "+7", "", "Hyper+7", "Ctrl+F21", "Ctrl+F0", "Ctrl+ä", "Ctrl+Home",
                             "Shift+Ctrl", "Ctrl+7+Shift"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parseAccelerator(text));
    }
}

TEST(ParseAccelerator, TypedShortcutsAreStoredInOneFormAndShownInTheMenusWords) {
    struct Case {
        const char* typed;
        const char* stored;
        const char* shown;
    };
    // The two forms order modifiers differently: stored text has CommandOrControl, Command, Alt,
    // Shift, and shown text has Ctrl, Alt, Shift, Super.
    const Case cases[] = {
        {"Ctrl+Shift+7", "CommandOrControl+Shift+7", "Ctrl+Shift+7"},
        {"ctrl+shift+7", "CommandOrControl+Shift+7", "Ctrl+Shift+7"},
        {"CommandOrControl+Shift+7", "CommandOrControl+Shift+7", "Ctrl+Shift+7"},
        {"Super+Shift+5", "Command+Shift+5", "Shift+Super+5"},
        {"shift + super + 5", "Command+Shift+5", "Shift+Super+5"},
        {"Control+Option+k", "CommandOrControl+Alt+K", "Ctrl+Alt+K"},
        {"Ctrl+Alt+Shift+Super+F13", "CommandOrControl+Command+Alt+Shift+F13", "Ctrl+Alt+Shift+Super+F13"},
        {"Ctrl+←", "CommandOrControl+Left", "Ctrl+←"},
        {"Alt+Enter", "Alt+Return", "Alt+Enter"},
        {"Ctrl+esc", "CommandOrControl+Esc", "Ctrl+Esc"},
        {"Ctrl+space", "CommandOrControl+Space", "Ctrl+Space"},
        {"Ctrl+/", "CommandOrControl+/", "Ctrl+/"},
        // Not a shortcut: kept (trimmed) and shown as it is, never half-translated.
        {"  Hyper+K ", "Hyper+K", "Hyper+K"},
        {"CommandOrControl+Banana", "CommandOrControl+Banana", "CommandOrControl+Banana"},
        {"Ctrl", "Ctrl", "Ctrl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(storedAccelerator(c.typed), c.stored);
        EXPECT_EQ(acceleratorLabel(c.stored), c.shown);
        // What is shown is read back as the same stored text, so an unchanged field stores nothing new.
        EXPECT_EQ(storedAccelerator(c.shown), c.stored);
    }
}

TEST(ParseAccelerator, EveryLabelParsesToTheSameKey) {
    std::vector<std::string> keys = {"Return", "Tab", "Space", "Esc", "Left", "Right", "Up", "Down", "F1", "F20"};
    // Plus is left out of the keys because it separates the parts.
    for (const char c : std::string("abcdefghijklmnopqrstuvwxyz0123456789=-][';\\,./`")) keys.emplace_back(1, c);
    for (const std::string& key : keys) {
        for (const char* modifiers : {"Ctrl+", "Alt+Shift+", "Command+", "Ctrl+Alt+Shift+Command+"}) {
            const std::string accelerator = modifiers + key;
            SCOPED_TRACE(accelerator);
            const auto parsed = parseAccelerator(accelerator);
            ASSERT_TRUE(parsed);
            const auto again = parseAccelerator(parsed->displayLabel);
            ASSERT_TRUE(again) << parsed->displayLabel;
            // Compares every field, label included, so a label that parses to another key or is
            // worded differently the second time fails.
            EXPECT_EQ(*again, *parsed);
            // Takes the label through the stored form as well. parsed is known to hold a value
            // here, so stored text that no longer parses cannot compare equal.
            EXPECT_EQ(parseAccelerator(storedAccelerator(parsed->displayLabel)), parsed);
        }
    }
}
