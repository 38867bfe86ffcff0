// The review window's Actions tab offscreen, with a fake onRunAction that keeps each run's
// completion for the test to answer: rows, menu, custom request, runs, saving, the cards and
// their copy and details, what the application reads back, and the delete row.

#include "ReviewTestSupport.h"

#include "app/controls/ReviewActionRow.h"
#include "app/review/ReviewReportCard.h"
#include "app/review/ReviewResultsStore.h"
#include "app/review/ReviewSpinner.h"
#include "support/ScriptedPrompts.h"
#include "support/TemporaryFolder.h"

#include <QComboBox>
#include <QLabel>
#include <QScrollArea>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QMimeData>
#include <QTest>
#include <QTextDocument>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>

using namespace brimlark;
using brimlark::testing::document;
using brimlark::testing::ReviewTest;
using brimlark::testing::segment;

namespace {

const ReviewReportKind kSummary = ReviewReportKind::text("summary", "Summary", "Summarize");

BugReportIssue issue(const std::string& title) {
    return {.title = title,
            .summary = "It fails.",
            .severity = "medium",
            .stepsToReproduce = {"Open the window", "Click Save"},
            .expected = "A file",
            .actual = "Nothing",
            .evidence = "0:12"};
}

SystemInfo snapshot() {
    SystemInfo info;
    info.osVersion = "Debian GNU/Linux 12";
    info.memory = "16 GB";
    info.appVersion = "1.0 (7)";
    return info;
}

// The texts of the labels a view shows, top first (hidden ones left out).
QStringList shownLabels(QWidget* view) {
    QStringList texts;
    for (auto* label : view->findChildren<QLabel*>())
        if (label->isVisibleTo(view) && label->textFormat() == Qt::PlainText) texts << label->text();
    return texts;
}

class ActionsTab : public ReviewTest {
protected:
    struct Run {
        ReviewReportKind kind;
        std::string transcript;
        std::function<void(const ReviewReportState&)> completion;
    };

    ~ActionsTab() override { closeAll(); }

    ReviewWindowController& open(Capture capture) {
        ReviewServices tabServices = services();
        tabServices.prompts = &prompts;
        tabServices.readTranscript = [this](const std::string&) { return transcript; };
        ReviewWindowController::Callbacks callbacks = logging();
        callbacks.onRunAction = [this](const ReviewReportKind& kind, const std::string& text,
                                       std::function<void(const ReviewReportState&)> completion) {
            runs.push_back({kind, text, std::move(completion)});
        };
        return ReviewWindowController::present(capture, {}, std::move(callbacks), tabServices);
    }
    ReviewWindowController& open() { return open(recording(path)); }

    std::vector<SavedAIResult> saved() const { return ReviewResultsStore::shared().results(path); }

    static std::vector<std::string> statuses(const ReviewWindowController& controller) {
        std::vector<std::string> lines;
        for (auto* card : controller.resultCards()) lines.push_back(card->statusLabel()->text().toStdString());
        return lines;
    }

    brimlark::testing::TemporaryFolder folder;
    std::string path = (folder / "Talk.mp4").string();
    brimlark::testing::ScriptedPrompts prompts;
    std::optional<TranscriptDocument> transcript = document({segment(61'000, 62'000, "Hello there.")});
    std::vector<Run> runs;
};

} // namespace

