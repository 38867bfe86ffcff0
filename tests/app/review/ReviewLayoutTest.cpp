// The review window's layout and editing: window, panes, tabs, title, description, tags, Info.

#include "ReviewTestSupport.h"

#include "app/controls/ReviewPillControls.h"
#include "app/controls/ReviewTagField.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTest>
#include <QWindow>

using namespace brimlark;
using brimlark::testing::ReviewTest;

TEST_F(ReviewTest, TheWindowIsTitledWithTheFileNameAndSizedForReview) {
    ReviewWindowController& controller = present(recording("/r/A [*] take.mp4"));
    QWidget* window = controller.window();
    // Qt treats [*] in a window title as the place of its modified mark and removes it unless it
    // is doubled. The window handle holds the title after that step, so this checks what the
    // desktop gets.
    EXPECT_EQ(window->windowHandle()->title(), "A [*] take.mp4");
    EXPECT_EQ(window->minimumSize(), QSize(1000, 680));
    EXPECT_EQ(window->size(), QSize(1180, 780));
    EXPECT_TRUE(window->isVisible());
}

TEST_F(ReviewTest, TheRightPaneStartsAt340AndNeverGetsNarrowerThan300) {
    ReviewWindowController& controller = present(recording());
    settle();
    EXPECT_EQ(controller.rightPane()->width(), 340);
    // Every tab title fits its pill inside the pane, whatever the desktop's font is.
    for (auto* tab : controller.rightPane()->findChildren<ReviewTabButton*>()) {
        // Moves the tab's rectangle into the pane's coordinates, since the tab may sit in a nested
        // widget with its own origin.
        const QRect inPane(tab->mapTo(controller.rightPane(), QPoint(0, 0)), tab->size());
        EXPECT_TRUE(controller.rightPane()->rect().contains(inPane)) << tab->title().toStdString();
        EXPECT_GE(tab->width(), tab->minimumSizeHint().width()) << tab->title().toStdString();
    }

    controller.window()->resize(1000, 700);
    settle();
    EXPECT_EQ(controller.rightPane()->width(), 340);  // the left pane gives way first
    // Asks for 10 pixels on the right. The splitter has to hold the pane at its minimum of 300
    // instead of shrinking or collapsing it.
    controller.splitter()->setSizes({990, 10});
    settle();
    EXPECT_EQ(controller.rightPane()->width(), 300);
}

