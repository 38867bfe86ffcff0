/*
 * Drives the cloud client's AI and branding calls against the in-process fake service and compares
 * what was sent and what was made of the reply. The tests share one pattern: script a reply, call
 * the client, then read the last request or the returned value. Transcript and action calls report
 * failures as errors, while the brand colour call turns every failure tried here into "no colour".
 * The last test puts the colour cache in front of that call and moves its clock by hand.
 */
#include "CloudTestSupport.h"

#include "app/cloud/BrandColorCache.h"

#include <QTemporaryDir>

#include <fstream>

using namespace brimlark;
using brimlark::testing::cloudErrorOf;
using brimlark::testing::FakeCloudTest;
using Case = CloudClientError::Case;

namespace {

class AIRoutesTest : public FakeCloudTest {
protected:
    // The base set-up has to run as well, since overriding it would otherwise leave it out.
    void SetUp() override {
        FakeCloudTest::SetUp();
        ASSERT_TRUE(folder.isValid());
        audio = folder.filePath("take.m4a").toStdString();
        // The temporary stream is closed at the end of this statement, so the bytes are on disk
        // before an upload reads them.
        std::ofstream(audio, std::ios::binary) << audioBytes;
    }

    // Returns what follows the prefix. rfind with position 0 can match only at the very start, so
    // it serves as a "begins with" test.
    std::string boundaryOf(const fakecloud::ReceivedRequest& sent) {
        const std::string prefix = "multipart/form-data; boundary=";
        const std::string type = sent.headers.at("content-type");
        EXPECT_EQ(type.rfind(prefix, 0), 0u) << type;
        return type.substr(prefix.size());
    }

    QTemporaryDir folder;
    std::string audio;
    // The length is given because the data starts with a zero byte, which would end a plain C
    // string at once: 2 control bytes, 8 of "ftypM4A ", 2 of line break, 16 of text and 2 of line
    // break make 30. The literal is split after \x01 because the following f would be read as
    // another hex digit. The dashed line checks that content resembling a delimiter comes through
    // whole.
    const std::string audioBytes = std::string("\0\x01" "ftypM4A \r\n--not-a-boundary\r\n", 30);
};


} // namespace

TEST_F(AIRoutesTest, TranscriptUploadIsOneMultipartForm) {
    struct Row {
        std::string fileName;
        double duration;
        std::string prompt;
        std::string durationText;
        std::string partName;
    };
    // The fileName field carries the name as given, while the file part uses only its last path
    // component with the extension .m4a: "Recordings/Demo 1.mov" is sent as "Demo 1.m4a". Whole
    // seconds keep one decimal, so 90 becomes "90.0".
    const Row rows[] = {
        {"take.mp4", 90, "", "90.0", "take.m4a"},
        {"Recordings/Demo 1.mov", 12.5, "   \n", "12.5", "Demo 1.m4a"},
        {"notes", 0.1, " Names: Brimlark ", "0.1", "notes.m4a"},
        // The part name is a quoted header value: no line breaks, no closing quote.
        {"say \"hi\"\r\nX-Injected: 1.mp4", 3, "", "3.0", "say %22hi%22X-Injected: 1.m4a"},
    };
    for (const auto& row : rows) {
        const auto reply =
            client.generateAITranscript(endpoint, session, audio, row.fileName, "de", row.duration, row.prompt);
        EXPECT_EQ(reply.json["transcript"]["language"], "de");
        const auto sent = lastRequest();
        EXPECT_EQ(sent.method, "POST");
        EXPECT_EQ(sent.path, "/v1/ai/transcripts");
        EXPECT_EQ(sent.headers.at("authorization"), "Bearer token-for-tests");
        const std::string boundary = boundaryOf(sent);
        EXPECT_EQ(boundary.rfind("BrimlarkBoundary-", 0), 0u);
        // A UUID in text form has 32 hex digits and 4 hyphens, 36 characters.
        EXPECT_EQ(boundary.size(), std::string("BrimlarkBoundary-").size() + 36);
        // The search starts at 17, the length of "BrimlarkBoundary-", because the prefix itself
        // contains lower-case letters.
        EXPECT_EQ(boundary.find_first_of("abcdef", 17), std::string::npos) << boundary;  // upper-case UUID
        std::vector<std::tuple<std::string, std::string, std::string, std::string>> expected = {
            {"language", "", "", "de"}, {"durationSeconds", "", "", row.durationText}, {"fileName", "", "", row.fileName}};
        // A prompt of nothing but blanks is left out altogether; any other is sent untrimmed, as
        // the spaces around " Names: Brimlark " show.
        if (row.prompt.find_first_not_of(" \n") != std::string::npos) expected.push_back({"prompt", "", "", row.prompt});
        expected.push_back({"file", row.partName, "audio/mp4", audioBytes});
        std::vector<std::tuple<std::string, std::string, std::string, std::string>> parts;
        for (const auto& part : sent.form) parts.push_back({part.name, part.filename, part.contentType, part.content});
        // Vectors compare element by element, so the order of the parts is checked too, with the
        // file last.
        EXPECT_EQ(parts, expected) << row.fileName;
    }
}

