// The post-capture uploads against the in-process fake service with the real client, the session in
// the test keyring and a real capture manager on a temporary folder: the review window's labels and
// the index's states, existing links and re-shares, the renders sent and removed, the transcript
// pushed to the share, and the cards' and recent-captures menu's uploads.

#include "PostCaptureWorkflowFixture.h"

#include "app/captions/CaptionBurnExporter.h"
#include "app/cloud/CloudLibrary.h"
#include "app/shell/PostCaptureUploadRules.h"
#include "app/shell/QuitDrain.h"
#include "app/shell/ShellMenuModel.h"
#include "app/transcripts/TranscriptStore.h"
#include "support/LogCapture.h"
#include "tools/fake-cloud/FakeCloudService.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace brimlark;
using namespace brimlark::testing;
namespace fs = std::filesystem;

namespace {

// The session carries this token, and its account key is derived from the token through the fake
// service, so the client and the service agree on who is signed in.
const std::string kToken = "post-capture-upload-token";

// Reads in binary mode so the bytes come back unchanged. A file that cannot be opened gives an
// empty string, not an error, because the stream's state is not checked.
std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The stream is a temporary, so the file is flushed and closed before the next statement runs and
// can be read at once. Empty text leaves a file of zero bytes, which the "movie emptied" row
// relies on.
void writeText(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// A render the way the real ones make theirs: a new file of the system's temporary folder.
fs::path temporaryRender(const std::string& prefix, const std::string& bytes) {
    // mkstemp needs the six X at the very end and writes the name it chose back into this buffer,
    // so the pattern must be a mutable string that is then returned as the path.
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    ::close(fd);
    // mkstemp has already created the file under a unique name. The descriptor is closed first,
    // because the bytes are written by name through a stream of its own.
    writeText(pattern, bytes);
    return pattern;
}

// An upload's body holds its fields before the file's bytes, so tests compare the tail. The size
// check comes first because the subtraction is unsigned and would wrap for a text shorter than the
// ending.
bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Runs the workflow against a started fake service with a session in the keyring. Zoom and caption
// renders are replaced by fakes that put a word before the source's bytes, so an uploaded body
// tells which renders it went through and in what order. Status changes collect in states, menu
// rebuilds in events, and window labels in the fake review window.
class PostCaptureUploadsTest : public PostCaptureWorkflowFixture {
protected:
    // Set in the constructor so that it already holds when the base fixture's SetUp runs.
    PostCaptureUploadsTest() { inKeyring = true; }

    void SetUp() override {
        PostCaptureWorkflowFixture::SetUp();
        // The service has to be running before its address is read, and everything below uses that
        // address as the endpoint.
        service.start();
        endpoint = service.baseURL();
        // Expires an hour from now, so the session stays valid for the whole test.
        session = {.token = kToken,
                   .userId = "user-1",
                   .accountKey = fakecloud::FakeCloudService::developerAccountKey(kToken),
                   .email = "developer@brimlark.test",
                   .displayName = "Developer",
                   .provider = CloudAuthProvider::email,
                   .expiresAt = std::chrono::time_point_cast<Date::duration>(std::chrono::system_clock::now() +
                                                                             std::chrono::hours(1))};
        // Card and menu uploads are handed no session, so this saved one is what signs them in.
        // The shareURL helper passes the session itself. Tests of the signed-out state remove the
        // saved one again.
        keyring.save(session);
        makeWorkflow([this](PostCaptureServices& services) {
            services.rebuildMenus = [this] {
                // The link is shown just before: count the transcript pushes it waited for.
                events.push_back("rebuildMenus after " + std::to_string(transcriptPushes().size()) + " pushes");
            };
            // The fakes read the fixture's fields when they are called, not when the workflow is
            // made, so a test can switch zoom or captions on after SetUp.
            services.zoomIsActive = [this](const Capture&) { return zoomActive; };
            services.renderZoom = [this](const Capture& capture, const std::function<void(double)>& progress,
                                         std::stop_token) {
                // Reports each chosen fraction before the render exists, which lets a test predict
                // the window's percentage labels exactly.
                for (const double fraction : zoomProgress) progress(fraction);
                // The path is kept in the fixture so that a test can check that the workflow
                // removed the file afterwards.
                zoomRender = temporaryRender("brimlark-zoom", "zoomed " + readText(capture.path));
                return std::optional<fs::path>(zoomRender);
            };
            // No track means nothing to burn, and the burn fake is then not expected to run.
            services.burnableCaptions = [this](const std::string&) { return captions; };
            // Makes a real request to the fake service, so a test can count how often the colour
            // was fetched.
            services.brandColor = [this] { return CloudClient().fetchBrandColor(endpoint, session); };
            services.burnCaptions = [this](const fs::path& source, const CaptionTrack&, const std::optional<QColor>& color) {
                // Source and colour are noted before the failure below, so a test can see what the
                // burn was asked to do even when it throws.
                burnSource = source;
                burnColor = color;
                // Throws before any file is made, so a failed burn leaves no captioned render
                // behind.
                if (burnFails) throw CaptionBurnExporter::exportFailed("the encoder stopped");
                captionedRender = temporaryRender("brimlark-captioned", "captioned " + readText(source));
                return captionedRender;
            };
        });
        // Notes the take's state as the recents hold it at that moment. An empty link leaves a
        // trailing space, so an upload under way reads "uploading ".
        notifications.addObserver(kCaptureManagerDidUpdate, &observing, [this](const Notification&) {
            if (const auto copy = workflow->latestCopy(movie.path)) states.push_back(copy->uploadStatus + " " + copy->shareUrl);
        });
    }

    void TearDown() override {
        // The order matters: the workflow goes first so that it starts nothing new, then the pool
        // is drained, because the fakes reach into this fixture and must not run once its members
        // are gone.
        workflow.reset();
        WorkerPool::shared().waitForDone();
        try {
            // Takes the session out again so that it does not stay in the keyring after the test.
            keyring.remove();
        } catch (const std::exception&) {
            // The next test saves its own session over it.
        }
    }

    // The take in the recents as the index holds it.
    Capture addTake(const std::string& status = "idle", const std::string& link = "",
                    std::optional<std::string> shareId = std::nullopt) {
        // The 64 bytes match kMovieBytes, which the upload bodies are compared with.
        Capture take = addRecording("take.mp4", 64);
        take.uploadStatus = status;
        take.shareUrl = link;
        take.shareId = std::move(shareId);
        manager->addRecent(take);
        // Chooses the capture that latest(), the states observer and the review window helpers
        // work on, so this has to run before them.
        movie = take;
        // The returned copy is a snapshot. It does not follow the upload; latest() reads the
        // current record.
        return take;
    }
    // Dereferences without a check, so the take must be in the recents, which addTake sees to.
    Capture latest() const { return *workflow->latestCopy(movie.path); }
    // Keyed by the take's path, so it needs addTake first. A second call puts a new window with an
    // empty call list in place of the old one, which gives each row of a table a clean start.
    void openReviewWindow() { reviews.windows[movie.path] = std::make_shared<FakeReviewWindow>(); }
    // Throws if no window was opened for the take. The reference belongs to the window of the
    // moment and must not be kept across another openReviewWindow.
    const std::vector<std::string>& windowCalls() { return reviews.windows.at(movie.path)->calls; }

    // The pipeline's answer, once it has come.
    Outcome<std::string> shareURL(const Capture& capture, const std::string& replacing = "") {
        // The callback writes into this frame, so the helper waits for the answer before it
        // returns. The caller gets the outcome itself: get() gives the link, or throws the error
        // the upload ended with.
        std::optional<Outcome<std::string>> answer;
        workflow->uploadShareURLIfNeeded(capture, endpoint, session, replacing,
                                         [&](Outcome<std::string> url) { answer = std::move(url); });
        EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }));
        return std::move(*answer);
    }

    // Matches the whole path whatever the method, and keeps the order in which the service
    // received the requests.
    std::vector<fakecloud::ReceivedRequest> requestsTo(const std::string& path) const {
        std::vector<fakecloud::ReceivedRequest> found;
        for (const auto& request : service.requests())
            if (request.path == path) found.push_back(request);
        return found;
    }
    // The route holds the account key and share id, so the match is on the ending: "/transcript"
    // is 11 characters. The size test comes first so that the unsigned subtraction cannot wrap on
    // a shorter path.
    std::vector<fakecloud::ReceivedRequest> transcriptPushes() const {
        std::vector<fakecloud::ReceivedRequest> found;
        for (const auto& request : service.requests())
            if (request.path.size() > 11 && request.path.substr(request.path.size() - 11) == "/transcript")
                found.push_back(request);
        return found;
    }

    // Calls the handler directly with a notification that carries the capture as a QVariant, the
    // form in which the handler looks for it.
    void postCardUpload(const Capture& capture) {
        workflow->handlePinCardUploadRequest(
            {kPinCardRequestsUpload, {{QStringLiteral("capture"), QVariant::fromValue(capture)}}, nullptr});
    }

    fakecloud::FakeCloudService service;
    CloudAuthSession session;
    // Counts by prefix, because each event also carries the number of pushes seen at that moment.
    int rebuilds() const {
        return static_cast<int>(std::count_if(events.begin(), events.end(),
                                              [](const std::string& e) { return e.rfind("rebuildMenus", 0) == 0; }));
    }

    QObject observing;
    Capture movie;
    std::vector<std::string> states;  // the take's "<status> <link>" at each change notification

    bool zoomActive = false;
    std::vector<double> zoomProgress;
    fs::path zoomRender;
    std::optional<CaptionTrack> captions;
    bool burnFails = false;
    fs::path burnSource, captionedRender;
    std::optional<QColor> burnColor;
};