TEST_F(ActionsTab, RowsComeInThreeSectionsWithTheirHelpAndCallTheirCallbacks) {
    ReviewWindowController& controller = open();
    const auto rows = controller.actionsPane()->findChildren<ReviewActionRow*>();
    struct Row {
        const char* title;
        const char* help;
        const char* logged;  // what a click calls; none for rows that open something of the window
    };
    const Row expected[] = {
        {"Edit video", "Trim, cut, or remove parts", nullptr},
        {"Save as…", "Save the MP4 to your computer", "onDownload"},
        {"Send to Slack", "Post to a Slack channel", "onRunIntegration slack"},
        {"Link and end screen", "Uploads to the cloud if needed", "onShareSettings"},
        {"AI actions", "Summarize, bug report, and action items", nullptr},
        {"Connect AI tools", "Connect through MCP", "onShowMcpInfo"},
        {"More actions", "Connect more tools", "onConnectMore"},
        {"Delete recording", "Move this recording to the Trash", "onDelete"},
    };
    ASSERT_EQ(rows.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].title);
        EXPECT_EQ(rows[i]->accessibleName(), QString::fromUtf8(expected[i].title));
        EXPECT_EQ(rows[i]->accessibleDescription(), QString::fromUtf8(expected[i].help));
        EXPECT_EQ(rows[i]->look().style, i + 1 == std::size(expected) ? ReviewActionRowStyle::destructive
                                                                      : ReviewActionRowStyle::neutral);
        if (!expected[i].logged) continue;
        log.clear();
        rows[i]->activate();
        EXPECT_EQ(log, std::vector<std::string>{expected[i].logged});
    }
    // The section labels stand above their first rows, as written.
    const QStringList labels = shownLabels(controller.actionsPane());
    for (const char* section : {"Edit and save", "Share", "Tools"}) EXPECT_TRUE(labels.contains(section)) << section;
    const auto top = [&](QWidget* view) { return view->mapTo(controller.actionsPane(), QPoint()).y(); };
    settle();
    for (auto* label : controller.actionsPane()->findChildren<QLabel*>()) {
        if (label->text() == "Share") {
            EXPECT_LT(top(rows[1]), top(label));
            EXPECT_LT(top(label), top(rows[2]));
        }
    }
}

// The sharing rows stay pinned while the rows below scroll: a hairline marks where the rows go
// under, between the sharing header and the scrolled rows.
TEST_F(ActionsTab, AHairlineDividesThePinnedSharingRowsFromTheScrolledRows) {
    ReviewWindowController& controller = open();
    settle();
    QWidget* pane = controller.actionsPane();
    auto* scroll = pane->findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    const int headerBottom = controller.sharingHeader()->mapTo(pane, QPoint(0, controller.sharingHeader()->height())).y();
    const int scrollTop = scroll->mapTo(pane, QPoint()).y();
    bool divided = false;
    for (QWidget* child : pane->findChildren<QWidget*>()) {
        const int top = child->mapTo(pane, QPoint()).y();
        if (child->height() == 1 && child->width() > pane->width() / 2 && top >= headerBottom && top < scrollTop &&
            child->isVisibleTo(pane))
            divided = true;
    }
    EXPECT_TRUE(divided);
}

TEST_F(ActionsTab, TheAutoZoomRowIsThereOnlyForEligibleRecordings) {
    struct Case {
        const char* name;
        std::optional<std::string> cursor;
        std::string source;
        bool shown;
    };
    const Case cases[] = {
        {"cursor samples", "/c/Talk.cursor.json", "display", true},
        {"no cursor samples", std::nullopt, "display", false},
        {"a window recording", "/c/Talk.cursor.json", "window", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Capture capture = recording(path);
        capture.cursorDataPath = c.cursor;
        capture.source = c.source;
        ReviewWindowController& controller = open(capture);
        EXPECT_EQ(controller.actionsPane()->findChild<QWidget*>("autoZoomRow") != nullptr, c.shown);
        closeAll();
    }
}

TEST_F(ActionsTab, TheMenuOffersTheFiveQuickActionsAndAFreeRequestWithTooltips) {
    ReviewWindowController& controller = open();
    ReviewActionRow* anchor = nullptr;
    for (auto* row : controller.actionsPane()->findChildren<ReviewActionRow*>())
        if (row->title() == "AI actions") anchor = row;
    ASSERT_TRUE(anchor);
    anchor->activate();
    QMenu* menu = controller.actionsMenu();
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->toolTipsVisible());
    std::vector<std::pair<std::string, std::string>> items;
    for (QAction* action : menu->actions()) {
        items.emplace_back(action->isSeparator() ? "-" : action->text().toStdString(),
                           action->isSeparator() ? "" : action->toolTip().toStdString());
        if (!action->isSeparator()) {
            EXPECT_FALSE(action->icon().isNull()) << action->text().toStdString();
        }
    }
    EXPECT_EQ(items, (std::vector<std::pair<std::string, std::string>>{
                         {"Bug report", "Structured bug report from your narration"},
                         {"Summarize", "A concise recap of the recording"},
                         {"Action items", "Pull out the to-dos and owners"},
                         {"Outline as tutorial", "Step-by-step tutorial outline"},
                         {"Draft email", "Draft a shareable email from the recording"},
                         {"-", ""},
                         {"Ask anything…", "Describe what you want from this recording"},
                     }));
    menu->actions()[3]->trigger();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].kind, ReviewReportKind::text("sop", "Tutorial", "Outline as tutorial"));
    EXPECT_EQ(runs[0].transcript, "[1:01] Hello there.");
}

