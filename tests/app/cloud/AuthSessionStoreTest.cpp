/*
 * Checks how a cloud session is kept as a single JSON item in the secret store and which stored
 * texts are accepted when it is read back. The tests work from both ends: one saves sessions and
 * inspects the raw text, the other plants raw text and looks at what load() makes of it. Separate
 * store objects reach the same item, so the fixture empties it before and after each of its tests.
 * The provider name test at the end needs no store.
 */
#include "app/cloud/CloudAuthSession.h"

#include "CloudTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace brimlark;
using platform::SecretStore;

namespace {

class AuthSessionStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test environment's keyring; elsewhere the memory fallback stands in.
        if (std::getenv("BRIMLARK_TEST_ENV")) {
            // A fatal failure here skips the test body, so nothing is checked against the wrong
            // backend.
            ASSERT_EQ(SecretStore::backend(), platform::SecretBackend::secretService);
        }
        // An earlier run that broke off may have left an item behind, and the first test expects
        // load() to find none.
        store.remove();
    }
    void TearDown() override { store.remove(); }

    // Goes round save() and writes the text as it is, so load() can be given records that save()
    // would not produce.
    void storeText(const std::string& text) { SecretStore::store(store.baseQuery(), "test", text); }

    AuthSessionStore store;
};

// A valid record with the first match of one fragment exchanged. A fragment that does not occur
// makes std::string::replace throw out_of_range, so a mistyped row cannot pass as the unchanged
// record.
std::string record(const std::string& replace = "", const std::string& with = "") {
    std::string text = R"({"accountKey":"acct-1","displayName":"Sam","email":"sam@brimlark.test",)"
                       R"("expiresAt":"2030-05-01T10:00:00.250Z","provider":"github","token":"tok","userId":"u1",)"
                       R"("version":1})";
    if (!replace.empty()) text.replace(text.find(replace), replace.size(), with);
    return text;
}

} // namespace

TEST_F(AuthSessionStoreTest, SavesOneItemAndReplacesItInPlace) {
    EXPECT_EQ(store.service(), "tov.brimlark.app.auth");
    EXPECT_EQ(store.account(), "cloud-session");
    EXPECT_EQ(store.load(), std::nullopt);

    auto first = brimlark::testing::usableSession("first-token");
    // The stored text carries milliseconds only; a finer expiry would come back cut off and
    // compare unequal.
    first.expiresAt = std::chrono::time_point_cast<std::chrono::milliseconds>(first.expiresAt);
    store.save(first);
    EXPECT_EQ(AuthSessionStore().load(), first);  // every store reads the same item

    auto second = first;
    second.token = "second-token";
    second.provider = CloudAuthProvider::apple;
    store.save(second);
    EXPECT_EQ(store.load(), second);
    EXPECT_EQ(SecretStore::count(store.baseQuery()), 1);

    // The stored text: pretty-printed, keys sorted, version 1, milliseconds in UTC.
    const std::string text = *SecretStore::find(store.baseQuery());
    size_t at = 0;
    for (const char* key : {"accountKey", "displayName", "email", "expiresAt", "provider", "token", "userId",
                            "version"}) {
        const size_t found = text.find('"' + std::string(key) + '"');
        ASSERT_NE(found, std::string::npos) << key;
        // Each key must stand after the one before it, which proves the sorted order. Starting
        // from 0 works because the opening brace takes that position.
        EXPECT_GT(found, at) << key;
        at = found;
    }
    EXPECT_NE(text.find('\n'), std::string::npos);
    const auto stored = json::Json::parse(text);
    EXPECT_EQ(stored["version"], 1);
    EXPECT_EQ(stored["expiresAt"], formatISO8601Milliseconds(second.expiresAt));
    // For example 2030-05-01T10:00:00.250Z: 10 characters of date, the T, 12 of time and the Z
    // make 24.
    EXPECT_EQ(stored["expiresAt"].get<std::string>().size(), 24u);

    store.remove();
    EXPECT_EQ(store.load(), std::nullopt);
    EXPECT_NO_THROW(store.remove());  // nothing left to delete is not a failure
}

TEST_F(AuthSessionStoreTest, ReadsStoredRecordsByTheirRules) {
    using std::chrono::sys_days;
    using namespace std::chrono_literals;
    const Date at = sys_days{2030y / 5 / 1} + 10h;
    struct Row {
        std::string text;
        std::optional<Date> expiry;  // none: the record does not load
    };
    // An expiry that is text but no date still loads, as the distant past, while null refuses the
    // whole record. Offsets are converted, so 10:00+02:00 becomes 08:00 UTC. A higher version
    // number loads, but a version given as text does not. A missing field, a token of the wrong
    // type or a provider in other letter case also refuses the record.
    const Row rows[] = {
        {record(), at + 250ms},
        {record(".250Z", "Z"), at},
        {record(".250Z", "+02:00"), at - 2h},
        {record(R"("2030-05-01T10:00:00.250Z")", R"("")"), kDistantPast},
        {record(R"("2030-05-01T10:00:00.250Z")", R"("next week")"), kDistantPast},
        {record(R"("version":1)", R"("version":2)"), at + 250ms},
        {record(R"("provider":"github")", R"("provider":"Apple")"), std::nullopt},
        {record(R"("email":"sam@brimlark.test",)", ""), std::nullopt},
        {record(R"("token":"tok")", R"("token":5)"), std::nullopt},
        {record(R"("version":1)", R"("version":"1")"), std::nullopt},
        {record(R"("expiresAt":"2030-05-01T10:00:00.250Z")", R"("expiresAt":null)"), std::nullopt},
        {"not json at all", std::nullopt},
        {"[]", std::nullopt},
    };
    for (const auto& row : rows) {
        storeText(row.text);
        const auto loaded = store.load();
        ASSERT_EQ(loaded.has_value(), row.expiry.has_value()) << row.text;
        if (!loaded) continue;
        EXPECT_EQ(loaded->expiresAt, *row.expiry) << row.text;
        EXPECT_EQ(loaded->token, "tok");
        EXPECT_EQ(loaded->provider, CloudAuthProvider::github);
    }
    // A distant-past expiry is never usable, and saves and loads again as itself.
    storeText(record(R"("2030-05-01T10:00:00.250Z")", R"("")"));
    const auto expired = *store.load();
    EXPECT_FALSE(CloudClient::sessionIsUsable(expired));
    store.save(expired);
    EXPECT_EQ(store.load()->expiresAt, kDistantPast);
}

TEST(CloudAuthProvider, ConvertsOnlyExactRawValues) {
    // Fatal, because the loop below indexes the list up to 3.
    ASSERT_EQ(kAllCloudAuthProviders.size(), 4u);
    const char* raw[] = {"apple", "google", "github", "email"};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(cloudAuthProvider(raw[i]), kAllCloudAuthProviders[i]);
    for (const char* text : {"Apple", "EMAIL", " google", ""}) EXPECT_EQ(cloudAuthProvider(text), std::nullopt);
}
