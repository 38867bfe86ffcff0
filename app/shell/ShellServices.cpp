/*
 * Claims the global shortcuts from a table of rows and saves the settings together with the
 * refreshes that depend on them. Registration first drops the keys held so far, so it can run
 * again after a save without meeting its own old grabs.
 */
#include "app/shell/ShellServices.h"

#include "app/capture/HotKeyManager.h"
#include "app/core/SharedUtilities.h"

#include <QApplication>
#include <QWidget>

namespace brimlark {

DesktopHotKeys::DesktopHotKeys() : manager_(std::make_unique<HotKeyManager>()) {}
DesktopHotKeys::~DesktopHotKeys() = default;
void DesktopHotKeys::unregisterAll() { manager_->unregisterAll(); }
bool DesktopHotKeys::registerHotKey(const std::string& name, const std::string& accelerator,
                                    std::function<void()> action) {
    return manager_->registerHotKey(name, accelerator, std::move(action));
}

std::vector<HotKeyRow> registerHotKeyTable(HotKeyRegistrar& registrar, const std::vector<HotKeyRow>& table,
                                           const std::map<std::string, std::function<void()>>& actions) {
    registrar.unregisterAll();
    std::vector<HotKeyRow> registered;
    for (const auto& row : table) {
        // A key whose action this build cannot carry out would be a dead key: it is left unclaimed.
        const auto action = actions.find(row.name);
        // The && keeps registerHotKey from being called for a row without an action. Of three
        // rows, one without an action and one refused by the registrar, a single row is returned.
        if (action != actions.end() && registrar.registerHotKey(row.name, row.accelerator, action->second))
            registered.push_back(row);
    }
    return registered;
}

std::function<void()> unlessAModalDialogWaits(std::function<void()> action) {
    // The dialog is looked up at each key press, not when the key is registered, so one wrapped
    // action serves for the whole run.
    return [action = std::move(action)] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog) {
            if (action) action();
            return;
        }
        // Raising only changes the stacking order, so a minimized dialog has to be restored first.
        if (dialog->isMinimized()) dialog->showNormal();
        dialog->raise();
        dialog->activateWindow();
    };
}

bool saveSettingsAndRefresh(SettingsStore& store, const SettingsRefreshHooks& hooks) {
    try {
        store.save();
    } catch (const std::exception& error) {
        if (hooks.showError) hooks.showError(userFacingError(error));
        return false;
    }
    // Reached only when save did not throw, so a failed save leaves the registered keys and menus
    // as they were.
    if (hooks.registerHotKeys) hooks.registerHotKeys();
    if (hooks.refreshSettingsWindow) hooks.refreshSettingsWindow();
    if (hooks.rebuildMenus) hooks.rebuildMenus();
    return true;
}

} // namespace brimlark