TEST_F(ReviewTest, TabsShowTheirPaneAndOnlyTheTranscriptTabRereadsTheTranscript) {
    ReviewWindowController& controller = present(recording());
    // The position in this list is used as the tab index below: 0 actions, 1 transcript, 2 info,
    // the same order as in shownPanes.
    const auto buttons = controller.window()->findChildren<ReviewTabButton*>();
    ASSERT_EQ(buttons.size(), 3);
    const auto selectedStates = [&] {
        std::vector<bool> states;
        // Read through the accessibility interface, so the test sees the selection that a screen
        // reader is told about.
        for (auto* button : buttons) states.push_back(QAccessible::queryAccessibleInterface(button)->state().selected);
        return states;
    };
    const auto shownPanes = [&] {
        return std::vector<bool>{controller.actionsPane()->isVisibleTo(controller.window()),
                                 controller.transcriptPane()->isVisibleTo(controller.window()),
                                 controller.infoPane()->isVisibleTo(controller.window())};
    };
    EXPECT_EQ(shownPanes(), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(selectedStates(), (std::vector<bool>{true, false, false}));
    // Opening the window reads the transcript too, so the steps count from here.
    const int readsAtOpen = transcriptReads;

    struct Step {
        int tab;
        int reads;  // transcript reads since the window opened
    };
    // Info reads nothing, the transcript tab reads once, activating it again while it is selected
    // reads a second time, and actions and info leave the count at 2.
    for (const Step step : {Step{2, 0}, Step{1, 1}, Step{1, 2}, Step{0, 2}, Step{2, 2}}) {
        SCOPED_TRACE(step.tab);
        buttons[step.tab]->activate();
        EXPECT_EQ(controller.selectedTabIndex(), step.tab);
        // Exactly one pane and one button may be on: tab 2 gives false, false, true.
        std::vector<bool> expected(3, false);
        expected[step.tab] = true;
        EXPECT_EQ(shownPanes(), expected);
        EXPECT_EQ(selectedStates(), expected);
        EXPECT_EQ(transcriptReads - readsAtOpen, step.reads);
    }
}

TEST_F(ReviewTest, TitleCommitsTrimOrFallBackToTheFileNameAndReturnCommitsOnce) {
    ReviewWindowController& controller = present(recording("/r/Old.mp4"));
    QLineEdit* field = controller.detailsTitleField();
    EXPECT_EQ(field->text(), "Old.mp4");

    field->clear();
    field->setFocus();
    // QLineEdit reports both the Return key and the end of editing for this one key press, yet the
    // log below may hold a single commit.
    QTest::keyClick(field, Qt::Key_Return);
    // The file name is only reported; the field itself stays empty and is not filled in under the
    // user's cursor.
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(log, (std::vector<std::string>{R"(onTitleChanged "Old.mp4")", R"(onTitleCommitted "/r/Old.mp4" "Old.mp4")"}));

    // The application renames on the commit; Return's end of editing, and leaving the field after
    // it, send nothing more.
    auto callbacks = logging();
    int renames = 0;
    callbacks.onTitleCommitted = [&](const std::string& path, const std::string& title) {
        log.push_back("onTitleCommitted \"" + path + "\" \"" + title + "\"");
        const std::string renamed = "/r/" + title + ".mp4";
        // Only a commit that leads to another path renames: "/r/Old.mp4" with "Demo" gives
        // "/r/Demo.mp4". The rename calls back into the controller while it is still inside its
        // commit, which it has to bear.
        if (path != renamed) {
            ++renames;
            controller.applyRename(recording(renamed));
        }
    };
    // The path is already open, so this gives the same window new callbacks, and controller and
    // field stay valid.
    ReviewWindowController::present(recording("/r/Old.mp4"), {}, callbacks, services());
    log.clear();
    // Sends one key at a time, so the title is reported while it is being typed, not just at the
    // end.
    QTest::keyClicks(field, "  Demo ");
    QTest::keyClick(field, Qt::Key_Return);
    field->clearFocus();
    // Trimming applies to the reported title; the typed spaces stay in the field.
    EXPECT_EQ(field->text(), "  Demo ");
    // Every key may add an entry, so only the last two are compared. The commit being last also
    // shows that leaving the field sent nothing after it.
    const std::vector<std::string> tail(log.end() - 2, log.end());
    EXPECT_EQ(tail, (std::vector<std::string>{R"(onTitleChanged "Demo")", R"(onTitleCommitted "/r/Old.mp4" "Demo")"}));
    EXPECT_EQ(renames, 1);
    EXPECT_EQ(log.front(), R"(onTitleChanged "Old.mp4")");  // the first space typed leaves nothing: the file name
    // The title was typed under the old path and is found under the new one, so the rename moved
    // it.
    EXPECT_EQ(store.title("/r/Demo.mp4"), "Demo");
    EXPECT_EQ(controller.currentTitle(), "Demo");

    // A new title is committed again, to the recording's new path.
    field->setFocus();
    // Removes the trailing space, not a letter: "  Demo " becomes "  Demo", then "  Demo2", which
    // is reported as "Demo2".
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, "2");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(log.back(), R"(onTitleCommitted "/r/Demo.mp4" "Demo2")");
    EXPECT_EQ(renames, 2);
}

TEST_F(ReviewTest, TheDescriptionReportsItsWholeTextOnEveryChange) {
    ReviewWindowController& controller = present(recording());
    QTest::keyClicks(controller.descriptionTextView(), " a ");
    // One report for each of the three keys. Unlike the title, the description is not trimmed,
    // neither here nor in the store.
    EXPECT_EQ(log, (std::vector<std::string>{R"(onDescriptionChanged " ")", R"(onDescriptionChanged " a")",
                                             R"(onDescriptionChanged " a ")"}));
    EXPECT_EQ(store.description(controller.capture().path), " a ");
}

