/*
 * Runs real child processes and checks what comes back, then checks error texts and file-name
 * dates. Most process tests go through one blocking helper, which turns the asynchronous
 * completion into a return value or an exception. The receiver-lifetime test starts its runs
 * directly, because there the moment of delivery is the point. The error tests are pure text
 * checks, while the date test changes the process environment and so has to put the time zone
 * back.
 */
#include "app/core/SharedUtilities.h"

#include "MainThreadTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>

using namespace brimlark;
using namespace std::chrono_literals;

namespace {
class RunProcess : public brimlark::testing::MainThreadTest {
protected:
    // The output, or the run's error thrown, once the completion has come.
    ProcessOutput run(std::string path, std::vector<std::string> arguments, double timeoutSeconds) {
        // Stays empty until the completion fills it, so has_value() doubles as the signal that the
        // run is over, for a success and a failure alike.
        std::optional<Outcome<ProcessOutput>> outcome;
        runProcess(std::move(path), std::move(arguments), timeoutSeconds, &receiver_,
                   [&](Outcome<ProcessOutput> o) { outcome = std::move(o); });
        if (!waitUntil([&] { return outcome.has_value(); })) throw std::runtime_error("no completion");
        return outcome->get();
    }

private:
    // Lives as long as the fixture, so a completion is not dropped for want of a receiver while
    // run() waits.
    QObject receiver_;
};
} // namespace

TEST_F(RunProcess, ReturnsOutputErrorAndExitStatus) {
    const auto out = run("/bin/sh", {"-c", "printf 'a b'; printf err >&2; exit 3"}, 10);
    EXPECT_EQ(out.standardOutput, "a b");
    EXPECT_EQ(out.standardError, "err");
    EXPECT_EQ(out.exitStatus, 3);
}

TEST_F(RunProcess, LargeOutputDoesNotHangUntilTheTimeOut) {
    const auto start = std::chrono::steady_clock::now();
    // Both streams far exceed a pipe's usual 64 KiB buffer. If the parent waited for exit first,
    // or drained one stream before the other, the child would block on a full pipe and sit there
    // until the limit.
    const auto out = run("/bin/sh", {"-c", "head -c 3000000 /dev/zero | tr '\\0' x; head -c 300000 /dev/zero | tr '\\0' y >&2"}, 30);
    EXPECT_EQ(out.standardOutput.size(), 3000000u);
    EXPECT_EQ(out.standardError.size(), 300000u);
    EXPECT_EQ(out.exitStatus, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
}

TEST_F(RunProcess, TimeOutThrowsTheProcessError) {
    try {
        // With sh -c, "x y" merely becomes $0 and leaves the sleep alone. It is there to show that
        // the message joins arguments with single spaces and adds no quotes.
        run("/bin/sh", {"-c", "sleep 30", "x y"}, 0.2);
        FAIL() << "no time-out";
    } catch (const Error& e) {
        EXPECT_EQ(e.domain(), "Brimlark.Process");
        EXPECT_EQ(e.code(), 124);
        EXPECT_EQ(e.message(), "Command timed out: /bin/sh -c sleep 30 x y");
    }
    // Standard input is empty, so a reader of it ends at once rather than running into the limit.
    EXPECT_EQ(run("/bin/cat", {}, 5).exitStatus, 0);
    try {
        // This child never stops writing, so the limit has to hold while output keeps arriving,
        // not just when the child is silent.
        run("/usr/bin/yes", {}, 0.2);
        FAIL() << "no time-out";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), "Command timed out: /usr/bin/yes ");  // no arguments: a trailing space
    }
}

TEST_F(RunProcess, InvalidUtf8GivesEmptyTextWithTheRealStatus) {
    // The doubled backslashes leave the octal escapes for the shell's printf. Bytes 0xFF 0xFE
    // cannot occur in UTF-8, so all of standard output is dropped, its readable "ok" included.
    // Standard error is judged separately and keeps its text.
    const auto out = run("/bin/sh", {"-c", "printf '\\377\\376ok'; printf 'caf\\303\\251' >&2; exit 2"}, 10);
    EXPECT_EQ(out.standardOutput, "");
    EXPECT_EQ(out.standardError, "caf\xC3\xA9");
    EXPECT_EQ(out.exitStatus, 2);
    // Overlong, surrogate, truncated, past U+10FFFF.
    for (const char* bytes : {"\\300\\257", "\\355\\240\\200", "ab\\342\\202", "\\364\\220\\200\\200"})
        EXPECT_EQ(run("/usr/bin/printf", {bytes}, 10).standardOutput, "") << bytes;
    // The counterpart to the refusals above: F0 9F 8E AC is a well-formed four-byte sequence,
    // U+1F3AC, and must pass unchanged.
    EXPECT_EQ(run("/usr/bin/printf", {"\\360\\237\\216\\254"}, 10).standardOutput, "\xF0\x9F\x8E\xAC");
}

