/*
 * Keeps secrets by service and account, either through libsecret or in a map inside the process.
 * Every operation first asks the session bus whether a Secret Service is running or can be
 * started, and picks the store by the answer. The choice is made afresh on each call and nothing
 * is carried from one store to the other, so an item put in memory is not found once the service
 * answers. Errors from libsecret become exceptions, while the in-memory branch reports none of its
 * own.
 */
#include "SecretStore.h"

#include "platform/foundation/Error.h"

#include <libsecret/secret.h>

#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace brimlark::platform {
namespace {

// The calls below pass these attribute names as variadic arguments, so names and types must agree
// with this list, which the null entry ends. The schema name takes part in matching: changing it
// would leave items already stored unfound.
const SecretSchema kSchema = {
    "tov.brimlark.app.GenericPassword",
    SECRET_SCHEMA_NONE,
    {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
};

constexpr const char* kSecretServiceBusName = "org.freedesktop.secrets";

// unique_ptr skips the deleter for null, so a holder can wrap the error pointer whether or not the
// call set it.
struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorHolder = std::unique_ptr<GError, ErrorFree>;

// Accepts null, which gives code 0 and the text "Keyring error 0."; an empty message gets the same
// kind of text with its own code.
Error keychainError(const GError* error) {
    const long code = error ? error->code : 0;
    const std::string message = error && error->message && *error->message
                                    ? std::string(error->message)
                                    : "Keyring error " + std::to_string(code) + ".";
    return Error(kKeychainErrorDomain, code, message);
}

// The fallback when no Secret Service answers: shared by every caller in the process.
struct MemoryItems {
    std::mutex mutex;
    // Keyed by service, then account. Read and written only with the mutex held.
    std::map<std::pair<std::string, std::string>, std::string> secrets;
};
MemoryItems& memoryItems() {
    static MemoryItems items;
    return items;
}

// Asks the bus daemon one of two questions, told apart by busName. With a name, the method must
// answer a single boolean; without one, it must answer a list of strings, which is searched for
// the Secret Service. A failed call, or one without an answer in five seconds, counts as no.
bool busNameAnswers(GDBusConnection* bus, const char* method, const char* busName) {
    GError* raw = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", method,
                                                  busName ? g_variant_new("(s)", busName) : nullptr, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &raw);
    ErrorHolder error(raw);
    if (!reply) return false;
    bool found = false;
    if (busName) {
        // g_variant_get writes a gboolean, which is an int, so a C++ bool must not be passed here.
        gboolean owned = FALSE;
        g_variant_get(reply, "(b)", &owned);
        found = owned;
    } else {
        GVariantIter* names = nullptr;
        g_variant_get(reply, "(as)", &names);
        const gchar* name = nullptr;
        // The "&s" format borrows each string from the reply, so the names are not freed, and the
        // reply is released only after the loop.
        while (g_variant_iter_loop(names, "&s", &name))
            if (g_strcmp0(name, kSecretServiceBusName) == 0) found = true;
        g_variant_iter_free(names);
    }
    g_variant_unref(reply);
    return found;
}

// The process's session bus connection, kept open once made: libsecret's calls share it, where
// letting go of the last reference closes it and the next call connects and authenticates again
// (three connections for one look-up). Null while no bus answers; asked again next time.
GDBusConnection* sessionBus() {
    // Guards the pointer, so two first callers do not both connect and leave one reference over.
    static std::mutex mutex;
    static GDBusConnection* kept = nullptr;
    const std::lock_guard lock(mutex);
    if (!kept) {
        GError* raw = nullptr;
        kept = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
        ErrorHolder error(raw);
    }
    return kept;
}

} // namespace

// The second question is asked only when nobody owns the name. A bus that does not reply can
// therefore hold the caller for two timeouts, about ten seconds, before memory is chosen.
SecretBackend SecretStore::backend() {
    GDBusConnection* bus = sessionBus();
    if (!bus) return SecretBackend::processMemory;
    // A running service, or one the bus starts on the first call.
    const bool available = busNameAnswers(bus, "NameHasOwner", kSecretServiceBusName) ||
                           busNameAnswers(bus, "ListActivatableNames", nullptr);
    return available ? SecretBackend::secretService : SecretBackend::processMemory;
}

std::optional<std::string> SecretStore::find(const SecretItemName& name) {
    if (backend() == SecretBackend::processMemory) {
        auto& items = memoryItems();
        std::lock_guard lock(items.mutex);
        const auto it = items.secrets.find({name.service, name.account});
        if (it == items.secrets.end()) return std::nullopt;
        return it->second;
    }
    GError* raw = nullptr;
    gchar* secret = secret_password_lookup_sync(&kSchema, nullptr, &raw, "service", name.service.c_str(), "account",
                                                name.account.c_str(), nullptr);
    ErrorHolder error(raw);
    // A null secret alone does not tell a missing item from a failed look-up, so the error is
    // checked first.
    if (error) throw keychainError(error.get());
    if (!secret) return std::nullopt;
    // Copied before the original goes back to libsecret, whose own function must free it. An empty
    // string still counts as found.
    std::string value(secret);
    secret_password_free(secret);
    return value;
}

// The label is shown by keyring tools and takes no part in finding the item; the in-memory store
// drops it.
void SecretStore::store(const SecretItemName& name, const std::string& label, const std::string& secret) {
    if (backend() == SecretBackend::processMemory) {
        auto& items = memoryItems();
        std::lock_guard lock(items.mutex);
        items.secrets[{name.service, name.account}] = secret;
        return;
    }
    GError* raw = nullptr;
    // The default collection is the user's login keyring: unlocked with the
    // session, never synchronised anywhere.
    const gboolean stored = secret_password_store_sync(&kSchema, SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                       secret.c_str(), nullptr, &raw, "service", name.service.c_str(),
                                                       "account", name.account.c_str(), nullptr);
    ErrorHolder error(raw);
    if (!stored || error) throw keychainError(error.get());
}

// libsecret's boolean result is ignored because it is also false when nothing matched; only a set
// error means failure.
void SecretStore::remove(const SecretItemName& name) {
    if (backend() == SecretBackend::processMemory) {
        auto& items = memoryItems();
        std::lock_guard lock(items.mutex);
        items.secrets.erase({name.service, name.account});
        return;
    }
    GError* raw = nullptr;
    secret_password_clear_sync(&kSchema, nullptr, &raw, "service", name.service.c_str(), "account",
                               name.account.c_str(), nullptr);
    ErrorHolder error(raw);
    if (error) throw keychainError(error.get());
}

int SecretStore::count(const SecretItemName& name) {
    if (backend() == SecretBackend::processMemory) {
        auto& items = memoryItems();
        std::lock_guard lock(items.mutex);
        return static_cast<int>(items.secrets.count({name.service, name.account}));
    }
    GError* raw = nullptr;
    // Without SECRET_SEARCH_ALL the search stops at the first match, and the count could not
    // exceed one.
    GList* found = secret_password_search_sync(&kSchema, SECRET_SEARCH_ALL, nullptr, &raw, "service",
                                               name.service.c_str(), "account", name.account.c_str(), nullptr);
    ErrorHolder error(raw);
    if (error) throw keychainError(error.get());
    const int items = static_cast<int>(g_list_length(found));
    // The list holds a reference to each item, so both are released. No match is a null list,
    // which has length 0 and may be freed.
    g_list_free_full(found, g_object_unref);
    return items;
}

} // namespace brimlark::platform
