// Single and multipart uploads against the in-process fake service, which keeps
// every upload's bytes and checks their framing and SHA-256.
#include "CloudTestSupport.h"
#include "LargestAllocation.h"
#include "UploadTestSupport.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

using namespace brimlark;
using namespace brimlark::testing;

namespace {

// At 64 bits wide, so products such as 10 * kMiB are worked out as std::int64_t. It has to stay
// constexpr: the braced lists of unsigned part sizes below take these signed products only because
// the compiler can see that each value fits.
constexpr std::int64_t kMiB = 1 << 20;
// Handed to every envelope in this file as the existing share id, so a test can name the id it
// expects in links, queries and abort bodies beforehand.
const std::string kUploadShareId = "00112233445566778899aabbccddeeff00112233";
const Date kUploadNow = Date(std::chrono::milliseconds(1'765'000'000'000));

// GoogleTest builds a new fixture object for each test, so neither the folder nor the uploader
// carries anything over. The session, endpoint and fake service come from the base class.
class Upload : public FakeCloudTest {
protected:
    TemporaryFolder folder{"upload-routes"};
    CloudClient uploader;  // the transport's own time-out: these bodies are large

    // A capture whose framed body is exactly `bodySize` bytes (a sparse file).
    std::pair<Capture, CloudEncryptedEnvelope> captureWithBody(std::int64_t bodySize, const std::string& name = "movie.mp4") {
        // The prefix counts towards the body, but its length is known only once an envelope
        // exists. A trial file is therefore written and measured, then rewritten at the size that
        // is left: for a body of 67,108,864 the trial holds 67,107,864 bytes, and were its prefix
        // 700 bytes long, the final file would hold 67,108,164. This works only while both files
        // give a prefix of the same length, and bodySize must be above 1000. A second call with
        // the same name overwrites the first capture's file.
        const auto file = folder / name;
        writeSparseFile(file, bodySize - 1000);
        const auto first = envelopeFor(captureAt(file, CaptureKind::recording, "video/mp4"));
        writeSparseFile(file, bodySize - static_cast<std::int64_t>(first.source.prefix.size()));
        // Capture and envelope are both made again after the rewrite, because the trial ones
        // describe other bytes.
        Capture capture = captureAt(file, CaptureKind::recording, "video/mp4");
        auto encrypted = envelopeFor(capture);
        // Catches a prefix whose length changed between the two passes. It is an EXPECT because
        // the ASSERT macros return without a value and do not compile in a function that returns
        // one.
        EXPECT_EQ(encrypted.source.totalLength(), bodySize);
        return {capture, encrypted};
    }
    // With share id and time held fixed, the capture and the session are all that can differ from
    // one call to the next.
    CloudEncryptedEnvelope envelopeFor(const Capture& capture) {
        return CloudClient::createEncryptedEnvelope(capture, session, {.existingShareId = kUploadShareId}, kUploadNow);
    }
    // The body fits in a single part, so tests that want a short multipart upload see exactly one
    // part. The file name is fixed, so another call in the same test would replace the bytes of
    // the first.
    std::pair<Capture, CloudEncryptedEnvelope> smallCapture(const std::string& bytes = "tiny movie") {
        const auto file = folder / "small.mp4";
        writeFile(file, bytes);
        const Capture capture = captureAt(file, CaptureKind::recording, "video/mp4");
        return {capture, envelopeFor(capture)};
    }

    // Matches the whole path, so "/v1/uploads" does not count the multipart routes below it. The
    // log covers the test so far, which is why tests that loop take a count first and compare
    // against it.
    std::vector<fakecloud::ReceivedRequest> requestsTo(const std::string& path) const {
        std::vector<fakecloud::ReceivedRequest> out;
        for (auto& request : service.requests())
            if (request.path == path) out.push_back(request);
        return out;
    }
    std::vector<std::uint64_t> partSizesSent() const {
        std::vector<std::uint64_t> sizes;
        for (const auto& part : requestsTo("/v1/uploads/multipart/part")) sizes.push_back(part.bodySize);
        return sizes;
    }
};

} // namespace

