/*
 * Runs the cloud command-line program as a child process against a fake service living in the
 * test, and judges it by its exit status, its two output streams and the requests the service
 * received. One test usually makes several runs, and a session saved or signed in by one run is
 * used by the next, so the order of the commands matters. The sign-in tests that need a user run
 * the program on a second thread while the test's own thread approves the sign-in on the service.
 * The program's path comes from BRIMLARK_CLOUDCTL, which has to be set.
 */
#include "CloudTestSupport.h"

#include "platform/system/Process.h"
#include "support/TestMovie.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <fstream>

using namespace brimlark;

namespace {

// The fake's address travels in the environment, after any variables the caller adds. No data
// folder is chosen here, so tests that save a session or sign in through this helper also delete
// the session or sign out.
platform::ProcessResult cloudctl(const std::vector<std::string>& arguments, const std::string& endpoint,
                                 std::vector<std::pair<std::string, std::string>> environment = {}) {
    platform::ProcessOptions options;
    // Bounds a command that hangs, so that a sign-in which is never approved still lets the test's
    // thread join.
    options.timeout = std::chrono::seconds(60);
    options.environment = std::move(environment);
    options.environment.emplace_back("BRIMLARK_CLOUDFLARE_ENDPOINT", endpoint);
    return platform::runProcess(std::getenv("BRIMLARK_CLOUDCTL"), arguments, options);
}

// Waits for the command's first poll, then finishes the sign-in as the user would in a browser.
bool approveOncePolled(fakecloud::FakeCloudService& service) {
    // The token is not known to the test beforehand; it is read from the body of the command's own
    // poll request. A request without one gives an empty string, and the wait goes on.
    std::string pollToken;
    const bool polling = brimlark::testing::waitFor(
        [&] {
            for (const auto& request : service.requests())
                if (request.path == "/v1/auth/device/poll")
                    pollToken = json::parseDocument(request.body).value("pollToken", "");
            return !pollToken.empty();
        },
        std::chrono::seconds(60));
    // If no poll came within the 60 seconds, nothing is approved and the caller gets false.
    return polling && service.approveSignIn(pollToken);
}

} // namespace

TEST(Cloudctl, SavesShowsUsesAndDeletesTheSessionWithoutPrintingTheToken) {
    fakecloud::FakeCloudService service;
    service.start();
    const std::string endpoint = service.baseURL();
    const std::string token = "secret-token-value-123";

    // An expiry relative to now keeps the session usable however late the test runs.
    auto run = cloudctl({"session", "save", "--token", token, "--expires", "+1h"}, endpoint);
    ASSERT_TRUE(run.succeeded()) << run.standardError;
    run = cloudctl({"session", "show"}, endpoint);
    ASSERT_TRUE(run.succeeded()) << run.standardError;
    EXPECT_EQ(run.standardOutput.find(token), std::string::npos);
    // The token has 22 characters. Its length is all that the command shows of it.
    EXPECT_NE(run.standardOutput.find("<hidden, 22 characters>"), std::string::npos) << run.standardOutput;
    EXPECT_NE(run.standardOutput.find("usable       yes"), std::string::npos) << run.standardOutput;
    // The account the service serves this token as: shares live under it, so transcript pushes find them.
    EXPECT_NE(run.standardOutput.find("accountKey   " + fakecloud::FakeCloudService::developerAccountKey(token) + "\n"),
              std::string::npos)
        << run.standardOutput;

    run = cloudctl({"request", "GET", "/v1/integrations/status"}, endpoint);
    ASSERT_TRUE(run.succeeded()) << run.standardError;
    // Finding the text at position 0, with the search limited to position 0, means that the output
    // starts with it.
    EXPECT_EQ(run.standardOutput.rfind("HTTP 200\n", 0), 0u) << run.standardOutput;
    // The token is printed nowhere, so the header the service received is what proves that the
    // saved one was used.
    EXPECT_EQ(service.requests().back().headers["authorization"], "Bearer " + token);

    // The HTTP call goes through but the service refuses it, and its reason has to reach the error
    // stream along with a failing status.
    run = cloudctl({"request", "GET", "/v1/integrations/jira/projects"}, endpoint);
    EXPECT_EQ(run.status(), 1);
    EXPECT_NE(run.standardError.find("Connect Jira first."), std::string::npos) << run.standardError;
    // A session is still saved here, so the refusal is due to the address alone.
    run = cloudctl({"request", "GET", "/v1/integrations/status"}, "http://cloud.example.com");
    EXPECT_EQ(run.status(), 1);
    EXPECT_NE(run.standardError.find("Cloudflare upload endpoint must use HTTPS."), std::string::npos);

    ASSERT_TRUE(cloudctl({"session", "delete"}, endpoint).succeeded());
    run = cloudctl({"session", "show"}, endpoint);
    EXPECT_NE(run.standardOutput.find("Signed out"), std::string::npos);
    // By now the result is that of the last "session show", so this checks that a deleted token
    // does not turn up in the signed-out text either.
    for (const std::string& output : {run.standardOutput, run.standardError})
        EXPECT_EQ(output.find(token), std::string::npos);
}

