#include "HTTPTransport.h"

#include "platform/foundation/Error.h"

#include <curl/curl.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>

namespace brimlark {
namespace {

void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyFree {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct ReplySink {
    std::string body;
    std::size_t limit = 0;
    bool overflowed = false;
};

size_t appendReply(char* data, size_t size, size_t count, void* userData) {
    auto* sink = static_cast<ReplySink*>(userData);
    const size_t bytes = size * count;
    if (sink->body.size() + bytes > sink->limit) {
        sink->overflowed = true;
        return 0;  // ends the transfer with a write error
    }
    sink->body.append(data, bytes);
    return bytes;
}

constexpr long kStreamedBodyBufferBytes = 1L << 20;

// The position in a streamed body, and the first failure of its reader (kept to
// be rethrown once libcurl has given up the transfer).
struct BodyFeed {
    const HTTPBodySource* source = nullptr;
    std::int64_t offset = 0;
    std::exception_ptr failure;
};

size_t feedBody(char* into, size_t size, size_t count, void* userData) {
    auto* feed = static_cast<BodyFeed*>(userData);
    const std::int64_t left = feed->source->length - feed->offset;
    if (left <= 0) return 0;
    const size_t capacity = static_cast<size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(size * count)));
    try {
        const size_t got = feed->source->read(feed->offset, into, capacity);
        // Fewer bytes than the length promised would leave the server waiting for the rest.
        if (got == 0 || got > capacity)
            throw Error(kNetworkErrorDomain, CURLE_READ_ERROR, "The request body ended early.");
        feed->offset += static_cast<std::int64_t>(got);
        return got;
    } catch (...) {
        feed->failure = std::current_exception();
        return CURL_READFUNC_ABORT;
    }
}

int seekBody(void* userData, curl_off_t offset, int origin) {
    auto* feed = static_cast<BodyFeed*>(userData);
    if (origin != SEEK_SET || offset < 0 || offset > feed->source->length) return CURL_SEEKFUNC_CANTSEEK;
    feed->offset = offset;
    return CURL_SEEKFUNC_OK;
}

long timeoutMilliseconds(double seconds) {
    // A time-out that is not a sensible number falls back to a minute.
    if (!std::isfinite(seconds) || seconds <= 0 || seconds > 24 * 3600) return 60'000;
    return std::max(1L, std::lround(seconds * 1000));
}

// What the user can do when the server cannot be reached: the usual cause is this computer's connection.
constexpr const char* kCheckConnection = " Check your internet connection and try again.";

std::string transportMessage(CURLcode code) {
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return std::string("The request timed out.") + kCheckConnection;
    case CURLE_ABORTED_BY_CALLBACK: return "The transfer was stopped because Brimlark quit.";
    case CURLE_COULDNT_CONNECT: return std::string("Could not connect to the server.") + kCheckConnection;
    case CURLE_COULDNT_RESOLVE_HOST: return std::string("The server's host name could not be found.") + kCheckConnection;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE: return "A secure connection to the server could not be made.";
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE: return std::string("The network connection was lost.") + kCheckConnection;
    default: return std::string("The request failed: ") + curl_easy_strerror(code) + ".";
    }
}

// Polled by libcurl while it waits or moves bytes: a nonzero answer ends the exchange.
int stopWhenAsked(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::stop_token*>(stop)->stop_requested() ? 1 : 0;
}

static_assert(kTransferStoppedCode == CURLE_ABORTED_BY_CALLBACK);

} // namespace

const HTTPSession& HTTPSession::shared() {
    static const HTTPSession session;
    return session;
}

HTTPReply HTTPSession::perform(const HTTPRequest& request) const {
    initialiseCurlOnce();
    std::unique_ptr<CURL, EasyFree> easy(curl_easy_init());
    if (!easy) throw Error(kNetworkErrorDomain, CURLE_FAILED_INIT, "The request could not be prepared.");
    CURL* handle = easy.get();

    std::unique_ptr<curl_slist, ListFree> headers;
    auto addHeader = [&](const std::string& line) {
        curl_slist* extended = curl_slist_append(headers.get(), line.c_str());
        if (!extended) throw Error(kNetworkErrorDomain, CURLE_OUT_OF_MEMORY, "The request could not be prepared.");
        (void)headers.release();
        headers.reset(extended);
    };
    for (const auto& [name, value] : request.headers) addHeader(name + ": " + value);
    addHeader("Expect:");  // bodies go at once, without waiting for a "100 Continue"

    ReplySink sink{.limit = maximumReplyBytes};
    const long timeout = timeoutMilliseconds(request.timeoutSeconds.value_or(timeoutSeconds));
    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);  // time-outs without signals, safe on any thread
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, timeout);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, timeout);
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    BodyFeed feed;
    if (request.body) {
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body->data());
    } else if (request.streamedBody) {
        feed.source = &*request.streamedBody;
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.streamedBody->length));
        curl_easy_setopt(handle, CURLOPT_READFUNCTION, feedBody);
        curl_easy_setopt(handle, CURLOPT_READDATA, &feed);
        curl_easy_setopt(handle, CURLOPT_SEEKFUNCTION, seekBody);
        curl_easy_setopt(handle, CURLOPT_SEEKDATA, &feed);
        // Larger reads than the 64 KiB default keep a loopback upload from being
        // bound by calls; the buffer is all the body memory a request holds.
        curl_easy_setopt(handle, CURLOPT_UPLOAD_BUFFERSIZE, kStreamedBodyBufferBytes);
    } else if (request.method == "HEAD") {
        curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    } else if (request.method != "GET" && request.method != "DELETE") {
        // An empty body, said so: a POST without a length would leave the server waiting.
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, "");
    }
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, appendReply);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
    if (request.stop.stop_possible()) {
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, stopWhenAsked);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &request.stop);
    }

    const CURLcode result = curl_easy_perform(handle);
    if (feed.failure) std::rethrow_exception(feed.failure);
    if (sink.overflowed)
        throw Error(kNetworkErrorDomain, CURLE_WRITE_ERROR, "The server's reply is too large.");
    // A peer that answers with something other than HTTP (libcurl refuses an
    // HTTP/0.9-style reply, or finds the status line garbled).
    if (result == CURLE_UNSUPPORTED_PROTOCOL || result == CURLE_WEIRD_SERVER_REPLY) return {.isHTTP = false};
    if (result != CURLE_OK) throw Error(kNetworkErrorDomain, result, transportMessage(result));

    HTTPReply reply;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &reply.statusCode);
    reply.body = std::move(sink.body);
    return reply;
}

} // namespace brimlark
