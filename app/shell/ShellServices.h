#pragma once
// What the application object asks of services that live elsewhere or are not
// built yet, as small interfaces: the global hot keys and the desktop's file
// browser and settings. Stand-ins keep the application honest until the real
// services join.

#include "app/core/SettingsStore.h"
#include "app/shell/ShellLogic.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace brimlark {

class HotKeyManager;

class HotKeyRegistrar {
public:
    virtual ~HotKeyRegistrar() = default;
    virtual void unregisterAll() = 0;
    // False when the text does not parse or the desktop refuses the combination.
    virtual bool registerHotKey(const std::string& name, const std::string& accelerator,
                                std::function<void()> action) = 0;
    // The desktop's key grabs behind the registrar, which the marker key shares; none for stand-ins.
    virtual HotKeyManager* keyGrabs() { return nullptr; }
};

// The desktop's global key grabs.
class DesktopHotKeys final : public HotKeyRegistrar {
public:
    DesktopHotKeys();
    ~DesktopHotKeys() override;
    void unregisterAll() override;
    bool registerHotKey(const std::string& name, const std::string& accelerator, std::function<void()> action) override;
    HotKeyManager* keyGrabs() override { return manager_.get(); }

private:
    std::unique_ptr<HotKeyManager> manager_;
};

// Starts from nothing, then registers the table's rows that have an action, in
// order; a row that fails leaves only that action without a key. Returns the rows
// that hold their keys.
std::vector<HotKeyRow> registerHotKeyTable(HotKeyRegistrar& registrar, const std::vector<HotKeyRow>& table,
                         const std::map<std::string, std::function<void()>>& actions);

// A capture key pressed while a modal dialog of the application waits for an answer brings the
// dialog forward and does nothing else: an overlay or HUD opened over it would hide the question,
// and could take no clicks until it was answered.
std::function<void()> unlessAModalDialogWaits(std::function<void()> action);

// Saves the current settings; on success refreshes the hot keys, the settings
// window and the menus in that order, on failure shows the error and refreshes
// nothing. True when the save succeeded.
struct SettingsRefreshHooks {
    std::function<void(const std::string& message)> showError;  // "Settings Error" alert
    std::function<void()> registerHotKeys;
    std::function<void()> refreshSettingsWindow;
    std::function<void()> rebuildMenus;
};
bool saveSettingsAndRefresh(SettingsStore& store, const SettingsRefreshHooks& hooks);

} // namespace brimlark