// A reply nested two million deep once overflowed the stack as it was printed.
TEST(Cloudctl, ReplyNestedTooDeepIsPrintedAsTextWithTheReason) {
    fakecloud::FakeCloudService service;
    service.start();
    // Gives a reply of 4,000,006 bytes, which is why the failure messages below print only the
    // start of an output.
    const std::size_t depth = 2'000'000;
    service.script("GET", "/v1/integrations/status",
                   {.body = "{\"a\":" + std::string(depth, '[') + std::string(depth, ']') + "}"});
    const auto run = cloudctl({"request", "GET", "/v1/integrations/status"}, service.baseURL());
    // The request itself was answered, so the status stays 0. A body that cannot be read as JSON
    // costs only a note on the error stream.
    EXPECT_EQ(run.status(), 0) << run.standardError.substr(0, 2000);
    // The body follows the status line as it came, without the spacing that formatted JSON would
    // have.
    EXPECT_EQ(run.standardOutput.rfind("HTTP 200\n{\"a\":[[[", 0), 0u) << run.standardOutput.substr(0, 200);
    EXPECT_NE(run.standardError.find("the reply is not read as JSON: Malformed JSON: arrays and objects nest deeper "
                                     "than 128 levels."),
              std::string::npos)
        << run.standardError.substr(0, 2000);
}

TEST(Cloudctl, SignsInThroughThePageShowsTheDashboardHiddenAndSignsOut) {
    fakecloud::FakeCloudService service;
    service.start();
    const std::string endpoint = service.baseURL();
    // Written by the second thread and read only after the join, so it needs no lock.
    platform::ProcessResult signIn;
    // The command blocks until it is approved, so it needs a thread of its own. The approval is
    // checked with EXPECT because a return before the join would destroy a running std::thread,
    // which ends the whole test program.
    std::thread running([&] { signIn = cloudctl({"signin"}, endpoint); });
    // The user finishes in the browser once the command has started polling.
    EXPECT_TRUE(approveOncePolled(service));
    running.join();
    ASSERT_TRUE(signIn.succeeded()) << signIn.standardOutput << signIn.standardError;
    EXPECT_NE(signIn.standardOutput.find("Open this page to sign in: " + endpoint + "/device/"), std::string::npos)
        << signIn.standardOutput;
    EXPECT_NE(signIn.standardOutput.find("Signed in: you@brimlark.test (Email)"), std::string::npos);

    auto run = cloudctl({"dashboard", "--tab", "branding"}, endpoint);
    ASSERT_TRUE(run.succeeded()) << run.standardError;
    // The dashboard link carries the session in its fragment, and the printed form has a
    // placeholder in its place.
    EXPECT_EQ(run.standardOutput, endpoint + "/dashboard#session=<hidden>&tab=branding\n");

    run = cloudctl({"signout"}, endpoint);
    ASSERT_TRUE(run.succeeded()) << run.standardError;
    // Signing out also tells the service, and does so with its last request; it does not merely
    // forget the session on this computer.
    EXPECT_EQ(service.requests().back().path, "/v1/auth/revoke");
    // The same command worked before the sign-out, so the failure shows that the session is really
    // gone.
    run = cloudctl({"dashboard"}, endpoint);
    EXPECT_EQ(run.status(), 1);
    EXPECT_NE(run.standardError.find("signed out"), std::string::npos) << run.standardError;

    // A failed start is the account's alert, printed, and a failing status.
    run = cloudctl({"signin"}, "http://cloud.brimlark.test");
    EXPECT_EQ(run.status(), 1);
    EXPECT_NE(run.standardError.find("Sign In Failed: Cloudflare upload endpoint must use HTTPS."), std::string::npos)
        << run.standardError;
}

