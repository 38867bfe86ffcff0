#include "HotKeyManager.h"

#include "app/core/MainThread.h"
#include "platform/foundation/AsciiText.h"
#include "platform/input/GlobalInput.h"
#include "platform/input/HotKeys.h"
#include "platform/input/KeyNames.h"

#include <QString>

#include <cctype>
#include <vector>

namespace brimlark {

namespace {

struct ModifierWord {
    std::uint16_t grabMask;
    Qt::KeyboardModifier menuMask;
    unsigned keyModifier;  // platform::KeyModifier, which names it
};

std::optional<ModifierWord> modifierFor(const std::string& word) {
    const std::string w = asciiLowercased(word);
    namespace KeyModifier = platform::KeyModifier;
    if (w == "command" || w == "cmd" || w == "meta")
        return ModifierWord{platform::kHotKeySuper, Qt::MetaModifier, KeyModifier::super};
    if (w == "control" || w == "ctrl" || w == "commandorcontrol")
        return ModifierWord{platform::kHotKeyControl, Qt::ControlModifier, KeyModifier::control};
    if (w == "shift") return ModifierWord{platform::kHotKeyShift, Qt::ShiftModifier, KeyModifier::shift};
    if (w == "option" || w == "alt") return ModifierWord{platform::kHotKeyAlt, Qt::AltModifier, KeyModifier::alt};
    return std::nullopt;
}

// "f1" … "f20"; none for anything else.
std::optional<int> functionKeyNumber(const std::string& key) {
    if (key.size() < 2 || key[0] != 'f') return std::nullopt;
    int n = 0;
    for (std::size_t i = 1; i < key.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(key[i])) || n > 20) return std::nullopt;
        n = n * 10 + (key[i] - '0');
    }
    if (n < 1 || n > 20) return std::nullopt;
    return n;
}

struct KeyEntry {
    std::uint32_t keysym;
    std::string menuKey;
};

// The keys a shortcut may use: letters, digits, the US layout's punctuation,
// a few named keys and F1–F20. X keysyms of printable ASCII are the character.
std::optional<KeyEntry> keyFor(const std::string& key) {
    static const std::string printable = "abcdefghijklmnopqrstuvwxyz0123456789=-][';\\,./`";
    if (key.size() == 1 && printable.find(key[0]) != std::string::npos)
        return KeyEntry{static_cast<unsigned char>(key[0]), key};
    static const std::map<std::string, KeyEntry> named = {
        {"return", {0xff0d, "Return"}}, {"enter", {0xff0d, "Return"}}, {"tab", {0xff09, "Tab"}},
        {"space", {0x20, "Space"}},     {"escape", {0xff1b, "Esc"}},   {"esc", {0xff1b, "Esc"}},
        {"left", {0xff51, "Left"}},     {"right", {0xff53, "Right"}},  {"down", {0xff54, "Down"}},
        {"up", {0xff52, "Up"}},
    };
    if (const auto entry = named.find(key); entry != named.end()) return entry->second;
    if (const auto n = functionKeyNumber(key)) {
        const std::string name = "F" + std::to_string(*n);
        return KeyEntry{0xffbdu + static_cast<std::uint32_t>(*n), name};  // XK_F1 is 0xffbe
    }
    return std::nullopt;
}

} // namespace

std::optional<ParsedAccelerator> parseAccelerator(const std::string& accelerator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= accelerator.size()) {
        const auto plus = accelerator.find('+', start);
        const auto end = plus == std::string::npos ? accelerator.size() : plus;
        if (std::string piece = asciiTrimmed(accelerator.substr(start, end - start)); !piece.empty())
            pieces.push_back(std::move(piece));
        start = end + 1;
    }
    if (pieces.size() < 2) return std::nullopt;

    ParsedAccelerator parsed;
    unsigned keyModifiers = 0;
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
        const auto modifier = modifierFor(pieces[i]);
        if (!modifier) return std::nullopt;
        parsed.modifiers |= modifier->grabMask;
        parsed.menuModifierMask |= modifier->menuMask;
        keyModifiers |= modifier->keyModifier;
    }
    const auto key = keyFor(asciiLowercased(pieces.back()));
    if (!key) return std::nullopt;
    parsed.keyCode = key->keysym;
    parsed.menuKeyEquivalent = key->menuKey;
    parsed.displayLabel = platform::shortcutText(keyModifiers, key->keysym);
    return parsed;
}

struct HotKeyManager::Actions {
    std::map<std::uint32_t, Action> byID;
};

HotKeyManager::HotKeyManager() : m_actions(std::make_shared<Actions>()) {}

HotKeyManager::~HotKeyManager() { unregisterAll(); }

bool HotKeyManager::registerHotKey(const std::string& name, const std::string& accelerator, Action action) {
    Q_ASSERT(isMainThread());
    if (const auto ref = m_refs.find(name); ref != m_refs.end()) {
        platform::HotKeyDispatcher::shared().ungrab(ref->second);
        m_refs.erase(ref);
    }
    if (const auto id = m_actionIDs.find(name); id != m_actionIDs.end()) {
        m_actions->byID.erase(id->second);
        m_actionIDs.erase(id);
    }
    const auto parsed = parseAccelerator(accelerator);
    if (!parsed) return false;
    const std::uint32_t id = m_nextID++;
    // The press arrives on the dispatcher's thread; the lookup and the action run on the main thread,
    // and only while this manager (its actions) lives and the id is still registered.
    const std::weak_ptr<Actions> actions = m_actions;
    const auto grab = platform::HotKeyDispatcher::shared().grab(
        parsed->keyCode, parsed->modifiers, [actions, id](std::uint64_t) {
            postToMain(actions, [actions, id] {
                const auto live = actions.lock();
                if (!live) return;
                const auto found = live->byID.find(id);
                if (found == live->byID.end()) return;
                const Action run = found->second;  // the action may re-register and drop itself
                if (run) run();
            });
        });
    if (!grab) return false;
    m_refs[name] = *grab;
    m_actionIDs[name] = id;
    m_actions->byID[id] = std::move(action);
    return true;
}

void HotKeyManager::unregisterAll() {
    for (const auto& [name, grab] : m_refs) platform::HotKeyDispatcher::shared().ungrab(grab);
    m_refs.clear();
    m_actionIDs.clear();
    m_actions->byID.clear();
}

} // namespace brimlark