// One default segment is added so that the track is not empty; the style is what the tests vary.
CaptionTrack captionTrack(CaptionStylePreset style) {
    CaptionTrack track;
    track.stylePreset = style;
    track.segments.push_back({});
    return track;
}

// What a take of 64 bytes from addRecording contains, and so the tail expected of each upload
// body.
const std::string kMovieBytes(64, 'x');

TEST_F(PostCaptureUploadsTest, ARecordingIsRenderedCaptionedSentAndLinkedInOrder) {
    const Capture take = addTake();
    openReviewWindow();
    zoomActive = true;
    // 0.125 is 12.5 percent and is shown rounded up as 13%, and 0.5 is shown as 50%. The first
    // label has no percentage because it is set before any progress arrives.
    zoomProgress = {0.125, 0.5};
    captions = captionTrack(CaptionStylePreset::clean);
    // A saved summary, so the share gets a transcript push, which the link waits for.
    ReviewResultsStore::shared().prepend(
        {.shape = SavedAIResult::Shape::text, .templateId = "summary", .markdown = "In short."}, take.path);

    auto url = shareURL(take);
    ASSERT_TRUE(url.succeeded());
    const Capture done = latest();
    EXPECT_EQ(url.get(), done.shareUrl);
    EXPECT_EQ(done.uploadStatus, "uploaded");
    EXPECT_EQ(done.shareId, service.uploads().at(0).shareId);
    // Just two changes are announced: the start, with no link yet, and the end, with the link.
    EXPECT_EQ(states, (std::vector<std::string>{"uploading ", "uploaded " + done.shareUrl}));
    // The labels follow the pipeline's order, and the confirmation flashes before the link is
    // shown.
    EXPECT_EQ(windowCalls(), (std::vector<std::string>{"busy Rendering zoom…", "busy Rendering zoom… 13%",
                                                       "busy Rendering zoom… 50%", "busy Rendering captions…",
                                                       "busy Uploading…", "flashUploadConfirmed",
                                                       "showShareLink " + done.shareUrl}));
    // One rebuild, at a time when the transcript push had already reached the service. Had the
    // link been shown first, the count here would be 0.
    EXPECT_EQ(events, (std::vector<std::string>{"rebuildMenus after 1 pushes"}));
    // No transcript was saved for this take, so the segments are an empty list and the summary
    // goes alone.
    EXPECT_EQ(json::Json::parse(transcriptPushes().at(0).body),
              json::Json::parse(R"({"segments":[],"summary":"In short."})"));

    // The captions went onto the zoomed copy, that copy was sent, and neither render is left.
    EXPECT_EQ(burnSource, zoomRender);
    // The clean style is burned without a brand colour.
    EXPECT_FALSE(burnColor);
    // The words read from the last step inwards: the captions were put on the zoomed copy of the
    // movie's 64 bytes.
    EXPECT_TRUE(endsWith(service.uploads()[0].readBody(), "captioned zoomed " + kMovieBytes));
    EXPECT_FALSE(fs::exists(zoomRender));
    EXPECT_FALSE(fs::exists(captionedRender));

    // The library key was saved with the settings, and the library written with it.
    EXPECT_FALSE(SettingsStore(home / "data/brimlark", folders()).settings().dashboardKey.empty());
    EXPECT_EQ(requestsTo("/v1/library/write").size(), 1u);
    // The index on disk and the recents in memory must agree once the upload has ended.
    EXPECT_EQ(manager->captureIndex().load(), manager->recentCaptures());
}