// 64 MiB is the last body that goes whole; the fake gets the very bytes the file holds.
TEST_F(Upload, OnePostUpToSixtyFourMebibytesThenParts) {
    auto [whole, wholeEnvelope] = captureWithBody(67'108'864);
    const auto result = uploader.performUpload(whole, endpoint, session, wholeEnvelope);
    EXPECT_EQ(result.shareId, kUploadShareId);
    ASSERT_EQ(service.uploads().size(), 1u);
    // A part count of 0 is how the fake shows that a body came in one POST.
    EXPECT_EQ(service.uploads()[0].partCount, 0u);
    EXPECT_EQ(service.uploads()[0].bodySize, 67'108'864u);
    EXPECT_EQ(service.uploads()[0].bodySha256, wholeEnvelope.source.bodySha256());
    const auto single = requestsTo("/v1/uploads");
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].headers.at("x-brimlark-filename"), "movie.mp4");
    EXPECT_EQ(single[0].headers.at("content-type"), "application/vnd.brimlark.encrypted-capture");

    // One byte over the limit. This rewrites the same movie.mp4, which is fine only because
    // everything about the first capture has been checked by now.
    auto [larger, largerEnvelope] = captureWithBody(67'108'865);
    uploader.performUpload(larger, endpoint, session, largerEnvelope);
    EXPECT_EQ(requestsTo("/v1/uploads").size(), 1u) << "no second single POST";
    ASSERT_EQ(service.uploads().size(), 2u);
    // Parts of 10 MiB give seven: six full ones make 62,914,560 bytes, and the last carries the
    // remaining 4,194,305. A last part may thus be smaller than 5 MiB.
    EXPECT_EQ(service.uploads()[1].partCount, 7u);
    EXPECT_EQ(service.uploads()[1].bodySha256, largerEnvelope.source.bodySha256());
}

TEST_F(Upload, RefusedAsTooLargeItGoesInPartsUnderTheSameShareId) {
    // The refusal is scripted for one request only. It is the status 413 that sends the uploader
    // on to the multipart route.
    service.script("POST", "/v1/uploads", {.status = 413, .body = R"({"ok":false})", .times = 1});
    auto [capture, encrypted] = smallCapture();
    std::vector<CloudUploadStep::Kind> steps;
    const auto result = uploader.performUpload(capture, endpoint, session, encrypted,
                                               [&](const CloudUploadStep& step) { steps.push_back(step.kind); });
    using Kind = CloudUploadStep::Kind;
    // The exact list also shows that the single POST is tried once and not repeated after the
    // refusal.
    EXPECT_EQ(steps, (std::vector{Kind::singlePost, Kind::singleRefused, Kind::multipartCreated, Kind::partSent, Kind::completed}));
    EXPECT_EQ(result.shareId, encrypted.shareId);
    const auto create = requestsTo("/v1/uploads/multipart/create");
    ASSERT_EQ(create.size(), 1u);
    EXPECT_EQ(json::parseDocument(create[0].body)["envelope"]["share"]["id"], encrypted.shareId);
    ASSERT_EQ(service.uploads().size(), 1u);
    // The multipart body starts with the prefix of the envelope made before the refusal, so the
    // header was reused and not built anew for the second route.
    EXPECT_EQ(service.uploads()[0].readBody(), encrypted.source.prefix + "tiny movie");
}

