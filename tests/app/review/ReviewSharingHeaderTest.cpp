// The sharing header's states and confirmations, the link row, and the visibility menu.

#include "ReviewTestSupport.h"

#include "app/controls/ReviewPillControls.h"
#include "app/review/ReviewSharingHeader.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>

using namespace brimlark;
using brimlark::testing::ReviewTest;

TEST(ReviewSharing, HeaderTextsForEachState) {
    struct Case {
        CaptureSharingState state;
        SharingHeaderTexts texts;
    };
    // The texts are, in order, the status, the button, the line on link access, whether the button
    // is enabled, whether the link row shows, and its label. Being busy replaces the first two and
    // disables the button, while the link row depends on the URL alone, so the last case keeps it
    // during a new upload.
    const Case cases[] = {
        {{}, {"Stored on this computer", "Upload and copy link", "Link access after upload", true, false, ""}},
        {{.url = "https://cloud.example/v/1"},
         {"Cloud link ready", "Copy link", "Link access", true, true, "cloud.example/v/1"}},
        {{.isBusy = true}, {"Uploading…", "Uploading…", "Link access after upload", false, false, ""}},
        {{.url = "http://localhost:8080/v/2", .isBusy = true, .busyLabel = "Rendering…"},
         {"Rendering…", "Rendering…", "Link access", false, true, "localhost:8080/v/2"}},
    };
    for (const Case& c : cases) {
        // Two of the cases have no URL, so the busy mark is needed to tell them apart in a
        // failure.
        SCOPED_TRACE(c.state.url + (c.state.isBusy ? " busy" : ""));
        EXPECT_EQ(sharingHeaderTexts(c.state), c.texts);
    }
}

TEST(ReviewSharing, TheLinkLabelDropsHttpsThenHttp) {
    const std::pair<QString, QString> cases[] = {
        {"https://cloud.example/v/1", "cloud.example/v/1"},
        {"https://cloud.example/?next=https://b.example", "cloud.example/?next=b.example"},
        {"hthttps://tp://x.example", "x.example"},  // "http://" appears once "https://" is gone
        {"ftp://files.example/a", "ftp://files.example/a"},
    };
    for (const auto& [url, label] : cases) EXPECT_EQ(shareLinkLabel(url), label) << url.toStdString();
}

TEST(ReviewSharing, UnknownVisibilitiesReadAsAnyoneWithTheLinkAndCheckNothing) {
    // The values are compared with their case, so "Public" is as unknown as "everyone".
    for (const char* value : {"Public", "", "everyone", "unlisted"}) {
        EXPECT_STREQ(visibilityOption(value).value, "unlisted") << value;
    }
    EXPECT_STREQ(visibilityOption("team").label, "Team");
    // The chip and the menu treat an unknown value differently: the chip falls back to the
    // unlisted option, but the menu does not check that entry, as this would present the fallback
    // as the stored choice.
    const auto entries = visibilityMenuEntries("Public");
    EXPECT_TRUE(std::none_of(entries.begin(), entries.end(), [](const auto& e) { return e.checked; }));
    EXPECT_TRUE(visibilityMenuEntries("")[1].checked);  // empty stands for "unlisted"
}

