#include "app/shell/TrayMenu.h"

#include "app/controls/SymbolIcons.h"

#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QPalette>

namespace brimlark {

QString plainMenuTitle(const std::string& title) { return QString::fromStdString(title).replace("&", "&&"); }

void fillMenu(QMenu& menu, const std::vector<MenuItem>& items, const MenuTrigger& trigger) {
    menu.clear();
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
        if (!entry.children.empty()) {
            auto* submenu = menu.addMenu(plainMenuTitle(entry.title));
            fillMenu(*submenu, entry.children, trigger);
            action = submenu->menuAction();
        } else {
            action = menu.addAction(plainMenuTitle(entry.title));
            if (!entry.action.empty()) {
                QObject::connect(action, &QAction::triggered, &menu,
                                 [trigger, name = entry.action, represented = entry.represented] {
                                     trigger(name, represented);
                                 });
            }
        }
        action->setEnabled(entry.enabled);
        if (!entry.toolTip.empty()) action->setToolTip(QString::fromStdString(entry.toolTip));
        if (!entry.keySequence.empty()) {
            // Shown beside the title only: the global hot key does the work, not the open menu.
            action->setShortcut(QKeySequence(QString::fromStdString(entry.keySequence)));
            action->setShortcutContext(Qt::WidgetShortcut);
        }
        const auto symbol = QString::fromStdString(entry.symbol);
        if (!symbol.isEmpty() && isKnownSymbol(symbol)) {
            const auto color = menu.palette().color(QPalette::WindowText);
            action->setIcon(QIcon(symbolPixmap(symbol, QSize(16, 16), color, menu.devicePixelRatioF())));
        }
    }
}

} // namespace brimlark
