// The application's own surfaces are dark whatever the application's look: the tray menu built from
// its model, and the about box, which goes through the one alert service like every other alert.

#include "app/shell/BrimlarkApp.h"
#include "app/shell/TrayMenu.h"
#include "app/home/SettingsController.h"
#include "app/shell/CloudHosting.h"
#include "app/shell/ShellMenuModel.h"
#include "app/shell/ShellSettingsController.h"

#include "../controls/DarkLookCheck.h"
#include "NoHotKeys.h"
#include "platform/foundation/AtomicFile.h"
#include "support/FatFileSystem.h"
#include "support/PrivateMounts.h"
#include "support/ScriptedPrompts.h"
#include "support/TemporaryFolder.h"

#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QLabel>

#include <filesystem>
#include <optional>
#include <set>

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

namespace {
// The desktop's answer when another program already grabbed a combination.
class HotKeysHeldElsewhere final : public HotKeyRegistrar {
public:
    explicit HotKeysHeldElsewhere(std::set<std::string> refused) : refused_(std::move(refused)) {}
    void unregisterAll() override {}
    bool registerHotKey(const std::string& name, const std::string&, std::function<void()>) override {
        return !refused_.count(name);
    }

private:
    std::set<std::string> refused_;
};
} // namespace

// A shortcut another program holds is said once on standard error and in Settings → Keyboard, and
// the menu does not offer it as the application's own.
TEST(AlertsFromMenu, ShortcutsHeldByAnotherProgramAreSaidAndNotOffered) {
    TemporaryFolder home{"hot-keys-held"};
    ScriptedPrompts prompts;
    ::testing::internal::CaptureStderr();
    BrimlarkApp app({.dataFolder = home / "data",
                     .hotKeys = std::make_shared<HotKeysHeldElsewhere>(std::set<std::string>{"fullScreen"}),
                     .alerts = &prompts});
    app.launch({"brimlark-test"});
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("Brimlark: the shortcut Ctrl+Shift+6 for Capture full screen is held by another program"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("Take screenshot"), std::string::npos) << said;

    const auto menu = app.buildStatusMenu();
    const MenuItem* fullScreen = findMenuItem(menu, "Capture full screen");
    const MenuItem* area = findMenuItem(menu, "Take screenshot");
    ASSERT_TRUE(fullScreen && area);
    EXPECT_EQ(fullScreen->shortcutText, "");
    EXPECT_EQ(area->shortcutText, "Ctrl+Shift+7");

    auto* settings = dynamic_cast<ShellSettingsController*>(app.cloudHosting()->ensureSettingsController());
    ASSERT_TRUE(settings);
    settings->showCategory("keyboard");
    const QString notice = settings->controller().controls().hotKeyNotice->text();
    EXPECT_EQ(notice.toStdString(),
              "Capture full screen: Ctrl+Shift+6 is held by another program, so it does nothing here. "
              "Choose other keys for it.");
}

// A data folder on FAT can never be made private, so it keeps no settings: the start says so once,
// with where and why, and leaves a settings file there as it is. A data folder that keeps them
// says nothing.
TEST(AlertsFromMenu, SettingsTheDataFolderCannotKeepAreSaidOnceAtStart) {
    if (!enterPrivateMountNamespace()) GTEST_SKIP() << "cannot make private mounts here";
    if (!FatFileSystem::possibleHere()) GTEST_SKIP() << "no FUSE here";
    for (const bool onFat : {true, false}) {
        SCOPED_TRACE(onFat ? "FAT" : "a folder with modes");
        TemporaryFolder home{"settings-not-kept"};
        const std::filesystem::path data = home / "data";
        std::filesystem::create_directories(data);
        std::optional<FatFileSystem> fat;
        if (onFat) {
            fat.emplace(home.path(), data, 16 << 20);
            ASSERT_TRUE(fat->mounted()) << fat->why();
        }
        // A file that does not decode whole: a field of the wrong type beside the library key.
        const std::string text = R"({"dashboardKey": "library-key", "recordingWebcamSize": "large"})";
        writeFileAtomically(data / "settings.json", text);

        ScriptedPrompts prompts;
        BrimlarkApp app({.dataFolder = data, .hotKeys = std::make_shared<NoHotKeys>(), .alerts = &prompts});
        app.launch({"brimlark-test"});
        for (int turn = 0; turn < 5; ++turn) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

        std::vector<std::filesystem::path> setAside;
        for (const auto& entry : std::filesystem::directory_iterator(data))
            if (entry.path().filename().string().starts_with("settings.json.invalid-")) setAside.push_back(entry.path());
        if (!onFat) {
            EXPECT_TRUE(prompts.alerts.empty());
            EXPECT_EQ(setAside.size(), 1u) << "replaced, and kept beside its replacement";
            continue;
        }
        ASSERT_EQ(prompts.alerts.size(), 1u);
        EXPECT_EQ(prompts.alerts[0].message, "Settings Not Kept");
        const std::string said = prompts.alerts[0].informativeText.toStdString();
        EXPECT_EQ(said.rfind("Brimlark's settings can't be kept in " + data.string() +
                                 ": its file system can't make it private to you (",
                             0),
                  0u)
            << said;
        EXPECT_NE(said.find("Changes to them last only until Brimlark quits."), std::string::npos) << said;
        EXPECT_TRUE(setAside.empty()) << setAside.front();
        EXPECT_EQ(readFile(data / "settings.json"), text);
    }
}
