// The encrypted library: its key, its record, and appends against the fake service.
#include "CloudTestSupport.h"
#include "UploadTestSupport.h"

#include "app/cloud/CloudLibrary.h"
#include "app/core/SettingsStore.h"
#include "platform/foundation/AtomicFile.h"
#include "support/TemporaryFolder.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace brimlark;
using namespace brimlark::testing;

namespace {

// 32 bytes are 256 bits, and at 6 bits a character that takes 43 characters without padding.
const std::string kKey = platform::base64urlEncode(std::string(32, '\x5A'));  // 43 characters
// Equals 2025-12-06T05:46:40.000Z, the uploadedAt expected in the first appended item.
const Date kLibraryNow = Date(std::chrono::milliseconds(1'765'000'000'000));

// The link uses only the first six characters of the id, so share-a and share-b both end in
// "share-". Items can therefore be told apart by shareId but not by their link.
CloudUploadResult resultFor(const std::string& shareId) {
    return {.responseBody = {{"key", "captures/" + shareId}},
            .shareId = shareId,
            .visibility = "unlisted",
            .shareUrl = "https://cloud.test/v/" + shareId.substr(0, 6)};
}

// Items lacking a shareId show up as "(none)", which keeps their position visible in the order
// checks.
std::vector<std::string> shareIds(const std::vector<json::Json>& items) {
    std::vector<std::string> ids;
    for (const auto& item : items) ids.push_back(item.value("shareId", "(none)"));
    return ids;
}

} // namespace

TEST(LibraryKey, DecodesOnlyThirtyTwoBytesOfBase64url) {
    const std::string bytes32 = platform::randomBytes(32);
    const std::string key = platform::base64urlEncode(bytes32);
    ASSERT_EQ(key.size(), 43u);
    platform::AesKey expected;
    // Copies all 32 random bytes, so the key array must be at least that long.
    std::copy(bytes32.begin(), bytes32.end(), expected.begin());
    EXPECT_EQ(dashboardKeyData(key), expected);
    EXPECT_EQ(dashboardKeyData("  " + key + "\n"), expected);
    // Each value breaks one rule. 42 characters carry 252 bits, too few for 32 bytes, and 44 carry
    // 264, which is 33 bytes. The encodings of 31 and 33 bytes are well formed but of the wrong
    // size, and the last has the right length with a character outside the alphabet.
    for (const std::string& bad : {std::string(), std::string("   "), key.substr(0, 42), key + "A",
                                   platform::base64urlEncode(std::string(31, 'a')),
                                   platform::base64urlEncode(std::string(33, 'a')), key.substr(0, 42) + "*"}) {
        const auto error = cloudErrorOf([&] { dashboardKeyData(bad); });
        ASSERT_TRUE(error) << bad;
        EXPECT_EQ(error->kind(), CloudClientError::Case::missingDashboardKey) << bad;
    }
}

TEST(LibraryRecord, SealsFreshlyAndOpensOnlyUnderItsKey) {
    const platform::AesKey key = dashboardKeyData(kKey);
    const std::vector<json::Json> items = {{{"shareId", "a"}}, {{"note", "from another client"}}};
    // The items, key and time are the same both times, so any difference between the records comes
    // from the fresh iv. GCM must not use one iv twice under a key.
    const json::Json first = encryptLibrary(items, key, kLibraryNow), second = encryptLibrary(items, key, kLibraryNow);
    EXPECT_EQ(first["version"], 1);
    EXPECT_EQ(first["encryption"]["algorithm"], "AES-256-GCM");
    // This field holds a fixed label, not the key itself.
    EXPECT_EQ(first["encryption"]["key"], "dashboard-fragment");
    EXPECT_NE(first["encryption"]["iv"], second["encryption"]["iv"]);
    EXPECT_NE(first["ciphertext"], second["ciphertext"]);
    // The item without a shareId comes back unchanged, so unknown fields survive the round trip.
    EXPECT_EQ(decryptLibraryItems(&first, key), items);

    // No record yet: an empty library.
    const json::Json none;
    EXPECT_TRUE(decryptLibraryItems(&none, key).empty());
    // A null pointer and a JSON null both mean that nothing is stored yet, and neither is treated
    // as corruption.
    EXPECT_TRUE(decryptLibraryItems(nullptr, key).empty());

    // Copies the valid record and swaps its ciphertext only. The iv stays, so a replacement must
    // be sealed under that same iv to open.
    const auto withCiphertext = [&](std::string ciphertext) {
        json::Json record = first;
        record["ciphertext"] = std::move(ciphertext);
        return record;
    };
    const platform::AesKey otherKey = dashboardKeyData(platform::base64urlEncode(std::string(32, 'b')));
    const std::string iv = *platform::base64Decode(first["encryption"]["iv"].get<std::string>());
    // Sealed properly under the right key and iv, so it passes authentication and can be refused
    // only when its content is parsed as JSON.
    const platform::GcmSealed notJSON = platform::aesGcmSeal(key, iv, "not json");
    struct Case {
        const char* name;
        json::Json record;
        platform::AesKey key;
    };
    // The cases stop at different stages: decoding the text, authenticating it, parsing the
    // plaintext, or finding the fields at all. Sixteen bytes are just a tag with no ciphertext
    // before it. All must end in the same error kind.
    const std::vector<Case> corrupt = {
        {"bad base64", withCiphertext("***"), key},
        {"bad iv", [&] { json::Json r = first; r["encryption"]["iv"] = "%%"; return r; }(), key},
        {"only a tag", withCiphertext(platform::base64Encode(std::string(16, 'x'))), key},
        {"another key's record", first, otherKey},
        {"not JSON inside", withCiphertext(platform::base64Encode(notJSON.ciphertext + notJSON.tag)), key},
        {"a list", json::Json::array(), key},
        {"an iv that is a number", json::Json{{"ciphertext", "x"}, {"encryption", {{"iv", 1}}}}, key},
    };
    for (const Case& c : corrupt) {
        const auto error = cloudErrorOf([&] { decryptLibraryItems(&c.record, c.key); });
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->kind(), CloudClientError::Case::corruptCloudLibrary) << c.name;
    }
}