// A quit that comes after the service gave the link, while the upload's last step (the library entry,
// which the service here never answers) still runs: the index file already holds the link and share
// id, and the quit's drain stops the stuck transfer instead of waiting for it.
TEST_F(PostCaptureUploadsTest, AQuitAfterTheServiceGaveTheLinkLeavesTheLinkInTheIndexFile) {
    const Capture take = addTake();
    // Adding to the library starts with this read, so a read that is never answered holds the
    // upload in its last step.
    service.script("POST", "/v1/library/read", {.kind = fakecloud::ScriptedReply::Kind::stalled});
    workflow->uploadRecentCapture(take.path);
    // Once this request has arrived, the file has been sent and the link received, so the checks
    // that follow need no further wait.
    ASSERT_TRUE(waitUntil([&] { return !requestsTo("/v1/library/read").empty(); }));
    ASSERT_EQ(service.uploads().size(), 1u);
    const std::string shareId = service.uploads()[0].shareId;

    // What the next start reads.
    const auto linked = [&] {
        // Makes a new store on each call so that the state comes from the file and not from the
        // manager's memory. A take that is not found gives a default Capture, which fails the
        // comparisons below.
        for (const Capture& indexed : CaptureIndexStore(home / "data/brimlark").load())
            if (indexed.path == take.path) return indexed;
        return Capture{};
    };
    // Checked while the library step still hangs: the link must be on disk before that step, or a
    // quit now would lose it.
    EXPECT_EQ(linked().uploadStatus, "uploaded");
    EXPECT_EQ(linked().shareId, shareId);
    const std::string link = linked().shareUrl;
    // rfind from position 0 that returns 0 means the link begins with the endpoint.
    EXPECT_EQ(link.rfind(endpoint + "/", 0), 0u) << link;

    bool ended = false;
    // No grace, so the transfer is told to stop straight away. The minute of wind-down leaves room
    // for the upload to end by itself, which the checks after the wait tell apart from a timeout.
    QuitDrain drain(StopAtQuit::shared(), {.grace = std::chrono::milliseconds(0), .windDown = std::chrono::minutes(1)});
    drain.begin([&] { ended = true; });
    ASSERT_TRUE(waitUntil([&] { return ended; }));
    // It ended because the upload did, not because the wait ran out.
    EXPECT_EQ(StopAtQuit::shared().running(StopAtQuit::Kind::afterGrace), 0u);
    EXPECT_FALSE(RunningUploads::isRunning(take.path));
    // Stopping the library step must not turn a finished upload into a failed one: status and link
    // are the same as before the drain.
    EXPECT_EQ(linked().uploadStatus, "uploaded");
    EXPECT_EQ(linked().shareUrl, link);

    // The library never heard of it: the next start adds it, and says so.
    const std::vector<PendingLibraryAppends::Pending> pending = PendingLibraryAppends(home / "data/brimlark").all();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].shareId(), shareId);
    // Without this the retry would hang on the same unanswered read.
    service.clearScripts();
    LogCapture log;
    workflow->finishUnfinishedLibraryAppends();
    // The retry runs in the background, and an entry leaves the pending list when it is in the
    // library, so the empty list is the sign that it has finished.
    ASSERT_TRUE(waitUntil([&] { return PendingLibraryAppends(home / "data/brimlark").all().empty(); }));
    // Reads the library back with the real client and the saved key, which also shows that the
    // entry can be read with that key.
    const auto items = CloudClient().readCloudLibrary(endpoint, session, store->settings().dashboardKey);
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items[0]["shareId"], shareId);
    EXPECT_EQ(items[0]["fileName"], "take.mp4");
    EXPECT_TRUE(log.contains("Brimlark: added \"take.mp4\" to your cloud library"));
    // Nothing is left to finish at the start after.
    const std::size_t writes = requestsTo("/v1/library/write").size();
    workflow->finishUnfinishedLibraryAppends();
    WorkerPool::shared().waitForDone();
    EXPECT_EQ(requestsTo("/v1/library/write").size(), writes);
}

TEST_F(PostCaptureUploadsTest, AnUnfinishedLibraryEntryOfAnotherAccountIsSaidAndKept) {
    const Capture take = addTake();
    // The owner differs from the signed-in session's account key, and this is what keeps the entry
    // from being added now.
    json::Json item = {{"shareId", "0123456789abcdef0123456789abcdef01234567"},
                       {"fileName", "take.mp4"},
                       {"ownerAccountKey", "someone-else"}};
    PendingLibraryAppends(home / "data/brimlark").add(endpoint, item);
    LogCapture log;
    workflow->finishUnfinishedLibraryAppends();
    WorkerPool::shared().waitForDone();
    // An entry must not land in the library of whoever happens to be signed in. It stays pending,
    // and the log asks for the right account.
    EXPECT_TRUE(requestsTo("/v1/library/write").empty());
    EXPECT_EQ(PendingLibraryAppends(home / "data/brimlark").all().size(), 1u);
    EXPECT_TRUE(log.contains("\"take.mp4\" was uploaded but is not in your cloud library yet; sign in"));
}

