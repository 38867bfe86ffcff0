// The one settings controller: made on first use with the application's store, prompts and helper;
// its content shown in the home window's Settings tab, its own window only from the recording
// configuration's gear.
#include "app/shell/BrimlarkApp.h"

#include "app/shell/CloudHosting.h"
#include "app/shell/ShellSettingsController.h"

namespace brimlark {

std::unique_ptr<SettingsWindowController> BrimlarkApp::makeSettingsController() {
    return std::make_unique<ShellSettingsController>(*store_, alerts(), *helper_, [self = QPointer<BrimlarkApp>(this)] {
        return self ? unheldHotKeysNotice(unheldHotKeys(hotKeyTable(self->store_->settings()), self->registeredHotKeys_))
                    : std::string();
    });
}

QWidget* BrimlarkApp::settingsTabContent() {
    return cloudHosting_ ? cloudHosting_->embeddedSettingsContentView() : nullptr;
}

void BrimlarkApp::showSettingsWindow() {
    if (!cloudHosting_) return;
    // The same refreshes as the tab's, then the window takes the content back.
    if (!cloudHosting_->embeddedSettingsContentView()) return;
    if (SettingsWindowController* settings = cloudHosting_->settingsController()) settings->showWindow();
}

void BrimlarkApp::refreshSettingsWindow() {
    if (SettingsWindowController* settings = cloudHosting_ ? cloudHosting_->settingsController() : nullptr)
        settings->refreshFromSettings();
}

} // namespace brimlark
