/*
 * Gives a test a CaptureManager whose effects on the outside land in members the test can read
 * back. A test may first prepare the store, the permissions or the delegate; it then calls
 * makeManager, which hands the manager pointers to the fixture's services, and afterwards looks at
 * the delegate, the cards and the clipboard. A second call to makeManager plays a restart on the
 * same folders, because the store and the services outlive each manager.
 */
#pragma once
// A capture manager on a temporary home: its own settings and data folders, a
// fake clipboard, permissions and surfaces, a fixed clock, and a delegate that
// records what it is told.

#include "app/capture/CaptureManager.h"
#include "app/core/MainThreadTestSupport.h"
#include "app/core/SettingsStore.h"
#include "app/recorder-client/RecorderHelper.h"
#include "platform/desktop/Clipboard.h"
#include "platform/system/Permissions.h"
#include "support/TemporaryFolder.h"

#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace brimlark::testing {

struct RecordingDelegate final : CaptureManagerDelegate {
    void captureManagerDidChangeState(CaptureManager&) override { ++changes; }
    void captureManagerDidFail(CaptureManager&, const std::string& title, const std::string& message) override {
        failures.push_back({title, message});
    }
    void captureManagerNeedsLocalTranscriptionSettings(CaptureManager&, const Capture&, const std::string&) override {}
    int changes = 0;
    std::vector<std::pair<std::string, std::string>> failures;
};

struct FixedPermissions final : platform::PermissionProvider {
    // The answer is the same for whichever kind is asked about, so setting `screen` to denied
    // denies them all.
    platform::PermissionStatus status(platform::PermissionKind) override { return {screen, ""}; }
    platform::PermissionStatus request(platform::PermissionKind kind) override { return status(kind); }
    platform::PermissionState screen = platform::PermissionState::granted;
};

struct CountingSurfaces final : CaptureSurfaces {
    void showPreviewCard(const Capture& capture, CaptureManager&) override { cards.push_back(capture.path); }
    std::vector<std::string> cards;
};

class CaptureManagerFixture : public MainThreadTest {
protected:
    // 2025-01-31 09:15:02 local time.
    static Date fixedNow() {
        // tm counts years from 1900 and months from 0; tm_isdst of -1 lets mktime work out whether
        // summer time applies, so the local hour stays 9 in any time zone.
        std::tm local{};
        local.tm_year = 2025 - 1900;
        local.tm_mon = 0;
        local.tm_mday = 31;
        local.tm_hour = 9;
        local.tm_min = 15;
        local.tm_sec = 2;
        local.tm_isdst = -1;
        return std::chrono::system_clock::from_time_t(std::mktime(&local));
    }

    UserFolders folders() const {
        return {.home = home.path().string(), .pictures = (home / "Pictures").string(), .data = (home / "data").string()};
    }

    std::string screenshotFolder() const { return store->settings().screenshotFolder; }

    CaptureManager& makeManager() {
        // A store the test has already made is kept, and with it the settings the test put there
        // before the manager starts.
        if (!store) store = std::make_unique<SettingsStore>(home / "data/brimlark", folders());
        // The new manager is built before the assignment destroys the old one. References returned
        // by an earlier call dangle after this line.
        manager = std::make_unique<CaptureManager>(*store, helper,
                                                   CaptureManager::Services{.clipboard = &clipboard,
                                                                            .surfaces = &surfaces,
                                                                            .notifications = &notifications,
                                                                            .permissions = &permissions,
                                                                            .now = &fixedNow,
                                                                            .home = home.path().string()});
        manager->setDelegate(delegate);
        return *manager;
    }

    // Members are destroyed in reverse order: the manager goes first, then the services and the
    // store it refers to, and the folder last.
    TemporaryFolder home{"capture-manager"};
    std::unique_ptr<SettingsStore> store;
    RecorderHelper helper;
    platform::FakeClipboard clipboard;
    CountingSurfaces surfaces;
    NotificationCenter notifications;
    FixedPermissions permissions;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::unique_ptr<CaptureManager> manager;
};

} // namespace brimlark::testing
