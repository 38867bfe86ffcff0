#pragma once
// The signed-in session of the cloud service and the one place it is kept: an
// item of the user's secret store named by service "tov.brimlark.app.auth" and
// account "cloud-session", holding the session as a JSON record.

#include "platform/foundation/Json.h"
#include "platform/foundation/Time.h"
#include "platform/keychain/SecretStore.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace brimlark {

enum class CloudAuthProvider { apple, google, github, email };
BRIMLARK_JSON_ENUM(CloudAuthProvider, {CloudAuthProvider::apple, "apple"}, {CloudAuthProvider::google, "google"},
                   {CloudAuthProvider::github, "github"}, {CloudAuthProvider::email, "email"})

inline constexpr std::array kAllCloudAuthProviders = {CloudAuthProvider::apple, CloudAuthProvider::google,
                                                      CloudAuthProvider::github, CloudAuthProvider::email};

// Exact, case-sensitive raw value; any other text gives none.
inline std::optional<CloudAuthProvider> cloudAuthProvider(std::string_view rawValue) {
    return json::enumFromString<CloudAuthProvider>(rawValue);
}

// "Apple", "Google", "GitHub", "Email": the provider as the account menu names it.
inline std::string cloudAuthProviderDisplayName(CloudAuthProvider provider) {
    switch (provider) {
    case CloudAuthProvider::apple: return "Apple";
    case CloudAuthProvider::google: return "Google";
    case CloudAuthProvider::github: return "GitHub";
    case CloudAuthProvider::email: break;
    }
    return "Email";
}

// An expiry that can never be in the future. Early, yet far enough inside the
// clock's range that its text reads back without overflow.
inline constexpr Date kDistantPast{std::chrono::sys_days{std::chrono::year{1700} / 1 / 1}};

struct CloudAuthSession {
    std::string token;
    std::string userId;
    std::string accountKey;
    std::string email;
    std::string displayName;
    CloudAuthProvider provider = CloudAuthProvider::email;
    Date expiresAt = kDistantPast;

    bool operator==(const CloudAuthSession&) const = default;
};
// Field names as keys; the expiry as ISO-8601 text with milliseconds.
void to_json(json::Json& j, const CloudAuthSession& session);
void from_json(const json::Json& j, CloudAuthSession& session);

// The stored record: every key required when read, any integer "version" accepted.
struct AuthSessionFile {
    std::int64_t version = 1;
    std::string token;
    std::string userId;
    std::string accountKey;
    std::string email;
    std::string displayName;
    CloudAuthProvider provider = CloudAuthProvider::email;
    std::string expiresAt;

    static AuthSessionFile from(const CloudAuthSession& session);
    // The session it describes; an expiry that is empty or not a date reads as
    // the distant past, so the session counts as expired everywhere.
    CloudAuthSession session() const;
};
void to_json(json::Json& j, const AuthSessionFile& file);
void from_json(const json::Json& j, AuthSessionFile& file);

// Where the session is kept, as sign-in and sign-out see it; tests keep it in memory.
class CloudSessionStorage {
public:
    virtual ~CloudSessionStorage() = default;
    virtual std::optional<CloudAuthSession> load() const = 0;
    virtual void save(const CloudAuthSession& session) const = 0;
    virtual void remove() const = 0;
};

class AuthSessionStore final : public CloudSessionStorage {
public:
    AuthSessionStore() = default;  // touches nothing in the secret store

    const std::string& service() const { return service_; }
    const std::string& account() const { return account_; }
    // The name of the one item every store addresses.
    platform::SecretItemName baseQuery() const { return {service_, account_}; }

    // The stored session, or none when there is none or it cannot be read. Never fails.
    std::optional<CloudAuthSession> load() const override;
    // Replaces the stored session; throws brimlark::Error (the secret store's, or
    // the encoder's) and then leaves the stored one as it was.
    void save(const CloudAuthSession& session) const override;
    // Deletes the stored session (sign-out). Throws brimlark::Error when the item
    // may still be there, so a failed sign-out is never shown as signed out.
    void remove() const override;

private:
    std::string service_ = "tov.brimlark.app.auth";
    std::string account_ = "cloud-session";
};

} // namespace brimlark