// What the create call answers as the part size decides the parts, within 5 MiB and 64 MiB.
TEST_F(Upload, PartSizesFollowTheCreateAnswerWithinTheirBounds) {
    // 25 MiB, which splits into 10 + 10 + 5 at the default part size.
    auto [capture, encrypted] = captureWithBody(26'214'400);
    // The reply is the raw JSON text of the part size, so a quoted 10 arrives as a string and not
    // as a number. Without a value the fake leaves the size out of its answer.
    struct Case {
        std::optional<std::string> reply;
        std::vector<std::uint64_t> parts;  // empty: invalidMultipartPartSize
    };
    // Sizes that cannot be read as an integer fall back to this split, whereas an integer outside
    // the bounds is an error. The cases below keep those two outcomes apart.
    const std::vector<std::uint64_t> defaultParts = {10 * kMiB, 10 * kMiB, 5 * kMiB};
    const std::vector<Case> cases = {
        {std::nullopt, defaultParts},
        {"\"10\"", defaultParts},   // a text is no integer
        {"1e30", defaultParts},     // nor a number no integer holds
        {"5242880.5", defaultParts},
        {"5242880", {5 * kMiB, 5 * kMiB, 5 * kMiB, 5 * kMiB, 5 * kMiB}},
        {"67108864", {25 * kMiB}},
        {"5242879", {}},
        {"67108865", {}},
        {"-10485760", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.value_or("(absent)"));
        service.setCreatePartSizeReply(c.reply);
        // The fake's records grow from case to case, so each case is judged by what it added to
        // these counts.
        const std::size_t uploadsBefore = service.uploads().size();
        const auto partsBefore = partSizesSent().size();
        const auto abortsBefore = requestsTo("/v1/uploads/multipart/abort").size();
        // Calls the multipart route directly, since performUpload would send a body of 25 MiB in
        // one POST.
        const auto error = cloudErrorOf([&] { uploader.uploadMultipartCapture(endpoint, session, encrypted); });
        const auto sizes = partSizesSent();
        // Drops the parts of earlier cases and keeps those of this one.
        const std::vector<std::uint64_t> sent(sizes.begin() + static_cast<std::ptrdiff_t>(partsBefore), sizes.end());
        if (c.parts.empty()) {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->kind(), CloudClientError::Case::invalidMultipartPartSize);
            EXPECT_TRUE(sent.empty());
            // The size is refused only after the create call has opened an upload on the service,
            // so that upload has to be aborted although no part was sent.
            EXPECT_EQ(requestsTo("/v1/uploads/multipart/abort").size(), abortsBefore + 1);
        } else {
            EXPECT_FALSE(error) << error->message();
            EXPECT_EQ(sent, c.parts);
            ASSERT_EQ(service.uploads().size(), uploadsBefore + 1) << "the fake checked framing and SHA-256";
            EXPECT_EQ(requestsTo("/v1/uploads/multipart/abort").size(), abortsBefore);
        }
    }
    // Parts are numbered from 1 in order.
    const auto parts = requestsTo("/v1/uploads/multipart/part");
    // These indexes point into the whole log, whose first three entries are the 10, 10 and 5 MiB
    // parts of the first case.
    EXPECT_EQ(parts[0].query.at("partNumber"), "1");
    EXPECT_EQ(parts[2].query.at("partNumber"), "3");
    EXPECT_EQ(parts[0].query.at("shareId"), kUploadShareId);
}

TEST_F(Upload, ACreateAnswerWithoutAnUploadIdSendsNoAbort) {
    auto [capture, encrypted] = smallCapture();
    // The id is missing, then a number, then an empty text. None of them can name an upload, so
    // there is nothing an abort could refer to.
    for (const char* reply : {R"({"ok":true,"partSizeBytes":10485760})", R"({"ok":true,"uploadId":7})",
                              R"({"ok":true,"uploadId":""})"}) {
        // Each pass scripts the same route again and relies on the newest script being the one
        // that answers.
        service.script("POST", "/v1/uploads/multipart/create", {.body = reply});
        const auto error = cloudErrorOf([&] { uploader.uploadMultipartCapture(endpoint, session, encrypted); });
        ASSERT_TRUE(error) << reply;
        EXPECT_EQ(error->kind(), CloudClientError::Case::invalidHTTPResponse) << reply;
    }
    EXPECT_TRUE(requestsTo("/v1/uploads/multipart/abort").empty());
    EXPECT_TRUE(requestsTo("/v1/uploads/multipart/part").empty());
}