TEST_F(ActionsTab, AskAnythingRunsWhatWasTypedAndNothingForBlanksOrCancel) {
    ReviewWindowController& controller = open();
    const std::string longPrompt(100'000, 'q');
    struct Case {
        const char* name;
        int button;
        QString typed;
        std::optional<std::string> prompt;  // the run's, or none when nothing runs
    };
    const Case cases[] = {
        {"blanks", 0, " \n\t \n", std::nullopt},
        {"cancel", 1, "Why?", std::nullopt},
        {"closed", -1, "Why?", std::nullopt},
        {"trimmed", 0, "  List the decisions made\n", "List the decisions made"},
        {"100 kB", 0, QString::fromStdString(longPrompt), longPrompt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runs.clear();
        const auto cardsBefore = controller.resultCards().size();
        prompts.alertAnswers = {c.button};
        prompts.textAnswers = {c.typed};
        controller.handleCustomActionPick();
        ASSERT_EQ(runs.size(), c.prompt ? 1u : 0u);
        EXPECT_EQ(controller.resultCards().size(), cardsBefore + (c.prompt ? 1 : 0));
        if (c.prompt) {
            EXPECT_EQ(runs[0].kind, ReviewReportKind::custom(*c.prompt));
        }
    }
    const AlertRequest& request = prompts.alerts.at(0);
    EXPECT_EQ(request.message, "Ask anything about this recording");
    EXPECT_EQ(request.informativeText, "Describe what you want from the transcript. For example: \"List the decisions "
                                       "made\" or \"Rewrite this as a changelog entry.\"");
    EXPECT_EQ(request.buttons, (QStringList{"Generate", "Cancel"}));
    ASSERT_TRUE(request.textField);
    EXPECT_EQ(request.textField->placeholder, "e.g. Summarize the open questions");
    EXPECT_FALSE(request.applicationModal);
}

TEST_F(ActionsTab, WithoutATranscriptACardSaysSoAndNothingIsSent) {
    transcript.reset();
    ReviewWindowController& controller = open();
    controller.runQuickAction(kSummary);
    controller.runQuickAction(ReviewReportKind::bugReport());
    EXPECT_TRUE(runs.empty());
    const auto cards = controller.resultCards();
    ASSERT_EQ(cards.size(), 2);
    EXPECT_EQ(cards[0]->state(), ReviewReportState::message("No narration was found yet. The technical details below "
                                                            "are still attached. Re-record with the mic on to "
                                                            "describe the bug."));
    EXPECT_TRUE(cards[0]->disclosureButton());  // the narration note stands above the details
    EXPECT_EQ(cards[1]->state(), ReviewReportState::message("The transcript isn't ready yet. Give it a moment, then "
                                                            "run this again."));
    EXPECT_FALSE(std::filesystem::exists(ReviewResultsStore::resultsURL(path)));
}

TEST_F(ActionsTab, OnlyRunsThatGaveSomethingAreSavedNewestFirst) {
    ReviewWindowController& controller = open();
    const std::pair<ReviewReportKind, ReviewReportState> answers[] = {
        {kSummary, ReviewReportState::markdown("## Recap\n- done\n")},
        {kSummary, ReviewReportState::markdown("  \n ")},
        {ReviewReportKind::bugReport(), ReviewReportState::loaded({})},
        {ReviewReportKind::custom("Why?"), ReviewReportState::failed("Request failed with HTTP 500.")},
        {ReviewReportKind::custom("Why?"), ReviewReportState::message("Not now")},
        {ReviewReportKind::bugReport(), ReviewReportState::loaded({issue("Save fails")})},
    };
    for (const auto& [kind, state] : answers) controller.runQuickAction(kind);
    ASSERT_EQ(runs.size(), std::size(answers));
    for (std::size_t i = 0; i < runs.size(); ++i) runs[i].completion(answers[i].second);

    const auto results = saved();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].shape, SavedAIResult::Shape::bugReport);
    EXPECT_EQ(results[0].issues, std::vector<BugReportIssue>{issue("Save fails")});
    EXPECT_EQ(results[1].markdown, "## Recap\n- done\n");
    // Every run still has its card, each showing its own answer.
    EXPECT_EQ(statuses(controller), (std::vector<std::string>{"1 issue", "Custom request", "Couldn’t generate result",
                                                              "No issues detected", "Summarize", "Summarize"}));
}