// The first half covers failures found on this machine, before any request; the second covers
// replies that count as failures.
TEST_F(AIRoutesTest, TranscriptUploadFailsBeforeSendingWhatItCannotSend) {
    auto expired = session;
    expired.token.clear();
    EXPECT_EQ(cloudErrorOf([&] { client.generateAITranscript(endpoint, expired, audio, "take", "en", 1, ""); })->kind(),
              Case::missingAuthSession);
    try {
        client.generateAITranscript(endpoint, session, folder.filePath("missing.m4a").toStdString(), "missing", "en",
                                    1, "");
        ADD_FAILURE() << "a missing audio file was sent";
    } catch (const Error& e) {
        // A missing file is reported with the system's own error number and not as a cloud error,
        // so it is caught by hand here.
        EXPECT_EQ(e.domain(), "POSIX");
        EXPECT_EQ(e.code(), ENOENT);
    }
    EXPECT_TRUE(service.requests().empty());

    // Status 200 with ok false still fails. The service's own error text wins when there is one;
    // otherwise the message is built from the status.
    const std::tuple<int, const char*, const char*> rows[] = {
        {200, R"({"ok":false})", "AI transcription failed with HTTP 200."},
        {413, "", "AI transcription failed with HTTP 413."},
        {500, R"({"error":"No speech found."})", "No speech found."},
    };
    for (const auto& [status, body, text] : rows) {
        service.script("POST", "/v1/ai/transcripts", {.status = status, .body = body});
        const auto error = cloudErrorOf([&] { client.generateAITranscript(endpoint, session, audio, "t", "en", 1, ""); });
        ASSERT_TRUE(error) << body;
        EXPECT_EQ(error->statusCode(), status);
        EXPECT_EQ(error->message(), text);
    }
}

TEST_F(FakeCloudTest, AIActionSendsOnlyWhatIsGivenAndReadsIssuesFromData) {
    const auto result = client.runAiAction(endpoint, session, "bug-report", "It does nothing.", "Demo", {}, "");
    // Not const, because operator[] on the headers below may insert and needs a map it can change.
    auto sent = lastRequest();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.path, "/v1/ai/action");
    EXPECT_EQ(sent.headers["authorization"], "Bearer token-for-tests");
    // Empty details and an empty instruction must be absent, not sent as empty values: an extra
    // key would make the documents differ.
    EXPECT_EQ(json::Json::parse(sent.body),
              json::Json::parse(R"({"templateId":"bug-report","transcript":"It does nothing.","title":"Demo"})"));
    ASSERT_EQ(result.issues.size(), 1u);
    EXPECT_EQ(result.issues[0].stepsToReproduce, (std::vector<std::string>{"Open the window", "Click the button"}));
    EXPECT_EQ(result.output.rfind("## Demo\n", 0), 0u);

    // With both optional values given they appear in the body, the instruction with its outer
    // spaces kept.
    client.runAiAction(endpoint, session, "summary", "t", "T", {{"Machine", "ThinkPad"}}, " Be brief. ");
    EXPECT_EQ(json::Json::parse(lastRequest().body),
              json::Json::parse(R"({"templateId":"summary","transcript":"t","title":"T",
                                    "technicalDetails":{"Machine":"ThinkPad"},"customInstruction":" Be brief. "})"));

    // Issues may stand inside a "data" object, but output is read from the top level only, so
    // "Inside" is not found. In the last row data is a list and output a number; both are passed
    // over without an error.
    const std::tuple<const char*, std::size_t, const char*> replies[] = {
        {R"({"output":"Text"})", 0, "Text"},
        {R"({"data":{"output":"Inside","issues":[{"title":"A"}]}})", 1, ""},
        {R"({"data":[{"issues":[{"title":"A"}]}],"output":7})", 0, ""},
    };
    for (const auto& [body, issues, output] : replies) {
        service.script("POST", "/v1/ai/action", {.body = body});
        const auto read = client.runAiAction(endpoint, session, "bug-report", "t", "T", {}, "");
        EXPECT_EQ(read.issues.size(), issues) << body;
        EXPECT_EQ(read.output, output) << body;
    }
    service.script("POST", "/v1/ai/action", {.status = 429});
    EXPECT_EQ(cloudErrorOf([&] { client.runAiAction(endpoint, session, "x", "t", "T", {}, ""); })->message(),
              "Request failed with HTTP 429.");
    auto signedOut = session;
    signedOut.token.clear();
    // The service already holds the requests made above, so the check is that the count does not
    // grow.
    const auto before = service.requests().size();
    EXPECT_EQ(cloudErrorOf([&] { client.runAiAction(endpoint, signedOut, "x", "t", "T", {}, ""); })->kind(),
              Case::missingAuthSession);
    EXPECT_EQ(service.requests().size(), before);
}

