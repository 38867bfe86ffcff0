#pragma once
// The application's one settings controller behind the account's settings interface: the settings
// window of app/home on the application's store, prompts and recorder helper.

#include "app/shell/CloudHosting.h"

#include <memory>

namespace brimlark {

class Prompts;
class RecorderHelper;
class SettingsController;
class SettingsStore;

class ShellSettingsController final : public SettingsWindowController {
public:
    ShellSettingsController(SettingsStore& store, Prompts& prompts, const RecorderHelper& helper);
    ~ShellSettingsController() override;

    void setCallbacks(Callbacks callbacks) override;
    void refreshFromSettings() override;
    void refreshAccount(const std::optional<CloudAuthSession>& session) override;
    void reloadRecent(const std::vector<Capture>& captures) override;
    QWidget* pane() override;
    void showWindow() override;
    void showCategory(const std::string& id) override;

    SettingsController& controller() const { return *controller_; }

private:
    std::unique_ptr<SettingsController> controller_;
};

} // namespace brimlark
