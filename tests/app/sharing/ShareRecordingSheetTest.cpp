/*
 * Drives the share sheet by clicks, keys and its model, and checks what it shows and which calls
 * reach its caller. A script stands in for the caller: it logs calls by name and keeps the status,
 * channel and post requests until a test answers them, so each waiting state can be inspected.
 * Most tests open the sheet, answer the status request, go to a pane and then answer what that
 * pane asked for. Time moves only when a test advances the fake clock, and work queued for the
 * main thread has to be drained before its effects are checked.
 */
#include "ShareSheetScript.h"

#include "app/controls/ReduceMotion.h"
#include "app/recording-surfaces/SurfaceClock.h"
#include "app/sharing/ShareRecordingSheet.h"
#include "app/sharing/ShareSheetControls.h"

#include <QApplication>
#include <QCheckBox>
#include <set>
#include <QStyle>
#include <QStyleOptionButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>

using namespace brimlark;
using brimlark::testing::channel;
using brimlark::testing::connection;
using brimlark::testing::drainMainThread;

namespace {

class ShareRecordingSheetTest : public ::testing::Test {
protected:
    // Opening again replaces the earlier sheet, which is destroyed only after the new one has been
    // built. Pointers to the old sheet's widgets are dead from then on.
    ShareRecordingSheet& open(std::string visibility = "unlisted", std::vector<ShareAttachment> attachments = {}) {
        Capture capture;
        capture.shareVisibility = std::move(visibility);
        sheet = std::make_unique<ShareRecordingSheet>(nullptr, capture, std::nullopt, std::move(attachments),
                                                      script.callbacks(), &clock);
        sheet->show();
        return *sheet;
    }
    // Answers the newest status request, so the sheet must have sent one already. The request
    // stays in the list, which is why tests can count requests after answering them.
    void answerStatus(std::vector<CloudIntegrationConnection> connections) {
        script.statusRequests.back()(std::move(connections));
    }
    // Searches the current pane at every depth. Results are raw pointers, good only while that
    // pane keeps its widgets.
    template <class Widget>
    QList<Widget*> paneWidgets() const {
        return sheet->paneView()->findChildren<Widget*>();
    }
    // Gives the first button with exactly this title, or null if the pane has none.
    SharePillButton* pill(const QString& title) const {
        for (SharePillButton* button : paneWidgets<SharePillButton>())
            if (button->title() == title) return button;
        return nullptr;
    }
    // Buttons of this sort are matched by their symbol name, again with null when there is no
    // match.
    CircularIconButton* roundButton(const QString& symbol) const {
        for (CircularIconButton* button : paneWidgets<CircularIconButton>())
            if (button->symbol() == symbol) return button;
        return nullptr;
    }

    // Reduced motion is the default here, so panes appear at full opacity unless a test overrides
    // it.
    ReduceMotionProvider::Override stillMotion{true};
    FakeSurfaceClock clock;
    brimlark::testing::ShareSheetScript script;
    // Declared last so that it is destroyed first: the sheet holds a pointer to the clock and
    // callbacks made by the script, and both must outlive it.
    std::unique_ptr<ShareRecordingSheet> sheet;
};

} // namespace

TEST_F(ShareRecordingSheetTest, TheFirstFetchStartsWithTheSheetAndRefreshWaitsForIt) {
    open();
    EXPECT_EQ(sheet->size(), QSize(520, 640));
    // Showing the sheet sends the first request by itself. While that one is unanswered, the
    // refresh click below must not send a second; once it is answered, the same click does.
    ASSERT_EQ(script.statusRequests.size(), 1u);
    QTest::mouseClick(roundButton("arrow.clockwise"), Qt::LeftButton);
    EXPECT_EQ(script.statusRequests.size(), 1u);
    answerStatus({});
    QTest::mouseClick(roundButton("arrow.clockwise"), Qt::LeftButton);
    EXPECT_EQ(script.statusRequests.size(), 2u);
}