TEST_F(RunProcess, LaunchFailureThrowsAndBareNamesAreNotLookedUpOnPath) {
    EXPECT_THROW(run("/nonexistent/tool", {}, 5), Error);
    EXPECT_THROW(run("sh", {"-c", "exit 0"}, 5), Error);  // "sh" is a file in the working folder, not PATH's
}

TEST_F(RunProcess, TheCompletionComesOnTheMainThreadOnlyWhileItsReceiverLives) {
    std::optional<bool> onMain;
    auto receiver = std::make_unique<QObject>();
    int goneCalls = 0;
    // This run's receiver is destroyed below before any waiting starts, so its completion must be
    // discarded. The second run uses qApp, which outlives the test.
    runProcess("/bin/true", {}, 10, receiver.get(), [&](Outcome<ProcessOutput>) { ++goneCalls; });
    runProcess("/bin/true", {}, 10, qApp, [&](Outcome<ProcessOutput> o) { onMain = isMainThread() && o.succeeded(); });
    EXPECT_FALSE(onMain.has_value());  // the caller goes on; nothing waits for the child
    receiver.reset();
    ASSERT_TRUE(waitUntil([&] { return onMain.has_value(); }));
    EXPECT_TRUE(*onMain);
    // A zero count proves nothing while the first run could still report. Let the workers finish,
    // then process whatever they queued for this thread, and only then look at the count.
    WorkerPool::shared().waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(goneCalls, 0);
}

TEST(UserFacingError, Messages) {
    // Domain and code together decide here, whatever the message says; the next case shows that
    // code 200 in the same domain keeps its own text.
    EXPECT_EQ(userFacingError(Error("kLSRErrorDomain", 201, "anything")), kLocalTranscriptionSettingsMessage);
    EXPECT_EQ(userFacingError(Error("kLSRErrorDomain", 200, "other")), "other");
    // The phrase alone is enough, in another domain, in mixed case and in the middle of a
    // sentence.
    EXPECT_EQ(userFacingError(Error("X", 1, "Speech failed: siri AND dictation ARE disabled")),
              kLocalTranscriptionSettingsMessage);
    // An empty message would leave the user with nothing to read, so the text is built from the
    // domain and code.
    EXPECT_EQ(userFacingError(Error("Brimlark.Test", 7, "")), "The operation could not be completed. (Brimlark.Test error 7.)");
    EXPECT_EQ(userFacingError(std::runtime_error("plain")), "plain");
}

TEST(UserFacingError, RecognisingTheLocalTranscriptionMessage) {
    for (const char* text : {"SIRI AND DICTATION ARE DISABLED", "x siri and dictation are disabled y",
                             "needs dictation/speech recognition", "Error kLSRErrorDomain 201"})
        EXPECT_TRUE(isLocalTranscriptionSettingsMessage(text)) << text;
    EXPECT_TRUE(isLocalTranscriptionSettingsMessage(kLocalTranscriptionSettingsMessage));
    // Ties the two functions together: what userFacingError produces must be recognised later from
    // its text alone.
    EXPECT_TRUE(isLocalTranscriptionSettingsMessage(userFacingError(Error("kLSRErrorDomain", 201, ""))));
    EXPECT_FALSE(isLocalTranscriptionSettingsMessage(""));
    EXPECT_FALSE(isLocalTranscriptionSettingsMessage("kLSRErrorDomain 202"));
}

TEST(DateFormatter, FileNameDatesAreLocalAndLocaleIndependent) {
    const char* previousTz = std::getenv("TZ");
    // Copied because setenv may invalidate the pointer getenv returned. Afterwards previousTz only
    // tells whether TZ was set at all.
    const std::string saved = previousTz ? previousTz : "";
    ::setenv("TZ", "America/New_York", 1);
    ::tzset();
    ::setenv("LC_ALL", "ar_EG.UTF-8", 1);
    // 17:04:09 UTC is 12:04:09 in New York, five hours behind in January. The Arabic locale is set
    // so that a formatter following it could show up as different digits.
    const Date date = *parseISO8601("2025-01-05T17:04:09Z");
    EXPECT_EQ(DateFormatter::brimlarkFileName(date), "2025-01-05-12-04-09");
    ::setenv("TZ", "Asia/Tokyo", 1);
    ::tzset();
    // The same instant is nine hours ahead in Tokyo, 02:04:09 on the next day, so the date part
    // must move too and the zone must be read afresh on this call.
    EXPECT_EQ(DateFormatter::brimlarkFileName(date), "2025-01-06-02-04-09");
    ::unsetenv("LC_ALL");
    if (previousTz) ::setenv("TZ", saved.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
}