TEST_F(ReviewTest, TheHeaderShowsItsStateAndTheControllerDrivesIt) {
    ReviewWindowController& controller = present(recording());
    ReviewSharingHeader* header = controller.sharingHeader();
    EXPECT_EQ(header->statusLabel()->text(), "Stored on this computer");
    EXPECT_EQ(header->copyButton()->text(), "Upload and copy link");
    EXPECT_EQ(header->accessLabel()->text(), "Link access after upload");
    EXPECT_EQ(header->visibilityChip()->accessibleDescription(), "Link access after upload");
    // isVisibleTo asks whether the row would show if the header did, so the answer does not depend
    // on the window being on screen.
    EXPECT_FALSE(header->linkRow()->isVisibleTo(header));
    EXPECT_EQ(header->visibilityChip()->title(), "Anyone with the link");

    controller.setShareBusy(true, "Rendering…");
    EXPECT_EQ(header->copyButton()->text(), "Rendering…");
    EXPECT_FALSE(header->copyButton()->isEnabled());
    // Calls the handler directly, as a disabled chip might swallow a real click. Both this and the
    // copy must be refused by the code behind them, without a menu or a callback.
    header->visibilityChip()->onClick();
    header->copyTapped();
    EXPECT_EQ(controller.visibilityMenu(), nullptr);  // no menu while busy
    EXPECT_TRUE(log.empty());

    // Ends the busy state and puts the busy label back to "Uploading…". There is still no URL, so
    // the button offers the upload again.
    controller.flashUploadConfirmed();
    EXPECT_EQ(header->state(), (CaptureSharingState{.busyLabel = "Uploading…"}));
    EXPECT_EQ(header->copyButton()->text(), "Upload and copy link");

    // The link goes to two places, the controller's capture and the header's state, and both are
    // checked below. The empty link that follows must clear neither.
    controller.showShareLink("https://cloud.example/v/7");
    controller.showShareLink("");  // ignored
    EXPECT_EQ(controller.capture().shareUrl, "https://cloud.example/v/7");
    EXPECT_EQ(header->state().url, "https://cloud.example/v/7");
    EXPECT_EQ(header->copyButton()->text(), "Copy link");
    EXPECT_EQ(header->linkRow()->labelText(), "cloud.example/v/7");
    EXPECT_TRUE(header->linkRow()->isVisibleTo(header));
}

TEST_F(ReviewTest, ACopyConfirmationEndsAfterTheLastOneAndABusyStateCancelsIt) {
    ReviewWindowController& controller = present(recording());
    ReviewSharingHeader* header = controller.sharingHeader();
    controller.showShareLink("https://cloud.example/v/1");

    // Confirmations fall at 0 and 1.0 seconds. At 2.0 the text still stands, although the first
    // one's time has run out by then, and at 2.5 it is gone: the later confirmation replaces the
    // earlier one's end.
    header->confirmCopy();
    clock.advance(1.0);
    header->confirmCopy();
    clock.advance(1.0);
    EXPECT_EQ(header->copyButton()->text(), "Link copied");
    clock.advance(0.5);
    EXPECT_EQ(header->copyButton()->text(), "Copy link");

    // Starts a confirmation and lets the busy state arrive half a second into it, while its
    // restore is still pending.
    header->confirmCopy();
    clock.advance(0.5);
    controller.setShareBusy(true, "Uploading…");
    EXPECT_EQ(header->copyButton()->text(), "Uploading…");
    // Plants a label that any refresh would put on the button. If the cancelled confirmation still
    // refreshed the header when its time came, the button would show this text.
    header->state().busyLabel = "changed without a refresh";
    clock.advance(2.0);
    EXPECT_EQ(header->copyButton()->text(), "Uploading…");  // the stale restore did not refresh
}

TEST_F(ReviewTest, AClickOnTheLinkRowCopiesItAndTheCheckMarkOutlastsTheLastClick) {
    ReviewWindowController& controller = present(recording());
    controller.showShareLink("https://cloud.example/v/1");
    ReviewShareLinkRow* row = controller.sharingHeader()->linkRow();
    EXPECT_EQ(row->iconSymbol(), "link");

    // The first click is at 0 seconds and the second at 1.0. The check mark still shows at 2.0 and
    // is gone at 2.2, so its time is counted from the second click.
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(30, 16));
    EXPECT_EQ(clipboard.text, "https://cloud.example/v/1");
    EXPECT_EQ(row->iconSymbol(), "checkmark");
    clock.advance(1.0);
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(60, 16));
    clock.advance(1.0);
    EXPECT_EQ(row->iconSymbol(), "checkmark");
    clock.advance(0.2);
    EXPECT_EQ(row->iconSymbol(), "link");
    // The second click writes again, though the clipboard already holds the same link.
    EXPECT_EQ(clipboard.writes, 2);
    EXPECT_TRUE(log.empty());  // the row copies by itself, not through the application

    row->openButton()->click();
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(opener.opened[0], QUrl("https://cloud.example/v/1"));
}

