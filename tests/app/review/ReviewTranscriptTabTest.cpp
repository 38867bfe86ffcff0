// The review window's transcript and captions tab, on real side files in a temporary folder: its six
// states, rows, times, search, seeking, edits with their backup, download, regeneration and captions.

#include "ReviewTestSupport.h"

#include "app/composition/FakePlayerBackend.h"
#include "app/controls/BrimlarkToggle.h"
#include "app/controls/ReviewTranscriptRow.h"
#include "app/transcripts/CaptionTrackStore.h"
#include "app/transcripts/TranscriptEditing.h"
#include "app/transcripts/TranscriptStore.h"
#include "app/transcripts/TranscriptionsUnderWay.h"
#include "platform/foundation/AtomicFile.h"
#include "support/ScriptedPrompts.h"
#include "support/TemporaryFolder.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <QTextEdit>

#include <climits>

using namespace brimlark;
using brimlark::testing::ReviewTest;
using brimlark::testing::document;
using brimlark::testing::segment;

namespace {

// Swaps the fakes of the base fixture for real transcript and caption stores on a temporary
// folder. Prompts, player and transcriber stay scripted, so a test sets up files and answers, acts
// on the window, and checks both the widgets and the files.
class TranscriptTab : public ReviewTest {
protected:
    // The windows have to close here and not just in the base destructor: by the time that one
    // runs, the stores, the prompts and the folder of this class are already destroyed, while open
    // windows would still point to them.
    ~TranscriptTab() override { closeAll(); }

    // Starts from the base services and replaces what the tab needs. The pointers lead to members
    // of the fixture, which therefore has to outlive each window opened with them.
    ReviewServices tabServices() {
        ReviewServices s = services();
        s.readTranscript = [this](const std::string& path) {
            ++transcriptReads;
            return transcripts.transcript(path);
        };
        s.transcriptStore = &transcripts;
        s.captionStore = &captions;
        s.prompts = &prompts;
        // A transcriber that hears nothing: it counts the call and delivers a result without
        // segments.
        s.captionTranscription = CaptionTranscription{
            [this](std::string, std::string, Guard guard, CaptionTranscription::Completion done) {
                ++transcriptions;
                // Posted instead of called at once, so the completion arrives from the event loop
                // after the request has returned. A test has to run the loop before it can see the
                // outcome.
                postToMain(std::move(guard), [done] { done(Outcome<std::string>::success("{\"segments\":[]}")); });
            },
            "en_US", &transcripts, &WorkerPool::shared()};
        // The window owns the player; the fixture keeps a plain pointer to look at its seeks. That
        // pointer is good for as long as the window keeps the player.
        s.makePlayer = [this] {
            auto made = std::make_unique<FakePlayerBackend>();
            player = made.get();
            return made;
        };
        return s;
    }

    // Selecting the tab makes the window read the transcript, so most tests save their document
    // before calling this.
    ReviewWindowController& open() {
        ReviewWindowController& controller = ReviewWindowController::present(recording(path), {}, logging(), tabServices());
        controller.selectTab(1);
        return controller;
    }

    void save(const TranscriptDocument& doc) { transcripts.save(doc, path); }

    // Runs the event loop until `done` holds (the redisplay after a save, a caption task's end).
    static bool settleUntil(const std::function<bool()>& done) {
        // The condition is tested before each pass, so one that already holds costs no waiting. A
        // pass handles events for at most 20 milliseconds, and after 20 seconds the answer is
        // false, which lets the caller's ASSERT_TRUE end the test instead of hanging it.
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > 20'000) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        // One more round once the condition holds, so that replaced widgets waiting for their
        // deletion are gone before the test looks at the window.
        settle();
        return true;
    }

    // Reads the rows that are built at this moment, in their order, so a search or a batch limit
    // shows in the result.
    static std::vector<std::string> rowTexts(const ReviewWindowController& controller) {
        std::vector<std::string> texts;
        for (auto* row : controller.transcriptRows()) texts.push_back(row->text().toStdString());
        return texts;
    }

    // A null widget counts as not shown. Visibility is asked relative to the window, so the window
    // need not be on screen itself.
    static bool shown(QWidget* view) { return view && view->isVisibleTo(view->window()); }

