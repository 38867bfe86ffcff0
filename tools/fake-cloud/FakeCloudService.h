#pragma once
// A stand-in for the cloud service, listening on 127.0.0.1 only: every route
// the client uses, with the service's rules (JSON replies, "ok" and "error",
// bearer tokens, "needsConnection" for integrations not yet connected), state in
// memory. Tests start it in-process and may script any route's reply, including
// hostile ones; build/tools/fake-cloud serves it to people.
//
// Any non-empty bearer token is accepted (a token it did not issue stands for a
// developer account derived from it) until it is revoked.

#include <condition_variable>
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
    std::string body;                           // empty for a multipart form
    std::vector<FormPart> form;                 // a multipart form's parts in the order sent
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

    // Every request received so far, oldest first.
    std::vector<ReceivedRequest> requests() const;

    // What the browser does: completes a pending sign-in; false for an unknown poll token.
    bool approveSignIn(const std::string& pollToken);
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
