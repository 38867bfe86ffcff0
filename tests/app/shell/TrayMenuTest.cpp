// The tray's record submenu as a QMenu: every item carries an icon, and the social presets carry
// their services' marks, drawn as the export and share sheets draw them.
#include "app/shell/TrayMenu.h"

#include "app/sharing/BrandLogo.h"

#include <QAction>
#include <QMenu>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace brimlark;

TEST(TrayMenu, TheRecordSubmenuShowsEveryIconAndTheSocialPresetsTheirMarks) {
    MenuState state;
    // The loop below skips disabled items, so what the menu offers under this one available action
    // is what gets checked.
    state.available = {"startRecordingWithPreset"};
    QMenu menu;
    fillMenu(menu, buildRecordSubmenu(state), [](const std::string&, const std::string&) {});
    // The expected marks are drawn in the menu's own text colour, so the comparison does not
    // depend on the palette the test runs under.
    const QColor text = menu.palette().color(QPalette::WindowText);
    // The keys must equal the action texts exactly, down to the three spaces. A title that no
    // longer matches is treated as an ordinary item, and the marked count then falls below 3.
    const std::map<QString, BrandLogo> marks = {
        {"YouTube   16:9", BrandLogo::youtube}, {"TikTok   9:16", BrandLogo::tiktok}, {"Instagram   1:1", BrandLogo::instagram}};
    int actions = 0, marked = 0;
    for (QAction* action : menu.actions()) {
        if (action->isSeparator() || action->text().isEmpty() || !action->isEnabled()) continue;
        ++actions;
        SCOPED_TRACE(action->text().toStdString());
        ASSERT_FALSE(action->icon().isNull());
        const auto mark = marks.find(action->text());
        if (mark == marks.end()) continue;
        ++marked;
        // QImage equality also compares pixel formats, so both sides are converted to ARGB32 to
        // leave only size and pixels to differ.
        const QImage shown = action->icon().pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage expected = brandLogoImage(mark->second, 16, text).convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(shown, expected);
    }
    // The counts keep the loop from passing without checking anything: six usable items, three of
    // them compared with a mark and the other three only required to have an icon.
    EXPECT_EQ(actions, 6);
    EXPECT_EQ(marked, 3);
}

// Every item with a shortcut shows it, the Record item with its submenu too.
TEST(TrayMenu, ShortcutsShowBesideTheirItemsAlsoOnTheRecordSubmenu) {
    MenuState state;
    state.available = {"startAreaScreenshot", "captureFullScreen", "beginRecordingFlow", "stopRecording"};
    state.shortcut = "CommandOrControl+Shift+7";
    state.fullScreenShortcut = "CommandOrControl+Shift+6";
    state.recordingShortcut = "CommandOrControl+Shift+9";
    state.recordingStopShortcut = "CommandOrControl+Shift+8";
    QMenu menu;
    fillMenu(menu, buildCaptureMenu(state), [](const std::string&, const std::string&) {});
    const QList<QAction*> actions = menu.actions();
    // QMenu shows what follows a tab as the shortcut column, so "Record\tCtrl+Shift+9" becomes the
    // key "Record" with the value "Ctrl+Shift+9". An item without a tab gets an empty value.
    std::map<QString, QString> shown;  // title: shortcut column
    for (QAction* action : actions)
        if (!action->isSeparator()) shown[action->text().section('\t', 0, 0)] = action->text().section('\t', 1);
    // Indexing the map with a missing title yields an empty string, so an absent item fails its
    // comparison like a wrong shortcut.
    EXPECT_EQ(shown["Take screenshot"], "Ctrl+Shift+7");
    EXPECT_EQ(shown["Capture full screen"], "Ctrl+Shift+6");
    EXPECT_EQ(shown["Record"], "Ctrl+Shift+9");
    EXPECT_EQ(shown["Stop recording"], "Ctrl+Shift+8");
    const auto record = std::find_if(actions.begin(), actions.end(),
                                     [](QAction* action) { return action->text().startsWith("Record\t"); });
    ASSERT_NE(record, actions.end());
    EXPECT_NE((*record)->menu(), nullptr);
}
