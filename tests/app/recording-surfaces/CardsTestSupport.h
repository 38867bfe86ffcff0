/*
 * Gives each card test a fixture whose outside world is made of fakes and a temporary folder. A
 * test passes services() to a card; the card's requests then land in `actions`, its players in
 * `players`, and its time comes from `clock`. manager() builds a capture manager on the same
 * clipboard, notifications and permissions, so both sides see one state. The services hold raw
 * pointers into the fixture, so cards must be gone before its members are; TearDown sees to that
 * for the shared complete card and the preview cards.
 */
#pragma once
// What the post-capture card tests share: a capture manager on a temporary home, post-capture
// actions that record what they were asked, a fake clock, clipboard and alerts, and a player that
// plays nothing.

#include "app/capture/CaptureManager.h"
#include "app/composition/FakePlayerBackend.h"
#include "app/controls/ReduceMotion.h"
#include "app/core/SettingsStore.h"
#include "app/recorder-client/RecorderHelper.h"
#include "app/recording-surfaces/CardServices.h"
#include "app/recording-surfaces/PreviewCard.h"
#include "app/recording-surfaces/RecordingCompleteCard.h"
#include "app/recording-surfaces/SurfaceClock.h"
#include "platform/desktop/Clipboard.h"
#include "platform/system/Permissions.h"
#include "support/ScriptedPrompts.h"
#include "support/TemporaryFolder.h"

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

namespace brimlark::testing {

class RecordingActions final : public PostCaptureActions {
public:
    // Starts empty, so canCarryOut refuses everything until a test adds actions. It doesn't filter
    // `calls`: a request that comes anyway is still recorded.
    std::set<PostCaptureAction> possible;
    std::vector<std::string> calls;  // "view <path>", "upload <path>" …

    bool canCarryOut(PostCaptureAction action, const Capture&) const override { return possible.count(action) > 0; }
    void viewRecording(const Capture& c) override { calls.push_back("view " + c.path); }
    void upload(const Capture& c) override { calls.push_back("upload " + c.path); }
    // The new visibility stands before the path, as in "visibility private /tmp/a.mp4".
    void changeVisibility(const Capture& c, const std::string& v) override { calls.push_back("visibility " + v + " " + c.path); }
    void openShareSettings(const Capture& c) override { calls.push_back("share " + c.path); }
    void openInEditor(const Capture& c) override { calls.push_back("editor " + c.path); }
    void reveal(const Capture& c) override { calls.push_back("reveal " + c.path); }
};

struct GrantedPermissions final : platform::PermissionProvider {
    platform::PermissionStatus status(platform::PermissionKind) override { return {platform::PermissionState::granted, ""}; }
    platform::PermissionStatus request(platform::PermissionKind kind) override { return status(kind); }
};

class CardsTest : public ::testing::Test {
protected:
    // Runs before the fixture's members are destroyed, while the pointers held by the cards are
    // still valid. Closing comes first, then settle() carries out the deletes it posted. A derived
    // fixture that overrides this must call it.
    void TearDown() override {
        RecordingCompleteCard::closeShared();
        PreviewCard::closeAll();
        settle();
    }

    // Runs what was posted to the main thread, deferred deletes included.
    static void settle() {
        // processEvents leaves deferred deletes alone when no event loop is running, so they are
        // sent explicitly. Handlers and destructors can post more events, hence several rounds; a
        // chain longer than three stays queued.
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // Built on first use and then kept, so repeated calls in one test return the same manager with
    // its state. The store's folders all lie in the temporary home, away from the user's own.
    CaptureManager& manager() {
        if (!m_manager) {
            m_store = std::make_unique<SettingsStore>(home / "data/brimlark",
                                                      UserFolders{.home = home.path().string(),
                                                                  .pictures = (home / "Pictures").string(),
                                                                  .data = (home / "data").string()});
            m_manager = std::make_unique<CaptureManager>(
                *m_store, m_helper,
                CaptureManager::Services{.clipboard = &clipboard, .notifications = &notifications,
                                         .permissions = &permissions, .home = home.path().string()});
        }
        return *m_manager;
    }

    // Fixed at 2025-01-31 16:00 UTC. capture() dates its files five minutes earlier, which the
    // English locale and UTC zone in services() turn into "Today, 3:55 PM". It is static because
    // services() passes it as a plain function pointer.
    static Date now() { return std::chrono::sys_days{std::chrono::year{2025} / 1 / 31} + std::chrono::hours(16); }

    CardServices services() {
        return {.actions = &actions,
                .clock = &clock,
                .clipboard = &clipboard,
                .prompts = &prompts,
                .notifications = &notifications,
                .makePlayer = [this] {
                    auto player = std::make_unique<FakePlayerBackend>();
                    // The raw pointer is noted before ownership moves to the caller. It dangles
                    // once that owner destroys the player, so use an entry only while its card
                    // lives.
                    players.push_back(player.get());
                    return player;
                },
                .now = &now,
                .locale = QLocale(QLocale::English, QLocale::UnitedStates),
                .timeZone = QTimeZone(QByteArrayLiteral("UTC"))};
    }

    // A capture of a file in the temporary home (that file need not exist).
    Capture capture(const std::string& name, CaptureKind kind, const std::string& status = "idle") const {
        Capture made;
        made.kind = kind;
        made.path = (home / name).string();
        made.fileName = name;
        made.folder = home.path().string();
        made.createdAt = now() - std::chrono::minutes(5);
        made.size = 12'345'678;
        made.uploadStatus = status;
        return made;
    }

    // A small picture file in the temporary home.
    std::string picture(const std::string& name, QColor colour = QColor(200, 40, 40)) const {
        QImage image(64, 40, QImage::Format_RGB32);
        image.fill(colour);
        const std::string path = (home / name).string();
        // QImage picks the file format from the name's suffix, so `name` needs one it can write.
        // ASSERT can't be used in a function that returns a value; after a failed save the path is
        // still returned.
        EXPECT_TRUE(image.save(QString::fromStdString(path)));
        return path;
    }

    ReduceMotionProvider::Override still{true};
    TemporaryFolder home{"cards"};
    RecordingActions actions;
    FakeSurfaceClock clock;
    platform::FakeClipboard clipboard;
    ScriptedPrompts prompts;
    NotificationCenter notifications;
    GrantedPermissions permissions;
    std::vector<FakePlayerBackend*> players;

private:
    // Members are destroyed in reverse order, so the manager goes before the helper and the store
    // it was built on. Keep the store declared first.
    std::unique_ptr<SettingsStore> m_store;
    RecorderHelper m_helper;
    std::unique_ptr<CaptureManager> m_manager;
};

} // namespace brimlark::testing
