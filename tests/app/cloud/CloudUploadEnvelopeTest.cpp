// The framed body and its header, built from capture records without a network.
#include "CloudTestSupport.h"
#include "UploadTestSupport.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

using namespace brimlark;
using namespace brimlark::testing;

namespace {

// Gives each test a folder of its own with one 13-byte file in it, and a session good for an hour.
// `file` is built from `folder`, so the folder has to stay declared first.
struct Envelope : ::testing::Test {
    TemporaryFolder folder{"upload-envelope"};
    std::filesystem::path file = folder / "Brimlark Shot.png";
    CloudAuthSession session = usableSession();
    void SetUp() override { writeFile(file, "picture bytes"); }

    // Builds an envelope and returns only its parsed header, for tests that do not look at the
    // framing.
    json::Json header(const Capture& capture, const CloudUploadOptions& options = {}) {
        const auto encrypted = CloudClient::createEncryptedEnvelope(capture, session, options);
        const std::string& prefix = encrypted.source.prefix;
        // The JSON starts after 7 bytes of magic and 4 of length.
        return json::parseDocument(std::string_view(prefix).substr(11));
    }
};

} // namespace

// Magic, a big-endian length that is exactly the header's, sorted compact JSON, then the file.
TEST_F(Envelope, FramesTheHeaderAndTheFileUnchanged) {
    Capture capture = captureAt(file);
    capture.systemInfo = SystemInfo{.osVersion = "Debian 12"};
    // A fixed time for the envelope's own creation. The media entry carries the capture's time
    // instead, so the two dates checked below differ.
    const Date now = Date(std::chrono::milliseconds(1'765'000'123'456));
    const auto encrypted = CloudClient::createEncryptedEnvelope(capture, session, {}, now);
    const std::string& prefix = encrypted.source.prefix;
    ASSERT_EQ(prefix.substr(0, 7), "BLCAP2\n");
    // Each char goes through uint8_t first, because a signed char above 0x7F would spread its sign
    // over the higher bytes. Bytes 0, 0, 2, 16 give 2 * 256 + 16 = 528.
    const std::uint32_t length = (std::uint32_t(std::uint8_t(prefix[7])) << 24) | (std::uint32_t(std::uint8_t(prefix[8])) << 16) |
                                 (std::uint32_t(std::uint8_t(prefix[9])) << 8) | std::uint8_t(prefix[10]);
    // The length counts the JSON alone, without the magic or itself.
    EXPECT_EQ(length, prefix.size() - 11);
    const std::string text = prefix.substr(11);
    const json::Json header = json::parseDocument(text);
    // Parsing and writing again must give the same bytes, so extra spacing or another order of
    // keys would show.
    EXPECT_EQ(json::dumpCompact(header), text) << "compact, keys sorted";
    EXPECT_EQ(header["version"], 2);
    EXPECT_EQ(header["type"], "dev.brimlark.plaintext-capture.binary");
    EXPECT_EQ(header["format"], "binary-v2");
    EXPECT_EQ(header["createdAt"], "2025-12-06T05:48:43.456Z");
    // The whole object is compared, so the session's display name must not appear in it.
    EXPECT_EQ(header["owner"], (json::Json{{"userId", "user-1"}, {"accountKey", "acct-1"}, {"email", "sam@brimlark.test"},
                                           {"provider", "github"}}));
    const json::Json media = header["media"];
    EXPECT_EQ(media["fileName"], "Brimlark Shot.png");
    EXPECT_EQ(media["title"], "Brimlark Shot");
    EXPECT_EQ(media["createdAt"], "2025-12-06T05:46:40.250Z");
    EXPECT_EQ(media["sizeBytes"], 13);
    EXPECT_EQ(media["technicalDetails"], capture.systemInfo->uploadDictionary());
    // Despite the function's name the file travels as it is: the header has no encryption entry
    // and no share key, and the returned key is empty.
    EXPECT_FALSE(header.contains("encryption"));
    EXPECT_FALSE(header["share"].contains("shareKey"));
    EXPECT_EQ(encrypted.source.totalLength(), static_cast<std::int64_t>(prefix.size()) + 13);
    // The request is for far more than the body holds, and the chunk simply ends with the file.
    EXPECT_EQ(encrypted.source.chunk(0, 1 << 20), prefix + "picture bytes");
    EXPECT_EQ(encrypted.shareId, header["share"]["id"]);
    EXPECT_TRUE(encrypted.shareKey.empty());
}

