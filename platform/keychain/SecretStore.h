#pragma once
// One secret per (service, account) name, kept in the desktop's Secret Service
// (GNOME Keyring, KWallet) in its default collection, or, when no Secret Service
// answers on the session bus, in this process's memory only: a secret never
// falls back to a plain file.

#include <optional>
#include <string>

namespace brimlark::platform {

inline constexpr const char* kKeychainErrorDomain = "Brimlark.Keychain";

struct SecretItemName {
    std::string service;
    std::string account;
    bool operator==(const SecretItemName&) const = default;
};

enum class SecretBackend { secretService, processMemory };

class SecretStore {
public:
    // Which store the calls below use right now.
    static SecretBackend backend();

    // The secret, or none when there is no such item. Throws brimlark::Error
    // (kKeychainErrorDomain) when the store cannot be asked.
    static std::optional<std::string> find(const SecretItemName& name);

    // Adds the item, or replaces the secret of the one item of that name.
    // Throws brimlark::Error; the stored secret is then unchanged.
    static void store(const SecretItemName& name, const std::string& label, const std::string& secret);

    // Deletes the item; an absent item is not an error. Throws brimlark::Error
    // when the item may still be there.
    static void remove(const SecretItemName& name);

    // How many items carry this name (one after any number of stores).
    static int count(const SecretItemName& name);
};

} // namespace brimlark::platform
