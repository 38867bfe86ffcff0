#include "HotKeyManager.h"

#include "app/core/MainThread.h"
#include "platform/foundation/AsciiText.h"
#include "platform/input/GlobalInput.h"
#include "platform/input/HotKeys.h"
#include "platform/input/KeyNames.h"

#include <QString>

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

namespace brimlark {

namespace {

namespace KeyModifier = platform::KeyModifier;

struct Modifier {
    std::uint16_t grabMask;
    Qt::KeyboardModifier menuMask;
    unsigned keyModifier;                   // platform::KeyModifier, which names it for people
    const char* storedWord;                 // how a stored accelerator writes it
    std::array<const char*, 3> otherWords;  // further words it is read from, lower case; nullptr ends
};

// In the order a stored accelerator writes them. Besides these words, each modifier is also read from
// the name people see for it ("Ctrl", "Super"), so every label turns back into its accelerator.
constexpr std::array<Modifier, 4> kModifiers = {{
    {platform::kHotKeyControl, Qt::ControlModifier, KeyModifier::control, "CommandOrControl", {"control", "ctrl", nullptr}},
    {platform::kHotKeySuper, Qt::MetaModifier, KeyModifier::super, "Command", {"cmd", "meta", nullptr}},
    {platform::kHotKeyAlt, Qt::AltModifier, KeyModifier::alt, "Alt", {"option", nullptr, nullptr}},
    {platform::kHotKeyShift, Qt::ShiftModifier, KeyModifier::shift, "Shift", {nullptr, nullptr, nullptr}},
}};

const Modifier* modifierFor(const std::string& word) {
    const std::string w = asciiLowercased(word);
    for (const Modifier& modifier : kModifiers) {
        if (w == asciiLowercased(modifier.storedWord) ||
            w == asciiLowercased(platform::modifierNames(modifier.keyModifier).front()))
            return &modifier;
        for (const char* other : modifier.otherWords)
            if (other && w == other) return &modifier;
    }
    return nullptr;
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
// `key` is lower case; a named key is also read from the name people see for it ("←").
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
    for (const auto& [word, entry] : named)
        if (key == asciiLowercased(platform::keyName(entry.keysym))) return entry;
    if (const auto n = functionKeyNumber(key)) {
        const std::string name = "F" + std::to_string(*n);
        return KeyEntry{0xffbdu + static_cast<std::uint32_t>(*n), name};  // XK_F1 is 0xffbe
    }
    return std::nullopt;
}

struct Pieces {
    std::vector<const Modifier*> modifiers;
    KeyEntry key;
    bool has(const Modifier& modifier) const {
        return std::find(modifiers.begin(), modifiers.end(), &modifier) != modifiers.end();
    }
};

// Modifier words then one key, joined by "+" with blanks allowed around each; none otherwise.
std::optional<Pieces> readPieces(const std::string& accelerator) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start <= accelerator.size()) {
        const auto plus = accelerator.find('+', start);
        const auto end = plus == std::string::npos ? accelerator.size() : plus;
        if (std::string word = asciiTrimmed(accelerator.substr(start, end - start)); !word.empty())
            words.push_back(std::move(word));
        start = end + 1;
    }
    if (words.size() < 2) return std::nullopt;
    Pieces pieces;
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        const Modifier* modifier = modifierFor(words[i]);
        if (!modifier) return std::nullopt;
        pieces.modifiers.push_back(modifier);
    }
    const auto key = keyFor(asciiLowercased(words.back()));
    if (!key) return std::nullopt;
    pieces.key = *key;
    return pieces;
}

} // namespace

std::optional<ParsedAccelerator> parseAccelerator(const std::string& accelerator) {
    const auto pieces = readPieces(accelerator);
    if (!pieces) return std::nullopt;
    ParsedAccelerator parsed;
    unsigned keyModifiers = 0;
    for (const Modifier* modifier : pieces->modifiers) {
        parsed.modifiers |= modifier->grabMask;
        parsed.menuModifierMask |= modifier->menuMask;
        keyModifiers |= modifier->keyModifier;
    }
    parsed.keyCode = pieces->key.keysym;
    parsed.menuKeyEquivalent = pieces->key.menuKey;
    parsed.displayLabel = platform::shortcutText(keyModifiers, pieces->key.keysym);
    return parsed;
}

std::string acceleratorLabel(const std::string& accelerator) {
    const auto parsed = parseAccelerator(accelerator);
    return parsed ? parsed->displayLabel : accelerator;
}

std::string storedAccelerator(const std::string& typed) {
    const auto pieces = readPieces(typed);
    if (!pieces) return asciiTrimmed(typed);
    std::string stored;
    for (const Modifier& modifier : kModifiers)
        if (pieces->has(modifier)) stored += std::string(modifier.storedWord) + "+";
    std::string key = pieces->key.menuKey;
    if (key.size() == 1) key[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
    return stored + key;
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
