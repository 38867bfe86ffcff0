#pragma once
// The user's cloud library: one record per account on the service, a list of
// everything uploaded, sealed with AES-256-GCM under the library key that only
// this computer's settings hold ("dashboardKey"). The service stores the record
// without being able to read it.
//
// The key is made once, on the main thread, and saved before it is ever used:
// a key that could not be saved would seal a library no later launch can open.
// Appends run one at a time on one serial queue, so two uploads that end
// together cannot both read the old record and drop each other's item.

#include "CloudClient.h"

#include "app/core/CaptureModel.h"
#include "app/core/WorkerPool.h"
#include "platform/foundation/SerialQueue.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brimlark {

class SettingsStore;

// Wire literals of the stored record.
inline constexpr const char* kLibraryCipherName = "AES-256-GCM";
inline constexpr const char* kLibraryKeyLabel = "dashboard-fragment";

// The 32 key bytes of a library key (base64url, padding optional, white space
// around it ignored). Throws missingDashboardKey for anything else.
platform::AesKey dashboardKeyData(std::string_view dashboardKey);

// The items of the answer's "library" value. No record (absent or null) is an
// empty list; any other value that is not a record this key opens to an object
// whose "items" is a list of objects (another layout, a field of another type, a
// missing nonce, bytes that do not decode, are too short, do not authenticate or
// are not JSON) throws corruptCloudLibrary, so that no append writes over it.
std::vector<json::Json> decryptLibraryItems(const json::Json* library, const platform::AesKey& key);
// The record of these items: version 1, a fresh nonce, ciphertext and tag in Base64.
json::Json encryptLibrary(const std::vector<json::Json>& items, const platform::AesKey& key, Date now);
// The item written for one upload (13 keys).
json::Json libraryItem(const Capture& capture, const CloudUploadResult& result, const CloudAuthSession& authSession,
                       Date now);

// The library key in the settings file (read again first: another process may have made it),
// trimmed; when there is none, a new one (32 random bytes,
// base64url without padding) that is returned only once the settings holding it
// were saved. None when that save failed. Main thread.
std::optional<std::string> ensureDashboardKey(SettingsStore& store);

// The one queue of library appends.
class CloudLibraryQueue {
public:
    explicit CloudLibraryQueue(const HTTPSession& session = HTTPSession::shared());
    static CloudLibraryQueue& shared();

    struct Append {
        Capture capture;
        CloudUploadResult result;
        std::string endpoint;
        CloudAuthSession authSession;
        std::stop_token stop;  // ends the append's transfers when asked for
    };
    // skipped: no library key could be saved; failed: the service could not be reached or did not
    // take the append now; refused: the service said it never will (refusedForGood).
    enum class Outcome { appended, skipped, failed, refused };
    using Done = std::function<void(Outcome, const std::string& message)>;

    // Main thread. Takes the library key (ensureDashboardKey), then appends on the
    // queue after every earlier append; `done` runs on the main thread while
    // `guard` lives, with the reason when the outcome is not "appended". The
    // upload stands whatever comes of it; saying what happened is the caller's.
    void appendAfterUpload(SettingsStore& store, Append append, Guard guard, Done done);
    // The same for items made before (libraryItem), oldest first, in one write: ones an
    // earlier try could not append. Their transfers end when `stop` is asked for.
    void appendItems(SettingsStore& store, std::string endpoint, std::vector<json::Json> items,
                     CloudAuthSession authSession, std::stop_token stop, Guard guard, Done done);
    // Whether an append's error is the service's final answer (403, 404 or 410): the account may
    // not write the library, or it is gone. Anything else may pass and is worth another try.
    static bool refusedForGood(const std::exception& error);

private:
    using Work = std::function<void(const CloudClient& client, const std::string& key)>;
    void enqueue(SettingsStore& store, Work work, Guard guard, Done done);

    CloudClient client_;
    SerialQueue queue_{"cloud-library"};
};

} // namespace brimlark
