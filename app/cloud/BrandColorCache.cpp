/*
 * Serves the last answer while it is fresh; otherwise reads the session, fetches, and stores
 * whatever came back.
 */
#include "BrandColorCache.h"

#include "CloudClient.h"

namespace brimlark {

BrandColorCache::BrandColorCache(Clock clock, SessionReader readSession, Fetch fetch)
    : clock_(std::move(clock)), readSession_(std::move(readSession)), fetch_(std::move(fetch)) {}

BrandColorCache& BrandColorCache::shared() {
    static BrandColorCache cache(
        [] { return std::chrono::system_clock::now(); },
        [] { return AuthSessionStore().load(); },
        [](const CloudAuthSession& session) { return CloudClient().fetchBrandColor(cloudEndpoint(), session); });
    return cache;
}

std::optional<QColor> BrandColorCache::color() {
    {
        std::lock_guard lock(mutex_);
        // An answer 299 seconds old is still returned; at exactly 300 it is fetched again.
        if (fetchedAt_ && clock_() - *fetchedAt_ < kTimeToLive) return value_;
    }
    const auto session = readSession_();
    std::optional<QColor> answer;
    if (session && CloudClient::sessionIsUsable(*session, clock_())) answer = fetch_(*session);
    std::lock_guard lock(mutex_);
    // Stored even when empty. The age counts from the end of the fetch, not its start.
    value_ = answer;
    fetchedAt_ = clock_();
    return answer;
}

} // namespace brimlark