// Many entries of another account are one line, with their count, and all of them stay.
TEST_F(PostCaptureUploadsTest, UnfinishedLibraryEntriesOfAnotherAccountAreCountedInOneLine) {
    json::Json document = json::Json::array();
    // The list is written as one file in its stored shape, an endpoint and an item for each entry,
    // rather than through 20000 separate calls of add.
    for (int i = 0; i < 20000; ++i)
        document.push_back({{"endpoint", endpoint},
                            {"item", {{"shareId", "share-" + std::to_string(i)},
                                      {"fileName", "take " + std::to_string(i) + ".mp4"},
                                      {"ownerAccountKey", "someone-else"}}}});
    fs::create_directories(home / "data/brimlark");
    writeText(home / "data/brimlark" / PendingLibraryAppends::kFileName, document.dump());
    LogCapture log;
    workflow->finishUnfinishedLibraryAppends();
    WorkerPool::shared().waitForDone();
    // Compares the whole list of matching lines, so a second line, or one for each entry, would
    // fail. With many entries the count stands where a single entry's file name would.
    EXPECT_EQ(LogCapture::startingWith("Brimlark: "),
              (std::vector<std::string>{"Brimlark: 20000 uploads were uploaded but are not in your cloud library yet; sign in "
                                        "with the account that uploaded them and start Brimlark again to add them. Their "
                                        "links work meanwhile."}));
    // The owner is compared before the service is contacted, so entries of another account cost no
    // request at all.
    EXPECT_TRUE(service.requests().empty());
    EXPECT_EQ(PendingLibraryAppends(home / "data/brimlark").all().size(), 20000u);
}

// A start that cannot reach the library (the service is down, or busy once) keeps the unfinished
// entry; a later start, with the service back, adds it.
TEST_F(PostCaptureUploadsTest, AnUnfinishedLibraryEntryOutlastsAStartThatCannotReachTheLibrary) {
    const Capture take = addTake();
    // The pending entry holds the full endpoint, so the service has to come back on the same port.
    // The last colon is the one before the port, not the one after the scheme.
    const int port = std::stoi(endpoint.substr(endpoint.rfind(':') + 1));
    // Each row has a way to make the first start fail and a way to let the next one succeed.
    struct Row {
        const char* name;
        std::function<void()> fail, mend;
    };
    const Row rows[] = {
        {"unreachable", [&] { service.stop(); }, [&] { service.start(port); }},
        {"busy once",
         [&] {
             // Answers one read with 503. The next read gets the normal answer, so this row has
             // nothing to mend.
             service.script("POST", "/v1/library/read",
                            {.status = 503, .body = R"({"ok":false,"error":"The service is busy."})", .times = 1});
         },
         [] {}},
    };
    const fs::path data = home / "data/brimlark";
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // 39 hex digits and the row number make an id of 40, 0 at the end for the first row and 1
        // for the second, so the final check can tell the rows' entries apart.
        const std::string shareId = "0123456789abcdef0123456789abcdef0123456" + std::to_string(n++);
        // Built from the current session, so the entry belongs to the signed-in account and is
        // tried, unlike those in the tests above.
        PendingLibraryAppends(data).add(
            endpoint, libraryItem(take, {.shareId = shareId, .shareUrl = endpoint + "/v/" + shareId}, session,
                                  std::chrono::system_clock::now()));
        row.fail();
        {
            // This capture ends with the block, so the success line looked for later cannot come
            // from the failed start.
            LogCapture log;
            // A newly made workflow stands for a new start of the app: what it knows of the
            // unfinished entry comes from the data folder.
            makeWorkflow().finishUnfinishedLibraryAppends();
            // The logged failure shows that the attempt is over. Checking the list earlier would
            // pass even if the entry was dropped afterwards.
            ASSERT_TRUE(waitUntil([&] { return log.contains("your cloud library"); }));
        }
        const auto kept = PendingLibraryAppends(data).all();
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept[0].shareId(), shareId);

        row.mend();
        LogCapture log;
        makeWorkflow().finishUnfinishedLibraryAppends();
        ASSERT_TRUE(waitUntil([&] { return PendingLibraryAppends(data).all().empty(); }));
        const auto items = CloudClient().readCloudLibrary(endpoint, session, store->settings().dashboardKey);
        ASSERT_FALSE(items.empty());
        // The newest entry must be this row's, whatever the row before left in the library.
        EXPECT_EQ(items[0]["shareId"], shareId);
        EXPECT_TRUE(log.contains("Brimlark: added \"take.mp4\" to your cloud library"));
    }
}

// An upload whose library entry the service could not take keeps the entry, says so, and adds it
// once the network is back.
TEST_F(PostCaptureUploadsTest, AnUploadsLibraryEntryThatCouldNotBeWrittenWaitsForTheNetwork) {
    const Capture take = addTake();
    // The read succeeds and one write is refused, so the upload gets as far as the last request of
    // its library step.
    service.script("POST", "/v1/library/write",
                   {.status = 503, .body = R"({"ok":false,"error":"The service is busy."})", .times = 1});
    LogCapture log;
    // The share is complete without the library entry, so the upload still succeeds and gives its
    // link.
    ASSERT_TRUE(shareURL(take).succeeded());
    const auto kept = PendingLibraryAppends(home / "data/brimlark").all();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].shareId(), latest().shareId);
    EXPECT_TRUE(log.contains("Brimlark: \"take.mp4\" is not in your cloud library yet (The service is busy.); Brimlark "
                             "tries again later."));

    // Called directly in place of a real network change. The refusal was scripted for one write,
    // so this one is accepted.
    workflow->libraryAppends().networkCameBack();
    ASSERT_TRUE(waitUntil([&] { return PendingLibraryAppends(home / "data/brimlark").all().empty(); }));
    const auto items = CloudClient().readCloudLibrary(endpoint, session, store->settings().dashboardKey);
    // Exactly one item: the retry must not leave a second entry for the same share.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]["shareId"], latest().shareId.value());
}

