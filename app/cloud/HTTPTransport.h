#pragma once
// The HTTP exchange under every cloud call: libcurl, blocking, one connection
// per request, TLS peers always verified, no redirects followed, http and https
// only. Call it from a worker (WorkerPool), never from the main thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>

namespace brimlark {

// Transport failures (no connection, time-out, TLS) carry this domain and
// libcurl's code.
inline constexpr const char* kNetworkErrorDomain = "Brimlark.Network";
// The code of an exchange ended by its stop token (libcurl's "aborted by callback").
inline constexpr long kTransferStoppedCode = 42;

using HTTPHeaders = std::map<std::string, std::string>;

// A body read while it is sent, so a large one is never held whole. `read` copies
// up to `capacity` bytes starting at byte `offset` of the body into `into` and
// answers how many; it may be asked for the same bytes again (a rewind). An
// exception it throws ends the exchange and is rethrown by perform().
struct HTTPBodySource {
    std::int64_t length = 0;
    std::function<std::size_t(std::int64_t offset, char* into, std::size_t capacity)> read;
};

struct HTTPRequest {
    std::string method;
    std::string url;
    std::optional<std::string> body;
    std::optional<HTTPBodySource> streamedBody;  // used when `body` is none
    HTTPHeaders headers;
    std::optional<double> timeoutSeconds;  // none: the session's
    // A stop asked for ends the exchange, sent or not, with kTransferStoppedCode.
    std::stop_token stop;
};

struct HTTPReply {
    bool isHTTP = true;  // false: the peer answered, but not in HTTP
    long statusCode = 0;
    std::string body;
};

// What every request of a client shares: how long one may take in all, and how
// much of a reply is read before the exchange is given up.
struct HTTPSession {
    double timeoutSeconds = 60;
    std::size_t maximumReplyBytes = std::size_t{256} << 20;

    static const HTTPSession& shared();

    // Throws brimlark::Error (kNetworkErrorDomain) for a transport failure, a
    // reply larger than the limit, or a time-out (the whole exchange, reply
    // included, must end within it).
    HTTPReply perform(const HTTPRequest& request) const;
};

} // namespace brimlark
