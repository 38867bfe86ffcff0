#pragma once
// Where the account meets the windows: the one settings window controller and
// its six callbacks, the settings pane the home window shows, the home window's
// sign-in, the refresh of everything that shows the signed-in state, and the
// cloud transcript asked for from the local-transcription prompt.
//
// The windows are reached through the interfaces below, so the application can
// host them as they arrive and tests can hand in fakes.

#include "app/cloud/CloudAccount.h"
#include "app/core/CaptureModel.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace brimlark {

class SettingsWindowController {
public:
    struct Callbacks {
        std::function<void()> onSettingsChanged;    // a setting changed and was saved
        std::function<void()> onOpenCloudLibrary;
        std::function<void()> onOpenBrandKit;
        std::function<void()> onOpenAITools;
        std::function<void(CloudAuthProvider)> onSignIn;
        std::function<void()> onSignOut;
    };
    virtual ~SettingsWindowController() = default;
    virtual void setCallbacks(Callbacks callbacks) = 0;
    // Every control shows the current settings.
    virtual void refreshFromSettings() = 0;
    virtual void refreshAccount(const std::optional<CloudAuthSession>& session) = 0;
    virtual void reloadRecent(const std::vector<Capture>& captures) = 0;
    // The settings pane of its window; none when it has no window or no pane.
    virtual QWidget* pane() = 0;
    // Shows the standalone window with the pane taken back into it; none to show: nothing.
    virtual void showWindow() {}
    // Shows the category with this id ("account", "recording" …); an unknown id changes nothing.
    virtual void showCategory(const std::string& /*id*/) {}
};

// What signing in or out tells the home window. Named apart from app/home's HomeWindow widget:
// two classes of one name in one program break the one-definition rule.
class HomeWindowSurface {
public:
    virtual ~HomeWindowSurface() = default;
    // Its greeting and avatar; a session hides its sign-in pane.
    virtual void setAuthSession(const std::optional<CloudAuthSession>& session) = 0;
    virtual void selectTab(const std::string& tab) = 0;
};

// The open review windows by capture path.
class ReviewWindowRegistry {
public:
    virtual ~ReviewWindowRegistry() = default;
    // The content of the window registered for `path`; none when no window is
    // registered there or it has no content.
    virtual QWidget* contentFor(const std::string& path) = 0;
    // Opens (and registers) a review window for the capture; a missing file says
    // so itself and registers nothing.
    virtual void openReviewWindow(const Capture& capture) = 0;
};

class AITranscriptGenerator {
public:
    virtual ~AITranscriptGenerator() = default;
    virtual void generateAITranscript(const Capture& capture, QWidget* anchor) = 0;
};

class CloudHosting {
public:
    struct Parts {
        CloudAccount& account;
        // Makes the settings window controller; none while this build has no settings window.
        std::function<std::unique_ptr<SettingsWindowController>()> makeSettingsController;
        // The home window when it exists.
        std::function<HomeWindowSurface*()> homeWindow = [] { return nullptr; };
        ReviewWindowRegistry* reviews = nullptr;
        AITranscriptGenerator* transcripts = nullptr;
        std::function<void()> saveSettingsAndRefresh;
        std::function<std::vector<Capture>()> recentCaptures;
        std::function<void()> rebuildMenus;
    };
    explicit CloudHosting(Parts parts);

    // The one controller of the process, made and wired on first use; shows nothing.
    SettingsWindowController* ensureSettingsController();
    // The controller when it was made; none before the first use.
    SettingsWindowController* settingsController() const { return settings_.get(); }
    // The settings pane for the home window's settings tab, refreshed each time.
    QWidget* embeddedSettingsContentView();
    // What the home window's sign-in buttons do: join or start a sign-in, no provider.
    void homeSignIn();
    // Settings window, home window, menus: in that order.
    void refreshSignedInSurfaces(const std::optional<CloudAuthSession>& session);
    // The cloud transcript in the capture's review window, opened first when none is.
    void runAITranscriptFromPrompt(const Capture& capture);

private:
    Parts parts_;
    std::unique_ptr<SettingsWindowController> settings_;
    // Callbacks hold this weakly: they do nothing once the host is gone.
    std::shared_ptr<CloudHosting*> alive_ = std::make_shared<CloudHosting*>(this);
};

} // namespace brimlark