TEST_F(PostCaptureUploadsTest, AnExistingLinkComesBackWithoutARequestUnlessTheShareIsReplaced) {
    Capture handedIn = addTake("uploaded", "https://cloud.example/v/kept");
    // Empties the copy in hand; the recents keep the link.
    handedIn.shareUrl.clear();
    // The latest copy's link counts even when the capture handed in has none.
    EXPECT_EQ(shareURL(handedIn).get(), "https://cloud.example/v/kept");
    // Outside the recents, the link handed in.
    Capture elsewhere = handedIn;
    elsewhere.path = (home / "elsewhere.mp4").string();
    elsewhere.shareUrl = "https://cloud.example/v/given";
    EXPECT_EQ(shareURL(elsewhere).get(), "https://cloud.example/v/given");
    // A link that already exists is returned without contacting the service or touching the take's
    // status.
    EXPECT_TRUE(service.requests().empty());
    EXPECT_TRUE(states.empty());

    // A first upload makes the share; replacing it sends its id, and the link is empty meanwhile.
    manager->updateUploadStatus(movie.path, "idle", "", "");
    // With the stored link cleared there is nothing to reuse, so the pipeline has to upload.
    const std::string first = shareURL(latest()).get();
    const std::string shareId = latest().shareId.value();
    states.clear();
    // The take has a link again, but naming a share to replace makes the pipeline upload instead
    // of returning that link.
    const std::string replaced = shareURL(latest(), shareId).get();
    EXPECT_EQ(states, (std::vector<std::string>{"uploading ", "uploaded " + replaced}));
    ASSERT_EQ(service.uploads().size(), 2u);
    EXPECT_EQ(service.uploads()[1].shareId, shareId);
    EXPECT_EQ(latest().shareId, shareId);
    // Replacing keeps the id and the link, so links that were already handed out show the new
    // version.
    EXPECT_EQ(replaced, first);
}

TEST_F(PostCaptureUploadsTest, AFailedUploadKeepsTheLinkAndIdItHadAndRecordsTheError) {
    // No limit on the number of times, so the uploads of both rows fail.
    service.script("POST", "/v1/uploads", {.status = 500, .body = R"({"ok":false,"error":"The fake service is down."})"});
    const std::string oldId = "0123456789abcdef0123456789abcdef01234567";
    struct Row {
        const char* status;
        const char* link;
        std::optional<std::string> shareId;
        std::string replacing;
        const char* statusAfter;
    };
    // A take that was never shared ends as "failed". One with a working share stays "uploaded"
    // with its old link and id, because the failed replacement did not take that share away.
    const Row rows[] = {
        {"idle", "", std::nullopt, "", "failed"},
        {"uploaded", "https://cloud.example/v/old", oldId, oldId, "uploaded"},  // an in-place re-share
    };
    for (const Row& row : rows) {
        const Capture before = addTake(row.status, row.link, row.shareId);
        openReviewWindow();
        zoomActive = true;

        auto url = shareURL(before, row.replacing);
        ASSERT_FALSE(url.succeeded()) << row.status;
        // The outcome carries the client's own error type, and get() throws it.
        EXPECT_THROW(url.get(), CloudClientError) << row.status;
        const Capture after = latest();
        EXPECT_EQ(after.uploadStatus, row.statusAfter);
        EXPECT_EQ(after.shareUrl, row.link);
        EXPECT_EQ(after.shareId, row.shareId);
        EXPECT_EQ(after.uploadError, "The fake service is down.");
        // The window is released from the label it was showing when the upload failed.
        EXPECT_EQ(windowCalls().back(), "idle Uploading…") << row.status;
        // The temporary render is removed on failure just as it is on success.
        EXPECT_FALSE(fs::exists(zoomRender)) << row.status;
    }
    EXPECT_EQ(rebuilds(), 0);
}

TEST_F(PostCaptureUploadsTest, OnlyBoxedCaptionsFetchTheBrandColour) {
    const std::pair<CaptionStylePreset, bool> rows[] = {
        {CaptionStylePreset::clean, false},  {CaptionStylePreset::social, false}, {CaptionStylePreset::punchy, false},
        {CaptionStylePreset::elegant, false}, {CaptionStylePreset::boxed, true},
    };
    for (const auto& [style, fetches] : rows) {
        // Puts the take back to idle without a link. Otherwise the link of the row before would be
        // returned and nothing rendered.
        const Capture take = addTake();
        captions = captionTrack(style);
        // The service's request list grows over the rows, so each row counts its difference: 1 for
        // boxed, 0 for the other styles.
        const auto fetchesBefore = requestsTo("/v1/dashboard/branding").size();
        ASSERT_TRUE(shareURL(take).succeeded());
        EXPECT_EQ(requestsTo("/v1/dashboard/branding").size() - fetchesBefore, fetches ? 1u : 0u);
        EXPECT_EQ(burnColor.has_value(), fetches);
        EXPECT_EQ(burnSource, take.path);  // no zoom: the recording itself
        EXPECT_FALSE(fs::exists(captionedRender));
    }
    // The boxed row is last, so burnColor still holds the colour that the service gave.
    EXPECT_EQ(burnColor->name().toStdString(), "#ff7b33");
}

TEST_F(PostCaptureUploadsTest, AFailedBurnSendsTheZoomedCopyAndSaysWhy) {
    LogCapture log;
    const Capture take = addTake();
    zoomActive = true;
    captions = captionTrack(CaptionStylePreset::clean);
    // A failed burn does not fail the upload: the captions are left out, the reason is logged and
    // the zoomed copy is sent. That copy is still removed afterwards.
    burnFails = true;
    ASSERT_TRUE(shareURL(take).succeeded());
    EXPECT_TRUE(LogCapture::contains("[caption-burn] failed: Caption rendering failed: the encoder stopped"));
    EXPECT_TRUE(endsWith(service.uploads().at(0).readBody(), "zoomed " + kMovieBytes));
    EXPECT_FALSE(fs::exists(zoomRender));
}

