#pragma once
// A post-capture workflow on a real capture manager in a temporary home, with fakes for the review
// windows, the card, the home window, the export sheet, the file browser, the trash and the alerts,
// and a cloud account whose session lives in memory (`signedIn()`) or in the test keyring.
// Every service call the fakes hear is appended to `events`, in order.

#include "app/shell/PostCaptureWorkflow.h"

#include "../capture/CaptureManagerFixture.h"
#include "../cloud/AccountTestSupport.h"
#include "app/review/ReviewMetadataStore.h"
#include "platform/desktop/WebLink.h"
#include "support/ScriptedPrompts.h"

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace brimlark::testing {

// One review window: what the workflow told it, as text lines.
struct FakeReviewWindow final : ReviewWindowHandle {
    bool isOpen() const override { return open; }
    void setShareBusy(bool busy, const std::string& label) override {
        calls.push_back(std::string(busy ? "busy " : "idle ") + label);
    }
    void flashUploadConfirmed() override { calls.push_back("flashUploadConfirmed"); }
    void showShareLink(const std::string& url) override { calls.push_back("showShareLink " + url); }
    void confirmCopy() override { calls.push_back("confirmCopy"); }
    void applyRename(const Capture& renamed) override {
        calls.push_back("applyRename " + renamed.fileName);
        if (moved) moved(renamed.path);
    }
    void close() override {
        calls.push_back("close");
        open = false;
    }
    QWidget* window() const override { return widget; }

    bool open = true;
    // What a sheet would sit on. The fakes never touch it: any non-null pointer stands for a window.
    QWidget* widget = reinterpret_cast<QWidget*>(&open);
    std::vector<std::string> calls;
    std::function<void(const std::string& newPath)> moved;  // the registry follows a rename
};

// The registry: a presented capture gets a window (kept on re-front); `present` records each call.
struct FakeReviewWindows final : ReviewWindows {
    struct Presented {
        Capture capture;
        CaptureContentMetadata metadata;
        ReviewWindowController::Callbacks callbacks;
    };
    void present(const Capture& capture, const CaptureContentMetadata& metadata,
                 ReviewWindowController::Callbacks callbacks) override {
        presented.push_back({capture, metadata, std::move(callbacks)});
        auto& window = windows[capture.path];
        if (!window || !window->open) {
            window = std::make_shared<FakeReviewWindow>();
            window->moved = [this, path = capture.path](const std::string& newPath) {
                windows[newPath] = windows[path];
                windows.erase(path);
            };
        }
        if (events) events->push_back("review " + capture.fileName);
    }
    std::shared_ptr<ReviewWindowHandle> openWindow(const std::string& path) override {
        const auto found = windows.find(path);
        if (found == windows.end() || !found->second->open) return nullptr;
        return found->second;
    }
    // The callbacks of the last present call.
    ReviewWindowController::Callbacks& last() { return presented.back().callbacks; }

    std::map<std::string, std::shared_ptr<FakeReviewWindow>> windows;
    std::vector<Presented> presented;
    std::vector<std::string>* events = nullptr;
};

class PostCaptureWorkflowFixture : public CaptureManagerFixture {
protected:
    void SetUp() override {
        makeManager();
        reviews.events = &events;
        CloudSessionStorage& storage = inKeyring ? static_cast<CloudSessionStorage&>(keyring) : sessions;
        account = std::make_unique<CloudAccount>(CloudAccount::Services{.store = storage,
                                                                         .opener = opener,
                                                                         .prompts = prompts,
                                                                         .clock = signInClock,
                                                                         .endpoint = [this] { return endpoint; },
                                                                         .clipboard = clipboard});
        if (inKeyring) signedOut();
    }

    // The services with every fake in place; `adjust` changes any before the workflow is made.
    PostCaptureServices fakeServices() {
        PostCaptureServices services;
        services.captureManager = manager.get();
        services.settings = store.get();
        services.account = account.get();
        services.alerts = &prompts;
        services.clipboard = &clipboard;
        services.reviews = &reviews;
        services.reviewMetadata = &reviewMetadata;
        services.endpoint = [this] { return endpoint; };
        services.stopMarkers = [this]() -> std::optional<std::string> {
            events.push_back("stopMarkers");
            return eventsPath;
        };
        services.analyzeContent = [this](const std::string& path, std::optional<RecordingIntent> intent,
                                         std::optional<std::string> events_) {
            events.push_back("analyze " + std::filesystem::path(path).filename().string() + " intent=" +
                             (intent ? std::string(rawValue(*intent)) : "none") + " events=" + events_.value_or("none"));
        };
        services.storedMetadata = [this](const std::string& path) {
            events.push_back("metadata " + std::filesystem::path(path).filename().string());
            return metadata;
        };
        services.presentCompleteCard = [this](const Capture& capture, PostCaptureActions& actions) {
            events.push_back("card " + capture.fileName);
            cardActions = &actions;
        };
        services.openHomeDashboard = [this] { events.push_back("home"); };
        services.showHomeLibrary = [this] { events.push_back("library"); };
        services.presentExportSheet = [this](QWidget*, const Capture& capture, std::optional<RecordingIntent> intent,
                                             std::function<void(std::vector<ExportResult>)> onComplete) {
            events.push_back("export " + capture.fileName + " intent=" +
                             (intent ? std::string(rawValue(*intent)) : "none"));
            exportCompletion = std::move(onComplete);
        };
        services.reveal = [this](const std::string& path) {
            events.push_back("reveal " + path);
            return revealSucceeds;
        };
        services.openInEditor = [this](const Capture& capture) { events.push_back("editor " + capture.fileName); };
        services.moveToTrash = [this](const std::string& path) {
            events.push_back("trash " + std::filesystem::path(path).filename().string());
            if (!trashWorks) return false;
            std::filesystem::remove(path);
            return true;
        };
        services.rebuildMenus = [this] { events.push_back("rebuildMenus"); };
        return services;
    }

    PostCaptureWorkflow& makeWorkflow(const std::function<void(PostCaptureServices&)>& adjust = {}) {
        PostCaptureServices services = fakeServices();
        if (adjust) adjust(services);
        workflow = std::make_unique<PostCaptureWorkflow>(std::move(services));
        return *workflow;
    }

    // A recording file of `bytes` bytes in the recordings folder, added to the recents.
    Capture addRecording(const std::string& name, std::size_t bytes = 64) {
        const std::filesystem::path folder = store->settings().recordingFolder;
        std::filesystem::create_directories(folder);
        const std::filesystem::path path = folder / name;
        std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
        Capture capture;
        capture.kind = CaptureKind::recording;
        capture.path = path.string();
        capture.fileName = name;
        capture.folder = folder.string();
        capture.contentType = "video/mp4";
        capture.size = static_cast<std::int64_t>(bytes);
        capture.uploadStatus = "idle";
        manager->addRecent(capture);
        return capture;
    }

    // A session of "tok" for an hour, in memory or in the test keyring.
    void signedIn() {
        const CloudAuthSession session{.token = "tok", .email = "sam@brimlark.test",
                                       .expiresAt = std::chrono::system_clock::now() + std::chrono::hours(1)};
        if (inKeyring) keyring.save(session);
        else sessions.stored = session;
    }
    void signedOut() {
        if (inKeyring) keyring.remove();
        else sessions.stored.reset();
    }

    std::vector<std::string> events;
    bool revealSucceeds = true;  // what the desktop's file browser answers
    FakeReviewWindows reviews;
    ReviewMetadataStore reviewMetadata;
    ScriptedPrompts prompts;

    // The alerts shown so far, each as "message: informative text".
    std::vector<std::string> alertLines() const {
        std::vector<std::string> lines;
        for (const AlertRequest& alert : prompts.alerts)
            lines.push_back(alert.message.toStdString() + ": " + alert.informativeText.toStdString());
        return lines;
    }
    platform::FakeLinkOpener opener;
    bool inKeyring = false;  // set before SetUp: the session lives in the test keyring
    MemorySessionStorage sessions;
    AuthSessionStore keyring;
    FakeSignInClock signInClock{std::chrono::system_clock::now()};
    std::string endpoint = "http://127.0.0.1:9";
    std::unique_ptr<CloudAccount> account;
    std::optional<std::string> eventsPath;
    CaptureContentMetadata metadata;
    PostCaptureActions* cardActions = nullptr;
    std::function<void(std::vector<ExportResult>)> exportCompletion;
    bool trashWorks = true;
    std::unique_ptr<PostCaptureWorkflow> workflow;
};

} // namespace brimlark::testing
