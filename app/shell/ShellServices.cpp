#include "app/shell/ShellServices.h"

#include "app/core/SharedUtilities.h"

namespace brimlark {

void registerHotKeyTable(HotKeyRegistrar& registrar, const std::vector<HotKeyRow>& table,
                         const std::map<std::string, std::function<void()>>& actions) {
    registrar.unregisterAll();
    for (const auto& row : table) {
        const auto action = actions.find(row.name);
        registrar.registerHotKey(row.name, row.accelerator, action == actions.end() ? nullptr : action->second);
    }
}

bool saveSettingsAndRefresh(SettingsStore& store, const SettingsRefreshHooks& hooks) {
    try {
        store.save();
    } catch (const std::exception& error) {
        if (hooks.showError) hooks.showError(userFacingError(error));
        return false;
    }
    if (hooks.registerHotKeys) hooks.registerHotKeys();
    if (hooks.refreshSettingsWindow) hooks.refreshSettingsWindow();
    if (hooks.rebuildMenus) hooks.rebuildMenus();
    return true;
}

} // namespace brimlark
