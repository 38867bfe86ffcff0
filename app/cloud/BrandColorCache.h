#pragma once
// The account's brand colour for captions burnt into exports and uploads,
// fetched at most once per five minutes. "No colour" is an answer too and is
// kept as long: signed out, unreachable or unset all give none.
//
// color() blocks on the network when the answer is stale: call it on a worker.
// One caller at a time reads or writes the cache, but none holds it while it
// fetches, so two callers that both find it stale both fetch and the later
// answer stays.

#include "CloudAuthSession.h"

#include <QColor>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

namespace brimlark {

class BrandColorCache final {
public:
    using Clock = std::function<Date()>;
    using SessionReader = std::function<std::optional<CloudAuthSession>()>;
    using Fetch = std::function<std::optional<QColor>(const CloudAuthSession&)>;

    static constexpr std::chrono::seconds kTimeToLive{300};

    BrandColorCache(Clock clock, SessionReader readSession, Fetch fetch);

    // The process's cache: the system clock, the stored session and the endpoint
    // of cloudEndpoint() over the shared HTTP session.
    static BrandColorCache& shared();

    std::optional<QColor> color();

private:
    Clock clock_;
    SessionReader readSession_;
    Fetch fetch_;
    std::mutex mutex_;
    std::optional<QColor> value_;
    std::optional<Date> fetchedAt_;
};

} // namespace brimlark