TEST_F(ActionsTab, ASeventhRunDropsTheBottomCardAndTheFileKeepsSix) {
    ReviewWindowController& controller = open();
    for (int i = 0; i < 7; ++i) controller.runQuickAction(ReviewReportKind::custom("run " + std::to_string(i)));
    const auto cards = controller.resultCards();
    ASSERT_EQ(cards.size(), 6);
    EXPECT_EQ(cards.front()->kind().prompt, "run 6");
    EXPECT_EQ(cards.back()->kind().prompt, "run 1");
    // The first run's card is gone; its answer is still saved.
    for (std::size_t i = 0; i < runs.size(); ++i) runs[i].completion(ReviewReportState::markdown("answer " + std::to_string(i)));
    const auto results = saved();
    ASSERT_EQ(results.size(), 6u);
    EXPECT_EQ(results.front().prompt, "run 6");
    EXPECT_EQ(results.back().prompt, "run 1");
}

TEST_F(ActionsTab, SavedResultsComeBackInTheFilesOrder) {
    const Date when = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    for (const auto& [kind, state] : std::vector<std::pair<ReviewReportKind, ReviewReportState>>{
             {ReviewReportKind::bugReport(), ReviewReportState::loaded({issue("Oldest")})},
             {ReviewReportKind::custom("Why?"), ReviewReportState::markdown("Because.")},
             {kSummary, ReviewReportState::markdown("# Newest")}})
        ReviewResultsStore::shared().prepend(*savedResultFor(kind, state, when), path);

    ReviewWindowController& controller = open();
    const auto cards = controller.resultCards();
    ASSERT_EQ(cards.size(), 3);
    EXPECT_EQ(cards[0]->kind(), kSummary);
    EXPECT_EQ(cards[0]->state(), ReviewReportState::markdown("# Newest"));
    EXPECT_EQ(cards[1]->kind(), ReviewReportKind::custom("Why?"));
    EXPECT_EQ(cards[2]->kind(), ReviewReportKind::bugReport());
    ASSERT_EQ(cards[2]->issueViews().size(), 1u);
    EXPECT_EQ(cards[2]->issueViews()[0]->titleField()->toPlainText(), "Oldest");
}

TEST_F(ActionsTab, TheApplicationReadsTheCardsCopyTextsAndTheFirstBugReport) {
    Capture capture = recording(path);
    ReviewWindowController& plain = open(capture);
    EXPECT_TRUE(plain.generatedResults().empty());
    EXPECT_EQ(plain.currentBugReport(), std::nullopt);
    closeAll();

    capture.systemInfo = snapshot();
    ReviewWindowController& controller = open(capture);
    controller.runQuickAction(ReviewReportKind::bugReport());  // stays loading
    EXPECT_TRUE(controller.generatedResults().empty());
    // A loading bug-report card already carries the snapshot.
    ASSERT_TRUE(controller.currentBugReport());
    EXPECT_TRUE(controller.currentBugReport()->issues.empty());
    EXPECT_EQ(controller.currentBugReport()->technicalDetails, snapshot().orderedFields());

    controller.runQuickAction(ReviewReportKind::bugReport());
    controller.runQuickAction(kSummary);
    runs[1].completion(ReviewReportState::loaded({issue("Save fails")}));
    runs[2].completion(ReviewReportState::markdown("## Recap\n"));
    auto* bug = controller.resultCards()[1];
    bug->issueViews()[0]->titleField()->setPlainText("  Saving fails  ");

    const auto results = controller.generatedResults();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0], (std::pair<std::string, std::string>{"Summarize", "## Recap"}));
    EXPECT_EQ(results[1].first, "Bug report");
    EXPECT_EQ(results[1].second, bug->issueViews()[0]->edited().markdown(snapshot().orderedFields()));
    const auto report = controller.currentBugReport();
    ASSERT_TRUE(report);
    ASSERT_EQ(report->issues.size(), 1u);
    EXPECT_EQ(report->issues[0].title, "Saving fails");
}