TEST_F(Upload, AFailedPartIsReportedAfterOneAbortWhateverTheAbortAnswers) {
    auto [capture, encrypted] = captureWithBody(26'214'400);
    // Only part 2 is scripted to fail, so part 1 is accepted and the failure falls in the middle
    // of an open upload.
    service.script("PUT", "/v1/uploads/multipart/part",
                   {.status = 500, .body = R"({"ok":false,"error":"The disk is full."})", .query = {{"partNumber", "2"}}});
    // The abort is answered once with success and once with a failure of its own.
    for (int abortStatus : {200, 500}) {
        service.script("POST", "/v1/uploads/multipart/abort", {.status = abortStatus, .body = R"({"ok":false,"error":"No."})"});
        const auto abortsBefore = requestsTo("/v1/uploads/multipart/abort").size();
        const auto error = cloudErrorOf([&] { uploader.uploadMultipartCapture(endpoint, session, encrypted); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), CloudClientError::Case::httpFailure);
        EXPECT_EQ(error->statusCode(), 500);
        // This is the text of the part's answer. Had the abort's failure replaced it, the message
        // would be "No.".
        EXPECT_EQ(error->message(), "The disk is full.");
        const auto aborts = requestsTo("/v1/uploads/multipart/abort");
        ASSERT_EQ(aborts.size(), abortsBefore + 1);
        const auto body = json::parseDocument(aborts.back().body);
        EXPECT_EQ(body["shareId"], kUploadShareId);
        EXPECT_EQ(body["version"], 1);
        EXPECT_FALSE(body["uploadId"].get<std::string>().empty());
    }
    EXPECT_TRUE(service.uploads().empty());
}

