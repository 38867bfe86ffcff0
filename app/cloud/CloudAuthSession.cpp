/*
 * Turns a session into JSON text and back, and keeps that text as one item of the secret store.
 * Saving goes from CloudAuthSession to AuthSessionFile to text to the store, and loading takes the
 * same way back. The two JSON forms treat a bad expiry differently: decoding a CloudAuthSession
 * throws, while the stored record carries the expiry as plain text that is judged only in
 * session(). Failures of load end there as "no session"; those of save and remove reach the
 * caller.
 */
#include "CloudAuthSession.h"

namespace brimlark {

void to_json(json::Json& j, const CloudAuthSession& session) {
    json::put(j, "token", session.token);
    json::put(j, "userId", session.userId);
    json::put(j, "accountKey", session.accountKey);
    json::put(j, "email", session.email);
    json::put(j, "displayName", session.displayName);
    json::put(j, "provider", session.provider);
    json::put(j, "expiresAt", formatISO8601Milliseconds(session.expiresAt));
}

void from_json(const json::Json& j, CloudAuthSession& session) {
    session.token = json::required<std::string>(j, "token");
    session.userId = json::required<std::string>(j, "userId");
    session.accountKey = json::required<std::string>(j, "accountKey");
    session.email = json::required<std::string>(j, "email");
    session.displayName = json::required<std::string>(j, "displayName");
    session.provider = json::required<CloudAuthProvider>(j, "provider");
    // A bad date throws only after the members above have been assigned, so a failed decode leaves
    // the target partly overwritten.
    const auto expiry = parseISO8601(json::required<std::string>(j, "expiresAt"));
    if (!expiry) throw json::DecodeError("Key \"expiresAt\": not a date.");
    session.expiresAt = *expiry;
}

AuthSessionFile AuthSessionFile::from(const CloudAuthSession& session) {
    return {.version = 1,
            .token = session.token,
            .userId = session.userId,
            .accountKey = session.accountKey,
            .email = session.email,
            .displayName = session.displayName,
            .provider = session.provider,
            .expiresAt = formatISO8601Milliseconds(session.expiresAt)};
}

CloudAuthSession AuthSessionFile::session() const {
    // parseISO8601 takes the text with or without fractional seconds.
    const auto expiry = expiresAt.empty() ? std::nullopt : parseISO8601(expiresAt);
    // A bad date costs only the expiry: a record with "expiresAt" set to "soon" still gives its
    // token and user, but expires in 1700, so CloudClient::sessionIsUsable refuses it.
    return {.token = token,
            .userId = userId,
            .accountKey = accountKey,
            .email = email,
            .displayName = displayName,
            .provider = provider,
            .expiresAt = expiry.value_or(kDistantPast)};
}

void to_json(json::Json& j, const AuthSessionFile& file) {
    json::put(j, "version", file.version);
    json::put(j, "token", file.token);
    json::put(j, "userId", file.userId);
    json::put(j, "accountKey", file.accountKey);
    json::put(j, "email", file.email);
    json::put(j, "displayName", file.displayName);
    json::put(j, "provider", file.provider);
    json::put(j, "expiresAt", file.expiresAt);
}

void from_json(const json::Json& j, AuthSessionFile& file) {
    file.version = json::required<std::int64_t>(j, "version");
    file.token = json::required<std::string>(j, "token");
    file.userId = json::required<std::string>(j, "userId");
    file.accountKey = json::required<std::string>(j, "accountKey");
    file.email = json::required<std::string>(j, "email");
    file.displayName = json::required<std::string>(j, "displayName");
    file.provider = json::required<CloudAuthProvider>(j, "provider");
    file.expiresAt = json::required<std::string>(j, "expiresAt");
}

std::optional<CloudAuthSession> AuthSessionStore::load() const {
    try {
        const auto text = platform::SecretStore::find(baseQuery());
        if (!text) return std::nullopt;
        // A missing key throws in the parse and ends as none below, whereas a record whose only
        // flaw is its date still loads, as an expired session.
        return json::parse<AuthSessionFile>(*text).session();
    } catch (const std::exception&) {
        // Unreadable or unreachable reads as signed out; the text is never logged.
        return std::nullopt;
    }
}

void AuthSessionStore::save(const CloudAuthSession& session) const {
    // The text is complete before the store is touched, so a failure to encode leaves the stored
    // item alone.
    const std::string text = json::dumpPretty(json::encodeValue(AuthSessionFile::from(session)));
    platform::SecretStore::store(baseQuery(), "Brimlark cloud session", text);
}

void AuthSessionStore::remove() const {
    // No catch here, unlike load: the caller has to learn that the session may still be stored.
    platform::SecretStore::remove(baseQuery());
}

} // namespace brimlark