TEST_F(PostCaptureUploadsTest, ShareIdsComeFromTheLatestCopy) {
    const std::string hex = "0123456789ABCDEF0123456789abcdef01234567";
    const std::string lowerHex = "0123456789abcdef0123456789abcdef01234567";
    // The expected results: known is what knownShareId gives, a real share id, and review is what
    // reviewShareId gives, the last part of the link.
    struct Row {
        std::optional<std::string> shareId;
        std::string link;
        std::optional<std::string> known, review;
    };
    // A stored id wins for known, while review still takes "code1" from the link. An empty stored
    // id counts as none: the link's 40 hex digits are used, lowercased for known and as written
    // for review, without the "#key=k". A short code is no share id, so known is empty there.
    // "a%2Fb" is decoded after the path is split and gives "a/b". An empty last part, an encoded
    // "..", or an address that cannot be parsed gives neither.
    const Row rows[] = {
        {"stored-id", "https://cloud.example/v/code1", "stored-id", "code1"},
        {"", "https://cloud.example/acct/" + hex + "#key=k", lowerHex, hex},
        {std::nullopt, "https://cloud.example/v/code2", std::nullopt, "code2"},
        {std::nullopt, "https://cloud.example/s/a%2Fb", std::nullopt, "a/b"},
        {std::nullopt, "", std::nullopt, std::nullopt},
        {std::nullopt, "https://cloud.example/v/", std::nullopt, std::nullopt},
        {std::nullopt, "https://cloud.example/v/%2E%2E", std::nullopt, std::nullopt},
        {std::nullopt, "http://[cloud.example/v/code", std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        Capture older = addTake("uploaded", row.link, row.shareId);
        // The capture handed in is an older copy; the recents' one counts.
        older.shareId = "older-id";
        older.shareUrl = "https://cloud.example/v/older";
        EXPECT_EQ(workflow->knownShareId(older), row.known) << row.link;
        EXPECT_EQ(workflow->reviewShareId(older), row.review) << row.link;
    }
    // Outside the recents, the capture handed in.
    Capture outside = movie;
    outside.path = (home / "outside.mp4").string();
    outside.shareId = "outside-id";
    outside.shareUrl = "https://cloud.example/v/outside";
    EXPECT_EQ(workflow->reviewShareId(outside), "outside");
    EXPECT_EQ(workflow->knownShareId(outside), "outside-id");
}

TEST_F(PostCaptureUploadsTest, TheTranscriptAndNewestSummaryGoToTheShare) {
    const std::string path = addTake().path;
    const std::string shareId = "0123456789abcdef0123456789abcdef01234567";
    const std::string route = "/v1/shares/" + session.accountKey + "/" + shareId + "/transcript";
    // No upload in this test made the share, so the route's answer is scripted.
    service.script("POST", route, {.body = R"({"ok":true})"});
    // Pushes, waits for the completion callback, and gives the body sent, or nothing if no request
    // was added. The callback must come in both cases, or the wait fails.
    const auto push = [&](const std::string& id) {
        const auto before = service.requests().size();
        bool done = false;
        workflow->pushTranscriptToShare(path, id, endpoint, session, [&] { done = true; });
        EXPECT_TRUE(waitUntil([&] { return done; }));
        const auto requests = service.requests();
        return requests.size() == before ? std::optional<json::Json>() : json::Json::parse(requests.back().body);
    };
    const auto save = [&](SavedAIResult::Shape shape, const char* templateId, const char* markdown) {
        ReviewResultsStore::shared().prepend({.shape = shape, .templateId = templateId, .markdown = markdown}, path);
    };

    EXPECT_EQ(push(shareId), std::nullopt);  // nothing to send: no request

    save(SavedAIResult::Shape::text, "summary", "Older summary.");
    EXPECT_EQ(push(shareId), json::Json::parse(R"({"segments":[],"summary":"Older summary."})"));
    EXPECT_EQ(push(""), std::nullopt);  // no share: nothing

    // The three results saved after this one are newer but do not count: two have another shape
    // and one another template. The push takes the newest result that is both plain text and made
    // from "summary".
    save(SavedAIResult::Shape::text, "summary", "Newest summary.");
    save(SavedAIResult::Shape::custom, "summary", "A custom answer.");
    save(SavedAIResult::Shape::bugReport, "summary", "A report.");
    save(SavedAIResult::Shape::text, "action-items", "Items.");
    TranscriptDocument document;
    document.id = "4B1D0C8E-6F2A-4C39-9E57-1A2B3C4D5E6F";
    document.recordingId = path;
    document.segments = {{.startMs = 0, .endMs = 1200, .text = "Hello", .speaker = "Sam"},
                         {.startMs = 1200, .endMs = 2500, .text = "there"}};
    NotificationCenter center;
    TranscriptStore(center).save(document, path);
    // The second segment has no speaker, and its key is left out instead of being sent as null or
    // empty.
    EXPECT_EQ(push(shareId), json::Json::parse(R"({"segments":[
        {"startMs":0,"endMs":1200,"text":"Hello","speaker":"Sam"},
        {"startMs":1200,"endMs":2500,"text":"there"}],"summary":"Newest summary."})"));

    // A failed push is logged and ends like a sent one.
    LogCapture log;
    service.script("POST", route, {.status = 500, .body = R"({"ok":false,"error":"No room."})"});
    // A body came back, so the request was sent, and the completion callback ran in spite of the
    // 500.
    EXPECT_TRUE(push(shareId));
    EXPECT_TRUE(LogCapture::contains("[share-transcript] push failed: No room."));
}

