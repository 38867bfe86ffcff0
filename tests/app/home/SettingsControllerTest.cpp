// The settings window offscreen on a real store in a temporary folder: pages and pills, rebuilds,
// the account and recent texts, saving and its failure, the shortcut fields, the recording page's
// pop-ups and switches, the microphone answers (late ones dropped), the folder choosers and the
// default sharing; and the one content moving between the window and the home window's tab.
#include "app/home/SettingsController.h"

#include "app/controls/BrimlarkToggle.h"
#include "app/controls/ElidedLabel.h"
#include "app/controls/SettingsCard.h"
#include "app/core/SettingsStore.h"
#include "app/core/VideoQualityPresets.h"
#include "app/home/HomeWindow.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/TemporaryFolder.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

namespace brimlark {
namespace {

namespace fs = std::filesystem;

// The helper's microphone questions, answered when the test says.
struct ScriptedMicrophones {
    // Questions are kept in the order they were asked, so an index names one request and a test
    // can answer them in any order.
    std::vector<std::pair<Guard, std::function<void(std::vector<AudioDevice>)>>> questions;
    void answer(std::size_t question, std::vector<AudioDevice> devices) {
        // at throws for a question that was never asked, which fails the test instead of reading
        // past the end.
        auto& [guard, completion] = questions.at(question);
        // A guard that no longer locks means the asker is gone, so its completion must not run.
        if (guard.lock()) completion(std::move(devices));
    }
};

class SettingsControllerTest : public ::testing::Test {
protected:
    // Members are built in declaration order: folder_ first, then folders_ from its path, then
    // store_ from both. Moving store_ above the other two would build it from members that do not
    // exist yet.
    SettingsControllerTest()
        : folders_{.home = folder_.path().string(), .pictures = (folder_ / "Pictures").string(), .data = (folder_ / "data").string()},
          store_(folder_ / "data" / "brimlark", folders_) {}

    // Stores `change` first, so the window opens on it.
    SettingsController& open(const std::function<void(AppSettings&)>& change = {}) {
        // Without a change nothing is saved here, and the controller opens on whatever the store
        // already holds.
        if (change) {
            AppSettings settings = store_.settings();
            change(settings);
            store_.save(settings);
        }
        // The new controller is built before the old one is destroyed. A reference from an earlier
        // open() dangles after the next call, so tests that open in a loop take a new one each
        // round. The controller works on the fixture's store_, which lets a test read its unsaved
        // changes there.
        controller_ = std::make_unique<SettingsController>(SettingsServices{
            .store = store_,
            .prompts = prompts_,
            .audioDevices = [this](Guard guard, auto done) { microphones_.questions.emplace_back(guard, std::move(done)); },
            .openFolder = [this](const std::string& folder) {
                opened_.push_back(folder);
                return folderOpens_;
            },
            .display = [this] { return display_; }});
        // changes_ counts these calls. A test that sets its own callbacks has to do its own
        // counting.
        controller_->setCallbacks({.onSettingsChanged = [this] { ++changes_; }});
        return *controller_;
    }

    std::vector<QString> sectionTitles() const {
        std::vector<QString> titles;
        for (SettingsSectionView* section : controller_->pane()->sections()) titles.push_back(section->titleLabel()->text());
        return titles;
    }

    // A second store on the same folder reads the file, so this shows what was really saved.
    // store_.settings() shows the memory, which can be ahead of the file after a failed or
    // deferred save.
    AppSettings stored() const { return SettingsStore(folder_ / "data" / "brimlark", folders_).settings(); }