TEST_F(ReviewTest, LinksThatMustNotReachTheBrowserAreShownPlainAndStillCopied) {
    // The final "z" marks the true end of the link, so the label can be checked for keeping both
    // ends.
    const std::string longLink = "javascript:" + std::string(100 * 1024, 'a') + "z";
    for (const std::string& url : {std::string("javascript:alert(1)"), std::string("file:///etc/passwd"),
                                   std::string("brimlark-custom://x"), std::string("not a url at all"), longLink}) {
        SCOPED_TRACE(url.substr(0, 40));
        // Built directly instead of through present, so each URL gets a window of its own that is
        // gone at the end of the pass.
        ReviewWindowController controller(recording(), {}, logging(), services());
        controller.showShareLink(url);
        ReviewShareLinkRow* row = controller.sharingHeader()->linkRow();
        row->openButton()->click();
        EXPECT_TRUE(opener.opened.empty());
        row->copyLink();
        // The clipboard gets the whole link, even where the label shows a shortened one.
        EXPECT_EQ(clipboard.text.toStdString(), url);
        if (url == longLink) {
            // Over 100,000 characters become fewer than 4,096 by leaving out the middle; the start
            // with its scheme and the end stay readable.
            EXPECT_LT(row->labelText().size(), 4096);
            EXPECT_TRUE(row->labelText().startsWith("javascript:aaa"));
            EXPECT_TRUE(row->labelText().endsWith("aaaz"));
        } else {
            EXPECT_EQ(row->labelText().toStdString(), url);
        }
    }
    EXPECT_EQ(opener.refused, 0);  // refused before the opener was asked
}

TEST_F(ReviewTest, TheVisibilityMenuListsEveryOptionWithOneCheckAndEveryPickCallsBack) {
    Capture capture = recording();
    capture.shareVisibility = "team";
    ReviewWindowController& controller = present(capture);
    ReviewSelectionChip* chip = controller.sharingHeader()->visibilityChip();
    EXPECT_EQ(chip->title(), "Team");
    EXPECT_EQ(chip->symbol(), "person.2");

    chip->onClick();
    QMenu* menu = controller.visibilityMenu();
    ASSERT_NE(menu, nullptr);
    // QMenu does not show the tooltips of its actions unless told to, so the explanations below
    // would stay unseen.
    EXPECT_TRUE(menu->toolTipsVisible());
    QStringList labels, tooltips, checked;
    for (QAction* item : menu->actions()) {
        labels << item->text();
        tooltips << item->toolTip();
        if (item->isChecked()) checked << item->text();
    }
    EXPECT_EQ(labels, (QStringList{"Public", "Anyone with the link", "Team", "Only me"}));
    EXPECT_EQ(tooltips, (QStringList{"Listed publicly. Anyone can find and view.", "Only people with the link can view.",
                                     "Members of your team workspace can view.", "Only you can view."}));
    EXPECT_EQ(checked, QStringList{"Team"});

    menu->actions()[2]->trigger();  // the current value still calls back
    // Closes the first menu and runs the deferred deletions, so the next call to visibilityMenu
    // returns the menu of the second click.
    menu->close();
    settle();
    chip->onClick();
    controller.visibilityMenu()->actions()[3]->trigger();
    // The callback gets the stored value and not the label: "Only me" is reported as "private".
    EXPECT_EQ(log, (std::vector<std::string>{"onVisibilityChanged team", "onVisibilityChanged private"}));
    EXPECT_EQ(controller.capture().shareVisibility, "private");
    EXPECT_EQ(chip->title(), "Only me");
}

TEST_F(ReviewTest, AStoredVisibilityOutsideTheTableShowsTheUnlistedChipAndNoCheck) {
    Capture capture = recording();
    // Differs from the known value by its capital letter, which is enough to make it unknown.
    capture.shareVisibility = "Public";
    ReviewWindowController& controller = present(capture);
    EXPECT_EQ(controller.sharingHeader()->visibilityChip()->title(), "Anyone with the link");
    controller.showVisibilityMenu(controller.sharingHeader()->visibilityChip());
    for (QAction* item : controller.visibilityMenu()->actions()) EXPECT_FALSE(item->isChecked()) << item->text().toStdString();
}