// A folder holding an `xdg-open` of the test's own, and PATH with it first.
struct FakeOpener {
    // The script is what follows the "#!/bin/sh" line. The object has to outlive the command it
    // serves, because its folder is removed along with it.
    explicit FakeOpener(const std::string& script) {
        const std::string program = bin.filePath("xdg-open").toStdString();
        // The stream is a temporary that closes at the end of the statement, so the script is
        // complete on disk before it is made executable and run.
        std::ofstream(program) << "#!/bin/sh\n" << script;
        // Tests check this first, because without a runnable script the search through PATH would
        // go on to a real xdg-open.
        valid = bin.isValid() && ::chmod(program.c_str(), 0700) == 0;
        // The old PATH stays behind the new folder, so other programs are still found.
        path = bin.path().toStdString() + ":" + std::getenv("PATH");
    }
    QTemporaryDir bin;
    bool valid = false;
    std::string path;
};

// --open prints the page before it starts the browser, as without --open, so the person has it
// whatever the opener does: one that finds no browser (no portal on the bus either) fails, and the
// command says so; one that answers "done" shows nothing at all. The sign-in can be finished
// anywhere meanwhile.
TEST(Cloudctl, SignInOpenPrintsThePageBeforeTheBrowserIsAsked) {
    // Both openers print a marker line of their own, which shows when they ran in relation to the
    // command's output.
    struct Case {
        const char* name;
        const char* opener;  // the body of xdg-open; what it prints reaches the command's output
        bool saysNoBrowser;
    } cases[] = {
        {"no browser", "echo xdg-open ran\necho 'xdg-open: no method available for opening' >&2\nexit 3\n", true},
        {"an opener that shows nothing", "echo xdg-open ran\nexit 0\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a new service, so the poll token found in its log cannot be the one of the
        // case before.
        fakecloud::FakeCloudService service;
        service.start();
        const std::string endpoint = service.baseURL();
        FakeOpener opener(c.opener);
        ASSERT_TRUE(opener.valid);

        platform::ProcessResult signIn;
        std::thread running([&] { signIn = cloudctl({"signin", "--open"}, endpoint, {{"PATH", opener.path}}); });
        EXPECT_TRUE(approveOncePolled(service));
        running.join();
        ASSERT_TRUE(signIn.succeeded()) << signIn.standardOutput << signIn.standardError;
        const std::string& out = signIn.standardOutput;
        // The opener writes to the same output as the command, so the positions in the text give
        // the order of events.
        const auto page = out.find("Open this page to sign in: " + endpoint + "/device/");
        ASSERT_NE(page, std::string::npos) << out;
        // A marker that is missing gives npos, the largest value there is, and would pass this
        // comparison. The next check rules that out.
        EXPECT_LT(page, out.find("xdg-open ran")) << out;
        EXPECT_NE(out.find("xdg-open ran"), std::string::npos) << out;
        EXPECT_LT(page, out.find("Signed in: you@brimlark.test (Email)")) << out;
        // Compares two booleans, so the note has to be there when no browser opened and has to be
        // absent when the opener reported success.
        EXPECT_EQ(signIn.standardError.find("brimlark-cloudctl: no browser opened the sign-in page") != std::string::npos,
                  c.saysNoBrowser)
            << signIn.standardError;
        // Ends the session so that the next case starts signed out.
        EXPECT_TRUE(cloudctl({"signout"}, endpoint).succeeded());
    }
}

// The dashboard's link carries the session: when no browser takes it, the command says where the
// page is without the session, and never prints the token.
TEST(Cloudctl, DashboardOpenWithoutABrowserNeverPrintsTheSession) {
    fakecloud::FakeCloudService service;
    service.start();
    const std::string endpoint = service.baseURL();
    const std::string token = "secret-token-value-456";
    ASSERT_TRUE(cloudctl({"session", "save", "--token", token, "--expires", "+1h"}, endpoint).succeeded());
    // The opener fails without printing anything, so all the text checked below is the command's
    // own.
    FakeOpener opener("exit 3\n");
    ASSERT_TRUE(opener.valid);

    const auto run = cloudctl({"dashboard", "--open"}, endpoint, {{"PATH", opener.path}});
    // Both streams are searched, since a link repeated in an error message would give the token
    // away as well.
    for (const std::string& output : {run.standardOutput, run.standardError})
        EXPECT_EQ(output.find(token), std::string::npos) << output;
    EXPECT_NE(run.standardError.find(endpoint + "/dashboard"), std::string::npos) << run.standardError;
    EXPECT_TRUE(cloudctl({"session", "delete"}, endpoint).succeeded());
}

// A hand-off nobody finishes ends with the command, which says why and what to do.
TEST(Cloudctl, SignInNobodyFinishesStopsWithTheReason) {
    fakecloud::FakeCloudService service;
    service.start();
    // The page expires three seconds from now, so the test does not wait out a real one. The cast
    // brings the system clock's time to the precision that Date uses.
    const std::string soon = formatISO8601Milliseconds(std::chrono::time_point_cast<Date::duration>(
        std::chrono::system_clock::now() + std::chrono::seconds(3)));
    // Replaces the whole answer to the start call, because the expiry has to be the short one made
    // above.
    service.script("POST", "/v1/auth/device/start",
                   {.body = R"({"authUrl":")" + service.baseURL() + R"(/device/x","pollToken":"p","expiresAt":")" + soon + R"("})"});
    // Every poll is told to wait, so the expiry is the only thing that can end the command before
    // the helper's time-out.
    service.script("POST", "/v1/auth/device/poll", {.body = R"({"pending":true})"});
    const auto run = cloudctl({"signin"}, service.baseURL());
    EXPECT_EQ(run.status(), 1) << run.standardOutput << run.standardError;
    // The ten minutes belong to the fixed wording of the message; the page in this test lasted
    // three seconds.
    EXPECT_NE(run.standardError.find("brimlark-cloudctl: the sign-in was not finished in the browser in time (the page "
                                     "lasts 10 minutes at most); run brimlark-cloudctl signin again\n"),
              std::string::npos)
        << run.standardError;
}

TEST(Cloudctl, RouteCommandsPrintWhatTheServiceAnswers) {
    fakecloud::FakeCloudService service;
    service.start();
    const std::string endpoint = service.baseURL();
    ASSERT_TRUE(cloudctl({"session", "save", "--token", "route-token", "--expires", "+1h"}, endpoint).succeeded());
    // For commands that have to succeed: it checks that, checks that the token is not printed, and
    // returns the output for comparison. Commands meant to fail call cloudctl() directly.
    const auto runs = [&](const std::vector<std::string>& arguments) {
        const auto run = cloudctl(arguments, endpoint);
        EXPECT_TRUE(run.succeeded()) << arguments[0] << ": " << run.standardError;
        EXPECT_EQ(run.standardOutput.find("route-token"), std::string::npos);
        return run.standardOutput;
    };

    EXPECT_EQ(runs({"integrations"}), "No integration is connected.\n");
    // GitHub is not connected yet, so the command fails and names what is missing.
    auto run = cloudctl({"repos"}, endpoint);
    EXPECT_EQ(run.status(), 1);
    EXPECT_NE(run.standardError.find("github is not connected"), std::string::npos) << run.standardError;
    // The command only prints the page to open. The connection itself is made on the fake just
    // below, in place of the user.
    EXPECT_EQ(runs({"connect", "github"}), "Open this page to connect github:\n" + endpoint + "/oauth/github\n");

    service.connectIntegration("github");
    service.connectIntegration("slack");
    EXPECT_EQ(runs({"repos"}), "brimlark/demo  (default)\nbrimlark/internal  private\n");
    EXPECT_EQ(runs({"slack-channels", "--team", "T-slack"}), "#general  C001\n#bugs  C002  private\n");
    // The team given on the command line has to arrive as the query's teamId.
    EXPECT_EQ(service.requests().back().query.at("teamId"), "T-slack");
    EXPECT_EQ(runs({"brand-color"}), "#FF7B33\n");

    // A server text cannot drive the terminal.
    service.script("PATCH", "/v1/shares/by-code/abc123",
                   {.body = R"({"ok":true,"visibility":"public\u001b]0;x\u0007","teamId":""})"});
    // The code abc123 is taken from the end of the link. The escape and bell characters in the
    // answer each become one "?", and the printable text between them stays.
    EXPECT_EQ(runs({"visibility", endpoint + "/v/abc123", "public"}), "Visibility: public?]0;x?\n");

    QTemporaryDir folder;
    const std::string transcript = folder.filePath("take.transcript.json").toStdString();
    std::ofstream(transcript) << R"({"text": "I click the button and nothing happens.", "segments": []})";
    const std::string output = runs({"ai-action", "bug-report", "--transcript", transcript, "--title", "Demo"});
    // The title from the command line heads the output.
    EXPECT_EQ(output.rfind("## Demo\n", 0), 0u) << output;
    EXPECT_NE(output.find("--- Demo: the button does nothing (medium)\n\nClicking the button shows no reaction.\n\n"
                          "**Steps to reproduce**\n1. Open the window\n2. Click the button\n"),
              std::string::npos)
        << output;
    // Only the text goes out as the transcript, not the JSON file around it.
    EXPECT_EQ(json::Json::parse(service.requests().back().body)["transcript"],
              "I click the button and nothing happens.");

    const std::string audio = folder.filePath("take.m4a").toStdString();
    // The content does not matter, as the fake answers without needing real audio.
    std::ofstream(audio) << "not really audio";
    EXPECT_NE(runs({"ai-transcript", audio}).find("\"provider\": \"fake-cloud\""), std::string::npos);

    run = cloudctl({"connect", "github", "--team"}, endpoint);
    // An option without its value is a usage error and ends with status 2, whereas a command that
    // was understood but failed ends with 1.
    EXPECT_EQ(run.status(), 2);
    run = cloudctl({"ai-transcript", folder.filePath("missing.m4a").toStdString()}, endpoint);
    EXPECT_EQ(run.status(), 1);
    // The message names the missing file, so the user can see which argument was wrong.
    EXPECT_NE(run.standardError.find("missing.m4a"), std::string::npos) << run.standardError;
    ASSERT_TRUE(cloudctl({"session", "delete"}, endpoint).succeeded());
}

