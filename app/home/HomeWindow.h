#pragma once
// The home window: a sidebar (brand, the Home, Captures and Settings tabs, the Cloud library and
// Feedback links, the account tile) beside a content pane that shows the selected tab or, over it,
// the sign-in pane. One window per process, made by the first showShared() and kept; closing it only
// hides it. Everything that goes beyond its own navigation leaves through its callbacks, which the
// application fills; an unset callback makes its button do nothing.

#include "app/cloud/CloudAuthSession.h"
#include "app/core/CaptureModel.h"
#include "app/home/HomeControls.h"
#include "app/recording-surfaces/RecordingHUD.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QSplitter;

namespace brimlark {

class CaptureLibraryView;
class Prompts;

namespace platform {
class Clipboard;
}

struct HomeWindowCallbacks {
    std::function<void()> onTakeScreenshot;
    std::function<void()> onStartRecording;
    std::function<void(HUDSourcePreset)> onStartRecordingPreset;
    std::function<void(const Capture&)> onOpenCapture;
    std::function<void()> onShowLibrary;
    std::function<void()> onOpenSettings;
    std::function<void()> onOpenAccountSettings;
    // The Settings tab's content, asked each time the tab is shown; none shows the fallback pane.
    // The window takes the widget into the tab (it may be taken from elsewhere, as the settings
    // window's own content is); it does not delete it when the tab changes.
    std::function<QWidget*()> settingsContentProvider;
    std::function<void()> onSignInWithApple;
    std::function<void()> onSignInWithGoogle;
    std::function<void()> onOpenCloudLibrary;
};

class HomeWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kInitialSize{1040, 720};
    static constexpr QSize kMinimumSize{900, 620};

    // Makes the window the first time (kept for the process), then shows, raises and activates it.
    static HomeWindow& showShared();
    // The window, or null before the first showShared().
    static HomeWindow* shared();

    explicit HomeWindow(QWidget* parent = nullptr);
    ~HomeWindow() override;

    HomeWindowCallbacks callbacks;
    // The local time the greeting reads; the system's unless told.
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
    // How the Feedback row opens its "mailto:" link, answering whether anything opened it; the
    // desktop's opener unless told.
    std::function<bool(const QString&)> openMailLink;
    // Where the Feedback row says the address when nothing opened the link; none: an alert over
    // this window and the system clipboard.
    Prompts* prompts = nullptr;
    platform::Clipboard* clipboard = nullptr;

    void setRecentCaptures(std::vector<Capture> captures);
    const std::vector<Capture>& recentCaptures() const { return recentCaptures_; }
    void setAuthSession(std::optional<CloudAuthSession> session);
    const std::optional<CloudAuthSession>& authSession() const { return authSession_; }
    const std::optional<std::string>& userDisplayName() const { return userDisplayName_; }

    void selectTab(HomeTab tab);
    HomeTab selectedTab() const { return selectedTab_; }
    void showSignInPane();
    void closeSignInPane();
    bool isShowingSignIn() const { return showingSignIn_; }

    // What the window shows, for tests and the demo tool.
    QWidget* currentTabView() const { return currentTabView_; }
    CaptureLibraryView* captureLibrary() const { return captureLibrary_; }
    QSplitter* splitter() const { return splitter_; }
    const std::vector<SidebarRowView*>& sidebarRows() const { return sidebarRows_; }
    AvatarTileView* avatarTile() const { return avatarTile_; }
    QString greetingText() const;
    // How many times the content was built; a re-selected tab counts again.
    int renderCount() const { return renderCount_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildSidebar();
    void rerenderCurrentTab();
    QWidget* buildHomeTab();
    QWidget* buildLibraryTab();
    QWidget* buildSettingsTab();
    QWidget* buildSignInPane();
    void showLibraryFromLink();
    void openFeedback();

    std::vector<Capture> recentCaptures_;
    std::optional<std::string> userDisplayName_;
    std::optional<CloudAuthSession> authSession_;
    HomeTab selectedTab_ = HomeTab::home;
    std::vector<SidebarRowView*> sidebarRows_;
    QSplitter* splitter_ = nullptr;
    QWidget* contentHost_ = nullptr;
    QPointer<QWidget> currentTabView_;
    QPointer<QWidget> settingsContent_;  // the provider's widget while the tab holds it
    CaptureLibraryView* captureLibrary_ = nullptr;
    bool showingSignIn_ = false;
    QPointer<AvatarTileView> avatarTile_;
    int renderCount_ = 0;
};

} // namespace brimlark