    // The order of these members matters: the path is built from the folder, and as destruction
    // runs backwards, the stores and prompts are gone before the folder is.
    brimlark::testing::TemporaryFolder folder{"brimlark-transcript-tab"};
    std::string path = brimlark::testing::standInFile(folder / "Demo.mp4");
    TranscriptStore transcripts{center};
    CaptionTrackStore captions;
    brimlark::testing::ScriptedPrompts prompts;
    // Stays null until a window asks for its player, so tests check it before use.
    FakePlayerBackend* player = nullptr;
    // Counts requests to the scripted transcriber, which shows whether captions were cut from
    // stored words or needed a new transcription.
    int transcriptions = 0;
};

TEST_F(TranscriptTab, EachStateShowsItsMessageAndControls) {
    ReviewWindowController& controller = open();
    TranscriptDocument failure = document({});
    // This document has no segments either, as in the "no speech" case; the message is what makes
    // it an error.
    failure.errorMessage = "The speech engine stopped.";

    struct Case {
        const char* name;
        std::function<void()> enter;
        TranscriptAreaState state;
        QString status;
        QString button;  // empty: hidden
        bool list;
    };
    // The cases run one after another on the same window, so each also checks that the state
    // before it is left cleanly. "Generating" has to be left by the error document that follows,
    // for instance.
    const Case cases[] = {
        {"no transcript", [&] { controller.applyTranscript(std::nullopt); }, TranscriptAreaState::noTranscript,
         "Generate a transcript from the recorded audio on this computer.", "Generate transcript", false},
        {"generating", [&] { controller.regenerateTranscript(); }, TranscriptAreaState::generating,
         QString::fromUtf8("Generating transcript…"), "", false},
        {"error document", [&] { controller.setTranscript(failure); }, TranscriptAreaState::errorDocument,
         "Could not generate a transcript. The speech engine stopped.", "Generate transcript", false},
        {"no speech", [&] { controller.setTranscript(document({})); }, TranscriptAreaState::noSpeech,
         "No speech was transcribed. Check that the recording has audible speech, then try again.",
         "Generate transcript", false},
        {"failed", [&] { controller.setTranscriptFailed("The service is busy."); }, TranscriptAreaState::failed,
         "The service is busy.", "Try again", false},
        {"list", [&] { controller.setTranscript(document({segment(0, 900, "Hello there.")})); },
         TranscriptAreaState::list, "", "Regenerate", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.enter();
        EXPECT_EQ(controller.transcriptAreaLook().state, c.state);
        // The status label and the list take turns: one of them shows in each state, but not both.
        EXPECT_EQ(shown(controller.transcriptStatusLabel()), !c.list);
        if (!c.list) {
            EXPECT_EQ(controller.transcriptStatusLabel()->text(), c.status);
        }
        EXPECT_EQ(shown(controller.transcriptRegenerateButton()), !c.button.isEmpty());
        if (!c.button.isEmpty()) {
            EXPECT_EQ(controller.transcriptRegenerateButton()->text(), c.button);
        }
        // The list, search field, download button and caption controls appear and vanish together.
        // The casts give the braces a common element type, which the loop needs.
        for (QWidget* view : {static_cast<QWidget*>(controller.transcriptScroll()),
                              static_cast<QWidget*>(controller.transcriptSearchField()),
                              static_cast<QWidget*>(controller.transcriptDownloadButton()),
                              static_cast<QWidget*>(controller.captionControls())})
            EXPECT_EQ(shown(view), c.list);
    }
    // One request in the whole run, from the "generating" case. Handing the window a result or a
    // failure does not call the application.
    EXPECT_EQ(log, (std::vector<std::string>{"onAITranscript"}));
}

TEST_F(TranscriptTab, EightySegmentsWithoutPunctuationMakeRowsOf42And38) {
    std::vector<TranscriptSegmentRecord> segments;
    // One word every half second, 400 milliseconds long, with no full stop anywhere. Sentence ends
    // therefore cannot be what divides these rows.
    for (int i = 0; i < 80; ++i) segments.push_back(segment(i * 500, i * 500 + 400, "word"));
    save(document(segments));
    ReviewWindowController& controller = open();

    ASSERT_EQ(controller.transcriptSpans().size(), 2u);
    // Both indices belong to the row, hence the + 1: a first row from 0 to 41 holds 42 segments.
    EXPECT_EQ(controller.transcriptSpans()[0].lastIndex - controller.transcriptSpans()[0].firstIndex + 1, 42);
    EXPECT_EQ(controller.transcriptSpans()[1].lastIndex - controller.transcriptSpans()[1].firstIndex + 1, 38);
    EXPECT_EQ(controller.transcriptRows().size(), 2);
}

TEST_F(TranscriptTab, RowsRoundTheirTimeAndTheTextTruncatesIt) {
    // 59,500 milliseconds lie on the edge: the row rounds them to 60 seconds and shows "01:00",
    // while the text for copying drops the half second and says "[0:59]".
    save(document({segment(59'500, 61'000, "Hello there.")}));
    ReviewWindowController& controller = open();
    ASSERT_EQ(controller.transcriptRows().size(), 1);
    EXPECT_EQ(controller.transcriptRows()[0]->findChild<QLabel*>()->text(), "01:00");
    EXPECT_EQ(controller.transcriptText(), "[0:59] Hello there.");

    // Half a second rounds up, so 499 gives 0 and 500 gives 1. Minutes run past 59 without turning
    // into hours, and negative times show as zero. The largest value ends in 55.807 seconds and
    // rounds to 56; adding 500 to it before dividing would overflow.
    const std::pair<std::int64_t, const char*> stamps[] = {
        {0, "00:00"},       {499, "00:00"},       {500, "00:01"},        {75'000, "01:15"},
        {5'400'000, "90:00"}, {-1'600, "00:00"}, {LLONG_MAX, "153722867280912:56"}, {LLONG_MIN, "00:00"}};
    for (const auto& [ms, text] : stamps) EXPECT_EQ(transcriptRowTimestamp(ms), text) << ms;
    // Here 5,999 milliseconds remain 5 seconds, and the minutes have no leading zero, unlike on a
    // row. 754 seconds are 12 times 60 plus 34, hence "12:34".
    EXPECT_EQ(transcriptLinesText({{5'999, "Hi."}, {754'000, "Thanks."}, {-3'000, "Before."}}),
              "[0:05] Hi.\n[12:34] Thanks.\n[0:00] Before.");
}

TEST_F(TranscriptTab, SearchMatchesWithoutCaseAndBlanksShowEveryRow) {
    // Each text ends in a full stop and becomes a row of its own, which gives the search two rows
    // to choose from.
    save(document({segment(0, 900, "Hello World."), segment(1000, 1900, "Goodbye <b>now</b>.")}));
    ReviewWindowController& controller = open();
    // The order counts for the last entry: its search stays in the field and leaves the one row
    // that the markup check below looks at.
    const std::pair<QString, std::vector<std::string>> searches[] = {
        {"hello", {"Hello World."}},
        {"   ", {"Hello World.", "Goodbye <b>now</b>."}},
        {"nothing", {}},
        {"<B>", {"Goodbye <b>now</b>."}},
    };
    for (const auto& [text, rows] : searches) {
        controller.transcriptSearchField()->setText(text);
        settle();
        EXPECT_EQ(rowTexts(controller), rows) << text.toStdString();
    }
    // Markup stays text.
    ASSERT_EQ(controller.transcriptRows().size(), 1);
    // If the body had read the text as HTML, the tags would be missing from its plain text.
    EXPECT_EQ(controller.transcriptRows()[0]->body()->toPlainText(), "Goodbye <b>now</b>.");

    // With the pane at its narrowest the field still has room for its placeholder and clear button.
    QSplitter* splitter = controller.splitter();
    // Asks for a right pane of zero width; the splitter has to stop at the pane's minimum. The
    // check below makes sure that it did, and did not collapse the pane.
    splitter->setSizes({splitter->width(), 0});
    settle();
    ASSERT_EQ(controller.rightPane()->width(), controller.rightPane()->minimumWidth());
    const QLineEdit* field = controller.transcriptSearchField();
    // The width of the placeholder in the field's own font, plus 40 pixels for the button and the
    // margins.
    EXPECT_GE(field->width(), field->fontMetrics().horizontalAdvance(field->placeholderText()) + 40);
}

TEST_F(TranscriptTab, AClickSeeksThePlayerThenTellsTheApplication) {
    save(document({segment(59'500, 61'000, "Hello there."), segment(62'000, 63'000, "Second one.")}));
    ReviewWindowController& controller = open();
    ASSERT_EQ(controller.transcriptRows().size(), 2);
    ReviewTranscriptRow* row = controller.transcriptRows()[0];
    // A click near the row's corner, to show that the row itself reacts to it.
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(4, 4));
    ASSERT_NE(player, nullptr);
    // The player gets the exact start of the segment, 59,500 / 1000 = 59.5 seconds, and not the
    // rounded minute that the row shows.
    EXPECT_EQ(player->seeks, (std::vector<double>{59.5}));
    // Seeking does not start a paused player.
    EXPECT_EQ(player->isPlaying(), false);
    EXPECT_EQ(log, (std::vector<std::string>{"onSeekTo 59.500000"}));
}

TEST_F(TranscriptTab, EditsKeepTheFirstVersionUntilItIsRestored) {
    const TranscriptDocument original = document({segment(0, 900, "Helo there."), segment(1000, 1900, "Bye.")});
    save(original);
    // Read from the disk before the window opens, so the backup can be compared byte by byte with
    // what was there before the first edit.
    const std::string originalBytes = readFile(TranscriptStore::transcriptURL(path));
    ReviewWindowController& controller = open();
    EXPECT_FALSE(shown(controller.transcriptEditedLabel()));

    controller.applyTranscriptEdit(controller.transcriptSpans()[0], "Hello there.");
    // The new text reaches the rows through the event loop after the save, so the test waits for
    // the row and not just for the call to return.
    ASSERT_TRUE(settleUntil([&] { return rowTexts(controller).front() == "Hello there."; }));
    EXPECT_TRUE(shown(controller.transcriptEditedLabel()));
    EXPECT_TRUE(shown(controller.transcriptRestoreButton()));
    EXPECT_EQ(readFile(TranscriptEditing::originalURL(path)), originalBytes);

    // Takes the span from the controller again, as the first edit rebuilt the rows.
    controller.applyTranscriptEdit(controller.transcriptSpans()[1], "Goodbye.");
    ASSERT_TRUE(settleUntil([&] { return rowTexts(controller).back() == "Goodbye."; }));
    EXPECT_EQ(readFile(TranscriptEditing::originalURL(path)), originalBytes);  // the first version still

    // An edit of a row that is gone writes nothing.
    const std::string before = readFile(TranscriptStore::transcriptURL(path));
    // There are two segments, so index 7 points past the end, as a span would that was taken
    // before the rows changed.
    controller.applyTranscriptEdit({.startMs = 5000, .endMs = 6000, .firstIndex = 7, .lastIndex = 7}, "Ghost.");
    EXPECT_EQ(readFile(TranscriptStore::transcriptURL(path)), before);

    // Restoring puts the first version back and deletes the backup. The missing backup is also why
    // the "edited" label goes away.
    controller.transcriptRestoreButton()->click();
    ASSERT_TRUE(settleUntil([&] { return rowTexts(controller).front() == "Helo there."; }));
    EXPECT_EQ(rowTexts(controller), (std::vector<std::string>{"Helo there.", "Bye."}));
    EXPECT_FALSE(shown(controller.transcriptEditedLabel()));
    EXPECT_FALSE(std::filesystem::exists(TranscriptEditing::originalURL(path)));
}

TEST_F(TranscriptTab, DeletingTheOnlyRowLeavesNoSpeech) {
    save(document({segment(0, 900, "Only line.")}));
    ReviewWindowController& controller = open();
    // An empty text removes the row's segments. The document itself stays, which is why the state
    // is "no speech" and not "no transcript".
    controller.applyTranscriptEdit(controller.transcriptSpans()[0], "");
    ASSERT_TRUE(settleUntil([&] { return controller.transcriptAreaLook().state == TranscriptAreaState::noSpeech; }));
    EXPECT_TRUE(transcripts.transcript(path)->segments.empty());
    EXPECT_TRUE(controller.transcriptRows().empty());
}

TEST_F(TranscriptTab, DownloadProposesTheRecordingsNameAndWritesTheText) {
    ReviewWindowController& controller = open();
    // The window was opened before anything was saved, so there is no text, and the save panel
    // must not even appear.
    controller.downloadTranscript();  // nothing to download
    EXPECT_TRUE(prompts.panels.empty());

    save(document({segment(0, 900, "Hello there."), segment(2000, 2900, "Second row.")}));
    // Selecting the tab again makes the window pick up the transcript saved since it opened.
    controller.selectTab(1);
    prompts.saveFile = folder / "out.txt";
    controller.downloadTranscript();
    ASSERT_EQ(prompts.panels.size(), 1u);
    EXPECT_EQ(prompts.panels[0].proposedName, "Demo.transcript.txt");
    // The file holds the running text joined by blanks, without the time stamps that
    // transcriptText puts before each row.
    EXPECT_EQ(readFile(folder / "out.txt"), "Hello there. Second row.");
    EXPECT_TRUE(prompts.alerts.empty());

    // The folder does not exist, so writing fails after the panel was answered; the user must be
    // told.
    prompts.saveFile = folder / "missing-folder" / "out.txt";
    controller.downloadTranscript();
    ASSERT_EQ(prompts.alerts.size(), 1u);
    EXPECT_EQ(prompts.alerts[0].style, AlertStyle::warning);

    // No file chosen means that the panel was cancelled. That is not a failure, so the number of
    // alerts stays at one.
    prompts.saveFile.reset();  // cancelled
    controller.downloadTranscript();
    EXPECT_EQ(prompts.alerts.size(), 1u);
    EXPECT_EQ(transcriptDownloadName("take.one.mov"), "take.one.transcript.txt");
}

TEST_F(TranscriptTab, RegeneratingDropsTheBackupAndAnErrorOffersAnotherTry) {
    save(document({segment(0, 900, "Helo.")}));
    ReviewWindowController& controller = open();
    controller.applyTranscriptEdit(controller.transcriptSpans()[0], "Hello.");
    ASSERT_TRUE(settleUntil([&] { return rowTexts(controller).front() == "Hello."; }));
    ASSERT_TRUE(std::filesystem::exists(TranscriptEditing::originalURL(path)));

    // The answer is the index of the button in the alert, and 0 is the first one.
    prompts.alertAnswers = {0};  // Regenerate: the edits are set aside
    controller.transcriptRegenerateButton()->click();
    EXPECT_FALSE(std::filesystem::exists(TranscriptEditing::originalURL(path)));
    EXPECT_TRUE(controller.isGeneratingTranscript());
    // The first request has not been answered yet; a second one would transcribe the same
    // recording twice, so the log must still hold one line.
    controller.regenerateTranscript();  // ignored while generating
    EXPECT_EQ(log, (std::vector<std::string>{"onAITranscript"}));

    TranscriptDocument failure = document({});
    failure.errorMessage = "No audio track.";
    controller.setTranscript(failure);
    EXPECT_EQ(controller.transcriptAreaLook().state, TranscriptAreaState::errorDocument);
    EXPECT_FALSE(controller.isGeneratingTranscript());
    // The error document ended the generating state, so this click is no longer ignored and a
    // second request goes out.
    controller.transcriptRegenerateButton()->click();
    EXPECT_EQ(log, (std::vector<std::string>{"onAITranscript", "onAITranscript"}));
}

// A transcription somebody else runs (the one after a recording, held here by its mark) shows in
// the window as its own would: opened meanwhile or open before it starts, the window shows it in the
// making and starts no second one; its end shows what it saved, or keeps the failure it delivered.
TEST_F(TranscriptTab, ATranscriptionUnderWayElsewhereShowsUntilItEnds) {
    // The windows get a pointer to this local object, so they have to close before the test ends.
    // The closeAll at the end of each case sees to that.
    TranscriptionsUnderWay runs(center);
    const auto servicesWithRuns = [&] {
        ReviewServices s = tabServices();
        s.transcriptions = &runs;
        return s;
    };
    struct Case {
        const char* name;
        bool openedFirst;
        std::function<void(ReviewWindowController&)> deliver;  // before the end
        TranscriptAreaState after;
        QString status;  // after, when no list
    };
    // The two questions are when the window opens relative to the start of the run, and what it
    // finds at the end: a saved transcript, a failure shown earlier, or nothing at all.
    const Case cases[] = {
        {"opened meanwhile, a transcript saved", false, [&](auto&) { save(document({segment(0, 900, "Hello there.")})); },
         TranscriptAreaState::list, ""},
        {"open before, a transcript saved", true, [&](auto&) { save(document({segment(0, 900, "Hello there.")})); },
         TranscriptAreaState::list, ""},
        {"open before, a failure shown", true, [&](auto& window) { window.setTranscriptFailed("The engine stopped."); },
         TranscriptAreaState::failed, "The engine stopped."},
        {"opened meanwhile, nothing saved", false, [&](auto&) {}, TranscriptAreaState::noTranscript,
         "Generate a transcript from the recorded audio on this computer."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the transcript an earlier case saved; a window would otherwise start with a
        // list. On the first pass there is no file, and remove then just returns false.
        std::filesystem::remove(TranscriptStore::transcriptURL(path));
        log.clear();
        ReviewWindowController* controller = nullptr;
        // A lambda, because the window is opened at one of two places below, before or after the
        // run begins.
        const auto openWindow = [&] {
            controller = &ReviewWindowController::present(recording(path), {}, logging(), servicesWithRuns());
            controller->selectTab(1);
        };
        if (c.openedFirst) openWindow();
        // The mark stands for the run and ends it when it is reset. While it is held, a second
        // begin for the same recording gives an empty mark.
        TranscriptionsUnderWay::Mark mark = runs.begin(path);
        ASSERT_TRUE(mark);
        EXPECT_FALSE(runs.begin(path)) << "a second transcription of the same recording";
        if (!c.openedFirst) openWindow();
        ASSERT_TRUE(settleUntil([&] { return controller->transcriptAreaLook().state == TranscriptAreaState::generating; }));
        EXPECT_EQ(controller->transcriptStatusLabel()->text(), QString::fromUtf8("Generating transcript…"));
        EXPECT_TRUE(shown(controller->transcriptStatusLabel()));
        EXPECT_FALSE(shown(controller->transcriptRegenerateButton()));
        // Asked for directly, as the button is hidden: the controller itself has to refuse while
        // somebody else's run is under way.
        controller->regenerateTranscript();
        EXPECT_EQ(log, std::vector<std::string>{}) << "no second transcription is asked for";
        // Takes a picture of the window when the variable names a folder; unset or empty, it is
        // skipped. Both cases that open the window first write the same file name, so the later
        // picture stays.
        if (const char* pictures = std::getenv("BRIMLARK_TEST_PICTURES"); pictures && *pictures && c.openedFirst) {
            QCoreApplication::processEvents();
            controller->window()->grab().save(QString::fromUtf8(pictures) + "/review-transcript-generating.png");
        }

        // The result comes before the end of the run, because the end is what makes the window
        // look for a saved transcript.
        c.deliver(*controller);
        mark.reset();
        ASSERT_TRUE(settleUntil([&] { return controller->transcriptAreaLook().state == c.after; }));
        // Looks a second time after the loop has run on. The failure case already has its state
        // before the end is handled, and a late reload would find no file and turn it into "no
        // transcript".
        settle();
        EXPECT_EQ(controller->transcriptAreaLook().state, c.after) << "the end replaced what was delivered";
        if (c.after == TranscriptAreaState::list) {
            EXPECT_EQ(rowTexts(*controller), std::vector<std::string>{"Hello there."});
        } else {
            EXPECT_EQ(controller->transcriptStatusLabel()->text(), c.status);
        }
        EXPECT_TRUE(shown(controller->transcriptRegenerateButton()));
        // Closes the window so that the next case opens a new one for the same path instead of
        // finding this one registered.
        closeAll();
    }
}

// A window over a transcript whose one row was corrected by hand, and the files that leaves.
class EditedTranscriptTab : public TranscriptTab {
protected:
    // Leaves the disk as a corrected transcript does: the edit in the transcript file and the
    // first version in the backup. Both texts are read after the row has changed, so they are the
    // finished files.
    ReviewWindowController& openEdited() {
        save(document({segment(0, 900, "Helo there.")}));
        ReviewWindowController& controller = open();
        controller.applyTranscriptEdit(controller.transcriptSpans()[0], "Hello there.");
        // EXPECT and not ASSERT, since GoogleTest's ASSERT macros return without a value and this
        // function returns a reference.
        EXPECT_TRUE(settleUntil([&] { return rowTexts(controller).front() == "Hello there."; }));
        edited = readFile(transcriptFile);
        original = readFile(originalFile);
        return controller;
    }

    // These can be set up from the path because base class members are constructed before those of
    // the derived class.
    const std::filesystem::path transcriptFile = TranscriptStore::transcriptURL(path);
    const std::filesystem::path originalFile = TranscriptEditing::originalURL(path);
    const std::filesystem::path keptFile = folder / "Demo.transcript.edited.json";
    std::string edited, original;
};

TEST_F(EditedTranscriptTab, RegeneratingAsksAndKeepsTheEdits) {
    ReviewWindowController& controller = openEdited();

    // Cancel, or the alert closed another way: every file as it was, nothing transcribed.
    for (const int answer : {1, -1}) {
        // The buttons are Regenerate and Cancel, so 1 is Cancel, and -1 stands for an alert closed
        // without a button. Both must leave things as they were.
        prompts.alertAnswers = {answer};
        controller.transcriptRegenerateButton()->click();
        EXPECT_EQ(readFile(transcriptFile), edited) << answer;
        EXPECT_EQ(readFile(originalFile), original) << answer;
        EXPECT_FALSE(std::filesystem::exists(keptFile)) << answer;
        EXPECT_FALSE(controller.isGeneratingTranscript()) << answer;
        EXPECT_TRUE(shown(controller.transcriptEditedLabel())) << answer;
    }
    EXPECT_TRUE(log.empty());
    // One question for each of the two refusals; the checks below look at the first.
    ASSERT_EQ(prompts.alerts.size(), 2u);
    EXPECT_EQ(prompts.alerts[0].message, "Regenerate the transcript?");
    EXPECT_EQ(prompts.alerts[0].informativeText,
              QString::fromUtf8("Your edits to the transcript will be replaced by a new transcript. The edited "
                                "version is kept as “Demo.transcript.edited.json” beside the recording."));
    EXPECT_EQ(prompts.alerts[0].buttons, (QStringList{"Regenerate", "Cancel"}));

    // Regenerate: the edited transcript is on disk before the new one is asked for.
    prompts.alertAnswers = {0};
    // Saying yes copies the edited transcript to its own file and removes the backup, and the
    // request goes to the application. With the backup gone, the window no longer counts the
    // transcript as edited.
    controller.transcriptRegenerateButton()->click();
    EXPECT_EQ(readFile(keptFile), edited);
    EXPECT_FALSE(std::filesystem::exists(originalFile));
    EXPECT_TRUE(controller.isGeneratingTranscript());
    EXPECT_EQ(log, (std::vector<std::string>{"onAITranscript"}));

    // The new transcript replaces the edits, which stay readable beside the recording.
    const TranscriptDocument transcribed = document({segment(0, 900, "Hallo there.")});
    // Plays the application's part: the new transcript goes to the disk first and is then handed
    // to the window.
    save(transcribed);
    controller.setTranscript(transcribed);
    ASSERT_TRUE(settleUntil([&] { return rowTexts(controller).front() == "Hallo there."; }));
    EXPECT_EQ(transcripts.transcript(path)->text, "Hallo there.");
    // Compares the decoded text, which shows that the kept copy is a whole transcript that can
    // still be read.
    EXPECT_EQ(TranscriptDocument::decode(readFile(keptFile)).text, "Hello there.");
    EXPECT_FALSE(shown(controller.transcriptEditedLabel()));

    // Edited again and regenerated again: the question says the earlier copy is replaced.
    controller.applyTranscriptEdit(controller.transcriptSpans()[0], "Hello again.");
    ASSERT_TRUE(settleUntil([&] { return rowTexts(controller).front() == "Hello again."; }));
    const std::string editedAgain = readFile(transcriptFile);
    prompts.alertAnswers = {0};
    controller.transcriptRegenerateButton()->click();
    // Two refusals, the first regeneration and this one make four questions, so index 3 is the
    // latest.
    ASSERT_EQ(prompts.alerts.size(), 4u);
    EXPECT_TRUE(prompts.alerts[3].informativeText.endsWith(
        QString::fromUtf8("“Demo.transcript.edited.json” beside the recording, in place of the one kept there before.")));
    // One copy is kept at a time: the second edited version has taken the place of the first.
    EXPECT_EQ(readFile(keptFile), editedAgain);
}

TEST_F(EditedTranscriptTab, EditsThatCannotBeKeptAreNotRegeneratedAway) {
    ReviewWindowController& controller = openEdited();
    // A folder with something in it where the copy would go: the copy cannot replace it.
    ASSERT_TRUE(std::filesystem::create_directory(keptFile));
    writeFileAtomically(keptFile / "inside", "x");

    // The user agrees to regenerate, so whatever stops it now is the copy that fails and not the
    // answer.
    prompts.alertAnswers = {0};
    controller.transcriptRegenerateButton()->click();
    // The first alert is the question and the second reports the failure.
    ASSERT_EQ(prompts.alerts.size(), 2u);
    EXPECT_EQ(prompts.alerts[1].style, AlertStyle::warning);
    EXPECT_EQ(prompts.alerts[1].message, "Couldn't keep the edited transcript");
    EXPECT_TRUE(prompts.alerts[1].informativeText.endsWith("The transcript was not regenerated."));
    // The copy has to succeed before the backup is deleted or a request goes out; in the other
    // order a failure here would cost the user the edits or the first version.
    EXPECT_EQ(readFile(transcriptFile), edited);
    EXPECT_EQ(readFile(originalFile), original);
    EXPECT_FALSE(controller.isGeneratingTranscript());
    EXPECT_TRUE(log.empty());
}

TEST_F(TranscriptTab, AnUneditedTranscriptRegeneratesWithoutAsking) {
    save(document({segment(0, 900, "Hello.")}));
    const std::string transcribed = readFile(TranscriptStore::transcriptURL(path));
    ReviewWindowController& controller = open();
    // No answer is scripted, because no question is expected: without a backup there are no edits
    // to lose.
    controller.transcriptRegenerateButton()->click();
    EXPECT_TRUE(prompts.alerts.empty());
    EXPECT_TRUE(controller.isGeneratingTranscript());
    EXPECT_EQ(log, (std::vector<std::string>{"onAITranscript"}));
    EXPECT_FALSE(std::filesystem::exists(folder / "Demo.transcript.edited.json"));
    EXPECT_EQ(readFile(TranscriptStore::transcriptURL(path)), transcribed);  // replaced only by the new one
}

TEST_F(TranscriptTab, CaptionsSwitchOnAndOffAndFollowTemplateAndSize) {
    save(document({segment(0, 1800, "Hello there friends."), segment(2500, 4000, "Welcome to the demo.")}));
    ReviewWindowController& controller = open();
    CaptionControlsView* controls = controller.captionControls();
    EXPECT_EQ(controller.captionsAppliedLabel()->text(), "No captions applied yet");

    // No track and switched off: a template change does nothing.
    controls->templatePopup()->setCurrentIndex(2);
    controller.handleCaptionStyleChanged();
    EXPECT_FALSE(captions.track(path));

    controls->toggle()->activate();  // on: a fresh track from the transcript's words
    // Cutting the captions finishes in the event loop; until then the controls are busy and the
    // track may not be there yet.
    ASSERT_TRUE(settleUntil([&] { return !controls->isBusy(); }));
    auto track = captions.track(path);
    ASSERT_TRUE(track);
    EXPECT_TRUE(track->enabled);
    EXPECT_EQ(track->stylePreset, CaptionStylePreset::punchy);
    EXPECT_EQ(controller.captionsAppliedLabel()->text(), "Template: Punchy");
    EXPECT_TRUE(controller.captionOverlayView()->isVisibleTo(controller.window()));
    EXPECT_EQ(transcriptions, 0);  // the stored words were enough

    controls->positionPopup()->setCurrentIndex(1);
    controller.handleCaptionStyleChanged();
    // The new position is written into the existing segments of the saved track, which stays the
    // same track otherwise switched on.
    EXPECT_EQ(captions.track(path)->segments.front().position, CaptionPosition::lowerThirdRaised);
    controller.handleCaptionSizeChanged(1.7);
    EXPECT_EQ(captions.track(path)->fontScale, 1.7);

    // Switching off keeps the track, so its template is still named and a later switch-on has
    // something to return to; just the overlay disappears.
    controls->toggle()->activate();  // off: the file stays, switched off
    track = captions.track(path);
    ASSERT_TRUE(track);
    EXPECT_FALSE(track->enabled);
    EXPECT_FALSE(controller.captionOverlayView()->isVisibleTo(controller.window()));
    EXPECT_EQ(controller.captionsAppliedLabel()->text(), "Template: Punchy");
}

TEST_F(TranscriptTab, CaptionsWithoutSpeechSwitchBackOff) {
    // Without stored words the window has to ask the transcriber, the opposite of the test above.
    save(document({}));  // no words, and the scripted transcriber hears nothing
    ReviewWindowController& controller = open();
    CaptionControlsView* controls = controller.captionControls();
    controller.handleCaptionToggle(true);
    ASSERT_TRUE(settleUntil([&] { return !controls->isBusy(); }));
    // The switch must not stay on without captions behind it: it goes back, the reason is shown,
    // and no track is saved.
    EXPECT_FALSE(controls->toggle()->isOn());
    EXPECT_EQ(controls->statusLabel()->text(), "No speech was detected in this recording.");
    EXPECT_FALSE(captions.track(path));
}

TEST_F(TranscriptTab, AnEditWithCaptionsOnCutsThemFromTheEditedText) {
    save(document({segment(0, 1800, "Helo there."), segment(2500, 4000, "Welcome.")}));
    ReviewWindowController& controller = open();
    controller.captionControls()->toggle()->activate();
    // The captions have to be finished before the edit, or the test would not show that existing
    // ones are cut again.
    ASSERT_TRUE(settleUntil([&] { return !controller.captionControls()->isBusy(); }));
    ASSERT_TRUE(controller.captionControls()->toggle()->isOn());

    controller.applyTranscriptEdit(controller.transcriptSpans()[0], "Hello there.");
    // Waits for the saved track and not for the row, because the captions follow the edit later.
    // The rfind at position 0 is a test for the beginning, and "Helo" does not pass it.
    ASSERT_TRUE(settleUntil([&] {
        const auto track = captions.track(path);
        return track && !track->segments.empty() && track->segments.front().text.rfind("Hello", 0) == 0;
    }));
    // Once the track is cut again, no refresh may be left pending.
    EXPECT_FALSE(controller.captionsNeedRefreshAfterTranscript());
}

TEST_F(TranscriptTab, AHundredThousandSegmentsWithOddTimesAreShownABatchAtATime) {
    std::vector<TranscriptSegmentRecord> segments;
    // Every third text ends in a full stop, so the rows are "word <i>said</i>." after joining,
    // made of three segments or, after the two changes below, sometimes of two.
    for (std::int64_t i = 0; i < 100'000; ++i)
        segments.push_back({.startMs = i * 100, .endMs = i * 100 + 50, .text = i % 3 == 2 ? "<i>said</i>." : "word"});
    // Ends before it starts, and both times are negative.
    segments[0] = {.startMs = -5'000, .endMs = -9'000, .text = "Before the start."};
    // The widest possible span, the wrong way round: taking the start from the end would overflow.
    segments[3] = {.startMs = LLONG_MAX, .endMs = LLONG_MIN, .text = "Far away."};
    save(document(segments));
    ReviewWindowController& controller = open();
    settle();

    // 100,000 segments make 33,333 rows of three and one row for the last segment, 33,334 in all.
    // The changed segments 0 and 3 end in full stops and become rows of their own, which adds two.
    ASSERT_EQ(controller.transcriptSpans().size(), 33'336u);  // the two changed rows stand alone
    const auto rows = controller.transcriptRows();
    ASSERT_FALSE(rows.empty());
    // All spans are known at once, but widgets are built for a small part of them; a widget for
    // each would make opening a long transcript slow.
    EXPECT_LT(rows.size(), 1000);
    EXPECT_EQ(rows[0]->findChild<QLabel*>()->text(), "00:00");
    // Segments 1 and 2, what is left of the first three after segment 0 was split off. The tags
    // are shown as text.
    EXPECT_EQ(rows[1]->text(), "word <i>said</i>.");
    EXPECT_EQ(rows[2]->findChild<QLabel*>()->text(), "153722867280912:56");
    // The text for copying begins with the first segment, whose negative start is shown as zero
    // here too.
    const std::string text = controller.transcriptText();
    EXPECT_EQ(text.substr(0, text.find('\n')), "[0:00] Before the start.");

    QScrollBar* bar = controller.transcriptScroll()->verticalScrollBar();
    // Reaching the end of the scroll bar makes the window build more rows. The earlier list is a
    // copy, so its size is still the one from before.
    bar->setValue(bar->maximum());
    settle();
    EXPECT_GT(controller.transcriptRows().size(), rows.size());
}

} // namespace