namespace {

// Like cloudctl(), but with the data and config folders placed inside the test's temporary home,
// so the library begins empty and goes away with the test. The offscreen platform lets Qt draw
// without a display, which the picture of the alert needs.
platform::ProcessResult cloudctlIn(const std::vector<std::string>& arguments, const std::string& endpoint,
                                   const std::filesystem::path& dataHome,
                                   std::chrono::seconds timeout = std::chrono::seconds(120)) {
    platform::ProcessOptions options;
    options.timeout = timeout;
    options.environment = {{"BRIMLARK_CLOUDFLARE_ENDPOINT", endpoint},
                           {"XDG_DATA_HOME", dataHome.string()},
                           {"XDG_CONFIG_HOME", dataHome.string()},
                           {"QT_QPA_PLATFORM", "offscreen"}};
    return platform::runProcess(std::getenv("BRIMLARK_CLOUDCTL"), arguments, options);
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

} // namespace

// The developer commands: an upload says how it went and lands in the library, which
// lists newest first; the launch check pictures the alert of a scripted outdated answer.
TEST(Cloudctl, UploadsListsTheLibraryAndPicturesTheLaunchAlert) {
    fakecloud::FakeCloudService service;
    service.start();
    const std::string endpoint = service.baseURL();
    QTemporaryDir home;
    const std::filesystem::path data = home.path().toStdString();
    const std::string token = "upload-token-456";
    ASSERT_TRUE(cloudctlIn({"session", "save", "--token", token, "--expires", "+1h"}, endpoint, data).succeeded());
    std::ofstream(data / "first.png") << "first capture bytes";
    std::ofstream(data / "second.png") << "second capture bytes";

    // The checked lines follow the command's report: how the body goes, the link and id that came
    // back, why there is no poster, and the library entry.
    auto run = cloudctlIn({"upload", (data / "first.png").string()}, endpoint, data);
    ASSERT_TRUE(run.succeeded()) << run.standardError << run.standardOutput;
    for (const char* line : {"Sending one POST of ", "Share link:  " , "Share id:    ", "Poster:      none (not a recording)",
                             "Library:     entry for first.png"})
        EXPECT_TRUE(has(run.standardOutput, line)) << line << "\n" << run.standardOutput;
    // The option has the single POST refused with 413, so the same command takes the multipart
    // route.
    run = cloudctlIn({"upload", (data / "second.png").string(), "--fake-413"}, endpoint, data);
    ASSERT_TRUE(run.succeeded()) << run.standardError << run.standardOutput;
    EXPECT_TRUE(has(run.standardOutput, "refused one POST (HTTP 413)")) << run.standardOutput;
    EXPECT_TRUE(has(run.standardOutput, "part 1 of 1")) << run.standardOutput;
    ASSERT_EQ(service.uploads().size(), 2u);
    // The capture is a few bytes long, so all of it fits in one part. The first upload is at index
    // 0.
    EXPECT_EQ(service.uploads()[1].partCount, 1u);

    run = cloudctlIn({"library"}, endpoint, data);
    ASSERT_TRUE(run.succeeded()) << run.standardError;
    // The number is part of the searched text, so finding both strings is enough to prove the
    // order: the later upload is listed first.
    const auto second = run.standardOutput.find("1. second.png"), first = run.standardOutput.find("2. first.png");
    EXPECT_NE(second, std::string::npos) << run.standardOutput;
    EXPECT_NE(first, std::string::npos) << run.standardOutput;

    const auto png = data / "alert.png";
    run = cloudctlIn({"launch-check", "--origin", endpoint, "--outdated", "--png", png.string()}, endpoint, data);
    ASSERT_TRUE(run.succeeded()) << run.standardError << run.standardOutput;
    EXPECT_TRUE(has(run.standardOutput, "minimum supported version (2.0). Please download")) << run.standardOutput;
    // A size above 1000 bytes shows that something was drawn and saved, without tying the test to
    // exact pixels or fonts.
    EXPECT_GT(std::filesystem::file_size(png), 1000u);
    // The same check without the outdated answer, which shows that the alert came from the option
    // and not from the version being run.
    run = cloudctlIn({"launch-check", "--origin", endpoint}, endpoint, data);
    EXPECT_TRUE(has(run.standardOutput, "This version is supported")) << run.standardOutput;

    // Scripts are for a fake on this computer; the token shows nowhere.
    run = cloudctlIn({"upload", (data / "first.png").string(), "--fake-413"}, "https://cloud.example.com", data);
    EXPECT_EQ(run.status(), 1);
    EXPECT_TRUE(has(run.standardError, "on this computer only")) << run.standardError;
    EXPECT_FALSE(has(run.standardOutput + run.standardError, token));
}

// A movie's length, size and poster come from brimlark-media while the body goes, and so does
// an AI transcript's length; a file only named as a movie goes without them (the cloud tool
// itself loads no media library).
TEST(Cloudctl, ReadsAMoviesLengthSizeAndPosterThroughTheMediaProgram) {
    fakecloud::FakeCloudService service;
    service.start();
    const std::string endpoint = service.baseURL();
    QTemporaryDir home;
    const std::filesystem::path data = home.path().toStdString();
    ASSERT_TRUE(cloudctlIn({"session", "save", "--token", "movie-token", "--expires", "+1h"}, endpoint, data).succeeded());
    // A real movie with known values: the two seconds come back as 2000 ms in the header, and the
    // 320 by 240 as its width and height.
    brimlark::testing::makeTestMovie(data / "take.mp4", {.seconds = 2, .width = 320, .height = 240});
    // 4096 equal bytes that only the name calls a movie. The upload still has to succeed, just
    // without poster and length.
    std::ofstream(data / "named.mp4") << std::string(4096, '\x5a');

    auto run = cloudctlIn({"upload", (data / "take.mp4").string()}, endpoint, data);
    ASSERT_TRUE(run.succeeded()) << run.standardError << run.standardOutput;
    EXPECT_TRUE(has(run.standardOutput, "Poster:      320x240 JPEG, ")) << run.standardOutput;
    ASSERT_EQ(service.uploads().size(), 1u);
    // A missing poster counts as 0 here and fails the check.
    EXPECT_GT(service.uploads()[0].posterBytes.value_or(0), 1000u);
    const std::string body = service.uploads()[0].readBody();
    // The header stands ahead of the capture's bytes, so searching the first 4096 is enough and
    // keeps the movie data out of it.
    for (const char* field : {R"("durationMs":2000)", R"("width":320)", R"("height":240)", R"("captureType":"video")"})
        EXPECT_TRUE(has(body.substr(0, 4096), field)) << field;

    run = cloudctlIn({"upload", (data / "named.mp4").string()}, endpoint, data);
    ASSERT_TRUE(run.succeeded()) << run.standardError << run.standardOutput;
    EXPECT_TRUE(has(run.standardOutput, "Poster:      none (no picture could be made)")) << run.standardOutput;
    ASSERT_EQ(service.uploads().size(), 2u);
    EXPECT_FALSE(service.uploads()[1].posterBytes);
    // A length that could not be read is left out of the header altogether, not sent as zero.
    EXPECT_FALSE(has(service.uploads()[1].readBody().substr(0, 4096), "durationMs"));

    // The AI transcript's request states the length the same program read.
    run = cloudctlIn({"ai-transcript", (data / "take.mp4").string()}, endpoint, data);
    ASSERT_TRUE(run.succeeded()) << run.standardError << run.standardOutput;
    const auto& form = service.requests().back().form;
    // The form's parts are searched by name, so the test does not depend on their order.
    const auto duration = std::find_if(form.begin(), form.end(), [](const auto& part) { return part.name == "durationSeconds"; });
    ASSERT_NE(duration, form.end());
    // The length travels as text in seconds. The margin of 0.05 allows for a movie whose measured
    // length is not exactly two seconds.
    EXPECT_NEAR(std::stod(duration->content), 2.0, 0.05);
}

// A FIFO, a device or a folder with a capture's name is refused at once, before anything is sent:
// a reader of a FIFO would wait for a writer that never comes. (A tool that waits all the same
// is ended at the time-out, and fails the case.)
TEST(Cloudctl, UploadRefusesWhatIsNoRegularFileAtOnce) {
    fakecloud::FakeCloudService service;
    service.start();
    const std::string endpoint = service.baseURL();
    QTemporaryDir home;
    const std::filesystem::path data = home.path().toStdString();
    ASSERT_TRUE(cloudctlIn({"session", "save", "--token", "fifo-token", "--expires", "+1h"}, endpoint, data).succeeded());
    // One FIFO has the name of a movie and one that of an image, so both kinds of capture are
    // tried.
    ASSERT_EQ(::mkfifo((data / "take.mp4").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((data / "shot.png").c_str(), 0600), 0);
    std::filesystem::create_directory(data / "folder.mp4");
    // The link itself is an ordinary name in a folder; the check has to look at what it points to.
    // Reading /dev/zero would never reach an end.
    std::filesystem::create_symlink("/dev/zero", data / "device.png");
    for (const char* name : {"take.mp4", "shot.png", "folder.mp4", "device.png"}) {
        SCOPED_TRACE(name);
        // A shorter limit than the usual 120 seconds, since a correct refusal comes at once and
        // four names are tried.
        const auto run = cloudctlIn({"upload", (data / name).string()}, endpoint, data, std::chrono::seconds(30));
        EXPECT_FALSE(run.timedOut) << "the upload waited on it";
        EXPECT_EQ(run.status(), 1) << run.standardOutput << run.standardError;
        // Compares the whole error stream, so no second message may follow and the path has to be
        // given in full.
        EXPECT_EQ(run.standardError,
                  "brimlark-cloudctl: Could not open " + (data / name).string() + ": it is not a regular file\n");
    }
    // Covers the whole test, including the session save at its start, which does not contact the
    // service either.
    EXPECT_TRUE(service.requests().empty()) << "something was sent";
    EXPECT_TRUE(service.uploads().empty());
}

// Texts of the service reach the terminal with their control characters as "?", so a reply
// cannot move the cursor, clear the screen or retitle the window (C0 and the 8-bit C1 controls),
// print a line that reads as the tool's own, or turn the rest of its line around (direction
// overrides and isolates).
TEST(Cloudctl, ServiceTextsReachTheTerminalAsPlainText) {
    fakecloud::FakeCloudService service;
    service.start();
    const std::string endpoint = service.baseURL();
    QTemporaryDir home;
    const std::filesystem::path data = home.path().toStdString();
    std::ofstream(data / "shot.png") << "capture bytes";
    const std::string hostile = R"(\u001b]0;pwned\u0007\u001b[2J\u009b31m\u0085\nSigned in: boss@x.test (Email)\u202egnp.exe\u2066)",
                      shown = "?]0;pwned??[2J?31m??Signed in: boss@x.test (Email)?gnp.exe?";
    // The order of the cases matters. The second one signs in and so stores the hostile address
    // and name; the next two read them back from the session, and the upload at the end needs that
    // session too.
    const struct {
        const char* name;
        std::string method, path;
        std::optional<fakecloud::ScriptedReply> reply;
        std::vector<std::string> arguments;
        std::string standardOutput, standardError;  // a line each shows
    } cases[] = {
        {"a failed sign-in", "POST", "/v1/auth/device/start",
         fakecloud::ScriptedReply{.status = 503, .body = R"({"ok":false,"error":"Paused)" + hostile + R"("})"},
         {"signin"}, "", "brimlark-cloudctl: Sign In Failed: Paused" + shown + "\n"},
        {"a sign-in", "POST", "/v1/auth/device/poll",
         fakecloud::ScriptedReply{.body = R"({"sessionToken":"plain-token","user":{"email":"sam)" + hostile +
                                          R"(@x.test","displayName":"Sam)" + hostile + R"("}})"},
         {"signin"}, "Signed in: sam" + shown + "@x.test (Email)", ""},
        {"the stored address", "", "", std::nullopt, {"session", "show"}, "email        sam" + shown + "@x.test\n", ""},
        {"the stored name", "", "", std::nullopt, {"session", "show"}, "displayName  Sam" + shown + "\n", ""},
        {"a failed upload", "POST", "/v1/uploads",
         fakecloud::ScriptedReply{.status = 500, .body = R"({"ok":false,"error":"Disk full)" + hostile + R"("})"},
         {"upload", (data / "shot.png").string()}, "", "brimlark-cloudctl: Disk full" + shown + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the 503 scripted for the first case would still answer the start call of
        // the second, and no session would ever be stored.
        service.clearScripts();
        if (c.reply) service.script(c.method, c.path, *c.reply);
        // No second thread is needed for the sign-in: the scripted poll already hands over a
        // session, so nobody has to approve it.
        const auto run = cloudctlIn(c.arguments, endpoint, data);
        const std::string both = run.standardOutput + run.standardError;
        // Looks for a raw escape or bell character in either stream.
        EXPECT_EQ(both.find_first_of("\x1b\x07"), std::string::npos) << both;
        // The other controls take two or three bytes in UTF-8, so each is searched for as a whole
        // sequence and not byte by byte.
        for (const char* control : {"\xc2\x9b", "\xc2\x85", "\xe2\x80\xae", "\xe2\x81\xa6"})  // U+009B U+0085 U+202E U+2066
            EXPECT_EQ(both.find(control), std::string::npos) << both;
        // The forged text may appear within a line, but not at the start of one, where it would
        // read as the command's own report.
        EXPECT_EQ(both.find("\nSigned in: boss"), std::string::npos) << both;
        EXPECT_NE(run.standardOutput.find(c.standardOutput), std::string::npos) << run.standardOutput;
        EXPECT_NE(run.standardError.find(c.standardError), std::string::npos) << run.standardError;
    }
    EXPECT_TRUE(cloudctlIn({"session", "delete"}, endpoint, data).succeeded());
}