TEST_F(FakeCloudTest, LibraryAppendsPutTheUploadFirstAndLeaveWhatTheyCannotRead) {
    TemporaryFolder folder{"library-append"};
    writeFile(folder / "shot.png", "png bytes");
    const Capture capture = captureAt(folder / "shot.png");
    // Reads back through the client with the original key, so each order check also proves that
    // the stored record still opens under it.
    const auto read = [&] { return client.readCloudLibrary(endpoint, session, kKey); };

    // First append: the record did not exist.
    client.appendCaptureToCloudLibrary(capture, resultFor("share-a"), endpoint, session, kKey, kLibraryNow);
    const auto first = read();
    ASSERT_EQ(first.size(), 1u);
    // The size 9 is the length of "png bytes". createdAt comes from the capture and uploadedAt
    // from the time passed in, which is why they differ by 250 milliseconds.
    EXPECT_EQ(first[0], (json::Json{{"shareId", "share-a"}, {"shareKey", ""}, {"shareUrl", "https://cloud.test/v/share-"},
                                    {"ownerAccountKey", "acct-1"}, {"fileName", "shot.png"}, {"kind", "screenshot"},
                                    {"contentType", "image/png"}, {"createdAt", "2025-12-06T05:46:40.250Z"},
                                    {"uploadedAt", "2025-12-06T05:46:40.000Z"}, {"size", 9}, {"visibility", "unlisted"},
                                    {"teamId", ""}, {"remoteKey", "captures/share-a"}}));

    // Another client's item without a share id stays, one place further back.
    const auto key = dashboardKeyData(kKey);
    // Writes a whole record directly, replacing the stored one, to put an item in front that
    // appendCaptureToCloudLibrary would not produce.
    client.signedJSONObjectRequest(endpoint, "/v1/library/write",
                                   {{"library", encryptLibrary({{{"title", "foreign"}}, first[0]}, key, kLibraryNow)}}, session);
    client.appendCaptureToCloudLibrary(capture, resultFor("share-b"), endpoint, session, kKey, kLibraryNow);
    EXPECT_EQ(shareIds(read()), (std::vector<std::string>{"share-b", "(none)", "share-a"}));
    // A re-upload of a share moves its one item to the front.
    client.appendCaptureToCloudLibrary(capture, resultFor("share-a"), endpoint, session, kKey, kLibraryNow);
    // share-a was last and is now first. The other two keep their relative order, and no second
    // share-a remains.
    EXPECT_EQ(shareIds(read()), (std::vector<std::string>{"share-a", "share-b", "(none)"}));

    // Under another key the stored record is unreadable: the append fails and writes nothing.
    const auto writesSoFar = [&] {
        // Held in a local so that both iterators of the count come from one list.
        const auto requests = service.requests();
        return std::count_if(requests.begin(), requests.end(), [](const auto& r) { return r.path == "/v1/library/write"; });
    };
    // Counted before the failing append. The append has to read and open the old record before
    // writing, so an unreadable one must leave this number unchanged.
    const auto writes = writesSoFar();
    const std::string otherKey = platform::base64urlEncode(std::string(32, 'c'));
    const auto error = cloudErrorOf(
        [&] { client.appendCaptureToCloudLibrary(capture, resultFor("share-c"), endpoint, session, otherKey, kLibraryNow); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), CloudClientError::Case::corruptCloudLibrary);
    EXPECT_EQ(writesSoFar(), writes);
    EXPECT_EQ(shareIds(read()), (std::vector<std::string>{"share-a", "share-b", "(none)"}));

    // A malformed key fails before anything is sent.
    const auto before = service.requests().size();
    EXPECT_EQ(cloudErrorOf([&] { client.appendCaptureToCloudLibrary(capture, resultFor("x"), endpoint, session, "short", kLibraryNow); })
                  ->kind(),
              CloudClientError::Case::missingDashboardKey);
    // Not even a read was sent, so the key is checked ahead of the first request.
    EXPECT_EQ(service.requests().size(), before);
    // "ok" false without a text.
    service.script("POST", "/v1/library/read", {.body = R"({"ok":false})"});
    EXPECT_EQ(cloudErrorOf([&] { read(); })->message(), "Request failed with HTTP 200.");
}

