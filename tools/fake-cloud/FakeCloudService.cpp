#include "FakeCloudService.h"

#include "platform/crypto/Crypto.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Time.h"
#include "platform/foundation/Uuid.h"

#include <httplib.h>

#include <sys/socket.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <stdexcept>
#include <variant>

#include <stdlib.h>

namespace brimlark::fakecloud {
namespace {

using Json = nlohmann::json;

// What a route answers with. When page is set, handle sends that text and ignores body; otherwise
// it sends body as JSON.
struct Reply {
    int status = 200;
    Json body = Json::object();
    std::optional<std::string> page;  // a plain-text page instead of JSON
};

// Takes the reply's members and adds "ok" last, so a member of that name in body is overwritten.
Reply ok(Json body = Json::object()) {
    body["ok"] = true;
    return {200, std::move(body)};
}

// The extra members go beside "ok" and "error", for instance "needsConnection" when an integration
// is not connected.
Reply failure(int status, const std::string& message, Json extra = Json::object()) {
    extra["ok"] = false;
    extra["error"] = message;
    return {status, std::move(extra)};
}

Reply page(const std::string& text) { return {200, Json::object(), text}; }

struct User {
    std::string id, accountKey, email, displayName, provider;
    Json json() const {
        return {{"id", id}, {"accountKey", accountKey}, {"email", email}, {"displayName", displayName},
                {"provider", provider}};
    }
};

// One sign-in attempt. The browser knows it by code and the app by the poll token that keys the
// map; approved is the flag through which the two meet.
struct SignIn {
    std::string code;
    std::string provider;
    std::chrono::system_clock::time_point expiresAt;
    bool approved = false;
};

// The server's record of a share. A second upload with the same id updates this record instead of
// making a new one, so tags, transcript and poster flag outlast it.
struct Share {
    std::string id, ownerAccountKey, shortCode, visibility = "unlisted", teamId, fileName;
    std::vector<std::string> tags;
    Json transcript = Json::array();
    std::string summary;
    std::uint64_t sizeBytes = 0;
    bool hasPoster = false;
};

// An upload between its create and complete calls. partSizes and partFiles have the same part
// numbers as keys, and being ordered maps they yield the parts in body order whatever order they
// arrived in.
struct MultipartUpload {
    std::string shareId;
    std::string ownerAccountKey;
    Json envelope;
    std::uint64_t bodySizeBytes = 0;
    std::string bodySha256;  // as the create call gave it
    std::map<std::int64_t, std::uint64_t> partSizes;
    std::map<std::int64_t, std::filesystem::path> partFiles;
    // The body's hash over the parts that came in order so far.
    std::shared_ptr<platform::Sha256> running = std::make_shared<platform::Sha256>();
    // The last part number fed to running, 0 before the first. A value of -1 means the running
    // hash no longer stands for the body, and it stays so: only part 0 could follow it, and part
    // numbers start at 1.
    std::int64_t hashedThrough = 0;
};

// Request bytes written to the spool as they arrive.
struct Spooled {
    std::filesystem::path file;
    std::uint64_t size = 0;
    std::string sha256;
    // Unless a route sets this, handle deletes the file once the request is over. A route that
    // stores the path must therefore set it.
    bool kept = false;  // a route made it part of an upload
};

constexpr std::size_t kSpoolReadBytes = 4 << 20;

// Feeds the files, in order, to `each` in slices.
void readFiles(const std::vector<std::filesystem::path>& files, const std::function<void(const char*, std::size_t)>& each) {
    // One buffer serves all files, so memory use stays at 4 MiB however large the upload is.
    std::string buffer(kSpoolReadBytes, '\0');
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        while (in) {
            // The last read of a file normally comes up short and sets the stream's fail state,
            // yet gcount still tells how many bytes arrived. They are passed on before the loop
            // ends. A file that cannot be opened adds nothing.
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            if (in.gcount() > 0) each(buffer.data(), static_cast<std::size_t>(in.gcount()));
        }
    }
}

// The first `count` bytes of the files taken as one body.
std::string headOf(const std::vector<std::filesystem::path>& files, std::size_t count) {
    std::string out;
    for (const auto& file : files) {
        if (out.size() >= count) break;
        std::ifstream in(file, std::ios::binary);
        // Asks only for what is still lacking, so the head may span parts: for 11 bytes from files
        // of 4 and 100 bytes, it takes 4 and then 7. The result is shorter than count when the
        // files run out.
        std::string piece(count - out.size(), '\0');
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        out.append(piece, 0, static_cast<std::size_t>(in.gcount()));
    }
    return out;
}

std::string sha256Of(const std::vector<std::filesystem::path>& files) {
    platform::Sha256 hasher;
    readFiles(files, [&](const char* data, std::size_t length) { hasher.update(data, length); });
    return platform::hexString(hasher.finish());
}

// 10 MiB (10 × 1,048,576), the part size that the create call suggests to the client.
constexpr std::int64_t kPartSizeBytes = 10'485'760;
const std::set<std::string> kProviders = {"apple", "google", "github", "email"};
const std::set<std::string> kVisibilities = {"public", "unlisted", "private", "team"};

std::string lowerCase(std::string text) {
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which a plain char above 127 can have.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// 32 random lower-case hexadecimal characters.
std::string randomHex() {
    std::string uuid = lowerCase(makeUUIDString());
    uuid.erase(std::remove(uuid.begin(), uuid.end(), '-'), uuid.end());
    return uuid;
}

// Turns a token into 16 hexadecimal digits from which user ids and account keys are cut. Equal
// tokens give equal digits, also after a restart, so a token keeps its account key from one run to
// the next.
std::string fingerprint(const std::string& text) {
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a: stable across runs
    for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
    // 16 digits and the closing zero. The format pads with zeros on the left, so callers can rely
    // on the full length when they take substrings.
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(hash));
    return out;
}

// Exactly 40 lower-case hexadecimal digits; capitals are refused. Code that cuts the first 10 or
// 12 characters from an accepted id relies on this length.
bool isShareId(const std::string& id) {
    return id.size() == 40 && std::all_of(id.begin(), id.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

std::string isoIn(std::chrono::seconds from) {
    return formatISO8601Milliseconds(std::chrono::system_clock::now() + from);
}

// A missing member and one of another type both come back empty, so a route that treats them alike
// needs one test. The object's find yields end() when it is not a JSON object.
std::optional<std::string> stringMember(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<std::int64_t> integerMember(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer()) return std::nullopt;
    // An unsigned value above INT64_MAX would turn negative in the conversion below, so it counts
    // as no integer. Numbers such as 5.0 are not integers to the JSON library either.
    if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
        return std::nullopt;
    return it->get<std::int64_t>();
}

// The name people know an integration by.
std::string titled(const std::string& provider) {
    static const std::map<std::string, std::string> names = {
        {"github", "GitHub"}, {"jira", "Jira"}, {"linear", "Linear"}, {"slack", "Slack"}, {"confluence", "Confluence"}};
    const auto it = names.find(provider);
    // An empty name is returned as it is, because the code below touches the first character. A
    // name outside the table is capitalized: "notion" becomes "Notion".
    if (it != names.end() || provider.empty()) return it != names.end() ? it->second : provider;
    std::string out = provider;
    out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
    return out;
}

// The framed capture body: "BLCAP2\n", a big-endian 32-bit header length, the
// JSON header, then the file's bytes, as many as the header's "media.sizeBytes".
// The header, or the text that says what is wrong.
struct FramingProblem {
    std::string text;
};
std::variant<Json, FramingProblem> readFramedCapture(const std::vector<std::filesystem::path>& files,
                                                  std::uint64_t bodySize) {
    static const std::string magic = "BLCAP2\n";
    // The fixed start is 7 bytes of magic and 4 of length. Once all 11 are known to be there,
    // bodySize - 11 below cannot wrap around, provided bodySize is the files' total size.
    const std::string start = headOf(files, 11);
    if (start.size() < 11 || start.compare(0, magic.size(), magic) != 0) return FramingProblem{"The upload body is not a framed capture."};
    std::uint64_t length = 0;
    // Puts the four bytes together with the highest first: 00 00 01 2C gives 1 × 256 + 44 = 300.
    // The cast keeps a byte above 127 from being sign-extended.
    for (int i = 7; i < 11; ++i) length = (length << 8) | static_cast<unsigned char>(start[i]);
    // Checked before the header is read, because the length comes from the client and sets how
    // much headOf allocates.
    if (length > bodySize - 11) return FramingProblem{"The framed capture's header length runs past the body."};
    auto header = json::tryParseDocument(std::string_view(headOf(files, 11 + length)).substr(11));
    if (!header || !header->is_object()) return FramingProblem{"The framed capture's header is not a JSON object."};
    // What remains after the start and the header: a body of 1000 bytes with a 300 byte header
    // leaves 689. The header's "media.sizeBytes" has to be exactly that number, so a cut or padded
    // file is refused.
    const std::uint64_t mediaBytes = bodySize - 11 - length;
    const Json media = header->value("media", Json());
    const auto declared = media.is_object() ? media.find("sizeBytes") : media.end();
    if (!media.is_object() || declared == media.end() || !declared->is_number_unsigned() ||
        declared->get<std::uint64_t>() != mediaBytes)
        return FramingProblem{"The framed capture holds " + std::to_string(mediaBytes) + " media bytes, not what its header says."};
    return std::move(*header);
}

// Reads "share.id" and returns it only when it is well formed. The checks run from the outside in
// because operator[] on a const JSON object requires the key to exist. A result also tells the
// caller that envelope["share"] is an object.
std::optional<std::string> envelopeShareId(const Json& envelope) {
    if (!envelope.is_object() || !envelope.contains("share") || !envelope["share"].is_object()) return std::nullopt;
    auto id = stringMember(envelope["share"], "id");
    if (!id || !isShareId(*id)) return std::nullopt;
    return id;
}

} // namespace

// Everything the server threads share, kept behind one pointer so that the handlers can hold its
// address. route, control, storeShare and integrationList expect the caller to hold mutex;
// spoolBody locks it by itself and must be called without it.
struct FakeCloudService::State {
    httplib::Server server;
    std::atomic<bool> listenEnded{false};
    // Guards the members below and goes with wake. It is not recursive, so code running under
    // handle's lock must not call the service's public methods that lock.
    mutable std::mutex mutex;
    std::condition_variable wake;
    // What held-back replies wait for. It changes only under mutex, so a waiter cannot miss the
    // change between its test and its sleep.
    bool stopping = false;
    std::string baseURL;
    std::function<void(const std::string&)> log;

    // Keyed by method and decoded path, so a pair has one script at a time and a later one
    // replaces the earlier.
    std::map<std::pair<std::string, std::string>, ScriptedReply> scripts;
    std::vector<ReceivedRequest> received;
    std::map<std::string, SignIn> signIns;  // by poll token
    std::map<std::string, User> issued;     // by session token
    std::set<std::string> revoked;
    std::map<std::string, Share> shares;  // by share id
    std::map<std::string, MultipartUpload> uploads;
    std::map<std::string, Json> libraries;  // by account key
    // Integrations count as connected for the whole service, not per account.
    std::set<std::string> connected;
    int externalCount = 0;
    std::filesystem::path spool;  // the service's own temporary folder
    std::uint64_t spoolCount = 0;
    std::vector<StoredUpload> stored;
    // Held as JSON, not as a number, so a reply can carry any value in "partSizeBytes"; when this
    // is empty the member is left out.
    std::optional<Json> createPartSize = Json(kPartSizeBytes);

    // Deletes the upload files along with the folder, so the paths in a StoredUpload are good only
    // while the service exists. The test for an empty path covers a constructor that failed before
    // it had a folder.
    ~State() {
        std::error_code ignored;
        if (!spool.empty()) std::filesystem::remove_all(spool, ignored);
    }
    // Runs the callback with mutex held when a route calls it. The callback must not call a
    // locking method of the service, or the thread would wait for itself.
    void say(const std::string& line) const {
        if (log) log(line);
    }
    std::string uploadSummary(const StoredUpload& upload) const {
        std::string line = "share " + upload.shareId.substr(0, 12) + "…: framed ok, sha256 ";
        // A partCount of 0 marks a body sent in one POST, for which the line shows the start of
        // the hash instead of the number of parts.
        line += upload.partCount ? "ok, " + std::to_string(upload.partCount) + " parts"
                                 : upload.bodySha256.substr(0, 12) + "…, one POST";
        if (upload.posterBytes) line += ", poster (" + std::to_string(*upload.posterBytes) + " bytes)";
        return line;
    }
    std::optional<Spooled> spoolBody(const httplib::ContentReader& reader);
    Reply control(const ReceivedRequest& request);

    // `reader` is given for a POST, whose body (or form) is read here.
    void handle(const httplib::Request& request, httplib::Response& response, const httplib::ContentReader* reader);
    Reply route(const ReceivedRequest& request, const httplib::Request& raw, Spooled* spooled);
    std::optional<User> userFor(const ReceivedRequest& request) const;
    Json shareReply(const Share& share) const;
    Reply storeShare(const User& user, const Json& envelope, std::uint64_t sizeBytes);
    Reply integrationList(const std::string& provider, Json lists);
};

// Finds who a bearer token stands for. A token from the sign-in flow gives the user made there;
// any other non-empty token that was not revoked gives a developer account worked out from its
// fingerprint. The result is empty when the header is missing, has another scheme or carries a
// revoked token.
std::optional<User> FakeCloudService::State::userFor(const ReceivedRequest& request) const {
    const auto it = request.headers.find("authorization");
    if (it == request.headers.end() || it->second.rfind("Bearer ", 0) != 0) return std::nullopt;
    const std::string token = it->second.substr(7);
    // The revoked set is asked first because an unknown token is accepted further down; without
    // this test a revoked one would come back as a developer account.
    if (token.empty() || revoked.count(token)) return std::nullopt;
    if (const auto known = issued.find(token); known != issued.end()) return known->second;
    const std::string key = fingerprint(token);
    return User{"user-" + key.substr(0, 8), developerAccountKey(token), "developer@brimlark.test", "Developer", "email"};
}

// Uses the last 8 digits of the fingerprint, as the poll route does for the accounts it makes, so
// both ways lead to the same key for the same token.
std::string FakeCloudService::developerAccountKey(const std::string& token) { return "acct-" + fingerprint(token).substr(8); }

Json FakeCloudService::State::shareReply(const Share& share) const {
    return {{"shareId", share.id},
            {"shareUrl", baseURL + "/v/" + share.shortCode},
            {"key", "captures/" + share.id},
            {"visibility", share.visibility},
            {"teamId", share.teamId}};
}

// Creates or updates the share an envelope names. The first upload fixes the owner, and another
// account gets 403 before anything is changed. Sending an id again succeeds, so a client may
// repeat an upload.
Reply FakeCloudService::State::storeShare(const User& user, const Json& envelope, std::uint64_t sizeBytes) {
    const auto id = envelopeShareId(envelope);
    if (!id) return failure(400, "The capture header has no valid share id.");
    auto existing = shares.find(*id);
    if (existing != shares.end() && existing->second.ownerAccountKey != user.accountKey)
        return failure(403, "This share belongs to another account.");
    Share& share = shares[*id];
    share.id = *id;
    share.ownerAccountKey = user.accountKey;
    // Set once, from the first 10 characters of the id, so the share's address stays the same when
    // it is uploaded again.
    if (share.shortCode.empty()) share.shortCode = id->substr(0, 10);
    const Json shareInfo = envelope["share"];
    // An absent or unknown visibility leaves the present one alone: "unlisted" for a new share, or
    // whatever an earlier call had set.
    if (auto visibility = stringMember(shareInfo, "visibility"); visibility && kVisibilities.count(*visibility))
        share.visibility = *visibility;
    // Unlike the visibility, the team is replaced each time, and an envelope without one clears
    // it.
    share.teamId = stringMember(shareInfo, "teamId").value_or("");
    if (envelope.contains("media") && envelope["media"].is_object())
        share.fileName = stringMember(envelope["media"], "fileName").value_or("");
    share.sizeBytes = sizeBytes;
    return ok(shareReply(share));
}

// Answers with the given lists once the provider is connected; until then the reply is 409 with
// "needsConnection".
Reply FakeCloudService::State::integrationList(const std::string& provider, Json lists) {
    if (!connected.count(provider))
        return failure(409, "Connect " + titled(provider) + " first.", {{"needsConnection", true}});
    return ok(std::move(lists));
}

// Tries the routes from top to bottom. Browser pages and the client configuration come first, then
// the body check, then telemetry and sign-in, which need no token, and last the routes for a
// signed-in user. A new route's place therefore decides whether it is open and whether its body is
// parsed. spooled is null unless an upload body arrived whole.
Reply FakeCloudService::State::route(const ReceivedRequest& r, const httplib::Request& raw, Spooled* spooled) {
    const std::string& m = r.method;
    // Routes are matched as sent, so an id's encoded "/" or "?" stays inside
    // its segment; `segment` decodes what a pattern captured.
    const std::string& p = r.rawPath;
    std::smatch match;
    // Group numbers start at 1. The lambda reads whatever regex_match last put in match, so it has
    // to be used before another pattern is tried.
    const auto segment = [&match](std::size_t index) { return httplib::detail::decode_url(match[index].str(), false); };

    // Pages a browser opens.
    if (m == "GET" && std::regex_match(p, match, std::regex("/device/([0-9a-f]+)"))) {
        for (auto& [token, signIn] : signIns)
            if (signIn.code == segment(1)) {
                // Only marks the attempt; the session token is made when the app polls the next
                // time.
                signIn.approved = true;
                return page("Signed in to Brimlark. You can close this page and return to the app.\n");
            }
        return {404, {}, "This sign-in link is unknown or has been used.\n"};
    }
    if (m == "GET" && std::regex_match(p, match, std::regex("/oauth/([a-z]+)"))) {
        connected.insert(segment(1));
        return page(titled(segment(1)) + " is connected to Brimlark. You can close this page.\n");
    }
    if (m == "GET" && p == "/dashboard") return page("Brimlark Cloud dashboard (local fake).\n");
    if (m == "GET" && p == "/download") return page("Download Brimlark (local fake).\n");
    if (m == "GET" && p == "/v1/client-config") return ok({{"outdated", false}, {"minVersion", "0.1.0"}});

    // Everything else under /v1 speaks JSON; bodies of JSON routes must be objects.
    const bool framed = p == "/v1/uploads" || p == "/v1/uploads/poster" || p == "/v1/uploads/multipart/part" ||
                        p == "/v1/ai/transcripts";
    Json body = Json::object();
    if (m != "GET" && !framed) {
        auto parsed = json::tryParseDocument(r.body);
        // An empty body fails here too, so a call without arguments, such as revoke, still has to
        // send {}. This comes before the sign-in check, so a malformed body gets 400 even without
        // a token.
        if (!parsed || !parsed->is_object()) return failure(400, "The request body is not a JSON object.");
        body = std::move(*parsed);
    }

    if (m == "POST" && p == "/v1/telemetry") return ok();
    if (m == "POST" && p == "/v1/auth/device/start") {
        Json reply = Json::object();
        if (body.contains("provider")) {
            const auto provider = stringMember(body, "provider");
            if (!provider || !kProviders.count(*provider)) return failure(400, "Unknown sign-in provider.");
            reply["provider"] = *provider;
        }
        // Two separate random values: the code is shown in the browser's address, and knowing it
        // does not give the poll token that yields the session.
        const std::string pollToken = randomHex(), code = randomHex().substr(0, 12);
        signIns[pollToken] = {code, reply.value("provider", ""), std::chrono::system_clock::now() + std::chrono::minutes(10)};
        reply["authUrl"] = baseURL + "/device/" + code;
        reply["pollToken"] = pollToken;
        reply["expiresAt"] = isoIn(std::chrono::minutes(10));
        return ok(std::move(reply));
    }
    if (m == "POST" && p == "/v1/auth/device/poll") {
        const auto pollToken = stringMember(body, "pollToken");
        if (!pollToken) return failure(400, "A poll token is required.");
        const auto it = signIns.find(*pollToken);
        if (it == signIns.end()) return failure(404, "Unknown sign-in attempt.");
        // An expired attempt is removed as it is reported, so the first poll after that gets 410
        // and the next one 404.
        if (it->second.expiresAt < std::chrono::system_clock::now()) {
            signIns.erase(it);
            return failure(410, "This sign-in has expired.");
        }
        // Pending is a successful reply, so the app can tell "ask again" from the failures that
        // end the attempt.
        if (!it->second.approved) return ok({{"pending", true}});
        const std::string token = randomHex() + randomHex();
        // The same split as in userFor: the first 8 digits make the user id, the last 8 the
        // account key.
        const std::string key = fingerprint(token);
        User user{"user-" + key.substr(0, 8), "acct-" + key.substr(8), "you@brimlark.test", "Brimlark Tester",
                  it->second.provider.empty() ? "email" : it->second.provider};
        issued[token] = user;
        // The attempt is used up: a second poll with the same token gets 404 and no second
        // session. The user above had to be built first because it reads the provider through this
        // iterator.
        signIns.erase(it);
        return ok({{"pending", false},
                   {"sessionToken", token},
                   {"user", user.json()},
                   {"expiresAt", isoIn(std::chrono::hours(24 * 30))}});
    }

    // Signed routes.
    const auto user = userFor(r);
    if (!user) return failure(401, "Sign in to Brimlark Cloud to continue.");
    // Safe to take without a test, because userFor returned a user only after finding this header
    // with its 7-character "Bearer " prefix.
    const std::string token = r.headers.at("authorization").substr(7);

    if (m == "POST" && p == "/v1/auth/revoke") {
        // Both steps count: erasing alone would leave a token that userFor takes for a
        // developer's.
        revoked.insert(token);
        issued.erase(token);
        return ok();
    }
    if (m == "POST" && p == "/v1/uploads") {
        if (lowerCase(raw.get_header_value("content-type")) != "application/vnd.brimlark.encrypted-capture")
            return failure(415, "Uploads are framed captures.");
        // No spooled body means that the sender stopped early or the file could not be written.
        if (!spooled) return failure(400, "The upload body is not a framed capture.");
        auto framed = readFramedCapture({spooled->file}, spooled->size);
        if (auto* problem = std::get_if<FramingProblem>(&framed)) return failure(400, problem->text);
        const Json& header = std::get<Json>(framed);
        Reply reply = storeShare(*user, header, spooled->size);
        // After a refusal the spooled file stays unmarked, and handle deletes it.
        if (reply.status != 200) return reply;
        spooled->kept = true;
        // The part count of 0 records that the body came in one POST. The poster size stays empty
        // until a poster for this share arrives.
        stored.push_back({*envelopeShareId(header), {spooled->file}, spooled->size, spooled->sha256, 0, std::nullopt});
        say(uploadSummary(stored.back()));
        return reply;
    }
    if (m == "POST" && p == "/v1/uploads/multipart/create") {
        const auto size = integerMember(body, "bodySizeBytes");
        const auto id = envelopeShareId(body.value("envelope", Json()));
        // An id can only come from an envelope object with a share inside, so body["envelope"]
        // below is sure to exist.
        if (!size || *size < 0 || !id) return failure(400, "The multipart upload needs a body size and an envelope.");
        const std::string uploadId = randomHex();
        MultipartUpload& upload = uploads[uploadId];
        upload.shareId = *id;
        upload.ownerAccountKey = user->accountKey;
        upload.envelope = body["envelope"];
        upload.bodySizeBytes = static_cast<std::uint64_t>(*size);
        // When the announced hash is missing, the empty text can match no computed hash, so
        // complete will refuse the upload.
        upload.bodySha256 = stringMember(body, "bodySha256").value_or("");
        Json reply = {{"uploadId", uploadId}, {"shareId", *id}};
        if (createPartSize) reply["partSizeBytes"] = *createPartSize;
        return ok(std::move(reply));
    }
    if (m == "PUT" && p == "/v1/uploads/multipart/part") {
        // A missing query value becomes an empty id, which matches no upload. Another account's
        // upload gets the same 404 as an unknown one.
        const auto it = uploads.find(r.query.count("uploadId") ? r.query.at("uploadId") : "");
        if (it == uploads.end() || it->second.ownerAccountKey != user->accountKey) return failure(404, "Unknown upload.");
        std::int64_t number = 0;
        try {
            // stoll throws for an empty or non-numeric text; number then stays 0 and the range
            // check refuses it.
            number = std::stoll(r.query.count("partNumber") ? r.query.at("partNumber") : "");
        } catch (const std::exception&) {
        }
        if (number < 1 || number > 10'000) return failure(400, "The part number must be from 1 to 10000.");
        if (!spooled) return failure(400, "The part has no bytes.");
        MultipartUpload& upload = it->second;
        // A part sent again replaces the earlier one. Each spool file has a new name, so the old
        // file has to be removed here or it would stay behind.
        if (const auto old = upload.partFiles.find(number); old != upload.partFiles.end()) {
            std::error_code ignored;
            std::filesystem::remove(old->second, ignored);
        }
        spooled->kept = true;
        upload.partSizes[number] = spooled->size;
        upload.partFiles[number] = spooled->file;
        // Parts that come in order are hashed as they come, so completing costs nothing.
        if (number == upload.hashedThrough + 1) {
            readFiles({spooled->file}, [&](const char* data, std::size_t length) { upload.running->update(data, length); });
            upload.hashedThrough = number;
        } else if (number <= upload.hashedThrough) {
            upload.hashedThrough = -1;  // a part sent again: hashed whole at the end
        }
        // The etag is the first half of the part's SHA-256, so sending the same bytes again gives
        // the same etag.
        return ok({{"part", {{"partNumber", number}, {"etag", spooled->sha256.substr(0, 32)}, {"sizeBytes", spooled->size}}}});
    }
    if (m == "POST" && p == "/v1/uploads/multipart/complete") {
        // Checks the upload in steps: the parts, the hash, the framing, the share id. A refusal at
        // any of these leaves the upload in the map, so the client can send parts again and retry.
        const auto it = uploads.find(stringMember(body, "uploadId").value_or(""));
        if (it == uploads.end() || it->second.ownerAccountKey != user->accountKey) return failure(404, "Unknown upload.");
        MultipartUpload& upload = it->second;
        std::uint64_t total = 0;
        for (const auto& [number, size] : upload.partSizes) total += size;
        const auto parts = body.value("parts", Json());
        // The keys are distinct and start at 1, so they have no gap exactly when the last equals
        // the count. Parts 1, 2, 4 have a count of 3 but end at 4 and are refused.
        const bool numbered = upload.partSizes.empty() ||
                              (upload.partSizes.begin()->first == 1 &&
                               upload.partSizes.rbegin()->first == static_cast<std::int64_t>(upload.partSizes.size()));
        if (!parts.is_array() || parts.size() != upload.partSizes.size() || !numbered || total != upload.bodySizeBytes)
            return failure(400, "The parts do not add up to the upload.");
        std::vector<std::filesystem::path> files;
        for (const auto& [number, file] : upload.partFiles) files.push_back(file);
        // The running hash is used only when it covers every part in order; otherwise the files
        // are read again from the start.
        const std::string sha256 = upload.hashedThrough == static_cast<std::int64_t>(files.size())
                                       ? platform::hexString(upload.running->finish())
                                       : sha256Of(files);
        // finish ends the hasher's work, so it cannot serve a second time. The new object and the
        // -1 make a repeated complete call hash the files instead.
        upload.running = std::make_shared<platform::Sha256>();
        upload.hashedThrough = -1;
        const auto claimed = stringMember(body, "bodySha256");
        // Two claims are tested: the hash from the create call has to match, and the one in this
        // call has to match if it is given.
        if (sha256 != upload.bodySha256 || (claimed && *claimed != sha256))
            return failure(400, "The body's SHA-256 is not the one the upload announced.");
        auto framed = readFramedCapture(files, total);
        if (auto* problem = std::get_if<FramingProblem>(&framed)) return failure(400, problem->text);
        // The id inside the framed body must be the one announced at create, or the bytes would be
        // filed under another share.
        if (envelopeShareId(std::get<Json>(framed)) != upload.shareId)
            return failure(400, "The framed capture's share id is not the upload's.");
        // Copied because upload refers to the map entry that the erase below destroys.
        const Json envelope = upload.envelope;
        const std::string shareId = upload.shareId;
        uploads.erase(it);
        Reply reply = storeShare(*user, envelope, total);
        if (reply.status == 200) {
            stored.push_back({shareId, files, total, sha256, files.size(), std::nullopt});
            say(uploadSummary(stored.back()));
        }
        return reply;
    }
    if (m == "POST" && p == "/v1/uploads/multipart/abort") {
        const auto it = uploads.find(stringMember(body, "uploadId").value_or(""));
        // An unknown or foreign id is passed over and still answered with ok, so a client can
        // repeat an abort.
        if (it != uploads.end() && it->second.ownerAccountKey == user->accountKey) {
            for (const auto& [number, file] : it->second.partFiles) {
                std::error_code ignored;
                std::filesystem::remove(file, ignored);
            }
            uploads.erase(it);
        }
        return ok();
    }
    if (m == "POST" && p == "/v1/uploads/poster") {
        // The share has to exist already, so a poster can follow only after its capture was
        // stored.
        const auto it = shares.find(raw.get_header_value("x-brimlark-share-id"));
        if (it == shares.end() || it->second.ownerAccountKey != user->accountKey) return failure(404, "Share not found.");
        if (lowerCase(raw.get_header_value("content-type")) != "image/jpeg" || r.body.empty())
            return failure(415, "The poster must be a JPEG image.");
        it->second.hasPoster = true;
        // Searches from the newest upload, so a share uploaded twice gets the poster size on its
        // latest entry.
        for (auto upload = stored.rbegin(); upload != stored.rend(); ++upload)
            if (upload->shareId == it->first) {
                upload->posterBytes = r.body.size();
                say(uploadSummary(*upload));
                break;
            }
        return ok();
    }
    if (m == "POST" && p == "/v1/library/read") {
        const auto it = libraries.find(user->accountKey);
        // An account that never wrote a library gets an ok reply without the "library" member, not
        // an error.
        return it == libraries.end() ? ok() : ok({{"library", it->second}});
    }
    if (m == "POST" && p == "/v1/library/write") {
        if (!body.contains("library")) return failure(400, "The library record is missing.");
        // Replaces the whole record with whatever JSON value was sent; nothing is merged.
        libraries[user->accountKey] = body["library"];
        return ok();
    }
    if (m == "PATCH" && std::regex_match(p, match, std::regex("/v1/shares/by-code/([^/]+)"))) {
        // Finds the share by its short code among those of this account, so another owner's share
        // is answered as not found.
        const auto it = std::find_if(shares.begin(), shares.end(), [&](const auto& entry) {
            return entry.second.shortCode == segment(1) && entry.second.ownerAccountKey == user->accountKey;
        });
        if (it == shares.end()) return failure(404, "Share not found.");
        const auto visibility = stringMember(body, "visibility");
        if (!visibility || !kVisibilities.count(*visibility)) return failure(400, "Unknown visibility.");
        it->second.visibility = *visibility;
        // A change of visibility without a team clears the earlier team.
        it->second.teamId = stringMember(body, "teamId").value_or("");
        return ok({{"visibility", it->second.visibility}, {"teamId", it->second.teamId}});
    }
    if (m == "POST" && std::regex_match(p, match, std::regex("/v1/shares/([^/]+)/([^/]+)/transcript"))) {
        const auto it = shares.find(segment(2));
        // The address names the account as well as the share, and both have to agree with the
        // signed-in user.
        if (segment(1) != user->accountKey || it == shares.end() || it->second.ownerAccountKey != user->accountKey)
            return failure(404, "Share not found.");
        // A missing list becomes JSON null and fails the array test below, so it is refused in the
        // same way as a value of the wrong type.
        const auto segments = body.value("segments", Json());
        if (!segments.is_array()) return failure(400, "The transcript needs a list of segments.");
        it->second.transcript = segments;
        it->second.summary = stringMember(body, "summary").value_or("");
        return ok();
    }
    if (m == "POST" && std::regex_match(p, match, std::regex("/v1/shares/([^/]+)"))) {
        const auto it = shares.find(segment(1));
        if (it == shares.end() || it->second.ownerAccountKey != user->accountKey) return failure(404, "Share not found.");
        const auto tags = body.value("tags", Json());
        if (!tags.is_array() || !std::all_of(tags.begin(), tags.end(), [](const Json& t) { return t.is_string(); }))
            return failure(400, "Tags are a list of texts.");
        // The conversion throws on an element that is not a string, which is why every tag is
        // tested first. The new list replaces the old one, and an empty list clears it.
        it->second.tags = tags.get<std::vector<std::string>>();
        return ok();
    }
    if (m == "GET" && p == "/v1/integrations/status") {
        Json connections = Json::array();
        for (const auto& provider : connected)
            connections.push_back({{"provider", provider},
                                   {"accountName", "Brimlark Test " + titled(provider)},
                                   {"accountId", provider + "-account"},
                                   {"teamId", "T-" + provider}});
        return ok({{"connections", connections}});
    }
    if (m == "GET" && p == "/v1/integrations/github/repos")
        return integrationList("github", {{"repos", {{{"fullName", "brimlark/demo"}, {"private", false}},
                                                     {{"fullName", "brimlark/internal"}, {"private", true}}}},
                                          {"defaultRepo", "brimlark/demo"}});
    if (m == "GET" && p == "/v1/integrations/linear/meta")
        return integrationList("linear", {{"teams", {{{"id", "team-1"}, {"name", "Product"}, {"key", "PRD"}}}},
                                          {"users", {{{"id", "user-1"}, {"name", "Sam Tester"}}}}});
    if (m == "GET" && p == "/v1/integrations/jira/projects")
        return integrationList("jira", {{"projects", {{{"key", "BRIM"}, {"name", "Brimlark"}}}},
                                        {"defaultProject", "BRIM"},
                                        {"defaultIssueType", "Bug"}});
    if (m == "GET" && p == "/v1/integrations/slack/channels") {
        // One connected workspace, "T-slack", as the status route reports it.
        if (const auto team = r.query.find("teamId"); team != r.query.end() && team->second != "T-slack")
            return failure(404, "Unknown Slack workspace.");
        Json channels = {{{"id", "C001"}, {"name", "general"}, {"isPrivate", false}},
                         {{"id", "C002"}, {"name", "bugs"}, {"isPrivate", true}}};
        return integrationList("slack", {{"channels", channels}});
    }
    if (m == "POST" && p == "/v1/integrations/oauth/start") {
        const auto provider = stringMember(body, "provider");
        // Lower-case letters only, which is also what the /oauth page's pattern accepts, so the
        // address returned here leads to a page that exists.
        if (!provider || !std::regex_match(*provider, std::regex("[a-z]+")))
            return failure(400, "Name the integration to connect.");
        return ok({{"authUrl", baseURL + "/oauth/" + *provider}});
    }
    if (m == "POST" && p == "/v1/integrations/share") {
        const auto provider = stringMember(body, "provider");
        if (!provider || !std::regex_match(*provider, std::regex("[a-z]+")) || !stringMember(body, "shareUrl"))
            return failure(400, "Name the integration and the share to post.");
        const auto target = body.value("target", Json());
        if (!target.is_object() || !std::all_of(target.begin(), target.end(), [](const Json& v) { return v.is_string(); }) ||
            !stringMember(body, "title") || !stringMember(body, "message") ||
            (body.contains("body") && !body["body"].is_string()))
            return failure(400, "A post needs a title, a message, a target of texts and a text body when there is one.");
        // Comes after the shape checks, so a malformed post gets 400 even when the provider is not
        // connected. The reply carries the address that connects it.
        if (!connected.count(*provider))
            return failure(409, "Connect " + titled(*provider) + " first.",
                           {{"needsConnection", true}, {"authUrl", baseURL + "/oauth/" + *provider}});
        // Counting before use makes the first post end in /1, and no two posts from one service
        // share an address.
        return ok({{"externalUrl", baseURL + "/external/" + *provider + "/" + std::to_string(++externalCount)}});
    }
    if (m == "POST" && p == "/v1/ai/transcripts") {
        // Returns the first form field of that name, or null. The pointer leads into the recorded
        // request's form and is valid for this call.
        const auto part = [&r](const char* name) -> const FormPart* {
            const auto it = std::find_if(r.form.begin(), r.form.end(), [&](const FormPart& p) { return p.name == name; });
            return it != r.form.end() ? &*it : nullptr;
        };
        const FormPart* file = part("file");
        if (!file || file->content.empty() || file->filename.empty())
            return failure(400, "The audio file is missing.");
        const std::string language = part("language") ? part("language")->content : "en";
        return ok({{"transcript",
                    {{"language", language},
                     {"text", "This is the fake service's transcript."},
                     {"segments", {{{"start", 0.0}, {"end", 2.5}, {"text", "This is the fake service's transcript."}}}}}},
                   {"provider", "fake-cloud"},
                   {"model", "fake-transcriber-1"}});
    }
    if (m == "POST" && p == "/v1/ai/action") {
        const auto templateId = stringMember(body, "templateId");
        const auto title = stringMember(body, "title");
        if (!templateId || !title || !stringMember(body, "transcript"))
            return failure(400, "An AI action needs a template, a transcript and a title.");
        // The output repeats the title and template id from the request, so a test can see that
        // both arrived.
        Json reply = {{"output", "## " + *title + "\n\nResult of \"" + *templateId + "\" from the fake service.\n"}};
        // Only this template adds structured data beside the text output.
        if (*templateId == "bug-report")
            reply["data"] = {{"issues",
                              {{{"title", *title + ": the button does nothing"},
                                {"summary", "Clicking the button shows no reaction."},
                                {"severity", "medium"},
                                {"steps_to_reproduce", {"Open the window", "Click the button"}},
                                {"expected", "The dialog opens."},
                                {"actual", "Nothing happens."}}}}};
        return ok(std::move(reply));
    }
    if (m == "GET" && p == "/v1/dashboard/branding") return ok({{"brand", {{"color", "#FF7B33"}}}});
    return failure(404, "Not found.");
}

// Writes a request body to its own file and hashes it on the way, so a large upload is never held
// in memory whole. Returns nothing when the sender breaks off or a write fails, and then no file
// is left.
std::optional<Spooled> FakeCloudService::State::spoolBody(const httplib::ContentReader& reader) {
    Spooled spooled;
    {
        // The lock covers only the numbering. Receiving the body may take long, and other requests
        // can be answered meanwhile.
        std::lock_guard lock(mutex);
        spooled.file = spool / ("body-" + std::to_string(++spoolCount));
    }
    std::ofstream out(spooled.file, std::ios::binary | std::ios::trunc);
    platform::Sha256 hasher;
    // A body whose sender stopped before its length is not a body.
    const bool whole = reader([&](const char* data, std::size_t length) {
        out.write(data, static_cast<std::streamsize>(length));
        hasher.update(data, length);
        spooled.size += length;
        // Returning false after a failed write stops the reading at once.
        return static_cast<bool>(out);
    });
    // Closing flushes the last buffered bytes, so the test below also catches an error that shows
    // up only then.
    out.close();
    if (!out || !whole) {
        std::error_code ignored;
        std::filesystem::remove(spooled.file, ignored);
        return std::nullopt;
    }
    spooled.sha256 = platform::hexString(hasher.finish());
    return spooled;
}

// POST /fake/script {"method", "path", "status", "body", "contentType", "times", "query"}
// and POST /fake/clear: what tests do in-process, for a developer's command.
Reply FakeCloudService::State::control(const ReceivedRequest& r) {
    if (r.method == "POST" && r.path == "/fake/clear") {
        scripts.clear();
        return ok();
    }
    const auto body = json::tryParseDocument(r.body);
    if (r.method != "POST" || r.path != "/fake/script") return failure(404, "Not found.");
    if (!body || !body->is_object()) return failure(400, "The request body is not a JSON object.");
    const auto method = stringMember(*body, "method"), path = stringMember(*body, "path");
    const auto status = integerMember(*body, "status");
    if (!method || !path || !status || *status < 100 || *status > 599)
        return failure(400, "A script names a method, a path and a status from 100 to 599.");
    ScriptedReply reply{.status = static_cast<int>(*status),
                        .body = stringMember(*body, "body").value_or(""),
                        .contentType = stringMember(*body, "contentType").value_or("application/json")};
    // Without "times" the count is 0, and such a script keeps answering until it is cleared or
    // replaced.
    const auto times = integerMember(*body, "times").value_or(0);
    if (times < 0 || times > 1'000'000) return failure(400, "\"times\" is a count from 0 to 1000000.");
    reply.times = static_cast<int>(times);
    // Only text values become conditions; others are skipped, because request queries are compared
    // as text.
    if (const auto query = body->find("query"); query != body->end() && query->is_object())
        for (const auto& [name, value] : query->items())
            if (value.is_string()) reply.query[name] = value.get<std::string>();
    scripts[{*method, *path}] = std::move(reply);
    return ok();
}

// Does its work in two phases. First it reads the body without the lock, so a slow sender does not
// hold up others; then it locks and chooses the answer. Control requests are answered before the
// recording step, so they do not appear in requests().
void FakeCloudService::State::handle(const httplib::Request& raw, httplib::Response& response,
                                     const httplib::ContentReader* reader) {
    // The path is kept twice: decoded, for finding scripts, and as sent but without its query, for
    // route. With no "?" in the target, find gives npos and substr keeps it all.
    ReceivedRequest request{raw.method, raw.path, raw.target.substr(0, raw.target.find('?')), {}, {}, raw.body, {}, 0};
    const bool spooledRoute = (raw.method == "POST" && raw.path == "/v1/uploads") ||
                              (raw.method == "PUT" && raw.path == "/v1/uploads/multipart/part");
    std::optional<Spooled> spooled;
    if (reader && spooledRoute) {
        spooled = spoolBody(*reader);
        if (spooled) request.bodySize = spooled->size;
    } else if (reader && raw.is_multipart_form_data()) {
        (*reader)(
            [&](const httplib::MultipartFormData& part) {
                request.form.push_back({part.name, part.filename, part.content_type, {}});
                return true;
            },
            [&](const char* data, std::size_t length) {
                // Belongs to the part whose header came last; the callback above added it before
                // its content arrives.
                request.form.back().content.append(data, length);
                return true;
            });
    } else if (reader) {
        (*reader)([&](const char* data, std::size_t length) {
            request.body.append(data, length);
            return true;
        });
    }
    // A spooled body is recorded by size only and its bytes are in the file, so request.body stays
    // empty for it.
    if (!spooled) request.bodySize = request.body.size();
    for (const auto& [name, value] : raw.params) request.query[name] = value;
    // Names are lowered so that "Authorization" and "authorization" are found alike. A header sent
    // more than once leaves one value here.
    for (const auto& [name, value] : raw.headers) request.headers[lowerCase(name)] = value;
    // Bytes no route kept are not kept.
    struct SpoolCleanup {
        std::optional<Spooled>& spooled;
        ~SpoolCleanup() {
            std::error_code ignored;
            if (spooled && !spooled->kept) std::filesystem::remove(spooled->file, ignored);
        }
    } cleanup{spooled};

    std::unique_lock lock(mutex);
    if (request.path.rfind("/fake/", 0) == 0) {
        // The control route answers this machine only.
        const Reply reply = raw.remote_addr == "127.0.0.1" || raw.remote_addr == "::1"
                                ? control(request)
                                : failure(403, "The control route answers this machine only.");
        response.status = reply.status;
        response.set_content(reply.body.dump(), "application/json");
        return;
    }
    received.push_back(request);
    auto scripted = scripts.find({request.method, request.path});
    if (scripted != scripts.end()) {
        const auto& wanted = scripted->second.query;
        // Each scripted query value has to be in the request, while extra ones in the request do
        // not matter. A script without a query matches every time; one that does not match leaves
        // the request to route.
        const bool matches = std::all_of(wanted.begin(), wanted.end(), [&](const auto& entry) {
            const auto it = request.query.find(entry.first);
            return it != request.query.end() && it->second == entry.second;
        });
        if (!matches) scripted = scripts.end();
    }
    if (scripted == scripts.end()) {
        Reply reply;
        try {
            reply = route(request, raw, spooled ? &*spooled : nullptr);
        } catch (const std::exception& e) {
            // A request shape the routes did not foresee still gets a JSON answer.
            reply = failure(500, std::string("The fake service could not handle this request: ") + e.what());
        }
        response.status = reply.status;
        if (reply.page)
            response.set_content(*reply.page, "text/plain; charset=utf-8");
        else
            response.set_content(reply.body.dump(), "application/json");
        return;
    }
    // A copy, because the next line may erase the entry, and the stalled case gives up the lock
    // while others may change the map.
    const ScriptedReply script = scripted->second;
    // A count of 2 goes to 1 and then to 0, where the script is removed after its second answer. A
    // count of 0 is never lowered, so it has no limit.
    if (script.times > 0 && --scripted->second.times == 0) scripts.erase(scripted);
    switch (script.kind) {
    case ScriptedReply::Kind::normal:
        response.status = script.status;
        response.set_content(script.body, script.contentType);
        return;
    case ScriptedReply::Kind::stalled:
        // The wait gives up the mutex while it sleeps, so other requests and stop can go on.
        // Waiting with the lock held would block stop itself.
        wake.wait(lock, [this] { return stopping; });
        response.status = 503;
        response.set_content(R"({"ok":false,"error":"The service stopped."})", "application/json");
        return;
    case ScriptedReply::Kind::neverEnding:
        response.status = 200;
        // The server runs this callback after handle has returned and released the lock, so it
        // takes the mutex on its own. It sends the 23 opening characters of a JSON object once,
        // then waits for stop and returns false to break off the stream.
        response.set_chunked_content_provider(script.contentType, [this](size_t offset, httplib::DataSink& sink) {
            if (offset == 0) sink.write("{\"ok\": true, \"items\": [", 23);
            std::unique_lock wait(mutex);
            wake.wait(wait, [this] { return stopping; });
            return false;
        });
        return;
    }
}

FakeCloudService::FakeCloudService() : state_(std::make_unique<State>()) {
    std::string folder = (std::filesystem::temp_directory_path() / "brimlark-fake-cloud-XXXXXX").string();
    // mkdtemp writes the real name over the six X in place, so folder holds the finished path
    // afterwards.
    if (!::mkdtemp(folder.data())) throw std::runtime_error("The fake cloud service's spool folder cannot be made.");
    state_->spool = folder;
    // The handlers hold a plain pointer to State. The server is a member of that State, so they
    // cannot outlive it.
    auto handler = [state = state_.get()](const httplib::Request& request, httplib::Response& response) {
        state->handle(request, response, nullptr);
    };
    state_->server.Get(".*", handler);
    // POST and PUT take a content reader so that handle decides where the body goes. For PATCH and
    // DELETE the library reads the body into the request first.
    state_->server.Post(".*", [state = state_.get()](const httplib::Request& request, httplib::Response& response,
                                                     const httplib::ContentReader& reader) {
        state->handle(request, response, &reader);
    });
    state_->server.Put(".*", [state = state_.get()](const httplib::Request& request, httplib::Response& response,
                                                    const httplib::ContentReader& reader) {
        state->handle(request, response, &reader);
    });
    state_->server.Patch(".*", handler);
    state_->server.Delete(".*", handler);
    // 512 MiB for one request body; the library refuses a larger one.
    state_->server.set_payload_max_length(std::size_t{512} << 20);
    state_->server.set_logger([state = state_.get()](const httplib::Request& request, const httplib::Response& response) {
        std::function<void(const std::string&)> log;
        {
            // The callback is copied under the lock and called after it is released, so slow
            // output does not hold up requests.
            std::lock_guard lock(state->mutex);
            log = state->log;
        }
        if (log) log(request.method + " " + request.path + " " + std::to_string(response.status));
    });
}

FakeCloudService::~FakeCloudService() { stop(); }

// Port 0 lets the system choose a free port, and the result is the port in use. Throws when the
// service already runs or the port cannot be bound, before any thread is started.
int FakeCloudService::start(int port) {
    if (thread_.joinable()) throw std::runtime_error("The fake cloud service is already running.");
    // The HTTP library shares a port between listeners by default (SO_REUSEPORT), so a second
    // fake on a taken port would "start" and take half of the first one's connections.
    state_->server.set_socket_options([](socket_t socket) {
        int yes = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    const int bound = port == 0 ? state_->server.bind_to_any_port("127.0.0.1")
                                : (state_->server.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound <= 0) throw std::runtime_error("Port " + std::to_string(port) + " on 127.0.0.1 is not available.");
    // Has to be set before baseURL() below, which builds the address from it.
    port_ = bound;
    {
        std::lock_guard lock(state_->mutex);
        state_->baseURL = baseURL();
        state_->stopping = false;
    }
    state_->listenEnded = false;
    thread_ = std::thread([state = state_.get()] {
        state->server.listen_after_bind();
        // Lets the wait below end when listening stops at once; is_running alone would then never
        // become true.
        state->listenEnded = true;
    });
    // A stop before the loop runs would find nothing to stop, and the loop would then
    // run for ever: the service counts as started once it listens.
    while (!state_->server.is_running() && !state_->listenEnded) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return port_;
}

// The order matters. Held-back replies are woken first, because the server's thread cannot finish
// while a handler still waits. Then the server is stopped and its thread joined. A second call
// finds nothing to join, so the destructor can follow an explicit stop.
void FakeCloudService::stop() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_all();
    state_->server.stop();
    if (thread_.joinable()) thread_.join();
}

std::string FakeCloudService::baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

// Replaces an earlier script for the same method and path. The path is compared in its decoded
// form and without a query; conditions on the query belong in the reply.
void FakeCloudService::script(const std::string& method, const std::string& path, ScriptedReply reply) {
    std::lock_guard lock(state_->mutex);
    state_->scripts[{method, path}] = std::move(reply);
}

void FakeCloudService::clearScripts() {
    std::lock_guard lock(state_->mutex);
    state_->scripts.clear();
}

// Returns a copy, so the caller can look through it while new requests arrive.
std::vector<ReceivedRequest> FakeCloudService::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->received;
}

// The copies hold file paths, not the bytes. Call readBody while the service still exists, since
// its folder goes with it.
std::vector<StoredUpload> FakeCloudService::uploads() const {
    std::lock_guard lock(state_->mutex);
    return state_->stored;
}

void FakeCloudService::setCreatePartSizeReply(std::optional<std::string> jsonValue) {
    std::optional<Json> value;
    // Parsed before the lock is taken; a text that is not JSON throws and leaves the present reply
    // as it was. Passing "0" makes create answer with the number 0, and passing nothing drops the
    // member.
    if (jsonValue) value = Json::parse(*jsonValue);
    std::lock_guard lock(state_->mutex);
    state_->createPartSize = std::move(value);
}

// Joins the part files in order into one string, so the whole body is in memory afterwards.
std::string StoredUpload::readBody() const {
    std::string body;
    readFiles(bodyFiles, [&](const char* data, std::size_t length) { body.append(data, length); });
    return body;
}

// Does what opening the sign-in page does, but finds the attempt by poll token instead of code.
// False means that the token is unknown or its attempt is already used up.
bool FakeCloudService::approveSignIn(const std::string& pollToken) {
    std::lock_guard lock(state_->mutex);
    const auto it = state_->signIns.find(pollToken);
    if (it == state_->signIns.end()) return false;
    it->second.approved = true;
    return true;
}

// Has the same effect as opening the /oauth page for that provider, without its limit to
// lower-case letters.
void FakeCloudService::connectIntegration(const std::string& provider) {
    std::lock_guard lock(state_->mutex);
    state_->connected.insert(provider);
}

// Takes effect for the next line logged; an empty function turns logging off.
void FakeCloudService::setLog(std::function<void(const std::string&)> log) {
    std::lock_guard lock(state_->mutex);
    state_->log = std::move(log);
}

} // namespace brimlark::fakecloud