TEST_F(ShareRecordingSheetTest, UnconnectedToolsOfferConnectAndEachWayConnectsOnce) {
    open();
    answerStatus({});
    for (ShareDestination tool : {ShareDestination::slack, ShareDestination::jira, ShareDestination::linear,
                                  ShareDestination::confluence}) {
        ASSERT_TRUE(sheet->tile(tool)) << rawValue(tool);
        EXPECT_FALSE(sheet->tile(tool)->isConnected());
        EXPECT_TRUE(sheet->tile(tool)->connectButton()) << rawValue(tool);
    }
    // This tile is left out of the loop because it needs no account: it counts as connected even
    // after an empty status answer, and so has no connect chip.
    ASSERT_TRUE(sheet->tile(ShareDestination::more));
    EXPECT_TRUE(sheet->tile(ShareDestination::more)->isConnected());
    EXPECT_FALSE(sheet->tile(ShareDestination::more)->connectButton());

    // A press released outside the tile does nothing.
    DestinationTile* jira = sheet->tile(ShareDestination::jira);
    QTest::mousePress(jira, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(jira->isPressed());
    // The release lands 20 pixels past the right edge. The tile still receives it, and must drop
    // its pressed look without acting.
    QTest::mouseRelease(jira, Qt::LeftButton, {}, QPoint(jira->width() + 20, 10));
    EXPECT_FALSE(jira->isPressed());
    EXPECT_TRUE(script.calls.empty());

    // The chip, then the tile away from its chip: one connection each.
    QTest::mouseClick(jira->connectButton(), Qt::LeftButton);
    // The chip sits inside the tile, so a count of exactly one shows that the tile did not also
    // act on the same click.
    EXPECT_EQ(script.count("connect jira"), 1);
    EXPECT_EQ(sheet->model().pane(), SharePane::connect(ShareDestination::jira));
    QTest::mouseClick(roundButton("chevron.left"), Qt::LeftButton);
    drainMainThread();
    // Looked up afresh, because the old pointer belongs to the pane shown before the connect pane
    // replaced it.
    jira = sheet->tile(ShareDestination::jira);
    QTest::mouseClick(jira, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(script.count("connect jira"), 2);
    EXPECT_EQ(script.calls.size(), 2u);
}

TEST_F(ShareRecordingSheetTest, ConnectedTilesShareAndQuickActionsReachTheCaller) {
    open();
    answerStatus({connection("jira")});
    QTest::mouseClick(sheet->tile(ShareDestination::jira), Qt::LeftButton);
    QTest::mouseClick(sheet->tile(ShareDestination::more), Qt::LeftButton);
    // The expected order embed, clip, download relies on findChildren returning the rows in the
    // order they were added to the pane.
    for (QuickActionRow* row : paneWidgets<QuickActionRow>()) QTest::mouseClick(row, Qt::LeftButton);
    QTest::mouseClick(pill("Copy link"), Qt::LeftButton);
    EXPECT_EQ(script.calls,
              (std::vector<std::string>{"share jira", "share more", "embed", "clip", "download", "copyLink"}));
    // None of these actions may leave the destinations pane. The loop above depends on that too,
    // since it clicks rows gathered before the first click.
    EXPECT_EQ(sheet->model().pane().kind, SharePaneKind::destinations);
}

TEST_F(ShareRecordingSheetTest, TheConfluenceConnectPaneNamesItsToolThreeTimes) {
    open();
    answerStatus({});
    QTest::mouseClick(sheet->tile(ShareDestination::confluence)->connectButton(), Qt::LeftButton);
    const QStringList texts = sheet->paneTexts();
    EXPECT_TRUE(texts.contains("Connect Confluence")) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains("We opened Confluence in your browser."));
    EXPECT_TRUE(texts.contains("Approve access to let Brimlark post on your behalf."));
    EXPECT_TRUE(texts.contains("Come back here and click Refresh to finish."));
    ASSERT_TRUE(pill("Open Confluence again"));
    QTest::mouseClick(pill("Open Confluence again"), Qt::LeftButton);
    // One call came from the chip that opened this pane and the second from the button that opens
    // the tool again.
    EXPECT_EQ(script.count("connect confluence"), 2);
    // The refresh button sends a new status request, and it is this one that the next line
    // answers. Finding the tool connected takes the sheet back to the destinations.
    QTest::mouseClick(pill("I've connected — Refresh"), Qt::LeftButton);
    answerStatus({connection("confluence")});
    EXPECT_EQ(sheet->model().pane().kind, SharePaneKind::destinations);
}

TEST_F(ShareRecordingSheetTest, APrivateRecordingIsToldItWillWiden) {
    const struct {
        const char* visibility;
        const char* chip;
        // "private" and "team" reach fewer people than a link anyone can open, so they bring up
        // the notice. "public" is already that wide and gets none.
        bool notice;
    } cases[] = {{"private", "Only me", true}, {"team", "Team", true}, {"public", "Anyone with the link can view", false}};
    for (const auto& c : cases) {
        open(c.visibility);
        ASSERT_TRUE(sheet->linkChipLabel());
        EXPECT_EQ(sheet->linkChipLabel()->text(), c.chip);
        EXPECT_EQ(sheet->visibilityNoticeLabel() != nullptr, c.notice) << c.visibility;
    }
}

TEST_F(ShareRecordingSheetTest, ManyAttachmentsMakeTheSheetTallerAndLongNamesWrapWhole) {
    std::vector<ShareAttachment> attachments;
    // Six short labels come first, so the long one added after them has index 6, the number used
    // for its box and its selection below.
    for (const char* label : {"Summary", "Bug report", "Chapters", "Action items", "Release notes", "Tutorial steps"})
        attachments.push_back({label, "text"});
    const std::string longName =
        "What did the user try to do just before the export dialog stopped answering and the file was lost?";
    attachments.push_back({longName, "text"});
    open("unlisted", attachments);
    answerStatus({connection("slack", "T1", "Acme")});
    QTest::mouseClick(sheet->tile(ShareDestination::slack), Qt::LeftButton);
    ASSERT_EQ(sheet->model().pane().kind, SharePaneKind::slackChannel);
    // Lets pending layout work run, as the sizes and positions measured next would otherwise be
    // out of date.
    QApplication::processEvents();

    // Everything down to the share button lies inside the sheet, and the channel list keeps two rows.
    EXPECT_GT(sheet->height(), ShareRecordingSheet::sheetHeight);
    EXPECT_EQ(sheet->width(), ShareRecordingSheet::sheetWidth);
    SharePillButton* share = sheet->shareButton();
    // The button's own position is relative to its parent, so it is mapped into the sheet's
    // coordinates before the two rectangles are compared.
    const QRect shareInSheet(share->mapTo(sheet.get(), QPoint(0, 0)), share->size());
    EXPECT_TRUE(sheet->rect().contains(shareInSheet)) << shareInSheet.bottom() << " > " << sheet->height();
    EXPECT_GE(sheet->channelScroller()->height(), sheet->channelScroller()->minimumHeight());

    // The long name is shown whole on more than one line; a click on it ticks its box.
    QLabel* name = nullptr;
    for (QLabel* label : paneWidgets<QLabel>())
        if (label->text().toStdString() == longName) name = label;
    ASSERT_TRUE(name);
    EXPECT_TRUE(name->wordWrap());
    EXPECT_GE(name->height(), 2 * name->fontMetrics().lineSpacing());
    // The visible name is a separate label, so the box has to carry the full text as its
    // accessible name for screen readers.
    EXPECT_EQ(sheet->attachmentBox(6)->accessibleName().toStdString(), longName);
    QTest::mouseClick(name, Qt::LeftButton);
    EXPECT_TRUE(sheet->attachmentBox(6)->isChecked());
    EXPECT_EQ(sheet->model().selectedAttachmentIndices(), std::set<int>{6});

    // A ticked box shows its tick, not a filled square: the middle of the box has more than one colour.
    QCheckBox* box = sheet->attachmentBox(6);
    // The style works out the tick square from the box's state and size, so the option is filled
    // from the box itself.
    QStyleOptionButton option;
    option.initFrom(box);
    const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    const QImage drawn = box->grab(indicator).toImage();
    std::set<QRgb> colours;
    // Only the middle half in each direction is sampled, which leaves out the border: in a
    // 16-pixel square, pixels 4 to 11. A flat fill would give one colour there, and the check asks
    // for at least three.
    for (int y = drawn.height() / 4; y < drawn.height() * 3 / 4; ++y)
        for (int x = drawn.width() / 4; x < drawn.width() * 3 / 4; ++x) colours.insert(drawn.pixel(x, y));
    EXPECT_GT(colours.size(), 2u);
}

TEST_F(ShareRecordingSheetTest, TheSlackPaneListsPicksAndPosts) {
    // The tags in the attachment, workspace and channel names must come through as plain
    // characters, not as formatting.
    open("unlisted", {{"Summary", "Ship it on Friday."}, {"<b>Steps</b>", "1. open"}});
    answerStatus({connection("slack", "T1", "Acme <i>Inc</i>"), connection("slack", "T2", "Other")});
    QTest::mouseClick(sheet->tile(ShareDestination::slack), Qt::LeftButton);
    ASSERT_EQ(sheet->model().pane().kind, SharePaneKind::slackChannel);
    EXPECT_EQ(sheet->channelStatusLabel()->text(), "Loading channels…");
    EXPECT_EQ(sheet->workspacePopup()->currentText(), "Acme <i>Inc</i>");
    EXPECT_EQ(sheet->attachmentBox(1)->accessibleName(), "<b>Steps</b>");
    // No channel has been chosen yet, and without one there is nowhere to post.
    EXPECT_FALSE(sheet->shareButton()->isEnabled());

    script.channelRequests.back().answer(CloudSlackChannelsResult::channels(
        {channel("C1", "general"), channel("C2", "bugs", true), channel("C3", "<b>markup</b>")}));
    ChannelListView* list = sheet->channelList();
    ASSERT_EQ(list->rows().size(), 3u);
    EXPECT_TRUE(list->rows()[1].isPrivate);
    EXPECT_EQ(list->rows()[2].name, "<b>markup</b>");
    EXPECT_FALSE(sheet->channelStatusLabel()->isVisible());

    // Hover and press looks come from the pointer's own events.
    QTest::mouseMove(list, list->rowRect(1).center());
    EXPECT_EQ(list->hoveredRow(), 1);
    // Row rectangles are in the list's own coordinates, so their centre can be passed straight to
    // the click.
    QTest::mouseClick(list, Qt::LeftButton, {}, list->rowRect(0).center());
    EXPECT_EQ(sheet->model().selectedChannel(), channel("C1", "general"));
    EXPECT_TRUE(list->rows()[0].selected);
    EXPECT_TRUE(sheet->shareButton()->isEnabled());

    sheet->attachmentBox(0)->setChecked(true);
    sheet->messageBox()->setPlainText("  see you\n");
    // Of the three names only "general" contains "gen", so the list shrinks from three rows to
    // one.
    QTest::keyClicks(sheet->searchField(), "gen");
    EXPECT_EQ(list->rows().size(), 1u);
    // Switching workspace empties the field and the choice.
    sheet->workspacePopup()->setCurrentIndex(1);
    // Qt emits activated only when the user picks an entry, not for setCurrentIndex, so the signal
    // is sent by hand to stand for the user's choice.
    emit sheet->workspacePopup()->activated(1);
    EXPECT_EQ(sheet->searchField()->text(), "");
    EXPECT_FALSE(sheet->model().selectedChannel());
    EXPECT_FALSE(sheet->shareButton()->isEnabled());
    // The switch asked for the channels of the second workspace, and this answers that newest
    // request. The list widget is still the same one, with "random" now in row 0.
    script.channelRequests.back().answer(CloudSlackChannelsResult::channels({channel("D1", "random")}));
    QTest::mouseClick(list, Qt::LeftButton, {}, list->rowRect(0).center());

    QTest::mouseClick(sheet->shareButton(), Qt::LeftButton);
    // The post has not been answered yet, so the button shows the waiting title.
    EXPECT_EQ(sheet->shareButton()->title(), "Sharing…");
    ASSERT_EQ(script.posts.size(), 1u);
    EXPECT_EQ(script.posts[0].teamId, "T2");
    // The first box, ticked before the workspace switch, still counts: its label in asterisks, its
    // text, a blank line, then the typed message with its outer spaces and newline trimmed. The
    // unticked second attachment is left out.
    EXPECT_EQ(script.posts[0].message, "*Summary*\nShip it on Friday.\n\nsee you");
    script.posts[0].completion(SlackShareResult::success(QUrl("https://slack.example/p/9")));
    // The result takes effect through work queued for the main thread, so the confirmation is
    // checked only after this.
    drainMainThread();
    ASSERT_EQ(sheet->model().pane().kind, SharePaneKind::confirmation);
    EXPECT_TRUE(sheet->paneTexts().contains("Your recording has been shared to\n#random"));
    QTest::mouseClick(pill("View in Slack"), Qt::LeftButton);
    EXPECT_EQ(script.count("viewInSlack https://slack.example/p/9"), 1);
    // The confirmation closes by itself once enough time has passed on the fake clock. The caller
    // then hears "cancel", once, even though the share succeeded.
    clock.advance(4.0);
    EXPECT_FALSE(sheet->isVisible());
    drainMainThread();
    EXPECT_EQ(script.count("cancel"), 1);
}

// Tab in the message moves on to the sheet's next control; it types no tab into the message.
TEST_F(ShareRecordingSheetTest, TabLeavesTheSlackMessage) {
    open();
    answerStatus({connection("slack", "T1")});
    // Goes through the model instead of a tile click. The pane is ready at once, so its message
    // box can be fetched without processing events.
    sheet->model().openDestination(ShareDestination::slack);
    script.channelRequests.back().answer(CloudSlackChannelsResult::channels({channel("C1", "general")}));
    QPlainTextEdit* message = sheet->messageBox();
    ASSERT_TRUE(message);
    message->setPlainText("see you");
    message->setFocus(Qt::MouseFocusReason);
    // Without this the test could pass for the wrong reason: if the message never had focus, the
    // check that it lost focus would hold anyway.
    ASSERT_EQ(sheet->focusWidget(), message);
    QTest::keyClick(message, Qt::Key_Tab);
    EXPECT_NE(sheet->focusWidget(), message);
    EXPECT_EQ(message->toPlainText(), "see you");
    // The model is compared as well as the box, since the posted text is built from the model's
    // copy.
    EXPECT_EQ(sheet->model().slackMessage(), "see you");
}

TEST_F(ShareRecordingSheetTest, ALongChannelListScrollsAboveTheMessageAndButton) {
    // The attachment's text is 1 << 20, or 1,048,576, characters long. A body of that size must
    // not push the controls out of place.
    open("unlisted", {{"Summary", std::string(1 << 20, 'x')}});
    answerStatus({connection("slack", "T1")});
    sheet->model().openDestination(ShareDestination::slack);
    std::vector<CloudSlackChannel> many;
    for (int index = 0; index < 5000; ++index) many.push_back(channel("C" + std::to_string(index), "c" + std::to_string(index)));
    script.channelRequests.back().answer(CloudSlackChannelsResult::channels(many));
    EXPECT_EQ(sheet->channelList()->rows().size(), 5000u);
    // The list has just grown to 5,000 rows, so layout has to run before any geometry is read.
    QCoreApplication::processEvents();
    const QRect scroller = sheet->channelScroller()->geometry();
    const QWidget* pane = sheet->paneView();
    const QRect button = sheet->shareButton()->geometry();
    // The message box sits inside a frame, so the frame's geometry is used. geometry() counts from
    // each widget's parent, and these rectangles compare only while all of them share the pane as
    // parent.
    const QRect message = sheet->messageBox()->parentWidget()->geometry();
    EXPECT_LT(scroller.bottom(), message.top());
    EXPECT_LE(button.bottom(), pane->height());
    // The list is taller than the area that shows it, so the extra rows are reached by scrolling
    // and not by stretching the pane.
    EXPECT_GT(sheet->channelList()->height(), scroller.height());
}

TEST_F(ShareRecordingSheetTest, PanesFadeInOnTheClockUnlessMotionIsReduced) {
    open();
    answerStatus({});
    QTest::mouseClick(sheet->tile(ShareDestination::linear)->connectButton(), Qt::LeftButton);
    EXPECT_EQ(sheet->paneOpacity(), 1.0);  // reduced motion: no fade
    {
        // Overrides the fixture's reduced motion for this block only, so that the pane change
        // inside it really fades.
        ReduceMotionProvider::Override moving(false);
        QTest::mouseClick(roundButton("chevron.left"), Qt::LeftButton);
        EXPECT_LT(sheet->paneOpacity(), 0.1);
        // The fade starts near 0, is about halfway after 0.08 and has finished by 0.18 in total.
        // The wide bounds leave the exact curve free.
        clock.advance(0.08);
        EXPECT_GT(sheet->paneOpacity(), 0.3);
        EXPECT_LT(sheet->paneOpacity(), 0.7);
        clock.advance(0.1);
        EXPECT_EQ(sheet->paneOpacity(), 1.0);
        // A finished fade must leave no timer behind, or the clock would go on calling a sheet
        // with nothing to animate.
        EXPECT_EQ(clock.pendingTimers(), 0u);
    }
}

TEST_F(ShareRecordingSheetTest, EscapeAndCloseEndTheSheetOnce) {
    open();
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(sheet->model().isFinished());
    // The sheet is hidden but still owned by the fixture, so its widgets can be clicked. The close
    // button and close() both try to end it again, and the caller must still hear of it only once.
    QTest::mouseClick(roundButton("xmark"), Qt::LeftButton);
    sheet->close();
    drainMainThread();
    EXPECT_EQ(script.count("cancel"), 1);
    answerStatus({connection("jira")});  // an answer after the end changes nothing
    EXPECT_FALSE(sheet->model().isConnected(ShareDestination::jira));
    // Destroying a sheet that has already ended must not report a second time.
    sheet.reset();
    EXPECT_EQ(script.count("cancel"), 1);
}

TEST_F(ShareRecordingSheetTest, PresentShowsAWindowModalSheetThatDeletesItself) {
    QWidget parent;
    parent.resize(800, 700);
    parent.show();
    Capture capture;
    // This sheet is not held by the fixture. The QPointer does not own it either and turns null on
    // deletion, which is how the test sees it go.
    QPointer<ShareRecordingSheet> shown =
        ShareRecordingSheet::present(&parent, capture, std::nullopt, {}, script.callbacks(), &clock);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(shown->windowModality(), Qt::WindowModal);
    shown->model().cancel();
    drainMainThread();
    // Draining alone is not relied on for the deletion: deferred deletes are normally left to the
    // event loop, so they are sent explicitly here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(shown);
    EXPECT_EQ(script.count("cancel"), 1);
}