// Answers without a link fall back to one the share id can be read back from; a
// part answer without "part" goes into "parts" whole.
TEST_F(Upload, AnswersWithoutALinkGiveTheKeyFallbackLink) {
    auto [capture, encrypted] = smallCapture();
    // The link is missing, then blank, then no text. All three count as no link.
    for (const char* reply : {R"({"ok":true})", R"({"ok":true,"shareUrl":"  \n"})", R"({"shareUrl":5})"}) {
        service.script("POST", "/v1/uploads", {.body = reply});
        const auto result = uploader.performUpload(capture, endpoint, session, encrypted);
        EXPECT_EQ(result.shareUrl, endpoint + "/acct-1/" + kUploadShareId + "#key=") << reply;
        EXPECT_EQ(CloudClient::shareId(result.shareUrl), kUploadShareId);
        EXPECT_EQ(result.shareKey, "");
    }
    // The answer has no "part" member, so the object itself has to turn up as the one entry of
    // "parts" in the complete call.
    service.script("PUT", "/v1/uploads/multipart/part", {.body = R"({"ok":true,"etag":"e1"})"});
    // The blanks around the link are there to be trimmed before it reaches the result.
    service.script("POST", "/v1/uploads/multipart/complete", {.body = R"({"ok":true,"shareUrl":" https://x.test/v/1 ","key":"k"})"});
    const auto result = uploader.uploadMultipartCapture(endpoint, session, encrypted);
    EXPECT_EQ(result.shareUrl, "https://x.test/v/1");
    const auto complete = json::parseDocument(requestsTo("/v1/uploads/multipart/complete").back().body);
    EXPECT_EQ(complete["parts"], json::Json::array({{{"ok", true}, {"etag", "e1"}}}));
    EXPECT_EQ(complete["bodySha256"], encrypted.source.bodySha256());
    EXPECT_EQ(complete["bodySizeBytes"], encrypted.source.totalLength());
}

// Bytes that disagree with the header never leave: a file that grows or shrinks after
// its envelope fails (after an abort once parts have begun); a missing one sends nothing.
TEST_F(Upload, AFileThatChangesAfterItsEnvelopeFails) {
    {
        auto [capture, encrypted] = smallCapture("short");
        // The envelope was made for 5 bytes and the file now holds 21.
        writeFile(capture.path, "shorter or longer now");
        EXPECT_THROW(uploader.performUpload(capture, endpoint, session, encrypted), Error);
        std::filesystem::remove(capture.path);
        EXPECT_THROW(uploader.performUpload(capture, endpoint, session, encrypted), Error);
        // Neither the changed file nor the removed one got as far as a request.
        EXPECT_TRUE(requestsTo("/v1/uploads").empty());
    }
    auto [capture, encrypted] = captureWithBody(26'214'400);
    // Appends a byte once part 1 is reported as sent, so the change falls between two parts of an
    // upload that is already open.
    const auto grow = [path = capture.path](const CloudUploadStep& step) {
        if (step.kind == CloudUploadStep::Kind::partSent && step.partNumber == 1) std::ofstream(path, std::ios::app) << "x";
    };
    // The wanted error comes from reading the file and not from the service. CloudClientError is
    // caught first, so that a service failure fails the test with its own message.
    try {
        uploader.uploadMultipartCapture(endpoint, session, encrypted, grow);
        ADD_FAILURE() << "the upload went on";
    } catch (const CloudClientError& error) {
        ADD_FAILURE() << error.message();
    } catch (const Error& error) {
        EXPECT_EQ(error.domain(), "POSIX");
    }
    // Of the three parts planned, only the first was sent.
    EXPECT_EQ(partSizesSent().size(), 1u);
    EXPECT_EQ(requestsTo("/v1/uploads/multipart/abort").size(), 1u);
    EXPECT_TRUE(service.uploads().empty());
}

// The body is read from the file while it is sent, in one POST or a part at a
// time: the uploading thread never asks for a block as large as the smallest
// part (the largest it needs is the hash's read buffer), and the service
// still gets the very bytes.
TEST_F(Upload, TheBodyIsReadWhileItIsSentNeverHeldWhole) {
    struct Case {
        std::int64_t bodySize;
        bool parts;
    };
    // The largest body that still goes in one POST, then one of 25 MiB that goes in three parts.
    for (const Case& c : {Case{67'108'864, false}, Case{26'214'400, true}}) {
        auto [capture, encrypted] = captureWithBody(c.bodySize, c.parts ? "parts.mp4" : "whole.mp4");
        std::size_t largest = 0;
        {
            // The watch lives in its own block around the upload alone, so neither making the
            // envelope nor the checks afterwards count. The result has to be read before the block
            // ends.
            LargestAllocationWatch watch;
            if (c.parts)
                uploader.uploadMultipartCapture(endpoint, session, encrypted);
            else
                uploader.performUpload(capture, endpoint, session, encrypted);
            largest = watch.largest();
        }
        EXPECT_LT(largest, static_cast<std::size_t>(kSmallestPartSizeBytes)) << c.bodySize;
        ASSERT_FALSE(service.uploads().empty());
        // The uploads of both cases stay in the list, so the newest one belongs to this case.
        EXPECT_EQ(service.uploads().back().partCount, c.parts ? 3u : 0u);
        EXPECT_EQ(service.uploads().back().bodySize, static_cast<std::uint64_t>(c.bodySize));
        EXPECT_EQ(service.uploads().back().bodySha256, encrypted.source.bodySha256());
    }
}

// A file cut short or grown while its body is on the way fails the upload before
// the body's last byte, so the service keeps nothing that disagrees with the header.
TEST_F(Upload, AFileThatChangesWhileItIsSentFailsAndNothingIsKept) {
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> change;
    };
    // The body is 8 MiB. The first change cuts the file to 3 MiB, so the reader runs out early,
    // and the second leaves a byte more than the header states.
    const std::vector<Case> cases = {
        {"cut short", [](const std::string& path) { std::filesystem::resize_file(path, 3 << 20); }},
        {"grown", [](const std::string& path) { std::ofstream(path, std::ios::app) << "x"; }},
    };
    for (const Case& c : cases) {
        auto [capture, encrypted] = captureWithBody(8 << 20, std::string(c.name) + ".mp4");
        // The upload's own singlePost step triggers the change, so its moment does not hang on a
        // timer or a second thread.
        const auto changeOnSend = [&, path = capture.path](const CloudUploadStep& step) {
            if (step.kind == CloudUploadStep::Kind::singlePost) c.change(path);
        };
        try {
            uploader.performUpload(capture, endpoint, session, encrypted, changeOnSend);
            ADD_FAILURE() << c.name << ": the upload went on";
        } catch (const Error& error) {
            EXPECT_EQ(error.domain(), "POSIX") << c.name << ": " << error.message();
        }
        EXPECT_TRUE(service.uploads().empty()) << c.name;
    }
}