TEST_F(PostCaptureUploadsTest, ACardUploadMakesANewShareAndCopiesItsLinkOnce) {
    const std::string oldId = "0123456789abcdef0123456789abcdef01234567";
    // The take already has a link and an id. A card upload must neither return that link nor
    // replace that share, unlike the review window's pipeline.
    Capture before = addTake("uploaded", "https://cloud.example/v/old", oldId);
    before.shareVisibility = "private";
    manager->addRecent(before);

    postCardUpload(before);
    postCardUpload(before);                   // running in this process: ignored
    workflow->uploadRecentCapture(before.path);  // the menu's "Uploading..." too
    // A null QString means that nothing has been copied yet, so the wait ends at the first copy.
    ASSERT_TRUE(waitUntil([&] { return !clipboard.text.isNull(); }));
    // The link is copied as soon as the service gives it; the upload's last steps end after.
    ASSERT_TRUE(waitUntil([&] { return !RunningUploads::isRunning(before.path); }));
    const Capture after = latest();
    EXPECT_EQ(clipboard.text.toStdString(), after.shareUrl);
    EXPECT_EQ(after.uploadStatus, "uploaded");
    // Three requests made one upload, because a take whose upload is running in this process is
    // not started again.
    ASSERT_EQ(service.uploads().size(), 1u);
    EXPECT_EQ(after.shareId, service.uploads()[0].shareId);
    EXPECT_NE(after.shareId, oldId);
    EXPECT_EQ(states, (std::vector<std::string>{"uploading ", "uploaded " + after.shareUrl}));
    EXPECT_EQ(rebuilds(), 1);
    EXPECT_TRUE(prompts.alerts.empty());
    // The capture's own file went, with its own visibility.
    const std::string body = service.uploads()[0].readBody();
    EXPECT_NE(body.find(R"("visibility":"private")"), std::string::npos);
    EXPECT_TRUE(endsWith(body, kMovieBytes));

    // The menu's "Copy Share Link" copies the stored link; a capture without one copies nothing.
    clipboard.text = QString();
    workflow->copyRecentShareLink(before.path);
    EXPECT_EQ(clipboard.text.toStdString(), after.shareUrl);
    // Leaves the status at "uploaded" but takes the link away, to show that the menu goes by the
    // link.
    manager->updateUploadStatus(before.path, "uploaded", "", "");
    clipboard.text = QString();
    workflow->copyRecentShareLink(before.path);
    EXPECT_TRUE(clipboard.text.isNull());

    // An "uploading" left by a quit blocks nothing.
    manager->updateUploadStatus(before.path, "uploading", "", "");
    // The status in the index is a record that can outlast the process. Whether an upload is
    // running is decided by RunningUploads, which has no entry for this take now.
    workflow->uploadRecentCapture(before.path);
    ASSERT_TRUE(waitUntil([&] { return !clipboard.text.isNull(); }));
    EXPECT_EQ(service.uploads().size(), 2u);
}

TEST_F(PostCaptureUploadsTest, AFailedCardUploadKeepsTheOldLinkAndSaysWhy) {
    const std::string oldId = "0123456789abcdef0123456789abcdef01234567";
    // The message is a function because the movie's path is known only after addTake has run,
    // later than the table is built.
    struct Row {
        const char* what;
        std::function<void()> breakIt;
        std::function<std::string()> message;
    };
    const Row rows[] = {
        {"service down",
         [&] { service.script("POST", "/v1/uploads", {.status = 500, .body = R"({"ok":false,"error":"Down."})", .times = 1}); },
         [] { return std::string("Down."); }},
        {"movie deleted", [&] { fs::remove(movie.path); },
         [&] { return "The capture file \"" + movie.path + "\" cannot be read: No such file or directory."; }},
        {"movie emptied", [&] { writeText(movie.path, ""); },
         [] { return std::string(CloudClientError(CloudClientError::Case::emptyCaptureFile).what()); }},
    };
    for (const Row& row : rows) {
        // Has to come before breakIt, since the rows spoil the file at movie.path, which this
        // sets.
        const Capture before = addTake("uploaded", "https://cloud.example/v/old", oldId);
        // The list collects over the rows; cleared here, its first alert is this row's.
        prompts.alerts.clear();
        row.breakIt();

        workflow->uploadRecentCapture(before.path);
        ASSERT_TRUE(waitUntil([&] { return !prompts.alerts.empty(); })) << row.what;
        EXPECT_EQ(prompts.alerts[0].message.toStdString(), kUploadUnavailableTitle) << row.what;
        EXPECT_EQ(prompts.alerts[0].informativeText.toStdString(), row.message()) << row.what;
        EXPECT_EQ(prompts.alerts[0].style, AlertStyle::warning);
        // The old share still works, so status, link and id stay as they were. The error alone is
        // recorded next to them, with the same text as the alert.
        const Capture after = latest();
        EXPECT_EQ(after.uploadStatus, "uploaded") << row.what;
        EXPECT_EQ(after.shareUrl, before.shareUrl) << row.what;
        EXPECT_EQ(after.shareId, oldId) << row.what;
        EXPECT_EQ(after.uploadError, row.message()) << row.what;
        // The old link is not copied as a consolation, which could be taken for a new upload's
        // link.
        EXPECT_TRUE(clipboard.text.isNull()) << row.what;
    }
    EXPECT_EQ(rebuilds(), 0);
}

