// The application's own surfaces are dark whatever the application's look: the tray menu built from
// its model, and the about box, which goes through the one alert service like every other alert.

#include "app/shell/BrimlarkApp.h"
#include "app/shell/TrayMenu.h"

#include "../controls/DarkLookCheck.h"
#include "NoHotKeys.h"
#include "support/ScriptedPrompts.h"
#include "support/TemporaryFolder.h"

#include <QApplication>
#include <QMenu>
#include <QTimer>

#include <gtest/gtest.h>

using namespace brimlark;
using namespace brimlark::testing;

TEST(AlertsFromMenu, AboutGoesThroughTheAlertServiceAndTheTrayMenuIsDark) {
    TemporaryFolder home{"alerts-from-menu"};
    ScriptedPrompts prompts;
    BrimlarkApp app({.dataFolder = home / "data", .hotKeys = std::make_shared<NoHotKeys>(), .alerts = &prompts});
    app.launch({"brimlark-test"});

    // A dialog of its own, outside the service, would wait here for an answer: closed unanswered.
    QTimer::singleShot(0, [] {
        if (QWidget* dialog = QApplication::activeModalWidget()) dialog->close();
    });
    app.perform("showAbout", "");
    ASSERT_EQ(prompts.alerts.size(), 1u);
    EXPECT_EQ(prompts.alerts[0].message, "Brimlark");
    EXPECT_TRUE(prompts.alerts[0].informativeText.startsWith("Version ")) << prompts.alerts[0].informativeText.toStdString();
    EXPECT_EQ(prompts.alerts[0].buttons, QStringList{"OK"});

    QMenu menu;
    fillMenu(menu, app.buildStatusMenu(), [](const std::string&, const std::string&) {});
    menu.adjustSize();
    EXPECT_EQ(test::lightInDarkSurface(&menu), "");
    EXPECT_LT(test::medianLightness(&menu), 0.5);
    // The symbols are tinted for the dark menu: light, not the dark of a light menu's text.
    int symbols = 0;
    for (QAction* action : menu.actions()) {
        if (action->icon().isNull()) continue;
        ++symbols;
        const QImage icon = action->icon().pixmap(16, 16).toImage();
        double lightest = 0;
        for (int y = 0; y < icon.height(); ++y)
            for (int x = 0; x < icon.width(); ++x)
                if (icon.pixelColor(x, y).alphaF() > 0.5) lightest = std::max(lightest, double(icon.pixelColor(x, y).lightnessF()));
        EXPECT_GT(lightest, 0.8) << action->text().toStdString();
    }
    EXPECT_GT(symbols, 0);
    for (QMenu* submenu : menu.findChildren<QMenu*>()) {
        submenu->adjustSize();
        EXPECT_LT(test::medianLightness(submenu), 0.5) << submenu->title().toStdString();
    }
}