    // The raw text lets a test prove that a step did not touch the file at all. A file that cannot
    // be opened gives an empty string.
    std::string fileText() const {
        std::ifstream file(store_.settingsFile());
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    // setText does not emit editingFinished, so the signal that ends a user's edit is sent by
    // hand.
    static void finishEdit(QLineEdit* field, const QString& text) {
        field->setText(text);
        emit field->editingFinished();
    }

    // Changing the index in code emits no activated signal. Qt sends that one only for a user's
    // choice, so it is emitted here to act as one.
    static void choose(QComboBox* popup, int index) {
        popup->setCurrentIndex(index);
        emit popup->activated(index);
    }

    testing::TemporaryFolder folder_;
    UserFolders folders_;
    SettingsStore store_;
    testing::ScriptedPrompts prompts_;
    ScriptedMicrophones microphones_;
    std::vector<std::string> opened_;
    bool folderOpens_ = true;  // what the desktop's file browser answers
    // The default display is 1728 x 1117 at scale 2, so captions are worked out for 3456 x 2234
    // pixels.
    std::optional<CaptionDisplay> display_ = CaptionDisplay{1728, 1117, 2};
    int changes_ = 0;
    // Declared last, so it is destroyed first. Its service lambdas use the members above, which
    // have to outlive it.
    std::unique_ptr<SettingsController> controller_;
};

TEST_F(SettingsControllerTest, NewWindowShowsGeneralWithItsPillSelectedAndTheStoredSettings) {
    SettingsController& settings = open([](AppSettings& s) {
        s.copyAfterCapture = true;
        s.recordingShortcut = "CommandOrControl+Alt+R";
        s.recordingMicrophoneEnabled = true;
        s.recordingAutoZoomEnabledRaw = true;
    });
    EXPECT_EQ(settings.window()->windowTitle(), "Brimlark settings");
    EXPECT_EQ(settings.selectedCategoryIndex(), 0);
    EXPECT_EQ(settings.pane()->titleLabel()->text(), "General");
    EXPECT_EQ(sectionTitles(), std::vector<QString>{"Behavior"});
    std::vector<QString> pills, values;
    for (SettingsTabPill* pill : settings.tabBar()->pills()) {
        pills.push_back(pill->category().title);
        values.push_back(pill->accessibleValue());
    }
    EXPECT_EQ(pills, (std::vector<QString>{"General", "Account", "Keyboard", "Recording", "Storage", "Cloud library",
                                           "AI tools", "Recent captures"}));
    EXPECT_EQ(values, (std::vector<QString>{"Selected", "", "", "", "", "", "", ""}));

    const SettingsControls& c = settings.controls();
    EXPECT_TRUE(c.copyAfterCapture->isOn());
    EXPECT_FALSE(c.showSelectionButtons->isOn());
    // Shown in the key names the menus use; stored as accelerators.
    EXPECT_EQ(c.recordingShortcut->text(), "Ctrl+Alt+R");
    EXPECT_EQ(c.shortcut->text(), "Ctrl+Shift+7");
    EXPECT_TRUE(c.microphone->isOn());
    EXPECT_TRUE(c.autoZoom->isOn());
    EXPECT_FALSE(c.suppressNotifications->isOn());  // absent shows off
    // The full text is compared because a long path may be shown shortened.
    EXPECT_EQ(c.screenshotFolder->fullText().toStdString(), store_.settings().screenshotFolder);
    EXPECT_EQ(c.accountStatus->text(), "Not signed in.");
    // Until the first account refresh the controller knows no account state, and both buttons stay
    // enabled. After a refresh only the fitting one is left.
    EXPECT_TRUE(c.signIn->isEnabled() && c.signOut->isEnabled());
    // Filling the controls from the store must not look like a user's change.
    EXPECT_EQ(changes_, 0);
}

// The band behind the pill bar and the page are one background; each section's card is opaque on it,
// and the hairlines between its rows run across the card's whole width.
TEST_F(SettingsControllerTest, TheKeyboardPageIsDrawnOnTheWindowBackgroundWithEdgeToEdgeSeparators) {
    SettingsController& settings = open();
    settings.window()->resize(SettingsWindow::kInitialSize);
    settings.window()->show();
    settings.selectCategory(2);
    // The page was rebuilt after the window was shown, so pending layout and paint work has to run
    // before the picture is taken.
    QApplication::processEvents();
    ASSERT_EQ(settings.pane()->titleLabel()->text(), "Keyboard");
    const QImage picture = settings.window()->grab().toImage();
    // Colours by name ("#161718"), so a failure reads as one.
    const auto pixel = [&](QPoint point) { return QColor(picture.pixel(point)).name().toStdString(); };
    // Widget positions are mapped to the window and used directly as picture coordinates. That
    // holds at a device pixel ratio of 1, where one picture pixel is one window unit.
    const auto at = [&](QWidget* widget, QPoint point) { return QColor(picture.pixel(widget->mapTo(settings.window(), point))); };
    const QColor window(22, 23, 24), card(34, 35, 38);

    QWidget* bar = settings.tabBar();
    // The bar's middle height is taken in window coordinates, so the sample near the right edge
    // lies level with the pills but beside them.
    const int barMiddle = bar->mapTo(settings.window(), QPoint(0, bar->height() / 2)).y();
    EXPECT_EQ(pixel({4, 4}), window.name().toStdString()) << "above the pills";
    EXPECT_EQ(pixel({picture.width() - 6, barMiddle}), window.name().toStdString()) << "beside the pills";
    EXPECT_EQ(pixel({6, picture.height() - 6}), window.name().toStdString()) << "the page";

    const SettingsSectionView* section = settings.pane()->sections().at(0);
    SettingsCard* shown = section->card();
    ASSERT_GE(shown->rowCount(), 2);
    // Six pixels in from the card's left edge, level with the first row's middle, the sample shows
    // the card's own fill.
    EXPECT_EQ(at(shown, {6, shown->row(0)->geometry().center().y()}).name(), card.name());
    // White at 0.075 over the card, from its leading to its trailing edge.
    const auto over = [&](int channel) { return int(std::lround(channel + 0.075 * (255 - channel))); };
    // For red this is 34 + 0.075 * 221 = 50.6, so 51; for blue 38 + 0.075 * 217 = 54.3, so 54.
    const QColor hairline(over(card.red()), over(card.green()), over(card.blue()));
    QWidget* separator = shown->separatorAbove(1);
    ASSERT_TRUE(separator);
    EXPECT_EQ(separator->height(), 1);
    const int line = separator->geometry().top();
    // Samples two pixels from either edge, with one in the middle, catch a separator that is inset
    // on one side only.
    for (const int x : {2, shown->width() / 2, shown->width() - 3}) {
        const QColor seen = at(shown, {x, line});
        // The three channel differences are added up and may reach 2, which leaves room for
        // rounding in the blend.
        EXPECT_LE(std::abs(seen.red() - hairline.red()) + std::abs(seen.green() - hairline.green()) +
                      std::abs(seen.blue() - hairline.blue()),
                  2)
            << "x " << x << ": " << seen.name().toStdString() << " for " << hairline.name().toStdString();
    }
}

TEST_F(SettingsControllerTest, SelectingRebuildsThePageEvenWhenSelectedAndScrollsBackToTheTitle) {
    SettingsController& settings = open();
    settings.window()->resize(SettingsWindow::kMinimumSize);
    settings.window()->show();
    settings.selectCategory(3);  // Recording: taller than the window
    QScrollBar* bar = settings.pane()->scrollArea()->verticalScrollBar();
    // Layout settles over a few posted layout requests.
    for (int round = 0; round < 10 && bar->maximum() == 0; ++round) QApplication::processEvents();
    // The bar must be able to leave 0, or the return to the title at the end would prove nothing.
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    // These are raw pointers to the sections about to be replaced. They are looked at before
    // events run again, because the old sections are removed by deferred deletion.
    const auto before = settings.pane()->sections();

    // Selecting the page that is already shown must not be skipped as a no-op: it replaces the
    // sections and goes back to the top.
    settings.selectCategory(3);
    for (SettingsSectionView* old : before) EXPECT_FALSE(settings.pane()->isAncestorOf(old) && old->isVisible());
    EXPECT_EQ(sectionTitles(), (std::vector<QString>{"Audio", "Video", "Post-processing", "While recording"}));
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), 0);