TEST_F(Envelope, HeaderFieldsFollowTheCaptureAndTheOptions) {
    // `change` alters a fresh capture and its options before the header is built; `expect` then
    // looks at the header's share and media parts.
    struct Case {
        const char* name;
        std::function<void(Capture&, CloudUploadOptions&)> change;
        std::function<void(const json::Json& share, const json::Json& media)> expect;
    };
    // The inner function keeps its own copy of `seconds`, as it runs long after this call has
    // returned.
    const auto recordingOf = [](double seconds) {
        return [seconds](Capture& c, CloudUploadOptions&) {
            c.kind = CaptureKind::recording;
            c.contentType = "video/mp4";
            c.completedAt = c.createdAt + std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds));
        };
    };
    // A visibility in the options beats the capture's, an empty one leaves it to the capture, and
    // an unknown one becomes "unlisted". A region gives a size only when both sides are at least
    // 8: 7.9 by 100 gives neither width nor height. Fractions are cut off, so 1920.7 becomes 1920.
    const std::vector<Case> cases = {
        {"visibility from the options", [](Capture& c, CloudUploadOptions& o) { c.shareVisibility = "private"; o.visibility = "team"; },
         [](const json::Json& s, const json::Json&) { EXPECT_EQ(s["visibility"], "team"); }},
        {"empty option: the capture's", [](Capture& c, CloudUploadOptions&) { c.shareVisibility = "private"; },
         [](const json::Json& s, const json::Json&) { EXPECT_EQ(s["visibility"], "private"); }},
        {"capital P is unknown", [](Capture&, CloudUploadOptions& o) { o.visibility = "Public"; },
         [](const json::Json& s, const json::Json&) { EXPECT_EQ(s["visibility"], "unlisted"); }},
        {"team id trimmed, whatever the visibility", [](Capture& c, CloudUploadOptions&) { c.teamId = " T-9\n"; },
         [](const json::Json& s, const json::Json&) { EXPECT_EQ(s["teamId"], "T-9"); }},
        {"team id of spaces only is left out", [](Capture&, CloudUploadOptions& o) { o.teamId = "   "; },
         [](const json::Json& s, const json::Json&) { EXPECT_FALSE(s.contains("teamId")); }},
        {"region 7.9 wide gives no size", [](Capture& c, CloudUploadOptions&) { c.region = CaptureRect{0, 0, 7.9, 100}; },
         [](const json::Json&, const json::Json& m) { EXPECT_FALSE(m.contains("width")); EXPECT_FALSE(m.contains("height")); }},
        {"region 8 by 8", [](Capture& c, CloudUploadOptions&) { c.region = CaptureRect{0, 0, 8, 8}; },
         [](const json::Json&, const json::Json& m) { EXPECT_EQ(m["width"], 8); EXPECT_EQ(m["height"], 8); }},
        {"region 1920.7 truncated", [](Capture& c, CloudUploadOptions&) { c.region = CaptureRect{0, 0, 1920.7, 1080.2}; },
         [](const json::Json&, const json::Json& m) { EXPECT_EQ(m["width"], 1920); EXPECT_EQ(m["height"], 1080); }},
        {"region not a number", [](Capture& c, CloudUploadOptions&) { c.region = CaptureRect{0, 0, std::nan(""), 1e300}; },
         [](const json::Json&, const json::Json& m) { EXPECT_FALSE(m.contains("width")); }},
        {"0.0625 s rounds half away to 63 ms", recordingOf(0.0625),
         [](const json::Json&, const json::Json& m) {
             // 0.0625 s is exactly 62.5 ms, with no binary rounding error, so this tests the half
             // itself.
             EXPECT_EQ(m["durationMs"], 63);
             EXPECT_EQ(m["captureType"], "video");
             EXPECT_EQ(m["kind"], "recording");
         }},
        {"completion at creation: no duration", recordingOf(0),
         [](const json::Json&, const json::Json& m) { EXPECT_FALSE(m.contains("durationMs")); }},
        {"a PDF is a file", [](Capture& c, CloudUploadOptions&) { c.contentType = "application/pdf"; },
         [](const json::Json&, const json::Json& m) {
             // The capture's kind is unchanged here; the content type alone makes it a file.
             EXPECT_EQ(m["captureType"], "file");
             EXPECT_EQ(m["contentType"], "application/pdf");
         }},
        {"no content type: a PNG screenshot", [](Capture& c, CloudUploadOptions&) { c.contentType = ""; },
         [](const json::Json&, const json::Json& m) {
             EXPECT_EQ(m["contentType"], "image/png");
             EXPECT_EQ(m["captureType"], "screenshot");
         }},
        {"a rendered copy keeps the capture's name", [this](Capture&, CloudUploadOptions& o) {
             // The override supplies the bytes, hence the size of 22, while name and title still
             // come from the capture.
             writeFile(folder / "render.tmp", "rendered, longer bytes");
             o.sourceFileOverride = (folder / "render.tmp").string();
         },
         [](const json::Json&, const json::Json& m) {
             EXPECT_EQ(m["fileName"], "Brimlark Shot.png");
             EXPECT_EQ(m["sizeBytes"], 22);
         }},
        {"a name that is only an extension is its own title",
         [this](Capture& c, CloudUploadOptions&) { c.fileName = " .png"; },
         [](const json::Json&, const json::Json& m) { EXPECT_EQ(m["title"], " .png"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both are made anew for each case, so one case's change cannot reach the next.
        Capture capture = captureAt(file);
        CloudUploadOptions options;
        c.change(capture, options);
        const json::Json h = header(capture, options);
        c.expect(h["share"], h["media"]);
    }
}

TEST_F(Envelope, ReusesAWellFormedShareIdAndMakesFreshOnesOtherwise) {
    const Capture capture = captureAt(file);
    // Forty hex digits in capitals are a valid id and come back in lower case.
    const std::string upper(40, 'A');
    EXPECT_EQ(CloudClient::createEncryptedEnvelope(capture, session, {.existingShareId = upper}).shareId,
              std::string(40, 'a'));
    std::set<std::string> made;
    // One digit short, one too many, one letter past "f", and none at all: each is dropped for a
    // new id, not repaired.
    for (const std::string& given : {std::string(39, 'a'), std::string(41, 'a'), std::string(39, 'a') + "g", std::string()}) {
        const std::string id = CloudClient::createEncryptedEnvelope(capture, session, {.existingShareId = given}).shareId;
        EXPECT_EQ(id.size(), 40u);
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
        made.insert(id);
    }
    // The set would hold fewer than four if an id had come twice, so the id cannot be derived from
    // the file alone.
    EXPECT_EQ(made.size(), 4u) << "the same file gives a new id each time";
}

TEST_F(Envelope, RefusesWhatCannotBeUploadedBeforeReadingIt) {
    std::filesystem::create_directory(folder / "a folder");
    writeFile(folder / "empty.png", "");
    // An empty `override_` means that the capture's own path is read.
    struct Case {
        std::string path, override_;
        std::optional<CloudClientError::Case> cloudCase;  // none: a file-system error
    };
    // A capture without a path is refused even when the override names a good file. An empty file
    // has a cloud error of its own, while a missing file or a folder gives the system's error.
    const std::vector<Case> cases = {
        {"", file.string(), CloudClientError::Case::missingCapture},
        {(folder / "empty.png").string(), "", CloudClientError::Case::emptyCaptureFile},
        {(folder / "missing.png").string(), "", std::nullopt},
        {(folder / "a folder").string(), "", std::nullopt},
    };
    for (const Case& c : cases) {
        Capture capture = captureAt(file);
        capture.path = c.path;
        try {
            CloudClient::createEncryptedEnvelope(capture, session, {.sourceFileOverride = c.override_});
            // Reached only when nothing was thrown, which would otherwise let the case pass
            // unnoticed.
            ADD_FAILURE() << c.path << " was accepted";
        } catch (const CloudClientError& error) {
            // An actual kind never equals an empty optional, so a cloud error where a file-system
            // error is due fails here.
            EXPECT_EQ(std::optional(error.kind()), c.cloudCase) << c.path;
        } catch (const Error& error) {
            EXPECT_EQ(c.cloudCase, std::nullopt) << c.path;
            EXPECT_EQ(error.domain(), "POSIX") << c.path;
        }
    }
}

TEST_F(Envelope, ChunksServeAnyRangeOfTheBody) {
    const auto source = CloudClient::createEncryptedEnvelope(captureAt(file), session, {}).source;
    // The whole body put together by hand, as the reference the ranges are cut from.
    const std::string body = source.prefix + "picture bytes";
    const auto total = static_cast<std::int64_t>(body.size());
    const auto prefixLength = static_cast<std::int64_t>(source.prefix.size());
    struct Case {
        std::int64_t offset, maxLength;
        std::string expected;
    };
    // A negative offset, a length of zero and an offset at the end give nothing and do not throw.
    // A length past the end is cut: 8 bytes into the file "bytes" is all that is left, although
    // 100 were asked for.
    const std::vector<Case> cases = {
        {-1, 10, ""},
        {0, 0, ""},
        {total, 5, ""},
        {0, 5, body.substr(0, 5)},
        {prefixLength - 3, 6, body.substr(prefixLength - 3, 6)},  // the prefix's tail, then the file's head
        {prefixLength + 8, 100, "bytes"},
        {total - 1, 1, "s"},
    };
    for (const Case& c : cases) EXPECT_EQ(source.chunk(c.offset, c.maxLength), c.expected) << c.offset << "+" << c.maxLength;
}

TEST(ShareIdFromLink, TakesTheLastComponentWhenItIsAShareId) {
    const std::string id = "0123456789abcdef0123456789abcdef01234567";
    struct Case {
        std::string link;
        std::optional<std::string> expected;
    };
    // The fragment is ignored and capitals come back in lower case. A component with one character
    // that is not a hex digit, or a short code such as "abc", is not a share id, and a link that
    // cannot be parsed gives none.
    const std::vector<Case> cases = {
        {"https://cloud.brimlark.app/acct/" + id + "#key=", id},
        {"https://cloud.brimlark.app/acct/" + std::string(40, 'F'), std::string(40, 'f')},
        {"https://cloud.brimlark.app/acct/" + id.substr(0, 39) + "g", std::nullopt},
        {"https://cloud.brimlark.app/v/abc", std::nullopt},
        {"", std::nullopt},
        {"http://[bad", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(CloudClient::shareId(c.link), c.expected) << c.link;
}
