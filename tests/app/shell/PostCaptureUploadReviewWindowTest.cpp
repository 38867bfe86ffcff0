// An upload drives the recording's real review window, offscreen: the sharing header shows each
// stage's label while the copy is rendered and sent, and the link only once the transcript has
// reached the share. The fake service, the real client and the session in the test keyring.

#include "../cloud/AccountTestSupport.h"
#include "../review/ReviewTestSupport.h"

#include "app/captions/CaptionBurnExporter.h"
#include "app/capture/CaptureManager.h"
#include "app/cloud/CloudAccount.h"
#include "app/core/MainThreadTestSupport.h"
#include "app/core/SettingsStore.h"
#include "app/recorder-client/RecorderHelper.h"
#include "app/review/ReviewSharingHeader.h"
#include "app/shell/PostCaptureWorkflow.h"
#include "app/transcripts/TranscriptStore.h"
#include "support/ScriptedPrompts.h"
#include "support/TemporaryFolder.h"
#include "tools/fake-cloud/FakeCloudService.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <fstream>

using namespace brimlark;
using namespace brimlark::testing;

namespace {

// The events-serving wait of the main-thread tests; here the test main owns the QApplication.
// The application's review windows, noting what the sharing header shows after each call the
// upload makes, and how many transcripts the service had by the time the link appeared.
class WatchedReviewWindows final : public ReviewWindows {
public:
    // The count is passed in as a function so that it can be taken at the moment the link appears,
    // not when this object is built.
    explicit WatchedReviewWindows(std::function<std::size_t()> transcriptsStored)
        : transcriptsStored_(std::move(transcriptsStored)) {}

    void present(const Capture& capture, const CaptureContentMetadata& metadata,
                 ReviewWindowController::Callbacks callbacks) override {
        systemReviewWindows().present(capture, metadata, std::move(callbacks));
    }
    // Each call wraps the real handle in a new Watched, but every wrapper writes to the same shown
    // list, so the order of calls survives however many handles the upload asks for. A path with
    // no open window gives null, as the real windows do, and nothing is noted for it.
    std::shared_ptr<ReviewWindowHandle> openWindow(const std::string& path) override {
        auto real = systemReviewWindows().openWindow(path);
        return real ? std::make_shared<Watched>(*this, std::move(real), path) : nullptr;
    }

    // One line per setShareBusy or showShareLink call, in call order: the status text, then the
    // link if the header has one, then the suffix.
    std::vector<std::string> shown;

private:
    // Forwards each call to the real handle and notes the header after the two calls that change
    // the sharing state. It holds its owner by reference, so a handle must not outlive the
    // WatchedReviewWindows that made it.
    class Watched final : public ReviewWindowHandle {
    public:
        Watched(WatchedReviewWindows& owner, std::shared_ptr<ReviewWindowHandle> real, std::string path)
            : owner_(owner), real_(std::move(real)), path_(std::move(path)) {}
        bool isOpen() const override { return real_->isOpen(); }
        // The note is taken after the real call, so it holds the text the header really shows and
        // not the label passed in. Calls with busy false are noted too, so an extra one would show
        // up in the list.
        void setShareBusy(bool busy, const std::string& label) override {
            real_->setShareBusy(busy, label);
            note("");
        }
        void flashUploadConfirmed() override { real_->flashUploadConfirmed(); }
        void showShareLink(const std::string& url) override {
            real_->showShareLink(url);
            // The count is read as the link is shown: "with 0 transcript" here would mean the link
            // came before the transcript had been sent.
            note(" with " + std::to_string(owner_.transcriptsStored_()) + " transcript");
        }
        void confirmCopy() override { real_->confirmCopy(); }
        void applyRename(const Capture& renamed) override { real_->applyRename(renamed); }
        void close() override { real_->close(); }
        QWidget* window() const override { return real_->window(); }

    private:
        // Reads the header of the window open at path_, which therefore has to be open still
        // whenever a noted call arrives.
        void note(const std::string& suffix) {
            const ReviewSharingHeader* header = ReviewWindowController::openWindow(path_)->sharingHeader();
            const std::string link = header->state().url.empty() ? "" : " " + header->state().url;
            owner_.shown.push_back(header->statusLabel()->text().toStdString() + link + suffix);
        }
        WatchedReviewWindows& owner_;
        std::shared_ptr<ReviewWindowHandle> real_;
        std::string path_;
    };

    std::function<std::size_t()> transcriptsStored_;
};

// Joins a running fake service, a saved session and a real review window. Members are built in the
// order they are declared, so home comes before the folders, settings and manager that take their
// paths from it, and windows outlives the workflow that points to it.
class UploadReviewWindow : public ReviewTest {
protected:
    void SetUp() override {
        service.start();
        endpoint = service.baseURL();
        // The account key is derived from the same token the session carries, so the two agree.
        // The expiry lies an hour ahead of the time signInClock starts from, which keeps the
        // session valid through the test.
        session = {.token = "review-window-upload-token",
                   .accountKey = fakecloud::FakeCloudService::developerAccountKey("review-window-upload-token"),
                   .email = "developer@brimlark.test",
                   .expiresAt = std::chrono::time_point_cast<Date::duration>(std::chrono::system_clock::now() +
                                                                             std::chrono::hours(1))};
        keyring.save(session);
    }
    // The workflow goes first and the shared pool is then drained, so that no job is still running
    // when the fixture's members are destroyed.
    void TearDown() override {
        closeAll();
        workflow.reset();
        WorkerPool::shared().waitForDone();
        try {
            keyring.remove();
        } catch (const std::exception&) {
            // The next test saves its own session over it.
        }
    }

