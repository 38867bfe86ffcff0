/*
 * Turns uploads into entries of one encrypted list that is replaced whole on the service. An
 * append fetches the stored record, opens it, merges the new entries in front, seals the list
 * again and sends it back. The fetch and the write are separate requests, so it is the serial
 * queue of one CloudLibraryQueue that keeps its appends from overtaking each other. The key is
 * settled on the main thread before work is queued; the queued work throws on failure, and the
 * queue turns the exception into an outcome and a message.
 */
#include "CloudLibrary.h"
#include "CloudReplyReading.h"

#include "app/core/CaptureModel.h"
#include "app/core/SettingsStore.h"

#include <QDebug>

#include <set>

namespace brimlark {
namespace {

using Case = CloudClientError::Case;

// Serialises as {}, so the read route gets a JSON object with no members as its body.
struct EmptyJSON {};
void to_json(json::Json& j, const EmptyJSON&) { j = json::Json::object(); }

struct LibraryBody {
    json::Json library;
};
void to_json(json::Json& j, const LibraryBody& body) { j = {{"library", body.library}}; }

} // namespace

platform::AesKey dashboardKeyData(std::string_view dashboardKey) {
    std::string text = cloud_reply::trimmed(dashboardKey);
    if (text.empty()) throw CloudClientError(Case::missingDashboardKey);
    // Turns the base64url alphabet back into plain Base64 and restores the padding: 32 bytes are
    // 43 characters without padding, so one '=' brings them to 44.
    for (char& c : text) c = c == '-' ? '+' : c == '_' ? '/' : c;
    while (text.size() % 4 != 0) text += '=';
    const auto bytes = platform::base64Decode(text);
    platform::AesKey key{};
    // The array has a fixed size, so the length must match exactly before the copy: a longer key
    // would run past its end, a shorter one would leave zero bytes in it.
    if (!bytes || bytes->size() != key.size()) throw CloudClientError(Case::missingDashboardKey);
    std::copy(bytes->begin(), bytes->end(), key.begin());
    return key;
}

std::vector<json::Json> decryptLibraryItems(const json::Json* library, const platform::AesKey& key) {
    // Only a record that is not there at all is an empty library. Anything else the
    // service holds is someone's library, and one this client cannot read must
    // never be taken for an empty one: the next append would write over it.
    if (!library || library->is_null()) return {};
    const auto corrupt = [] { return CloudClientError(Case::corruptCloudLibrary); };
    if (!library->is_object()) throw corrupt();
    const auto ciphertext = library->find("ciphertext");
    const auto encryption = library->find("encryption");
    if (ciphertext == library->end() || !ciphertext->is_string() || encryption == library->end() ||
        !encryption->is_object())
        throw corrupt();
    const auto iv = encryption->find("iv");
    if (iv == encryption->end() || !iv->is_string()) throw corrupt();

    const auto sealed = platform::base64Decode(ciphertext->get<std::string>());
    const auto nonce = platform::base64Decode(iv->get<std::string>());
    // The tag sits behind the ciphertext, so the length must exceed the tag's or the subtraction
    // below would wrap around. A tag with nothing before it is refused too, as a sealed JSON
    // object is never empty.
    if (!sealed || !nonce || sealed->size() <= platform::kGcmTagLength) throw corrupt();
    const std::string_view whole(*sealed);
    const auto plaintext = platform::aesGcmOpen(key, *nonce, whole.substr(0, whole.size() - platform::kGcmTagLength),
                                                whole.substr(whole.size() - platform::kGcmTagLength));
    // A wrong key and altered bytes look the same here: in both cases the tag does not match.
    if (!plaintext) throw corrupt();
    const auto document = json::tryParseDocument(*plaintext);
    if (!document || !document->is_object()) throw corrupt();
    const auto items = document->find("items");
    if (items == document->end() || !items->is_array() ||
        !std::all_of(items->begin(), items->end(), [](const json::Json& item) { return item.is_object(); }))
        throw corrupt();
    return std::vector<json::Json>(items->begin(), items->end());
}

json::Json encryptLibrary(const std::vector<json::Json>& items, const platform::AesKey& key, Date now) {
    const json::Json plaintext = {{"version", 1}, {"updatedAt", formatISO8601Milliseconds(now)}, {"items", items}};
    // Each append seals the whole list again under the same key, and GCM loses its protection when
    // a nonce repeats under one key, so the nonce must be drawn anew on each call.
    const std::string nonce = platform::randomBytes(platform::kGcmNonceLength);
    const platform::GcmSealed sealed = platform::aesGcmSeal(key, nonce, json::dumpCompact(plaintext));
    // Ciphertext first, then tag: decryptLibraryItems cuts the tag off the end, so the two must
    // change together.
    return {{"version", 1},
            {"encryption", {{"algorithm", kLibraryCipherName}, {"key", kLibraryKeyLabel}, {"iv", platform::base64Encode(nonce)}}},
            {"ciphertext", platform::base64Encode(sealed.ciphertext + sealed.tag)}};
}

json::Json libraryItem(const Capture& capture, const CloudUploadResult& result, const CloudAuthSession& authSession,
                       Date now) {
    return {{"shareId", result.shareId},
            {"shareKey", result.shareKey},
            {"shareUrl", result.shareUrl},
            {"ownerAccountKey", authSession.accountKey},
            {"fileName", capture.fileName},
            {"kind", capture.kind == CaptureKind::recording ? "recording" : "screenshot"},
            {"contentType", capture.contentType.empty() ? "image/png" : capture.contentType},
            {"createdAt", formatISO8601Milliseconds(capture.createdAt)},
            {"uploadedAt", formatISO8601Milliseconds(now)},
            {"size", capture.size},
            {"visibility", result.visibility},
            {"teamId", result.teamId},
            {"remoteKey", cloud_reply::text(result.responseBody, "key")}};
}

std::vector<json::Json> CloudClient::readCloudLibrary(std::string_view endpoint, const CloudAuthSession& authSession,
                                                      const std::string& dashboardKey) const {
    const platform::AesKey key = dashboardKeyData(dashboardKey);
    const auto answer = signedJSONRequest(endpoint, "/v1/library/read", EmptyJSON{}, authSession);
    const auto library = answer.json.find("library");
    // The pointer refers into `answer`, which outlives the call. A reply without the member passes
    // null and so reads as an empty library.
    return decryptLibraryItems(library != answer.json.end() ? &*library : nullptr, key);
}

void CloudClient::appendCaptureToCloudLibrary(const Capture& capture, const CloudUploadResult& result,
                                              std::string_view endpoint, const CloudAuthSession& authSession,
                                              const std::string& dashboardKey, Date now) const {
    appendLibraryItems(std::vector<json::Json>{libraryItem(capture, result, authSession, now)}, endpoint, authSession, dashboardKey, now);
}

void CloudClient::appendLibraryItems(const std::vector<json::Json>& added, std::string_view endpoint,
                                     const CloudAuthSession& authSession, const std::string& dashboardKey,
                                     Date now) const {
    const platform::AesKey key = dashboardKeyData(dashboardKey);
    // Newest first, one item per share id: the latest one given.
    std::vector<json::Json> front;
    // Walks the oldest-first input backwards, so the first item met for an id is its latest: A1,
    // B, A2 gives A2, B, and A1 is dropped.
    std::set<std::string> shareIds;
    for (auto item = added.rbegin(); item != added.rend(); ++item)
        if (shareIds.insert(cloud_reply::text(*item, "shareId")).second) front.push_back(*item);
    // A record this key cannot read is left as it is: writing over it would lose
    // every item it holds.
    std::vector<json::Json> items = readCloudLibrary(endpoint, authSession, dashboardKey);
    // Drops stored items that are being added again, so repeating an append whose write did arrive
    // leaves one item, not two. Stored items without a text share id are kept.
    std::erase_if(items, [&](const json::Json& stored) {
        const auto id = stored.find("shareId");
        return id != stored.end() && id->is_string() && shareIds.count(id->get<std::string>()) > 0;
    });
    // With A2, B in front and C, A0, D stored, the list written is A2, B, C, D.
    items.insert(items.begin(), front.begin(), front.end());
    signedJSONRequest(endpoint, "/v1/library/write", LibraryBody{encryptLibrary(items, key, now)}, authSession);
}

std::optional<std::string> ensureDashboardKey(SettingsStore& store) {
    Q_ASSERT(isMainThread());
    // Another process (the command-line tool, an earlier upload) may have made the key since
    // these settings were read: the one in the file is the key the library was written with.
    store.refresh();
    // A key of nothing but white space counts as none and is replaced below.
    const std::string stored = cloud_reply::trimmed(store.settings().dashboardKey);
    if (!stored.empty()) return stored;
    AppSettings settings = store.settings();
    settings.dashboardKey = platform::base64urlEncode(platform::randomBytes(32));
    try {
        store.save(settings);
    } catch (const std::exception&) {
        // Without a saved key nothing may be sealed, so enqueue reports the append as skipped.
        return std::nullopt;
    }
    // A key another writer saved first wins over ours in the save.
    const std::string saved = cloud_reply::trimmed(store.settings().dashboardKey);
    if (saved.empty()) return std::nullopt;
    return saved;
}

CloudLibraryQueue::CloudLibraryQueue(const HTTPSession& session) : client_(session) {}

// Appends are kept in order only within one object, as each has its own serial queue; callers that
// write the same library should share this one.
CloudLibraryQueue& CloudLibraryQueue::shared() {
    static CloudLibraryQueue queue;
    return queue;
}

void CloudLibraryQueue::appendAfterUpload(SettingsStore& store, Append append, Guard guard, Done done) {
    enqueue(
        store,
        [append = std::move(append)](const CloudClient& client, const std::string& key) {
            client.stoppedBy(append.stop).appendCaptureToCloudLibrary(append.capture, append.result, append.endpoint,
                                                                      append.authSession, key);
        },
        std::move(guard), std::move(done));
}

// However many items are given, they make one task with one read and one write, so they are stored
// together or not at all.
void CloudLibraryQueue::appendItems(SettingsStore& store, std::string endpoint, std::vector<json::Json> items,
                                    CloudAuthSession authSession, std::stop_token stop, Guard guard, Done done) {
    enqueue(
        store,
        [endpoint = std::move(endpoint), items = std::move(items), authSession = std::move(authSession),
         stop = std::move(stop)](const CloudClient& client, const std::string& key) {
            client.stoppedBy(stop).appendLibraryItems(items, endpoint, authSession, key);
        },
        std::move(guard), std::move(done));
}

bool CloudLibraryQueue::refusedForGood(const std::exception& error) {
    // The library is sealed: the service cannot read an item, so only the account's own standing
    // can make it say no for good. 401 is a session that a new sign-in mends; a 5xx, 408 or 429,
    // or no answer at all, pass.
    const auto* cloud = dynamic_cast<const CloudClientError*>(&error);
    // Errors of another type or kind are not final. A library that cannot be opened, for one, ends
    // as failed, not refused.
    if (!cloud || cloud->kind() != Case::httpFailure) return false;
    const long status = cloud->statusCode();
    return status == 403 || status == 404 || status == 410;
}

void CloudLibraryQueue::enqueue(SettingsStore& store, Work work, Guard guard, Done done) {
    // Taken here and not in the task, because ensureDashboardKey must run on the main thread. The
    // task gets its own copy of the key and never touches the store.
    const auto key = ensureDashboardKey(store);
    if (!key) {
        const std::string reason = "the library key could not be saved with the settings";
        postToMain(std::move(guard), [done = std::move(done), reason] {
            if (done) done(Outcome::skipped, reason);
        });
        return;
    }
    // The task uses `this`, so the object must outlive it. It is mutable because it moves `guard`
    // and `done` on, which makes it good for one run.
    queue_.async([this, work = std::move(work), key = *key, guard = std::move(guard), done = std::move(done)]() mutable {
        Outcome outcome = Outcome::appended;
        std::string message;
        try {
            work(client_, key);
        } catch (const std::exception& error) {
            // The outcome stays appended only when the work returns without throwing.
            outcome = refusedForGood(error) ? Outcome::refused : Outcome::failed;
            message = error.what();
        }
        postToMain(std::move(guard), [done = std::move(done), outcome, message] {
            if (done) done(outcome, message);
        });
    });
}

} // namespace brimlark
