#pragma once
// The capture shortcuts, working from any application. Each is stored in the
// settings as an accelerator text ("CommandOrControl+Shift+7") and registered by
// name ("screenshot", "fullScreen", "recording", "stopRecording"); pressing it
// runs its action on the main thread. The same parser gives menus their
// shortcut and tool tips their label, and turns what people type back into
// the stored form.
//
// On Linux "CommandOrControl" is the Control key; "command", "cmd" and "meta"
// are the Super key. The names people see ("Ctrl", "Super", "←") are read too.
// Key presses are never logged or kept.

#include <QtCore/qnamespace.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace brimlark {

struct ParsedAccelerator {
    std::uint32_t keyCode = 0;       // the key's X keysym
    std::uint16_t modifiers = 0;     // X modifier mask (platform::kHotKeyControl …)
    std::string menuKeyEquivalent;   // the key as a menu shortcut names it (QKeySequence text: "m", "Space", "F13")
    int menuModifierMask = 0;        // Qt::KeyboardModifiers
    std::string displayLabel;        // for people, from the shared key names: "Ctrl+Shift+7"
    bool operator==(const ParsedAccelerator&) const = default;
};

// None for text that is not modifiers followed by one known key.
std::optional<ParsedAccelerator> parseAccelerator(const std::string& accelerator);

// A stored accelerator as people read and type it: "CommandOrControl+Shift+7" → "Ctrl+Shift+7".
// Text that does not parse stays as it is.
std::string acceleratorLabel(const std::string& accelerator);

// The reverse: a shortcut typed in any words the parser reads ("ctrl+shift+7", "Super+Shift+5") in
// the form the settings keep ("CommandOrControl+Shift+7", "Command+Shift+5"), so that
// acceleratorLabel shows it as the label again. Text that does not parse is kept, trimmed.
std::string storedAccelerator(const std::string& typed);

// Main thread only.
class HotKeyManager {
public:
    using Action = std::function<void()>;

    HotKeyManager();
    // Releases every hot key of this manager.
    ~HotKeyManager();
    HotKeyManager(const HotKeyManager&) = delete;
    HotKeyManager& operator=(const HotKeyManager&) = delete;

    // Replaces the name's earlier hot key (dropped even when this one fails).
    // False when the text does not parse or the key cannot be had, for example
    // because another program holds it.
    bool registerHotKey(const std::string& name, const std::string& accelerator, Action action);
    void unregisterAll();

    bool isRegistered(const std::string& name) const { return m_refs.count(name) > 0; }

private:
    struct Actions;  // what the dispatcher's posts look up, alive while the manager is
    std::uint32_t m_nextID = 1;
    std::map<std::string, std::uint64_t> m_refs;        // name → the dispatcher's grab
    std::map<std::string, std::uint32_t> m_actionIDs;   // name → id
    std::shared_ptr<Actions> m_actions;
};

} // namespace brimlark