TEST_F(ReviewTest, TagsAreStoredThenReportedOnce) {
    Capture capture = recording();
    capture.tags = {"demo"};
    ReviewWindowController& controller = present(capture);
    auto callbacks = logging();
    callbacks.onTagsChanged = [&](const std::vector<std::string>& tags) {
        EXPECT_EQ(store.tags(capture.path), tags);  // stored before the application hears of it
        log.push_back("onTagsChanged " + std::to_string(tags.size()));
    };
    // Swaps the callbacks of the window that is already open, so that the check inside
    // onTagsChanged runs for the edit below.
    ReviewWindowController::present(capture, {}, callbacks, services());
    ReviewTagField* tags = controller.tagField();
    EXPECT_EQ(tags->tags(), QStringList{"demo"});
    tags->beginAdding();
    // Stored as "release": the spaces around a new tag are dropped and it is put in lower case.
    tags->editField()->setText("  Release ");
    tags->commitNewTag();
    // The number is the size of the whole list, the old tag and the new one, and there is one
    // report for one added tag.
    EXPECT_EQ(log, std::vector<std::string>{"onTagsChanged 2"});
    EXPECT_EQ(store.tags(capture.path), (std::vector<std::string>{"demo", "release"}));
    EXPECT_EQ(controller.currentTags(), std::vector<std::string>{"demo"});  // what the field started with
}

TEST_F(ReviewTest, TheDetailsAreAsTallAsTheirSectionsSoTheCaptionsLineIsNeverCut) {
    Capture capture = recording();
    capture.tags = {"release", "onboarding", "walkthrough", "customer-call", "follow-up", "needs-review"};
    ReviewWindowController& controller = present(capture);
    // The smallest allowed window, 1000 by 680, with many tags and a long line leaves the details
    // the least room.
    controller.window()->resize(controller.window()->minimumSize());
    settle();
    QWidget* details = controller.leftDetailsView();
    QLabel* captions = controller.captionsAppliedLabel();
    ASSERT_TRUE(details && captions);
    // Set after the first layout, so the details have to grow for a text that changes while the
    // window is open.
    captions->setText("Captions applied: English, burned into the exported movie with the large bottom style");
    settle();
    // The whole captions line lies inside the details, which follow their content's height.
    const QRect inDetails(captions->mapTo(details, QPoint(0, 0)), captions->size());
    EXPECT_TRUE(details->rect().contains(inDetails)) << inDetails.bottom() << " > " << details->height();
    // heightForWidth is the height that wrapped content needs at the present width; anything less
    // would cut off the last lines.
    EXPECT_GE(details->height(), details->heightForWidth(details->width()));
    EXPECT_GE(captions->height(), captions->heightForWidth(captions->width()));
    // The details may take height from the video, but not all of it.
    EXPECT_GT(controller.videoAreaView()->height(), 0);
}

TEST(ReviewInfo, SizesInDecimalMegabytesAndTheCreationTimeInTheLocale) {
    // Locale and time zone are passed in, so the result does not depend on the machine running the
    // test.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    Capture capture;
    capture.fileName = "Demo.mp4";
    capture.folder = "/home/me/Pictures/Brimlark/recordings/";
    capture.createdAt = *parseISO8601("2026-12-14T13:23:02Z");
    // A megabyte is 1,000,000 bytes and one decimal is shown: 12,345,678 gives 12.3, 999,999
    // rounds up to 1.0, and 49,999 is just under the 0.05 that would round to 0.1.
    const std::pair<std::int64_t, QString> sizes[] = {
        {12'345'678, "12.3 MB"}, {999'999, "1.0 MB"}, {49'999, "0.0 MB"}, {0, "0.0 MB"}};
    for (const auto& [bytes, shown] : sizes) {
        capture.size = bytes;
        const QStringList lines = reviewInfoText(capture, english, QTimeZone::utc()).split('\n');
        ASSERT_EQ(lines.size(), 4);
        EXPECT_EQ(lines[0], "File   Demo.mp4");
        EXPECT_EQ(lines[1], "Size   " + shown);
        // The comparison stops in the time, before the seconds or the AM/PM mark, whose spacing
        // can differ between versions of the locale data.
        EXPECT_TRUE(lines[2].startsWith("Created   Dec 14, 2026, 1:23")) << lines[2].toStdString();
        // Only the last folder of the path is shown, and the slash at its end does not make it
        // empty.
        EXPECT_EQ(lines[3], "Folder   recordings");
    }
    // Berlin is one hour ahead of UTC in December, so 13:23 becomes 14:23.
    const QString german = reviewInfoText(capture, QLocale(QLocale::German, QLocale::Germany), QTimeZone("Europe/Berlin"));
    EXPECT_TRUE(german.contains("Created   14.12.2026, 14:23")) << german.toStdString();
}