    // Out of range changes nothing; the pills follow the selection.
    for (int index : {-1, 8}) settings.selectCategory(index);
    EXPECT_EQ(settings.selectedCategoryIndex(), 3);
    EXPECT_TRUE(settings.tabBar()->pills()[3]->isSelected());
    EXPECT_FALSE(settings.tabBar()->pills()[0]->isSelected());
    settings.showAccount();
    EXPECT_EQ(settings.pane()->titleLabel()->text(), "Account");
}

TEST_F(SettingsControllerTest, ControlsKeepTheirValuesAcrossPages) {
    SettingsController& settings = open();
    QLineEdit* field = settings.controls().shortcut;
    settings.selectCategory(2);
    // setText alone does not finish the edit, so this text is nowhere in the store. It can survive
    // only if the field itself is kept and not filled again when its page is rebuilt.
    field->setText("typed, not yet finished");
    settings.selectCategory(0);
    QApplication::processEvents();  // the old page's sections go
    settings.selectCategory(2);
    // The same pointer, not merely an equal value, shows that the field was moved into the new
    // page and not made anew.
    EXPECT_EQ(settings.controls().shortcut, field);
    EXPECT_EQ(field->text(), "typed, not yet finished");
    EXPECT_TRUE(settings.pane()->isAncestorOf(field));
}

TEST_F(SettingsControllerTest, AccountRefreshRebuildsTheCloudPageAndNamesTheAccount) {
    SettingsController& settings = open();
    settings.selectCategory(5);
    EXPECT_EQ(sectionTitles(), std::vector<QString>{"Sharing"});

    // The session has a provider but no address, so the first line falls back to "Brimlark
    // account".
    CloudAuthSession session;
    session.provider = CloudAuthProvider::github;
    // The cloud page is the one showing, so a refresh has to rebuild it at once: its second
    // section exists only while signed in.
    settings.refreshAccount(session);
    EXPECT_EQ(sectionTitles(), (std::vector<QString>{"Sharing", "Cloud library"}));
    const SettingsControls& c = settings.controls();
    EXPECT_EQ(c.accountStatus->text(), "Brimlark account\nSigned in with GitHub.");
    // isHidden reports the button's own hidden flag. isVisible would be false for both buttons,
    // since this window is never shown.
    EXPECT_TRUE(c.signIn->isHidden() && !c.signIn->isEnabled());
    EXPECT_TRUE(!c.signOut->isHidden() && c.signOut->isEnabled());

    settings.refreshAccount(std::nullopt);
    EXPECT_EQ(sectionTitles(), std::vector<QString>{"Sharing"});
    // Once a refresh has confirmed that nobody is signed in, a second part follows the line the
    // window opened with.
    EXPECT_TRUE(c.accountStatus->text().startsWith("Not signed in.\n"));
    EXPECT_TRUE(c.signOut->isHidden());

    // A long address is cut in the middle, both ends kept, within the label's width.
    session.email = std::string(200, 'a') + "@example.org";
    settings.refreshAccount(session);
    // Only the first line carries the address, so the text is split at the line break before it is
    // measured.
    const QString first = c.accountStatus->text().section('\n', 0, 0);
    EXPECT_TRUE(first.startsWith("aaa") && first.endsWith("example.org") && first.contains(QChar(0x2026))) << first.toStdString();
    EXPECT_LE(c.accountStatus->fontMetrics().horizontalAdvance(first), 320);
}

TEST_F(SettingsControllerTest, SignedOutAccountTextWrapsWholeBetweenWords) {
    SettingsController& settings = open();
    settings.window()->resize(SettingsWindow::kMinimumSize);
    settings.window()->show();
    settings.refreshAccount(std::nullopt);
    settings.showAccount();
    QApplication::processEvents();
    QLabel* status = settings.controls().accountStatus;
    // The signed-out text must be whole: it is wrapped, not cut in the middle like a long address.
    EXPECT_EQ(status->text(), accountStatusText(std::nullopt));
    EXPECT_TRUE(status->wordWrap());
    // Laid out tall enough for every wrapped line, and no wider than its limit.
    EXPECT_LE(status->width(), 320);
    EXPECT_GE(status->height(), status->heightForWidth(status->width()));
    // At least three lines are required at this width. If the text fitted on one line, the height
    // check above would say little about wrapping.
    EXPECT_GE(status->heightForWidth(status->width()), 3 * status->fontMetrics().lineSpacing());
}

TEST_F(SettingsControllerTest, RecentCapturesShowTenLinesOrSayThereAreNone) {
    SettingsController& settings = open();
    std::vector<Capture> captures(12);
    for (std::size_t i = 0; i < captures.size(); ++i) {
        // Even entries are screenshots and odd ones recordings. With twelve given and ten shown,
        // the last line is capture-9, a recording, and the final two are left out.
        captures[i].kind = i % 2 ? CaptureKind::recording : CaptureKind::screenshot;
        captures[i].fileName = "capture-" + std::to_string(i);
    }
    settings.reloadRecent(captures);
    const QStringList lines = settings.controls().recentText->text().split('\n');
    EXPECT_EQ(lines.size(), 10);
    EXPECT_EQ(lines.front(), "Screenshot: capture-0");
    EXPECT_EQ(lines.back(), "Recording: capture-9");
    // An empty list replaces the earlier lines with the notice and does not leave them standing.
    settings.reloadRecent({});
    EXPECT_EQ(settings.controls().recentText->text(), "No recent captures yet.");
}

TEST_F(SettingsControllerTest, FailingSaveWarnsOnceKeepsTheChangeInMemoryAndCallsNoOne) {
    SettingsController& settings = open();
    // A folder where the settings file goes: no write can replace it, whoever runs the test.
    fs::remove(store_.settingsFile());
    // The child keeps the folder from being empty, so it cannot be cleared away like an empty one
    // either.
    fs::create_directories(store_.settingsFile() / "taken");

    settings.controls().copyAfterCapture->activate();
    ASSERT_EQ(prompts_.alerts.size(), 1u);
    EXPECT_EQ(prompts_.alerts[0].message, "Settings error");
    EXPECT_EQ(prompts_.alerts[0].style, AlertStyle::warning);
    EXPECT_FALSE(prompts_.alerts[0].informativeText.isEmpty());
    // The callback reports completed saves only, so a failed one must not reach it.
    EXPECT_EQ(changes_, 0);
    // The failed choice is not rolled back: both the store's memory and the switch keep it, ready
    // for the next save.
    EXPECT_TRUE(store_.settings().copyAfterCapture);
    EXPECT_TRUE(settings.controls().copyAfterCapture->isOn());

    // The next save that works writes it.
    fs::remove_all(store_.settingsFile());
    // Only the second switch is touched here, yet the earlier change reaches the file too, because
    // a save writes the whole settings and not one field.
    settings.controls().showSelectionButtons->activate();
    EXPECT_EQ(changes_, 1);
    EXPECT_TRUE(stored().copyAfterCapture);
    EXPECT_TRUE(stored().showSelectionButtons);
}

TEST_F(SettingsControllerTest, StylingAButtonTwiceChangesNothing) {
    // The minimum width is 8 per character plus 28, but at least 78. "A" would give 36 and is
    // raised to 78; the second title has 20 characters, counting the arrow, and gives 188.
    for (const auto& [title, width] : {std::pair{QString("A"), 78}, std::pair{QString("Open Cloud Library ↗"), 8 * 20 + 28}}) {
        QPushButton button(title);
        SettingsController::styleButton(&button, true);
        const QString look = button.styleSheet();
        // The child count catches helper objects that a second styling would add without changing
        // the style sheet.
        const auto children = button.children().size();
        SettingsController::styleButton(&button, true);
        EXPECT_EQ(button.styleSheet(), look);
        EXPECT_EQ(button.children().size(), children);
        EXPECT_EQ(button.minimumWidth(), width) << title.toStdString();
        EXPECT_EQ(button.minimumHeight(), 30);
        EXPECT_EQ(button.maximumHeight(), 30);
    }
}

TEST_F(SettingsControllerTest, ShortcutFieldsStoreTrimmedTextAndAClearedOneReturnsToItsDefault) {
    SettingsController& settings = open();
    settings.selectCategory(2);
    const SettingsControls& c = settings.controls();
    struct Case {
        QLineEdit* field;
        QString typed;
        // The pointer to member lets one loop read back whichever stored field belongs to the
        // edited one.
        std::string AppSettings::*stored;
        std::string expected;
        QString shown;
    };
    // Empty text and text of only white space both count as cleared. Stored and shown forms
    // differ: Ctrl is stored as CommandOrControl and Super as Command, and the display puts the
    // modifiers in its own order, so "Super+Shift+5" comes back as "Shift+Super+5".
    for (const Case& t : {Case{c.recordingStopShortcut, "", &AppSettings::recordingStopShortcut, "CommandOrControl+Shift+8", "Ctrl+Shift+8"},
                          Case{c.recordingStopShortcut, " \n\t", &AppSettings::recordingStopShortcut, "CommandOrControl+Shift+8", "Ctrl+Shift+8"},
                          Case{c.shortcut, "  CommandOrControl+Shift+5\n", &AppSettings::shortcut, "CommandOrControl+Shift+5", "Ctrl+Shift+5"},
                          // Typed in the words the field shows, in any case.
                          Case{c.shortcut, "ctrl+shift+7", &AppSettings::shortcut, "CommandOrControl+Shift+7", "Ctrl+Shift+7"},
                          Case{c.recordingShortcut, "Super+Shift+5", &AppSettings::recordingShortcut, "Command+Shift+5", "Shift+Super+5"},
                          // Not checked: stored as typed and simply never grabbed.
                          Case{c.fullScreenShortcut, "no such key\x01", &AppSettings::fullScreenShortcut, "no such key\x01", "no such key\x01"}}) {
        finishEdit(t.field, t.typed);
        EXPECT_EQ(stored().*t.stored, t.expected) << t.typed.toStdString();
        EXPECT_EQ(t.field->text(), t.shown);
    }
    // Each of the six finished edits is reported, including the two that end at the default.
    EXPECT_EQ(changes_, 6);
    for (QLineEdit* field : {c.shortcut, c.fullScreenShortcut, c.recordingShortcut, c.recordingStopShortcut})
        EXPECT_EQ(field->placeholderText(), "Ctrl+Shift+7");
}

TEST_F(SettingsControllerTest, RecordingPageShowsTheStoredQualityAtOnceAndKeepsItThroughAToggle) {
    // "compact" is stored before the window opens, so a page that showed its first entry, or saved
    // it with another control's change, would fail below.
    SettingsController& settings = open([](AppSettings& s) { s.recordingVideoQuality = "compact"; });
    settings.selectCategory(3);
    const SettingsControls& c = settings.controls();
    EXPECT_EQ(c.videoQuality->currentData().toString(), "compact");
    EXPECT_EQ(c.videoQualityCaption->text().toStdString(), VideoQualityPresets::caption("compact", 3456, 2234));
    // Saving after one switch collects the other controls of the page as well, so the quality must
    // come through unchanged.
    c.systemAudio->activate();
    EXPECT_EQ(stored().recordingVideoQuality, "compact");
    EXPECT_TRUE(stored().recordingSystemAudioEnabled);

    // The three optional switches are stored as explicit values once the page saves.
    EXPECT_EQ(stored().recordingCloudTranscriptionEnabledRaw, false);
    EXPECT_EQ(stored().recordingAutoZoomEnabledRaw, false);
    EXPECT_EQ(stored().recordingSuppressNotificationsRaw, false);

    // The caption must follow the new choice at once, without the page being selected again.
    choose(c.videoQuality, 2);
    EXPECT_EQ(stored().recordingVideoQuality, "balanced");
    EXPECT_EQ(c.videoQualityCaption->text().toStdString(), VideoQualityPresets::caption("balanced", 3456, 2234));
    choose(c.webcamQuality, 1);
    EXPECT_EQ(stored().recordingWebcamQuality, "4k");
}

TEST_F(SettingsControllerTest, CaptionEstimatesForTheDisplayOrItsFallback) {
    struct Case {
        std::optional<CaptionDisplay> display;
        std::string quality;
        PixelSize pixels;
    };
    // Pixels are the display's size times its scale: 1728 x 1117 at 2 gives 3456 x 2234, while
    // 1920 x 1080 at 1 stays as it is. Without a display the caption uses 3456 x 2234.
    for (const Case& t : {Case{CaptionDisplay{1728, 1117, 2}, "balanced", {3456, 2234}},
                          Case{CaptionDisplay{1920, 1080, 1}, "high", {1920, 1080}},
                          Case{std::nullopt, "balanced", {3456, 2234}},
                          // Not a stored quality: the selection stays, the caption is for "highest".
                          Case{CaptionDisplay{1920, 1080, 1}, "unknown-quality", {1920, 1080}}}) {
        // The display service reads this member whenever it is called, so it is set before the
        // controller is opened.
        display_ = t.display;
        SettingsController& settings = open([&](AppSettings& s) { s.recordingVideoQuality = t.quality; });
        settings.selectCategory(3);
        const std::string shown = settings.controls().videoQuality->currentData().toString().toStdString();
        // The caption is compared with the one for the entry the pop-up shows. For an unknown
        // stored quality both must therefore agree on "highest".
        EXPECT_EQ(settings.controls().videoQualityCaption->text().toStdString(),
                  VideoQualityPresets::caption(shown, t.pixels.width, t.pixels.height))
            << t.quality;
        EXPECT_EQ(shown, t.quality == "unknown-quality" ? "highest" : t.quality);
    }
}

TEST_F(SettingsControllerTest, MicrophonesFollowTheLatestAnswerAndTheStoredId) {
    SettingsController& settings = open([](AppSettings& s) { s.recordingMicrophoneDeviceId = "usb-2"; });
    QComboBox* popup = settings.controls().microphonePopup;
    // Opening the settings already asks for the microphones once.
    ASSERT_EQ(microphones_.questions.size(), 1u);
    EXPECT_EQ(popup->count(), 1);  // before any answer: "default" only
    EXPECT_EQ(popup->itemText(0), "default");

    // Both devices have the same name, so the selection can only be right if it goes by id.
    const std::vector<AudioDevice> twins{{"usb-1", "USB Microphone", false}, {"usb-2", "USB Microphone", true}};
    settings.refreshFromSettings();  // asks again; the first answer is now late
    ASSERT_EQ(microphones_.questions.size(), 2u);
    // The answers arrive in reverse order. The newer one fills the pop-up with "default" and the
    // two twins; the older one comes after it and must not replace them, so the count stays at 3.
    microphones_.answer(1, twins);
    microphones_.answer(0, {{"old", "Gone Microphone", true}});
    ASSERT_EQ(popup->count(), 3);
    EXPECT_EQ(popup->itemText(1), "USB Microphone");
    EXPECT_EQ(popup->itemText(2), "USB Microphone");
    EXPECT_EQ(popup->currentData().toString(), "usb-2");

    // Picking the other twin stores its own id; the refresh after the save fills from the last answer at once.
    choose(popup, 1);
    EXPECT_EQ(stored().recordingMicrophoneDeviceId, "usb-1");
    EXPECT_EQ(popup->count(), 3);
    EXPECT_EQ(popup->currentData().toString(), "usb-1");
    choose(popup, 0);
    EXPECT_EQ(stored().recordingMicrophoneDeviceId, "default");

    // A helper that fails answers an empty list: only "default".
    settings.refreshFromSettings();
    // Saves ask new questions too, so the latest one is found from the list's size and not by a
    // fixed number.
    microphones_.answer(microphones_.questions.size() - 1, {});
    EXPECT_EQ(popup->count(), 1);
}

TEST_F(SettingsControllerTest, ChoosingAFolderSavesItWithTheSaveFolderOnTheScreenshots) {
    SettingsController& settings = open();
    settings.selectCategory(4);
    const SettingsControls& c = settings.controls();
    const std::string screenshots = store_.settings().screenshotFolder;
    const std::string recordings = store_.settings().recordingFolder;

    prompts_.folder = std::nullopt;  // dismissed
    c.recordingChoose->click();
    EXPECT_EQ(changes_, 0);

    prompts_.folder = folder_ / "chosen recordings";
    c.recordingChoose->click();
    // The dismissed chooser is counted as well, so the second entry belongs to the accepted
    // choice.
    ASSERT_EQ(prompts_.folderChoosers.size(), 2u);
    EXPECT_EQ(prompts_.folderChoosers[1].folder, fs::path(recordings));  // opens where the folder is now
    EXPECT_EQ(stored().recordingFolder, (folder_ / "chosen recordings").string());
    // saveFolder follows the screenshot folder even when it is the recording folder that was
    // chosen.
    EXPECT_EQ(stored().saveFolder, screenshots);
    // Nothing in the test makes this folder; it exists because the choice was saved.
    EXPECT_TRUE(fs::is_directory(folder_ / "chosen recordings"));
    EXPECT_EQ(c.recordingFolder->fullText().toStdString(), (folder_ / "chosen recordings").string());

    prompts_.folder = folder_ / "chosen shots";
    c.screenshotChoose->click();
    EXPECT_EQ(stored().screenshotFolder, (folder_ / "chosen shots").string());
    EXPECT_EQ(stored().saveFolder, (folder_ / "chosen shots").string());

    c.recordingOpen->click();
    c.screenshotOpen->click();
    EXPECT_EQ(opened_, (std::vector<std::string>{(folder_ / "chosen recordings").string(), (folder_ / "chosen shots").string()}));
    // No file browser opens it: an alert says where the folder is.
    const std::size_t alertsBefore = prompts_.alerts.size();
    folderOpens_ = false;
    c.screenshotOpen->click();
    ASSERT_EQ(prompts_.alerts.size(), alertsBefore + 1);
    EXPECT_EQ(prompts_.alerts.back().message, "Couldn't Open the Folder");
    // The path must come last, after a blank line, so that the user can still find the folder by
    // hand.
    EXPECT_TRUE(prompts_.alerts.back().informativeText.endsWith(
        "\n\n" + QString::fromStdString((folder_ / "chosen shots").string())))
        << prompts_.alerts.back().informativeText.toStdString();
    EXPECT_EQ(c.recordingChoose->accessibleName(), "");
}

TEST_F(SettingsControllerTest, AFolderThatCannotHoldCapturesIsRedirectedOrReportedAndNothingElseIsMade) {
    SettingsController& settings = open();
    settings.selectCategory(4);
    const std::string defaultRecordings = store_.settings().recordingFolder;
    const fs::path file = folder_ / "a file";
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is offered as a folder.
    std::ofstream(file) << "not a folder";

    // A protected folder of the home: the store puts the default back, and the label shows it.
    prompts_.folder = folder_ / "Documents" / "clips";
    // This choice counts as a successful save although the folder was replaced, so no alert
    // appears and changes_ goes to 1.
    settings.controls().recordingChoose->click();
    EXPECT_TRUE(prompts_.alerts.empty());
    EXPECT_EQ(stored().recordingFolder, defaultRecordings);
    EXPECT_EQ(settings.controls().recordingFolder->fullText().toStdString(), defaultRecordings);
    // The rejected folder must not be created on the way, and neither must its parent.
    EXPECT_FALSE(fs::exists(folder_ / "Documents"));

    // A file: the save fails and says so; the choice stays in memory for the next save.
    const std::string before = fileText();
    prompts_.folder = file;
    settings.controls().recordingChoose->click();
    ASSERT_EQ(prompts_.alerts.size(), 1u);
    EXPECT_EQ(prompts_.alerts[0].message, "Settings error");
    // Memory and file part here: the store holds the path that cannot be used, while the file
    // keeps the default.
    EXPECT_EQ(store_.settings().recordingFolder, file.string());
    EXPECT_EQ(fileText(), before);
    EXPECT_TRUE(fs::is_regular_file(file));
    EXPECT_EQ(changes_, 1);  // the redirected choice only
}

TEST_F(SettingsControllerTest, DefaultSharingShowsTheStoredValueAndHandsTheChoiceOnUnsaved) {
    struct Case {
        std::string stored;
        QString shown;
    };
    // "team" has to stay last: its stored visibility and id are the starting point for the choice
    // after the loop.
    for (const Case& t : {Case{"unlisted", "Anyone with the link"}, Case{"private", "Only me (private)"},
                          Case{"public", "Public"}, Case{"team", "Team"}}) {
        SettingsController& settings = open([&](AppSettings& s) {
            s.defaultUploadTarget.visibility = t.stored;
            s.defaultUploadTarget.teamId = t.stored == "team" ? "team-7" : "";
        });
        settings.selectCategory(5);
        EXPECT_EQ(settings.controls().defaultSharing->currentText(), t.shown) << t.stored;
    }
    // Now "team" with a team id is stored: choosing "Only me (private)" clears it, saving is the application's.
    const std::string before = fileText();
    // From here the counter covers only the choice below.
    changes_ = 0;
    choose(controller_->controls().defaultSharing, 0);
    EXPECT_EQ(store_.settings().defaultUploadTarget.visibility, "private");
    // The team id has to go together with the team visibility, or a private target would still
    // point at team-7.
    EXPECT_EQ(store_.settings().defaultUploadTarget.teamId, "");
    EXPECT_EQ(changes_, 1);
    // Unlike the other controls, this one changes only the store's memory and calls the callback.
    // The file still names the team until the application saves.
    EXPECT_EQ(fileText(), before);
}

TEST_F(SettingsControllerTest, AccountAndCloudButtonsCallTheirCallbacks) {
    SettingsController& settings = open();
    std::vector<std::string> calls;
    settings.setCallbacks({.onOpenCloudLibrary = [&] { calls.push_back("library"); },
                           .onOpenBrandKit = [&] { calls.push_back("brand"); },
                           .onOpenAITools = [&] { calls.push_back("ai"); },
                           .onSignIn = [&](CloudAuthProvider) { calls.push_back("sign in"); },
                           .onSignOut = [&] { calls.push_back("sign out"); }});
    const SettingsControls& c = settings.controls();
    // No account refresh has run, so both account buttons are still enabled; click() does nothing
    // on a disabled button. The buttons are pressed in the order the calls are expected.
    for (QPushButton* button : {c.signIn, c.signOut, c.openCloudLibrary, c.openBrandKit, c.openAITools}) button->click();
    EXPECT_EQ(calls, (std::vector<std::string>{"sign in", "sign out", "library", "brand", "ai"}));
}

TEST_F(SettingsControllerTest, OneContentMovesBetweenTheHomeWindowsTabAndTheWindow) {
    SettingsController& settings = open();
    settings.window()->show();
    QApplication::processEvents();
    EXPECT_EQ(settings.content()->geometry(), settings.window()->rect());
    HomeWindow home;
    // The provider hands out the one content widget. A widget has a single parent, so showing it
    // in the tab takes it away from the settings window.
    home.callbacks.settingsContentProvider = [&] { return settings.content(); };
    home.selectTab(HomeTab::settings);
    EXPECT_EQ(settings.content()->window(), &home);
    EXPECT_TRUE(home.isAncestorOf(settings.content()));

    // The content has to be taken back from the tab before the window appears, or the window would
    // open empty.
    settings.showWindow();
    EXPECT_EQ(settings.content()->window(), settings.window());
    EXPECT_TRUE(settings.window()->isVisible());
    QApplication::processEvents();
    EXPECT_EQ(settings.content()->geometry(), settings.window()->rect());  // laid out, filling the window
    settings.window()->hide();

    // Going through another tab makes the last selection a real change, so the tab asks for the
    // content again after the window had taken it.
    home.selectTab(HomeTab::home);
    home.selectTab(HomeTab::settings);
    EXPECT_EQ(settings.content()->window(), &home);
    home.selectTab(HomeTab::library);  // the tab lets go; the content waits on its own
    // A widget deletes its children, so content still inside the home window would be destroyed
    // with it while the controller goes on using it.
    EXPECT_FALSE(home.isAncestorOf(settings.content()));
}

} // namespace
} // namespace brimlark