// Records of other layouts or field types are someone's library all the same: they are
// refused like a record under another key, and an append leaves them as they are.
TEST_F(FakeCloudTest, LibraryRecordsThatCannotBeReadAreNeverWrittenOver) {
    TemporaryFolder folder{"library-unreadable"};
    writeFile(folder / "shot.png", "png bytes");
    const Capture capture = captureAt(folder / "shot.png");
    const platform::AesKey key = dashboardKeyData(kKey);
    // A bare list of items. Sealed as it is, it lacks the surrounding object with "version" and
    // "items".
    const json::Json threeItems = {{{"shareId", "one"}}, {{"shareId", "two"}}, {{"shareId", "three"}}};
    // A record as this client writes them, around another plaintext.
    const auto sealing = [&](const json::Json& plaintext) {
        // An empty library supplies the outer fields, then iv and ciphertext are replaced
        // together, since one cannot be opened without the other. These records decrypt correctly
        // and must be refused for their layout alone.
        const std::string nonce = platform::randomBytes(platform::kGcmNonceLength);
        const platform::GcmSealed sealed = platform::aesGcmSeal(key, nonce, json::dumpCompact(plaintext));
        json::Json record = encryptLibrary({}, key, kLibraryNow);
        record["encryption"]["iv"] = platform::base64Encode(nonce);
        record["ciphertext"] = platform::base64Encode(sealed.ciphertext + sealed.tag);
        return record;
    };
    // The opposite approach: a valid library of three items is sealed first, and then a single
    // outer field is spoiled.
    const auto changed = [&](const std::function<void(json::Json&)>& change) {
        json::Json record = encryptLibrary({threeItems.begin(), threeItems.end()}, key, kLibraryNow);
        change(record);
        return record;
    };
    const struct {
        const char* name;
        json::Json record;
    } shapes[] = {
        {"item list a string", sealing({{"version", 1}, {"items", "one,two,three"}})},
        {"item list null", sealing({{"version", 1}, {"items", nullptr}})},
        {"another layout", sealing(threeItems)},
        {"ciphertext a number", changed([](json::Json& r) { r["ciphertext"] = 12345; })},
        {"ciphertext an array", changed([](json::Json& r) { r["ciphertext"] = json::Json::array({r["ciphertext"]}); })},
        {"iv missing", changed([](json::Json& r) { r["encryption"].erase("iv"); })},
        {"encryption not an object", changed([](json::Json& r) { r["encryption"] = "AES-256-GCM"; })},
    };
    // Fetches the raw record without decrypting it, since the client's own reader would refuse
    // these shapes.
    const auto stored = [&] {
        return client.signedJSONObjectRequest(endpoint, "/v1/library/read", json::Json::object(), session).json.at("library");
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const auto decrypted = cloudErrorOf([&] { decryptLibraryItems(&shape.record, key); });
        ASSERT_TRUE(decrypted);
        EXPECT_EQ(decrypted->kind(), CloudClientError::Case::corruptCloudLibrary);

        // Stored by a plain signed request, which puts the spoiled record on the service exactly
        // as built.
        client.signedJSONObjectRequest(endpoint, "/v1/library/write", {{"library", shape.record}}, session);
        const auto appended = cloudErrorOf(
            [&] { client.appendCaptureToCloudLibrary(capture, resultFor("share-new"), endpoint, session, kKey, kLibraryNow); });
        ASSERT_TRUE(appended);
        EXPECT_EQ(appended->kind(), CloudClientError::Case::corruptCloudLibrary);
        // Compares the whole record, so an append that replaced it with a new one-item library
        // would be noticed.
        EXPECT_EQ(stored(), shape.record);
    }
}

