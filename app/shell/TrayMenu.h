#pragma once
// The menu model turned into a QMenu: titles as plain text ("&" shown as itself),
// symbols, shortcuts shown with their tool tips, enabled states, and each
// action item calling `trigger` with its action name and represented text.

#include "app/shell/ShellMenuModel.h"

#include <functional>
#include <string>

#include <QString>

class QMenu;

namespace brimlark {

using MenuTrigger = std::function<void(const std::string& action, const std::string& represented)>;

// Clears `menu` and fills it from `items`.
void fillMenu(QMenu& menu, const std::vector<MenuItem>& items, const MenuTrigger& trigger);

// A menu title that shows "&" instead of taking it as a mnemonic marker.
QString plainMenuTitle(const std::string& title);

} // namespace brimlark