// Stop Signing In, on a desktop with no browser for the sign-in page: while the sign-in was awaited
// the review window said so, not "Uploading…"; then nothing was sent, the alert has the title every
// upload alert has, and the capture is offered for upload again, not for a retry of a failure.
TEST_F(PostCaptureUploadsTest, AStoppedSignInSendsNothingAndOffersTheUploadAgain) {
    keyring.remove();
    opener.succeeds = false;
    // Three ways to ask for an upload. The menu has no review window, so its row checks the alerts
    // and the stored state alone.
    struct Row {
        const char* action;
        bool reviewWindow;  // whether a review window shows the upload's progress
        std::function<void()> act;
    };
    const Row rows[] = {
        {"copy link", true, [&] { workflow->copyShareLink(movie); }},
        {"share sheet", true, [&] { workflow->presentShareSheet(movie, std::nullopt, std::nullopt); }},
        {"recent captures menu", false, [&] { workflow->uploadRecentCapture(movie.path); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.action);
        addTake();
        if (row.reviewWindow) openReviewWindow();
        prompts.alerts.clear();
        prompts.alertAnswers = {2};  // the sign-in page's alert: "Stop Signing In"
        row.act();
        // The first alert belongs to the sign-in page, and the second tells that the upload did
        // not happen.
        ASSERT_TRUE(waitUntil([&] { return prompts.alerts.size() >= 2; }));
        EXPECT_EQ(prompts.alerts[0].buttons.back(), "Stop Signing In");
        EXPECT_EQ(prompts.alerts[1].message.toStdString(), kUploadUnavailableTitle);
        if (row.reviewWindow) {
            ASSERT_FALSE(windowCalls().empty());
            EXPECT_EQ(windowCalls().front(), "busy Waiting for sign-in…");
            EXPECT_EQ(std::count(windowCalls().begin(), windowCalls().end(), "busy Uploading…"), 0);
            // Compares the prefix, because what matters is that the window was released, not which
            // label it was released from.
            EXPECT_EQ(windowCalls().back().rfind("idle ", 0), 0u) << windowCalls().back();
        }
        const Capture after = latest();
        EXPECT_EQ(after.uploadStatus, "idle");
        EXPECT_EQ(after.uploadError, "");
        // Builds the real menu from the stored capture. An "idle" take is offered as a first
        // upload, which is why the stopped sign-in must not be recorded as "failed".
        const MenuItem recent = recentMenuItem({.recentCaptures = {after}});
        ASSERT_EQ(recent.children.size(), 1u);
        std::vector<std::string> offered;
        for (const MenuItem& item : recent.children[0].children) offered.push_back(item.title);
        EXPECT_EQ(offered, (std::vector<std::string>{"Open", "Upload to cloud", "Show in folder"}));
    }
    EXPECT_TRUE(requestsTo("/v1/uploads").empty());
}

// "Update shared version" signed out: the window says the update waits for the sign-in.
TEST_F(PostCaptureUploadsTest, AnUpdateOfASharedVersionSignedOutSaysItWaitsForTheSignIn) {
    keyring.remove();
    opener.succeeds = false;
    // The take already has a share, so this goes through the replacing path and not a first
    // upload.
    addTake("uploaded", "https://x/s/abc", "abc");
    openReviewWindow();
    prompts.alertAnswers = {2};  // "Stop Signing In"
    workflow->updateSharedVersion(movie);
    ASSERT_TRUE(waitUntil([&] { return prompts.alerts.size() >= 2; }));
    ASSERT_FALSE(windowCalls().empty());
    EXPECT_EQ(windowCalls().front(), "busy Waiting for sign-in…");
    EXPECT_TRUE(requestsTo("/v1/uploads").empty());
}

TEST_F(PostCaptureUploadsTest, RequestsWithoutTheirCaptureDoNothing) {
    const Capture take = addTake();
    // Four requests that lack something: no capture, a capture that is a string, a path that is
    // not in the recents, and a capture without the wanted visibility. Each must end without an
    // alert.
    workflow->handlePinCardUploadRequest({kPinCardRequestsUpload, {}, nullptr});
    workflow->handlePinCardUploadRequest(
        {kPinCardRequestsUpload, {{QStringLiteral("capture"), QStringLiteral("take.mp4")}}, nullptr});
    workflow->uploadRecentCapture((home / "gone.mp4").string());
    workflow->copyRecentShareLink((home / "gone.mp4").string());
    workflow->handlePinCardVisibilityRequest(
        {kPinCardRequestsVisibility, {{QStringLiteral("capture"), QVariant::fromValue(take)}}, nullptr});
    // Workers first, then the event loop: a result that a worker posts back to this thread would
    // show up only once events are processed, so checking earlier could miss it.
    WorkerPool::shared().waitForDone();
    QCoreApplication::processEvents();
    EXPECT_TRUE(states.empty());
    EXPECT_TRUE(service.requests().empty());
    EXPECT_TRUE(prompts.alerts.empty());
    // Counts the writes instead of reading the text, so that even writing an empty text would be
    // noticed.
    EXPECT_EQ(clipboard.writes, 0);
}

TEST_F(PostCaptureUploadsTest, ACardVisibilityChangeNeedsAnUploadedShortLink) {
    const auto request = [&](const Capture& capture, const char* visibility) {
        workflow->handlePinCardVisibilityRequest({kPinCardRequestsVisibility,
                                                  {{QStringLiteral("capture"), QVariant::fromValue(capture)},
                                                   {QStringLiteral("visibility"), QString::fromLatin1(visibility)}},
                                                  nullptr});
    };
    Capture take = addTake();
    // Each capture lacks one of the two conditions: this one has a short link but its upload
    // failed, and the next is uploaded but its link ends in a share id instead of a short code.
    Capture failed = take;
    failed.uploadStatus = "failed";
    failed.shareUrl = "https://cloud.example/v/code";
    Capture withoutCode = take;
    withoutCode.uploadStatus = "uploaded";
    withoutCode.shareUrl = "https://cloud.example/acct/0123456789abcdef0123456789abcdef01234567";
    for (const Capture& capture : {failed, withoutCode}) {
        prompts.alerts.clear();
        request(capture, "private");
        ASSERT_EQ(prompts.alerts.size(), 1u);
        EXPECT_EQ(prompts.alerts[0].message.toStdString(), kVisibilityAlertTitle);
        EXPECT_EQ(prompts.alerts[0].informativeText.toStdString(), kVisibilityNeedsUploadMessage);
    }
    // Both were turned down before the service was contacted.
    EXPECT_TRUE(service.requests().empty());

    take.teamId = "team-7";
    manager->addRecent(take);
    postCardUpload(take);
    // The link is recorded before the upload's last steps: wait for its end.
    ASSERT_TRUE(waitUntil([&] { return latest().uploadStatus == "uploaded" && !RunningUploads::isRunning(take.path); }));
    prompts.alerts.clear();
    request(latest(), "private");
    ASSERT_TRUE(waitUntil([&] { return latest().shareVisibility == "private"; }));
    // The change is addressed by the link's short code, not by the share id, which is why a link
    // without a code is refused above.
    const auto patches = requestsTo("/v1/shares/by-code/" + CloudClient::shortCode(latest().shareUrl).value());
    ASSERT_EQ(patches.size(), 1u);
    // The team goes along with the new visibility, taken from the capture.
    EXPECT_EQ(json::Json::parse(patches[0].body), json::Json::parse(R"({"visibility":"private","teamId":"team-7"})"));
    EXPECT_EQ(latest().teamId, "team-7");  // as the service confirmed it
    EXPECT_EQ(rebuilds(), 2);               // after the upload and after the change

    // The service's refusal is the alert; what is stored stays.
    service.script("PATCH", patches[0].path, {.status = 500, .body = R"({"ok":false,"error":"Not now."})"});
    request(latest(), "unlisted");
    ASSERT_TRUE(waitUntil([&] { return !prompts.alerts.empty(); }));
    EXPECT_EQ(prompts.alerts[0].message.toStdString(), kVisibilityAlertTitle);
    EXPECT_EQ(prompts.alerts[0].informativeText.toStdString(), "Not now.");
    // The new visibility is stored after the service accepts it, so a refusal leaves "private" in
    // place.
    EXPECT_EQ(latest().shareVisibility, "private");
}

} // namespace