TEST_F(FakeCloudTest, BrandColourIsAHexColourOrNone) {
    EXPECT_EQ(client.fetchBrandColor(endpoint, session), QColor(0xFF, 0x7B, 0x33));
    const auto sent = lastRequest();
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.path, "/v1/dashboard/branding");
    EXPECT_EQ(sent.headers.at("authorization"), "Bearer token-for-tests");
    EXPECT_EQ(sent.headers.count("content-type"), 0u);

    // The leading # is optional, and with eight digits the last two are the opacity: 0000ff80 is
    // blue with alpha 0x80, or 128, unlike Qt's own #AARRGGBB order. An "ok" of false does not
    // matter, but a 401 gives no colour even when the body holds one.
    const std::pair<std::pair<int, const char*>, std::optional<QColor>> rows[] = {
        {{200, R"({"brand":{"color":"#00FF00"}})"}, QColor(0, 255, 0)},
        {{200, R"({"ok":false,"brand":{"color":"0000ff80"}})"}, QColor(0, 0, 255, 128)},
        {{200, R"({"brand":{"color":"blue"}})"}, std::nullopt},
        {{200, R"({"brand":{"color":""}})"}, std::nullopt},
        {{200, R"({"brand":"#00FF00"})"}, std::nullopt},
        {{200, R"({"color":"#00FF00"})"}, std::nullopt},
        {{401, R"({"brand":{"color":"#00FF00"}})"}, std::nullopt},
        {{200, "not json"}, std::nullopt},
    };
    for (const auto& [reply, color] : rows) {
        service.script("GET", "/v1/dashboard/branding", {.status = reply.first, .body = reply.second});
        EXPECT_EQ(client.fetchBrandColor(endpoint, session), color) << reply.second;
    }
    // Nothing leaves the fetch: no session, a bad endpoint, no service.
    const auto before = service.requests().size();
    EXPECT_EQ(client.fetchBrandColor(endpoint, CloudAuthSession{}), std::nullopt);
    EXPECT_EQ(service.requests().size(), before);
    EXPECT_EQ(client.fetchBrandColor("http://cloud.example.com", session), std::nullopt);
    // Comes last, because no later call could get a reply from the stopped service.
    service.stop();
    EXPECT_EQ(client.fetchBrandColor(endpoint, session), std::nullopt);
}

TEST_F(FakeCloudTest, BrandColourCacheFetchesOncePerFiveMinutes) {
    Date now = std::chrono::system_clock::now();
    std::optional<CloudAuthSession> stored = session;
    int fetches = 0;
    // The clock, the session and the counter are captured by reference, so the test can move time
    // on or sign out without building a new cache, which would forget what it holds.
    BrandColorCache cache([&] { return now; }, [&] { return stored; },
                          [&](const CloudAuthSession& signedIn) {
                              ++fetches;
                              return client.fetchBrandColor(endpoint, signedIn);
                          });
    EXPECT_EQ(cache.color(), QColor(0xFF, 0x7B, 0x33));
    // One second short of the limit: the service already has black to offer, yet the first colour
    // must come back and the fetch count must stay at 1.
    now += std::chrono::seconds(299);
    service.script("GET", "/v1/dashboard/branding", {.body = R"({"brand":{"color":"#000000"}})"});
    EXPECT_EQ(cache.color(), QColor(0xFF, 0x7B, 0x33));
    EXPECT_EQ(fetches, 1);
    // Now exactly 300 seconds old, the entry no longer counts and the new colour is fetched.
    now += std::chrono::seconds(1);
    EXPECT_EQ(cache.color(), QColor(0, 0, 0));
    EXPECT_EQ(fetches, 2);
    EXPECT_EQ(service.requests().size(), 2u);

    // Signed out: none without a request, kept for five minutes even after a sign-in.
    now += std::chrono::seconds(300);
    stored.reset();
    EXPECT_EQ(cache.color(), std::nullopt);
    stored = session;
    // The test's clock is by now ten minutes ahead of where it started, so the expiry is set anew
    // from that clock to make the session clearly usable.
    stored->expiresAt = now + std::chrono::hours(1);
    // The remembered "none" is 299 seconds old here, so the new session is not yet noticed; one
    // second later it is, and the third fetch follows.
    now += std::chrono::seconds(299);
    EXPECT_EQ(cache.color(), std::nullopt);
    EXPECT_EQ(fetches, 2);
    now += std::chrono::seconds(1);
    EXPECT_EQ(cache.color(), QColor(0, 0, 0));
    EXPECT_EQ(fetches, 3);

    // A session the clock finds about to expire counts as signed out.
    now += std::chrono::seconds(300);
    // The last colour has just run out, so the cache must look at the session again. Exactly 60
    // seconds left is not enough: the answer is none and the count stays at 3.
    stored->expiresAt = now + std::chrono::seconds(60);
    EXPECT_EQ(cache.color(), std::nullopt);
    EXPECT_EQ(fetches, 3);
}
