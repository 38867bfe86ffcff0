// Uploads asked for while signed out, on a desktop where nothing opens the sign-in page: the
// application object with its real account, tray menu and post-capture workflow, against the fake
// service, with the session in the test keyring. The uploads wait for the sign-in; the tray says so,
// a new sign-in from the tray takes them along, and ending the sign-in ends them with one alert.

#include "app/cloud/CloudAccount.h"
#include "app/recording-surfaces/PostCaptureActions.h"
#include "app/shell/BrimlarkApp.h"
#include "app/shell/PostCaptureWorkflow.h"

#include "AppOnFakeCloud.h"
#include "app/core/MainThreadTestSupport.h"
#include "platform/desktop/WebLink.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace brimlark;
using namespace brimlark::testing;

namespace {

using Strings = std::vector<std::string>;

constexpr const char* kPageAlert = "Open the Sign-In Page";

// The application launched signed out on the fake service; no browser opens any page.
class UploadsWaitingForSignIn : public ::testing::Test {
protected:
    UploadsWaitingForSignIn() { opener.succeeds = false; }
    ~UploadsWaitingForSignIn() override {
        app.perform("signOut", "");
        WorkerPool::shared().waitForDone();
    }

    // A recording in the recents that has never been uploaded.
    Capture addTake(const std::string& name) {
        const std::filesystem::path path = home / name;
        std::ofstream(path, std::ios::binary) << std::string(64, 'x');
        Capture take;
        take.kind = CaptureKind::recording;
        take.path = path.string();
        take.fileName = name;
        take.folder = home.path().string();
        take.contentType = "video/mp4";
        take.size = 64;
        take.uploadStatus = "idle";
        app.captureManager()->addRecent(take);
        return take;
    }
    Capture latest(const Capture& take) const { return *app.postCaptureWorkflow()->latestCopy(take.path); }
    // What the tray's recent-captures menu offers for the capture's upload.
    std::string trayUploadEntry(const Capture& take) const {
        for (const MenuItem& entry : recentMenuItem(app.menuState()).children) {
            if (entry.title != take.fileName) continue;
            for (const MenuItem& action : entry.children)
                if (action.represented == take.path &&
                    (action.action == "uploadRecentCapture" || action.action == "copyRecentShareLink"))
                    return action.title;
        }
        return "(none)";
    }
    // The review window's "Upload and copy link" (the workflow's copy-link action; no window needed).
    void copyLinkFromReview(const Capture& take) { app.postCaptureWorkflow()->copyShareLink(take); }
    void uploadFromTray(const Capture& take) { app.perform("uploadRecentCapture", take.path); }
    // What the user does in a browser on another device: loads the page.
    void finishSignInAt(const QUrl& page) {
        CloudClient().request("GET", page.toString(QUrl::FullyEncoded).toStdString(), std::nullopt, {});
    }
    bool uploaded(const Capture& take) const {
        return !latest(take).shareUrl.empty() && !RunningUploads::isRunning(take.path);
    }
    std::size_t uploadsSent() const {
        std::size_t sent = 0;
        for (const auto& request : service.requests()) sent += request.method == "POST" && request.path == "/v1/uploads";
        return sent;
    }
    Strings alertLines() const {
        Strings lines;
        for (const AlertRequest& alert : prompts.alerts) {
            // The page's alert by its title alone: its text holds the page's address.
            lines.push_back(alert.message == kPageAlert ? kPageAlert
                                                        : (alert.message + ": " + alert.informativeText).toStdString());
        }
        return lines;
    }
    bool waitUntil(const std::function<bool()>& condition) { return MainThreadWait::waitUntil(condition); }

    AppOnFakeCloud<platform::FakeLinkOpener> launched{"uploads-waiting-for-sign-in"};
    fakecloud::FakeCloudService& service = launched.service;
    const TemporaryFolder& home = launched.home;
    platform::FakeLinkOpener& opener = launched.opener;
    ScriptedPrompts& prompts = launched.prompts;
    BrimlarkApp& app = launched.app;
};

} // namespace

