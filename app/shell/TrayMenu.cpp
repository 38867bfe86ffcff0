#include "app/shell/TrayMenu.h"

#include "app/controls/DarkSurfaceLook.h"
#include "app/controls/SymbolIcons.h"
#include "app/sharing/BrandLogo.h"

#include <QIcon>
#include <QMenu>
#include <QPalette>

namespace brimlark {

QString plainMenuTitle(const std::string& title) { return QString::fromStdString(title).replace("&", "&&"); }

void fillMenu(QMenu& menu, const std::vector<MenuItem>& items, const MenuTrigger& trigger) {
    menu.clear();
    // Dark whatever the desktop's look, before the symbols are tinted from its text colour.
    applyDarkSurfaceLook(&menu);
    menu.setToolTipsVisible(true);
    for (const auto& entry : items) {
        switch (entry.kind) {
        case MenuItem::Kind::separator:
            menu.addSeparator();
            continue;
        case MenuItem::Kind::header:
            menu.addSection(plainMenuTitle(entry.title));
            continue;
        case MenuItem::Kind::action:
            break;
        }
        QAction* action = nullptr;
        // QMenu draws what follows a tab as the shortcut column: the shortcut in our own key names,
        // with no key sequence registered, since the global hot key does the work. An item with a
        // submenu (Record) shows its shortcut too.
        QString text = plainMenuTitle(entry.title);
        if (!entry.shortcutText.empty()) text += '\t' + QString::fromStdString(entry.shortcutText);
        if (!entry.children.empty()) {
            auto* submenu = menu.addMenu(text);
            fillMenu(*submenu, entry.children, trigger);
            action = submenu->menuAction();
        } else {
            action = menu.addAction(text);
            if (!entry.action.empty()) {
                QObject::connect(action, &QAction::triggered, &menu,
                                 [trigger, name = entry.action, represented = entry.represented] {
                                     trigger(name, represented);
                                 });
            }
        }
        action->setEnabled(entry.enabled);
        if (!entry.toolTip.empty()) action->setToolTip(QString::fromStdString(entry.toolTip));
        const auto symbol = QString::fromStdString(entry.symbol);
        const auto color = menu.palette().color(QPalette::WindowText);
        if (const auto logo = brandLogoForSymbol(entry.symbol)) {
            // A service's mark in the menu's text colour, like every other item's symbol.
            action->setIcon(QIcon(QPixmap::fromImage(brandLogoImage(*logo, 16, color, menu.devicePixelRatioF()))));
        } else if (!symbol.isEmpty() && isKnownSymbol(symbol)) {
            action->setIcon(QIcon(symbolPixmap(symbol, QSize(16, 16), color, menu.devicePixelRatioF())));
        }
    }
}

} // namespace brimlark