// The key is saved before its first use; a key that could not be saved is never used.
TEST_F(FakeCloudTest, AppendAfterUploadKeepsItsKeyWithTheSettingsOrSkips) {
    TemporaryFolder folder{"library-key"};
    writeFile(folder / "shot.png", "png bytes");
    const Capture capture = captureAt(folder / "shot.png");
    CloudLibraryQueue queue(httpSession);
    const auto appendOnce = [&](SettingsStore& store, const std::string& shareId) {
        std::optional<CloudLibraryQueue::Outcome> outcome;
        // The outcome arrives through a callback, so the helper serves events until it is set. If
        // none comes, the expectation fails and the helper returns failed.
        queue.appendAfterUpload(store, {capture, resultFor(shareId), endpoint, session}, QCoreApplication::instance(),
                                [&](CloudLibraryQueue::Outcome o, const std::string&) { outcome = o; });
        EXPECT_TRUE(serveEventsUntil([&] { return outcome.has_value(); }));
        return outcome.value_or(CloudLibraryQueue::Outcome::failed);
    };

    // A settings folder that cannot be written: no key, nothing sent, nothing written. The
    // superuser writes into a read-only folder all the same, so it gets one behind a file.
    const bool superuser = ::geteuid() == 0;
    // A path below a regular file cannot be created by any user, whereas mode 0500 only stops
    // ordinary ones.
    const auto lockedData = superuser ? folder / "a file" / "data" : folder / "locked";
    if (superuser) {
        writeFile(folder / "a file", "");
    } else {
        std::filesystem::create_directories(lockedData);
        ::chmod(lockedData.c_str(), 0500);
    }
    SettingsStore locked(lockedData, UserFolders::current());
    // Skipped, not failed: without a saved key the append is not attempted at all, as the empty
    // request list confirms.
    EXPECT_EQ(appendOnce(locked, "share-a"), CloudLibraryQueue::Outcome::skipped);
    EXPECT_TRUE(locked.settings().dashboardKey.empty());
    EXPECT_TRUE(superuser ? std::filesystem::file_size(folder / "a file") == 0 : std::filesystem::is_empty(lockedData));
    EXPECT_TRUE(service.requests().empty());
    // Write permission is given back once the checks are done, so the folder is an ordinary one
    // again.
    if (!superuser) ::chmod(lockedData.c_str(), 0700);

    // First use: the key made is the one saved, and later uploads keep it.
    SettingsStore store(folder / "data", UserFolders::current());
    SettingsStore stale(folder / "data", UserFolders::current());  // read before any key was made
    EXPECT_EQ(appendOnce(store, "share-a"), CloudLibraryQueue::Outcome::appended);
    // A new store reads the file from disk, so this is the saved key and not a value held only in
    // memory.
    const std::string made = SettingsStore(folder / "data", UserFolders::current()).settings().dashboardKey;
    ASSERT_EQ(made.size(), 43u);
    EXPECT_EQ(appendOnce(store, "share-b"), CloudLibraryQueue::Outcome::appended);
    EXPECT_EQ(store.settings().dashboardKey, made);
    // Both items open under one key. Had the second upload made its own, it could not have read
    // the first record and would have failed.
    EXPECT_EQ(shareIds(client.readCloudLibrary(endpoint, session, made)), (std::vector<std::string>{"share-b", "share-a"}));

    // A copy read before the key was made takes the key from the file: it never makes another,
    // and its later saves keep the key.
    EXPECT_EQ(ensureDashboardKey(stale), made);
    // This copy must already include the key taken from the file, or saving an unrelated option
    // would erase it and leave the library unreadable.
    AppSettings unrelated = stale.settings();
    unrelated.copyAfterCapture = true;
    stale.save(unrelated);
    EXPECT_EQ(SettingsStore(folder / "data", UserFolders::current()).settings().dashboardKey, made);

    // A stored key that is not one (written by hand) is never replaced: the append fails.
    json::Json document = json::parseDocument(readFile(store.settingsFile()));
    document["dashboardKey"] = "  not-a-key  ";
    writeJsonFileAtomically(store.settingsFile(), document, JsonStyle::pretty, 0600);
    // Failing here shows that the key is read from the file again before use, since the one in
    // memory would have worked.
    EXPECT_EQ(appendOnce(store, "share-c"), CloudLibraryQueue::Outcome::failed);
    // The caller gets the trimmed text, while the settings keep the value with its blanks exactly
    // as written.
    EXPECT_EQ(ensureDashboardKey(store), "not-a-key");
    EXPECT_EQ(store.settings().dashboardKey, "  not-a-key  ");
}