TEST_F(ActionsTab, ACardShowsEachStateWithItsSpinnerStatusBodyAndCopyButton) {
    ReviewWindowController& controller = open();
    controller.runQuickAction(kSummary);
    ReviewReportCard* card = controller.resultCards().at(0);
    struct Case {
        const char* name;
        ReviewReportState state;
        bool spinning;
        QString status;
        QStringList body;
        bool copyable;
    };
    const Case cases[] = {
        {"loading", ReviewReportState::loading(), true, "Analyzing recording…", {}, false},
        {"markdown", ReviewReportState::markdown("\n## Next steps\n\n- **Ship** it\n"), false, "Summarize",
         {"NEXT STEPS", "•  Ship it"}, true},
        {"blank markdown", ReviewReportState::markdown(" \n "), false, "Summarize",
         {"The transcript didn’t contain enough to summarize."}, false},
        {"markup", ReviewReportState::markdown("<b>bold</b> <script>x()</script>"), false, "Summarize",
         {"<b>bold</b> <script>x()</script>"}, true},
        {"message", ReviewReportState::message("Hold on"), false, "Summarize", {"Hold on"}, false},
        {"failed", ReviewReportState::failed("Request failed with HTTP 500."), false, "Couldn’t generate result",
         {"Request failed with HTTP 500."}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        card->apply(c.state);
        EXPECT_EQ(card->spinner()->isRunning(), c.spinning);
        EXPECT_EQ(card->statusLabel()->text(), c.status);
        QStringList body;
        for (QWidget* view : card->bodyViews()) body << shownLabels(view);
        for (QWidget* view : card->bodyViews())
            if (auto* label = qobject_cast<QLabel*>(view)) body << label->text();
        EXPECT_EQ(body, c.body);
        EXPECT_EQ(card->copyButton()->isVisibleTo(card), c.copyable);
    }

    auto* bug = new ReviewReportCard(ReviewReportKind::bugReport(), std::nullopt, {}, clock);
    bug->apply(ReviewReportState::loaded({issue("A"), issue("B")}));
    EXPECT_EQ(bug->statusLabel()->text(), "2 issues");
    EXPECT_EQ(bug->issueViews().size(), 2u);
    EXPECT_TRUE(bug->copyButton()->isVisibleTo(bug));
    bug->apply(ReviewReportState::loaded({}));
    EXPECT_EQ(bug->statusLabel()->text(), "No issues detected");
    EXPECT_TRUE(bug->issueViews().empty());
    EXPECT_FALSE(bug->copyButton()->isVisibleTo(bug));
    delete bug;
}

TEST_F(ActionsTab, TechnicalDetailsCountTheFieldsAndStayOpenAcrossApplies) {
    auto bug = std::make_unique<ReviewReportCard>(ReviewReportKind::bugReport(), snapshot(),
                                                  std::function<void(const std::string&)>{}, clock);
    const auto fields = snapshot().orderedFields().size();
    ASSERT_TRUE(bug->disclosureButton());
    EXPECT_EQ(bug->disclosureButton()->text(), technicalDetailsTitle(false, fields));
    EXPECT_FALSE(bug->techGrid()->isVisibleTo(bug.get()));
    bug->toggleTech();
    bug->apply(ReviewReportState::loaded({issue("A")}));
    EXPECT_EQ(bug->disclosureButton()->text(), "▾ Technical details (" + QString::number(fields) + ")");
    EXPECT_TRUE(bug->techGrid()->isVisibleTo(bug.get()));
    EXPECT_TRUE(shownLabels(bug->techGrid()).contains("Debian GNU/Linux 12"));

    ReviewReportCard bare(ReviewReportKind::bugReport(), std::nullopt, {}, clock);
    EXPECT_EQ(bare.disclosureButton()->text(), "▸ Technical details");
    bare.toggleTech();
    EXPECT_EQ(shownLabels(bare.techGrid()), QStringList{"No technical details were captured."});

    ReviewReportCard text(kSummary, snapshot(), {}, clock);
    text.apply(ReviewReportState::markdown("x"));
    EXPECT_FALSE(text.disclosureButton());
}

TEST_F(ActionsTab, CopyShowsCopiedUntil16SecondsAfterTheLastCopyAndIssueEditsAreCopied) {
    ReviewWindowController& controller = open();
    controller.runQuickAction(kSummary);
    runs[0].completion(ReviewReportState::markdown("  ## Recap\n"));
    ReviewReportCard* card = controller.resultCards().at(0);
    card->copyResult();
    EXPECT_EQ(clipboard.text, "## Recap");
    EXPECT_EQ(card->copyButton()->toolTip(), "Copied");
    clock.advance(1.0);
    card->copyResult();
    clock.advance(0.8);  // 1.8 s after the first copy
    EXPECT_EQ(card->copyButton()->toolTip(), "Copied");
    clock.advance(0.9);
    EXPECT_EQ(card->copyButton()->toolTip(), "Copy");
    // An apply puts the copy look back at once; the pending reset then changes nothing.
    card->copyResult();
    card->apply(ReviewReportState::markdown("again"));
    EXPECT_EQ(card->copyButton()->toolTip(), "Copy");

    Capture capture = recording((folder / "Bug.mp4").string());
    capture.systemInfo = snapshot();
    ReviewWindowController& second = open(capture);
    second.runQuickAction(ReviewReportKind::bugReport());
    runs.back().completion(ReviewReportState::loaded({issue("Save fails")}));
    IssueView* view = second.resultCards().at(0)->issueViews().at(0);
    EXPECT_EQ(view->severityPopup()->currentText(), "Medium");
    view->titleField()->clear();
    view->severityPopup()->setCurrentIndex(3);
    view->summaryView()->setPlainText("  Saving never ends.\n");
    BugReportIssue expected = issue("");
    expected.severity = "critical";
    expected.summary = "Saving never ends.";
    EXPECT_EQ(view->edited(), expected);
    view->copyTapped();
    EXPECT_EQ(clipboard.text.toStdString(), expected.markdown(snapshot().orderedFields()));
}

TEST_F(ActionsTab, ALongIssueTitleWrapsWholeAndItsFieldGrows) {
    ReviewWindowController& controller = open();
    controller.runQuickAction(ReviewReportKind::bugReport());
    const std::string title = "Brimlark-Recorder stops writing frames when the display is rotated during a recording";
    runs.back().completion(ReviewReportState::loaded({issue(title)}));
    controller.window()->show();
    settle();
    IssueView* view = controller.resultCards().at(0)->issueViews().at(0);
    IssueTitleField* field = view->titleField();
    EXPECT_EQ(field->toPlainText().toStdString(), title);
    EXPECT_EQ(field->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    // The card is narrower than the title: the field is as tall as its wrapped lines.
    const int lines = static_cast<int>(field->document()->documentLayout()->documentSize().height());
    EXPECT_GE(lines, 2);
    EXPECT_GE(field->height(), lines * field->fontMetrics().lineSpacing());
    // Return does not break the one-line title; a pasted line break becomes a space.
    QTest::keyClick(field, Qt::Key_Return);
    field->moveCursor(QTextCursor::End);
    QMimeData pasted;
    pasted.setText(" (on\nX11)");
    field->insertFromMimeData(&pasted);
    EXPECT_EQ(view->edited().title, title + " (on X11)");
}

// The application asks the one question and closes the window once the file is gone.
TEST_F(ActionsTab, DeleteAsksNothingItselfAndLeavesTheWindowToTheApplication) {
    ReviewWindowController& controller = open();
    const auto rows = controller.actionsPane()->findChildren<ReviewActionRow*>();
    const auto row = std::find_if(rows.begin(), rows.end(),
                                  [](ReviewActionRow* r) { return r->accessibleName() == "Delete recording"; });
    ASSERT_NE(row, rows.end());
    prompts.alertAnswers = {0};  // what a question of the window's own would be answered
    (*row)->activate();
    EXPECT_EQ(log, std::vector<std::string>{"onDelete"});
    EXPECT_TRUE(prompts.alerts.empty());
    EXPECT_EQ(ReviewWindowController::openWindow(path), &controller);
}

TEST_F(ActionsTab, AnAnswerAfterTheWindowClosedShowsAndSavesNothing) {
    ReviewWindowController& controller = open();
    controller.runQuickAction(kSummary);
    controller.runQuickAction(kSummary);
    controller.close();
    runs[0].completion(ReviewReportState::markdown("late"));  // closed, not yet gone
    settle();
    runs[1].completion(ReviewReportState::markdown("later"));  // gone
    EXPECT_FALSE(std::filesystem::exists(ReviewResultsStore::resultsURL(path)));
}
