// The home window as the application opens and feeds it; the post-capture workflow fills its
// callbacks afresh each time, and its Settings tab shows the one settings content.
#include "app/shell/BrimlarkApp.h"
#include "app/shell/PostCaptureWorkflow.h"
#include "app/shell/SecondStart.h"
#include "app/core/MainThread.h"

#include "app/cloud/CloudAccount.h"
#include "app/shell/CloudHosting.h"
#include "app/home/HomeWindow.h"

namespace brimlark {

namespace {

// The one home window, reached afresh on every call: it is made by the first openHomeDashboard()
// and kept, so a sign-in that ends after it opened finds it.
class SharedHomeWindow final : public HomeWindowSurface {
public:
    void setAuthSession(const std::optional<CloudAuthSession>& session) override {
        if (HomeWindow* home = HomeWindow::shared()) home->setAuthSession(session);
    }
    void selectTab(const std::string& tab) override {
        HomeWindow* home = HomeWindow::shared();
        if (!home) return;
        for (HomeTab candidate : kAllHomeTabs)
            if (homeTabTitle(candidate).compare(QString::fromStdString(tab), Qt::CaseInsensitive) == 0)
                return home->selectTab(candidate);
    }
};

} // namespace

HomeWindowSurface* BrimlarkApp::homeWindowSurface() {
    static SharedHomeWindow surface;
    return HomeWindow::shared() ? &surface : nullptr;
}

void BrimlarkApp::takeInOtherWriters() {
    if (store_) store_->refresh();
    if (captureManager_) captureManager_->refreshFromIndex();
}

void BrimlarkApp::openHomeDashboard() {
    takeInOtherWriters();
    HomeWindow& home = HomeWindow::showShared();
    if (postCapture_) home.callbacks = postCapture_->homeWindowCallbacks();
    // Set after the workflow's callbacks, which replace the whole set.
    home.callbacks.settingsContentProvider = [self = QPointer<BrimlarkApp>(this)] {
        return self ? self->settingsTabContent() : nullptr;
    };
    homeRecents_ = captureManager_->recentCaptures();
    home.setRecentCaptures(homeRecents_);
    home.setAuthSession(cloudAccount_ ? cloudAccount_->currentAuthSession() : std::nullopt);
}

// The home window on its Settings tab: where this computer's transcription and recording choices live.
void BrimlarkApp::openSettingsTab(const std::string& category) {
    openHomeDashboard();
    selectHomeTab(HomeTab::settings);
    if (category.empty()) return;
    if (SettingsWindowController* settings = cloudHosting_ ? cloudHosting_->ensureSettingsController() : nullptr)
        settings->showCategory(category);
}

std::string BrimlarkApp::answerSecondStart(const std::string& request) {
    Q_ASSERT(isMainThread());
    // Showing a window now would tell the later start that a copy runs, and then this one ends.
    if (quitDrain_ || quit_.waiting()) return kQuittingReply;
    if (request == kShowSettingsRequest) openSettingsTab();
    else openHomeDashboard();
    return kShownReply;
}

void BrimlarkApp::selectHomeTab(HomeTab tab) {
    if (HomeWindow* home = HomeWindow::shared()) home->selectTab(tab);
}

void BrimlarkApp::showHomeLibrary() {
    if (HomeWindow* home = HomeWindow::shared()) home->selectTab(HomeTab::library);
}

// Every state change of the capture manager hands the window the recents again. An unchanged list
// is not handed over: the capture manager also reports each step of a recording, and rebuilding a
// library of hundreds of cards for each would be wasted.
void BrimlarkApp::refreshHomeRecents() {
    HomeWindow* home = HomeWindow::shared();
    if (!home || !captureManager_) return;
    const auto& recents = captureManager_->recentCaptures();
    if (recents == homeRecents_) return;
    homeRecents_ = recents;
    home->setRecentCaptures(homeRecents_);
}

} // namespace brimlark
