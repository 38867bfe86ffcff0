/*
 * Puts the settings window of app/home behind the interface the shell uses for it. The constructor
 * ties one controller to the store, the prompts and the recorder helper, and later calls are
 * forwarded to it. The embedded pane and the separate window therefore come from the same
 * controller.
 */
#include "app/shell/ShellSettingsController.h"

#include "app/home/SettingsController.h"
#include "app/recorder-client/RecorderHelper.h"
#include "app/shell/DesktopActions.h"

namespace brimlark {

ShellSettingsController::ShellSettingsController(SettingsStore& store, Prompts& prompts, const RecorderHelper& helper,
                                                 std::function<std::string()> hotKeyNotice)
    : controller_(std::make_unique<SettingsController>(SettingsServices{
          .store = store,
          .prompts = prompts,
          // The helper outlives every window: the application owns both.
          .audioDevices = [&helper](Guard guard, std::function<void(std::vector<AudioDevice>)> done) {
              helper.audioDevices(std::move(guard), std::move(done));
          },
          .openFolder = &openFolder,
          .display = {},
          .hotKeyNotice = std::move(hotKeyNotice)})) {}

// Defined here because the header only forward-declares SettingsController, and unique_ptr needs
// the complete type to delete it.
ShellSettingsController::~ShellSettingsController() = default;

void ShellSettingsController::setCallbacks(Callbacks callbacks) {
    // Moves each function into the controller's own callback type. Designated initializers must
    // follow the declaration order of that type's fields, so a new callback has to be inserted at
    // its matching place.
    controller_->setCallbacks({.onSettingsChanged = std::move(callbacks.onSettingsChanged),
                               .onOpenCloudLibrary = std::move(callbacks.onOpenCloudLibrary),
                               .onOpenBrandKit = std::move(callbacks.onOpenBrandKit),
                               .onOpenAITools = std::move(callbacks.onOpenAITools),
                               .onSignIn = std::move(callbacks.onSignIn),
                               .onSignOut = std::move(callbacks.onSignOut)});
}

void ShellSettingsController::refreshFromSettings() { controller_->refreshFromSettings(); }

void ShellSettingsController::refreshAccount(const std::optional<CloudAuthSession>& session) {
    controller_->refreshAccount(session);
}

void ShellSettingsController::reloadRecent(const std::vector<Capture>& captures) { controller_->reloadRecent(captures); }

QWidget* ShellSettingsController::pane() { return controller_->content(); }

void ShellSettingsController::showWindow() { controller_->showWindow(); }

// Turns an id into the position the controller expects: an id found third in the list selects
// index 2. An unknown id selects nothing. This function does not call showWindow itself, so a
// caller that wants the window visible asks for that separately.
void ShellSettingsController::showCategory(const std::string& id) {
    const auto& categories = SettingsController::categories();
    for (std::size_t i = 0; i < categories.size(); ++i)
        if (categories[i].id == QString::fromStdString(id)) return controller_->selectCategory(static_cast<int>(i));
}

} // namespace brimlark
