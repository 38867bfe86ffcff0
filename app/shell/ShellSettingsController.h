#pragma once
// The application's one settings controller behind the account's settings interface: the settings
// window of app/home on the application's store, prompts and recorder helper.

#include "app/shell/CloudHosting.h"

#include <functional>
#include <memory>
#include <string>

namespace brimlark {

class Prompts;
class RecorderHelper;
class SettingsController;
class SettingsStore;

class ShellSettingsController final : public SettingsWindowController {
public:
    // `hotKeyNotice` says which shortcuts the application could not take (empty: none).
    ShellSettingsController(SettingsStore& store, Prompts& prompts, const RecorderHelper& helper,
                            std::function<std::string()> hotKeyNotice = {});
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
