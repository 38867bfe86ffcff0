#pragma once
// A stand-in for the cloud service, listening on 127.0.0.1 only: every route
// the client uses, with the service's rules (JSON replies, "ok" and "error",
// bearer tokens, "needsConnection" for integrations not yet connected), state in
// memory. Tests start it in-process and may script any route's reply, including
// hostile ones; build/tools/fake-cloud serves it to people.
//
// Any non-empty bearer token is accepted (a token it did not issue stands for a
// developer account derived from it) until it is revoked.
//
// Upload bodies and parts are spooled to a temporary folder of the service's own
// (removed when it goes), never held in memory: a finished upload is checked for
// its framing, its header length, the body's SHA-256 and the count of media bytes
// the header gives. Scripts can also come over a control route, POST /fake/script
// and POST /fake/clear, which answers loopback peers only.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brimlark::fakecloud {

struct FormPart {
    std::string name;
    std::string filename;
    std::string contentType;
    std::string content;
};

struct ReceivedRequest {
    std::string method;
    std::string path;                           // without the query, decoded
    std::string rawPath;                        // without the query, as sent (still percent-encoded)
    std::map<std::string, std::string> query;   // decoded
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;                           // empty for a multipart form and for spooled upload bytes
    std::vector<FormPart> form;                 // a multipart form's parts in the order sent
    std::uint64_t bodySize = 0;                 // the body's length, also when it was spooled
};

// One finished upload as the service keeps it.
struct StoredUpload {
    std::string shareId;
    std::vector<std::filesystem::path> bodyFiles;  // the spooled body: one file, or the parts in order
    std::uint64_t bodySize = 0;
    std::string bodySha256;  // computed by the service, 64 lower-case hexadecimal digits
    std::size_t partCount = 0;  // 0: one POST
    std::optional<std::uint64_t> posterBytes;

    // The body's bytes, read back from the spool (small uploads in tests).
    std::string readBody() const;
};

struct ScriptedReply {
    enum class Kind {
        normal,       // status, content type and body as given
        neverEnding,  // a 200 whose body starts and never finishes
        stalled,      // no answer until the service stops
    };
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    Kind kind = Kind::normal;
    int times = 0;                             // answers this many requests, then the route is itself again; 0: until cleared
    std::map<std::string, std::string> query;  // only for requests whose query holds these values
};

class FakeCloudService {
public:
    FakeCloudService();
    ~FakeCloudService();
    FakeCloudService(const FakeCloudService&) = delete;
    FakeCloudService& operator=(const FakeCloudService&) = delete;

    // Listens on 127.0.0.1:`port` (0: any free port) and returns the port.
    // Throws std::runtime_error when the port cannot be had.
    int start(int port = 0);
    // Ends every stalled or endless reply, then stops listening. Idempotent.
    void stop();
    std::string baseURL() const;

    // Replaces a route's behaviour (exact method and path) until cleared.
    void script(const std::string& method, const std::string& path, ScriptedReply reply);
    void clearScripts();

    // Every request received so far, oldest first (control requests left out).
    std::vector<ReceivedRequest> requests() const;
    // Every finished upload, oldest first (a re-upload of a share replaces nothing here).
    std::vector<StoredUpload> uploads() const;
    // What the multipart create answers as "partSizeBytes" (any JSON value; none:
    // the member is left out). The service lays parts out by the order of their numbers,
    // whatever their size.
    void setCreatePartSizeReply(std::optional<std::string> jsonValue);

    // What the browser does: completes a pending sign-in; false for an unknown poll token.
    bool approveSignIn(const std::string& pollToken);
    // The account key of the developer account a token the service did not issue stands for.
    static std::string developerAccountKey(const std::string& token);
    // Marks an integration provider ("slack", "github", …) as connected.
    void connectIntegration(const std::string& provider);

    // Called with one line per request (method, path, status); never a header or body.
    void setLog(std::function<void(const std::string&)> log);

private:
    struct State;
    std::unique_ptr<State> state_;
    std::thread thread_;
    int port_ = 0;
};

} // namespace brimlark::fakecloud
