// The settings window in the real application on the X server, with the desktop's key grabs and the
// real recorder helper: a shortcut edited on the Keyboard page holds its new keys at once (pressed
// with XTest they open the screenshot overlay) and lets go of the old ones; the microphone pop-up
// lists the test sound server's source while the window keeps answering.

#include "app/capture-setup/SelectionOverlayController.h"
#include "app/controls/BrimlarkToggle.h"
#include "app/home/HomeWindow.h"
#include "app/home/SettingsController.h"
#include "app/shell/BrimlarkApp.h"
#include "app/shell/ShellSettingsController.h"

#include "support/FakeInput.h"
#include "support/ScriptedPrompts.h"
#include "support/TemporaryFolder.h"
#include "support/WaitFor.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <filesystem>

using namespace brimlark;
using namespace brimlark::testing;

namespace {

// The X server's default keymap (Xvfb).
constexpr unsigned kKeycode5 = 14, kKeycode7 = 16;
constexpr std::uint16_t kControlShift = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;

bool processedUntil(const std::function<bool()>& condition) {
    return waitFor([&] {
        QCoreApplication::processEvents();
        return condition();
    }, std::chrono::seconds(30));
}

// Whether another program could take the combination now, that is, nobody holds it.
bool freeForOthers(unsigned keycode, std::uint16_t modifiers) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_generic_error_t* error = xcb_request_check(
        connection, xcb_grab_key_checked(connection, 1, root, modifiers, static_cast<xcb_keycode_t>(keycode),
                                         XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    const bool free = !error;
    std::free(error);
    xcb_disconnect(connection);
    return free;
}

class SettingsX11 : public ::testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs the X server";
        // The development build of the recorder helper is found from the source folder.
        std::filesystem::current_path(BRIMLARK_SOURCE_DIR);
        if (!std::filesystem::exists("src/bin/brimlark-recorder")) GTEST_SKIP() << "run scripts/build-native.sh";
        app = std::make_unique<BrimlarkApp>(BrimlarkApp::Options{
            .dataFolder = home / "data", .hotKeys = std::make_shared<DesktopHotKeys>(), .alerts = &prompts});
        // The start switch: the home window on its Settings tab, with the one controller.
        app->launch({"brimlark-test", "--show-settings"});
        ASSERT_TRUE(processedUntil([&] { return app->cloudHosting()->settingsController() != nullptr; }));
        auto* shell = dynamic_cast<ShellSettingsController*>(app->cloudHosting()->settingsController());
        ASSERT_TRUE(shell);
        settings = &shell->controller();
        ASSERT_TRUE(processedUntil([&] { return settings->content()->isVisible(); }));
        EXPECT_NE(settings->content()->window(), settings->window()) << "shown in the home window, not on its own";
        EXPECT_FALSE(settings->window()->isVisible());
    }

    TemporaryFolder home{"settings-x11"};
    ScriptedPrompts prompts;
    std::unique_ptr<BrimlarkApp> app;
    SettingsController* settings = nullptr;
};

TEST_F(SettingsX11, TheTraysSettingsItemShowsTheHomeWindowsSettingsTab) {
    QWidget* home = settings->content()->window();
    home->close();
    const MenuItem* item = findMenuItem(app->buildStatusMenu(), "Settings...");
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->enabled);
    app->perform(item->action, item->represented);
    EXPECT_TRUE(home->isVisible());
    EXPECT_EQ(settings->content()->window(), home);
    EXPECT_TRUE(settings->content()->isVisible());

    // The home window's account tile lands on the Account category of the same tab.
    HomeWindow* homeWindow = HomeWindow::shared();
    ASSERT_TRUE(homeWindow && homeWindow->callbacks.onOpenAccountSettings);
    homeWindow->callbacks.onOpenAccountSettings();
    EXPECT_EQ(SettingsController::categories().at(settings->selectedCategoryIndex()).id, "account");
    EXPECT_EQ(settings->content()->window(), home);
}

TEST_F(SettingsX11, AnEditedShortcutHoldsItsNewKeysAtOnceAndLetsGoOfTheOldOnes) {
    ASSERT_TRUE(processedUntil([] { return !freeForOthers(kKeycode7, kControlShift); })) << "the default is held";
    ASSERT_TRUE(freeForOthers(kKeycode5, kControlShift));

    settings->selectCategory(2);  // Keyboard
    QLineEdit* field = settings->controls().shortcut;
    field->selectAll();
    QTest::keyClicks(field, "CommandOrControl+Shift+5");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(field->text(), "Ctrl+Shift+5");  // shown in the menus' words
    EXPECT_TRUE(prompts.alerts.empty());

    ASSERT_TRUE(processedUntil([] { return !freeForOthers(kKeycode5, kControlShift); })) << "the new keys are held";
    EXPECT_TRUE(freeForOthers(kKeycode7, kControlShift)) << "the old keys are let go";

    FakeInput input;
    input.tap({"Control_L", "Shift_L", "5"});
    ASSERT_TRUE(processedUntil([&] { return app->selectionOverlay()->window() != nullptr; }))
        << "the new keys open the screenshot overlay";
    input.tap({"Escape"});
    EXPECT_TRUE(processedUntil([&] { return app->selectionOverlay()->window() == nullptr; }));
}

TEST_F(SettingsX11, TheMicrophonePopupListsTheSoundServersSourceWithoutWaitingForIt) {
    settings->selectCategory(3);  // Recording
    QComboBox* popup = settings->controls().microphonePopup;
    // The query runs elsewhere: right after asking, the pop-up already holds "default" and a click
    // on a switch is handled while the answer is still on its way.
    settings->refreshFromSettings();
    ASSERT_GE(popup->count(), 1);
    EXPECT_EQ(popup->itemText(0), "default");
    settings->controls().microphone->activate();
    EXPECT_TRUE(settings->controls().microphone->isOn());

    ASSERT_TRUE(processedUntil([&] { return popup->findData(QStringLiteral("brim_mic")) >= 0; }))
        << "items: " << popup->count();
    EXPECT_EQ(popup->itemText(0), "default");
    EXPECT_EQ(popup->currentIndex(), 0);  // "default" stays chosen
}

} // namespace