// The review window's upload waits for the sign-in: the tray says so for that capture, and choosing
// the entry shows the sign-in's page again instead of queueing a second upload of the same capture.
TEST_F(UploadsWaitingForSignIn, TheTrayShowsTheWaitAndItsEntryShowsThePageAgain) {
    const Capture take = addTake("waiting.mp4");
    copyLinkFromReview(take);
    ASSERT_TRUE(waitUntil([&] { return !prompts.alerts.empty(); }));
    ASSERT_EQ(alertLines(), Strings{kPageAlert});
    EXPECT_EQ(trayUploadEntry(take), "Waiting for sign-in…");

    uploadFromTray(take);
    EXPECT_EQ(alertLines(), (Strings{kPageAlert, kPageAlert}));
    EXPECT_EQ(opener.opened.size(), 2u) << "the browser is asked again first";
    EXPECT_EQ(opener.opened.back(), opener.opened.front()) << "the same sign-in's page";
    EXPECT_EQ(prompts.alerts.back().informativeText, prompts.alerts.front().informativeText);
    EXPECT_EQ(trayUploadEntry(take), "Waiting for sign-in…");

    finishSignInAt(opener.opened[0]);
    ASSERT_TRUE(waitUntil([&] { return uploaded(take); }));
    WorkerPool::shared().waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(uploadsSent(), 1u) << "one capture waits once";
    EXPECT_EQ(trayUploadEntry(take), "Copy Share Link");
    EXPECT_EQ(alertLines(), (Strings{kPageAlert, kPageAlert}));
}

// Sign In from the tray while two uploads wait: a new sign-in with a new page starts, nothing is
// said to have been cancelled, and both uploads go once the new sign-in is finished.
TEST_F(UploadsWaitingForSignIn, SignInFromTheTrayTakesTheWaitingUploadsAlong) {
    const Capture fromReview = addTake("review.mp4");
    const Capture fromTray = addTake("tray.mp4");
    copyLinkFromReview(fromReview);
    uploadFromTray(fromTray);
    ASSERT_TRUE(waitUntil([&] { return opener.opened.size() == 1 && !prompts.alerts.empty(); }));

    app.perform("signInToCloud", "");
    ASSERT_TRUE(waitUntil([&] { return opener.opened.size() == 2; }));
    EXPECT_NE(opener.opened[1], opener.opened[0]) << "a new page";
    QCoreApplication::processEvents();
    EXPECT_EQ(alertLines(), (Strings{kPageAlert, kPageAlert}));
    EXPECT_EQ(trayUploadEntry(fromReview), "Waiting for sign-in…");
    EXPECT_EQ(trayUploadEntry(fromTray), "Waiting for sign-in…");

    finishSignInAt(opener.opened[1]);
    ASSERT_TRUE(waitUntil([&] { return uploaded(fromReview) && uploaded(fromTray); }));
    EXPECT_EQ(uploadsSent(), 2u);
    EXPECT_EQ(alertLines(), (Strings{kPageAlert, kPageAlert}));
}

// The two ends of a sign-in that end the uploads waiting for it, each with one alert that gives its
// real reason. A stop sent nothing and failed nothing: both captures are offered for upload again.
// A failure is kept where it was asked for from the tray.
TEST_F(UploadsWaitingForSignIn, ASignInThatEndsEndsEveryWaitingUploadWithOneAlert) {
    const struct {
        const char* end;
        std::function<void()> arrange;
        Strings alerts;
        std::string reviewEntry, trayEntry;  // what the tray offers for each capture afterwards
    } rows[] = {
        {"Stop Signing In", [&] { prompts.alertAnswers = {2}; },
         {kPageAlert, "Upload Unavailable: You stopped signing in."}, "Upload to cloud", "Upload to cloud"},
        {"the service refuses the sign-in",
         [&] {
             service.script("POST", "/v1/auth/device/poll",
                            {.status = 410, .body = R"({"ok":false,"error":"This sign-in has expired."})"});
         },
         {kPageAlert, "Sign In Failed: This sign-in has expired."}, "Upload to cloud", "Retry Upload"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.end);
        prompts.alerts.clear();
        const Capture fromReview = addTake(std::string(row.end) + " review.mp4");
        const Capture fromTray = addTake(std::string(row.end) + " tray.mp4");
        row.arrange();
        // Both wait before the sign-in's page is there: its start is answered on the main thread later.
        copyLinkFromReview(fromReview);
        uploadFromTray(fromTray);
        ASSERT_TRUE(waitUntil([&] { return prompts.alerts.size() >= 2 && !app.cloudAccount()->currentSignInTask(); }));
        // Whatever else might still come would have come by now: its completions are already posted.
        MainThreadWait::waitUntil([] { return false; }, std::chrono::seconds(1));
        EXPECT_EQ(alertLines(), row.alerts);
        EXPECT_EQ(trayUploadEntry(fromReview), row.reviewEntry);
        EXPECT_EQ(trayUploadEntry(fromTray), row.trayEntry);
    }
    EXPECT_EQ(uploadsSent(), 0u);
}