    std::size_t transcriptsStored() const {
        std::size_t count = 0;
        // "/transcript" has 11 characters. The size check comes first because a shorter path would
        // make size() - 11 wrap round and substr throw. Requests are counted, not distinct
        // transcripts, so one sent twice counts as 2.
        for (const auto& request : service.requests())
            if (request.path.size() > 11 && request.path.substr(request.path.size() - 11) == "/transcript") ++count;
        return count;
    }

    TemporaryFolder home{"upload-review-window"};
    UserFolders folders{.home = home.path().string(),
                        .pictures = (home / "Pictures").string(),
                        .data = (home / "data").string()};
    SettingsStore settings{home / "data/brimlark", folders};
    RecorderHelper helper;
    CaptureManager manager{settings, helper,
                           CaptureManager::Services{.clipboard = &clipboard, .notifications = &center,
                                                    .home = home.path().string()}};
    fakecloud::FakeCloudService service;
    std::string endpoint;
    CloudAuthSession session;
    AuthSessionStore keyring;
    ScriptedPrompts prompts;
    FakeSignInClock signInClock{std::chrono::system_clock::now()};
    // The endpoint is read through a function because it is empty until SetUp has started the
    // service.
    CloudAccount account{CloudAccount::Services{.store = keyring,
                                                .opener = opener,
                                                .prompts = prompts,
                                                .clock = signInClock,
                                                .endpoint = [this] { return endpoint; }}};
    WatchedReviewWindows windows{[this] { return transcriptsStored(); }};
    std::unique_ptr<PostCaptureWorkflow> workflow;
};

TEST_F(UploadReviewWindow, TheHeaderShowsEachStageThenTheLinkAfterTheTranscript) {
    Capture take = recording((home / "take.mp4").string());
    std::ofstream(take.path, std::ios::binary) << std::string(64, 'x');
    manager.addRecent(take);
    // Saved before the upload starts, so that there is a transcript to send and the last noted
    // line can say 1.
    TranscriptStore(center).save(document({segment(0, 1500, "Hello there")}), take.path);
    // The window must be open before the upload begins, or openWindow would return null and shown
    // would stay empty.
    ReviewWindowController::present(take, {}, logging(), services());

    workflow = std::make_unique<PostCaptureWorkflow>(PostCaptureServices{
        .captureManager = &manager,
        .settings = &settings,
        .account = &account,
        .alerts = &prompts,
        .clipboard = &clipboard,
        .reviews = &windows,
        .endpoint = [this] { return endpoint; },
        .zoomIsActive = [](const Capture&) { return true; },
        .renderZoom = [](const Capture&, const std::function<void(double)>& progress, std::stop_token) {
            // 0.125 is 12.5 percent, which the header is expected to show as 13%, so a label that
            // cut off the fraction would fail.
            progress(0.125);
            return std::optional<std::filesystem::path>();  // nothing to zoom: the recording goes
        },
        .burnableCaptions = [](const std::string&) {
            // One empty segment is enough to have a track to burn, which brings up the captions
            // stage.
            CaptionTrack track;
            track.segments.push_back({});
            return std::optional<CaptionTrack>(track);
        },
        .burnCaptions = [](const std::filesystem::path&, const CaptionTrack&,
                           const std::optional<QColor>&) -> std::filesystem::path {
            // A failed burn must not stop the upload: "Uploading…" is still expected after
            // "Rendering captions…".
            throw CaptionBurnExporter::exportFailed("no encoder here");
        }});
    std::optional<Outcome<std::string>> answer;
    workflow->uploadShareURLIfNeeded(take, endpoint, session, "", [&](Outcome<std::string> url) { answer = std::move(url); });
    // The answer arrives through a callback, so the wait serves events until it is set. The
    // callback holds answer by reference.
    ASSERT_TRUE(MainThreadWait::waitUntil([&] { return answer.has_value(); }));
    const std::string url = answer->get();

    // The whole list is compared, so a missing, repeated or reordered stage fails, as does a link
    // shown before the last line.
    EXPECT_EQ(windows.shown, (std::vector<std::string>{"Rendering zoom…", "Rendering zoom… 13%", "Rendering captions…",
                                                        "Uploading…", "Cloud link ready " + url + " with 1 transcript"}));
    // The link must also reach the capture the window holds, not only its header.
    EXPECT_EQ(ReviewWindowController::openWindow(take.path)->capture().shareUrl, url);
}

} // namespace
