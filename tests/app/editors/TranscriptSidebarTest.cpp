// The editor window's transcript sidebar on Qt's offscreen platform: a recording's still with a
// transcript side file, a fake clipboard and a fake clock for the status line.

#include "app/editors/EditorWindowController.h"

#include "CanvasTestSupport.h"
#include "app/editors/TranscriptSidebarView.h"
#include "app/recording-surfaces/SurfaceClock.h"
#include "platform/desktop/Clipboard.h"
#include "support/ScreenshotCapture.h"
#include "support/ScriptedPrompts.h"
#include "support/TemporaryFolder.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

using namespace brimlark;
using namespace brimlark::testing;

namespace {

// The later segment comes first in the file, and the other text has a leading space and a trailing
// newline, so the expected rows and prompts also show that segments are put in time order and
// trimmed. The `<b>` tags have to appear as typed characters, not as bold text.
constexpr const char* kTwoSegments = R"({"segments": [
    {"startMs": 65000, "endMs": 70000, "text": "Ann owns the <b>release</b> notes, due once every desktop is checked."},
    {"startMs": 5000, "endMs": 9000, "text": " We ship on Friday.\n"}]})";

// The services hold plain pointers to these members, so they must not outlive the fixture. Each
// test gets a new fixture, which is why `clipboard.writes` counts from zero in every test.
struct SidebarTest : ::testing::Test {
    TemporaryFolder folder{"transcript-sidebar"};
    ScriptedPrompts prompts;
    platform::FakeClipboard clipboard;
    FakeSurfaceClock clock;

    void SetUp() override {
        // Must run before `open()` shows an editor. The fixed screen size gives the height checks
        // the same room on every machine.
        EditorWindowController::setServices({.prompts = &prompts,
                                             .clipboard = &clipboard,
                                             .availableScreen = [] { return QSizeF(1512, 944); },
                                             .clock = &clock});
    }
    void TearDown() override {
        // The editors go first, while the clipboard, clock and prompts they were given still
        // exist. Emptying the services then leaves no pointer to members that are about to be
        // destroyed.
        EditorWindowController::discardAll();
        EditorWindowController::setServices({});
    }

    // An editor on a recording's wide, flat still whose transcript file holds `transcript` (none:
    // no file).
    EditorWindowController* open(const char* transcript) {
        // The file name matters: it becomes the sidebar's `captureTitle` and the title inside the
        // copied prompts.
        const auto still = folder / "Team demo.png";
        EXPECT_TRUE(whiteImage(1200, 240).save(QString::fromStdString(still.string())));
        Capture capture = screenshotCapture(still);
        capture.kind = CaptureKind::recording;
        // The path is set even when no file is written, so a null `transcript` stands for a side
        // file that is absent, not for a capture without a path.
        capture.transcriptPath = (folder / "Team demo.transcript.json").string();
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // `show()` runs.
        if (transcript) std::ofstream(capture.transcriptPath) << transcript;
        EditorWindowController* editor = EditorWindowController::show(capture);
        // gtest's ASSERT macros need a function returning void, so this only records the failure;
        // callers check the returned pointer themselves before using it.
        EXPECT_TRUE(editor && editor->transcriptSidebar());
        if (editor) {
            // The geometry checks need a window that has really been shown and laid out.
            EXPECT_TRUE(QTest::qWaitForWindowExposed(editor->window()));
        }
        return editor;
    }
};

QString askText(const EditorWindowController& editor) { return editor.transcriptSidebar()->askStatus()->text(); }
AskStatusTone askTone(const EditorWindowController& editor) { return editor.transcriptSidebar()->askStatusTone(); }
// Reads the colour the label's palette really holds, so a tone that changes without its colour
// being applied is noticed.
QColor askColour(const EditorWindowController& editor) {
    return editor.transcriptSidebar()->askStatus()->palette().color(QPalette::WindowText);
}

} // namespace

TEST_F(SidebarTest, ShowsTheTranscriptAndTheActionGrid) {
    EditorWindowController* editor = open(kTwoSegments);
    ASSERT_TRUE(editor);
    TranscriptSidebarView& sidebar = *editor->transcriptSidebar();
    EXPECT_EQ(sidebar.parentWidget(), editor->transcriptColumn());
    EXPECT_EQ(sidebar.width(), 320);
    EXPECT_EQ(sidebar.captureTitle, "Team demo.png");
    EXPECT_EQ(sidebar.statusLabel()->text(), "2 segments");
    QStringList rows;
    for (QAbstractButton* row : sidebar.segmentRows()) rows << row->text();
    // 5000 ms gives 0:05 and 65000 ms gives 1:05, sorted by start although the file lists them the
    // other way round.
    EXPECT_EQ(rows, (QStringList{"[0:05]  We ship on Friday.",
                                 "[1:05]  Ann owns the <b>release</b> notes, due once every desktop is checked."}));
    // A long line wraps by words within the column instead of being cut to one line.
    const auto lines = sidebar.segmentRows();
    EXPECT_LT(lines[1]->geometry().right(), sidebar.scrollView()->viewport()->width());
    // Two line heights prove at least one wrap; the short row may have one line plus 8 pixels of
    // padding, so rows are sized to their own text.
    EXPECT_GE(lines[1]->height(), 2 * lines[1]->fontMetrics().lineSpacing());
    EXPECT_LE(lines[0]->height(), lines[0]->fontMetrics().lineSpacing() + 8);
    // Beside a flat picture the window is tall enough for the list, the grid, the field and the
    // message without overlapping.
    EXPECT_GE(sidebar.scrollView()->height(), 180);
    EXPECT_EQ(sidebar.templatesScroll()->height(), 200);
    EXPECT_LE(sidebar.templatesScroll()->geometry().bottom(), sidebar.customInput()->geometry().top());
    EXPECT_LE(sidebar.customInput()->geometry().bottom(), sidebar.askStatus()->geometry().top());
    EXPECT_LE(sidebar.askStatus()->geometry().bottom(), sidebar.height() - 8);

    QGridLayout& grid = *sidebar.templatesGrid();
    // Ten rows of two cells. Action `i` sits at row `i / 2`, column `i % 2`: action 5 is in row 2,
    // column 1.
    EXPECT_EQ(grid.rowCount(), 10);
    const auto& catalogue = AIActionTemplates::all();
    for (std::size_t i = 0; i < catalogue.size(); ++i) {
        auto* button = qobject_cast<QPushButton*>(grid.itemAtPosition(int(i / 2), int(i % 2))->widget());
        ASSERT_TRUE(button) << i;
        EXPECT_EQ(button->objectName().toStdString(), catalogue[i].id);
        EXPECT_EQ(button->text().toStdString(), catalogue[i].shortLabel);
        EXPECT_EQ(button->toolTip().toStdString(), catalogue[i].description);
    }
    // Row 9, column 1 would belong to action 19. It holds a widget that is not a button, so a
    // catalogue grown to twenty actions fails here and the grid's expectations need changing.
    QWidget* lastCell = grid.itemAtPosition(9, 1)->widget();
    ASSERT_TRUE(lastCell);
    EXPECT_FALSE(qobject_cast<QAbstractButton*>(lastCell));
    EXPECT_EQ(sidebar.customInput()->placeholderText(), "Custom output, then press Return");
    EXPECT_EQ(sidebar.askStatus()->text(), "");
}

TEST_F(SidebarTest, AClickCopiesThePromptAndSaysSoForTwoPointFourSeconds) {
    EditorWindowController* editor = open(kTwoSegments);
    ASSERT_TRUE(editor);
    TranscriptSidebarView& sidebar = *editor->transcriptSidebar();
    sidebar.templateButton("summary")->click();
    // The expected text comes from the same builder the application offers, so this checks which
    // action, title and segments were passed; the literal ending below pins the transcript's
    // format independently.
    EXPECT_EQ(clipboard.text.toStdString(), buildAIActionPrompt(*AIActionTemplates::find("summary"), "Team demo.png",
                                                                editor->transcriptSegments(), ""));
    EXPECT_TRUE(clipboard.text.endsWith("[0:05] We ship on Friday.\n[1:05] Ann owns the <b>release</b> notes, due once "
                                        "every desktop is checked."));
    EXPECT_EQ(askText(*editor), "Summary prompt copied.");
    EXPECT_EQ(askTone(*editor), AskStatusTone::success);
    EXPECT_EQ(askColour(*editor), TranscriptSidebarView::toneColor(AskStatusTone::success));

    // Just short of the 2.4 s after which the message is cleared.
    clock.advance(2.3);
    EXPECT_EQ(askText(*editor), "Summary prompt copied.");
    sidebar.templateButton("chapters")->click();  // a second message restarts the period
    EXPECT_EQ(askText(*editor), "Chapters prompt copied.");
    EXPECT_EQ(clipboard.writes, 2);
    // Now 4.6 s after the first click but 2.3 s after the second. Had the first timer survived, it
    // would have cleared the new message 0.1 s after the second click.
    clock.advance(2.3);
    EXPECT_EQ(askText(*editor), "Chapters prompt copied.");
    // 2.5 s after the second click, so its own period is over.
    clock.advance(0.2);
    EXPECT_EQ(askText(*editor), "");
    EXPECT_EQ(askTone(*editor), AskStatusTone::neutral);
    EXPECT_EQ(askColour(*editor), TranscriptSidebarView::toneColor(AskStatusTone::neutral));
    // The replaced timer must be gone too, not merely ignored when it fires.
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST_F(SidebarTest, TheCustomRequestGoesThroughTheSummaryAction) {
    EditorWindowController* editor = open(kTwoSegments);
    ASSERT_TRUE(editor);
    QLineEdit& input = *editor->transcriptSidebar()->customInput();
    // Return on an empty or all-whitespace field does nothing at all: no copy, and no status
    // message either.
    for (const char* blank : {"", "   ", "\t "}) {
        input.setText(blank);
        QTest::keyClick(&input, Qt::Key_Return);
    }
    EXPECT_EQ(clipboard.writes, 0);
    EXPECT_EQ(askText(*editor), "");

    input.setText("  list the risks ");
    QTest::keyClick(&input, Qt::Key_Return);
    EXPECT_EQ(clipboard.text.toStdString(), buildAIActionPrompt(*AIActionTemplates::find("summary"), "Team demo.png",
                                                                editor->transcriptSegments(), "list the risks"));
    // The line breaks on both sides make this fail if any of the typed outer spaces reach the
    // prompt.
    EXPECT_TRUE(clipboard.text.contains("\nSpecific request: list the risks\n"));
    EXPECT_EQ(askText(*editor), "Summary prompt copied.");
    EXPECT_EQ(input.text(), "  list the risks ");  // the field keeps its text
}

TEST_F(SidebarTest, WithoutATranscriptNothingIsCopied) {
    // No file, text that is not JSON, and valid JSON whose segment is not an object all end in the
    // same state. The cast is needed because a bare `nullptr` beside string literals gives the
    // list no common element type.
    for (const char* transcript : {static_cast<const char*>(nullptr), "not json", R"({"segments": ["a string"]})"}) {
        SCOPED_TRACE(transcript ? transcript : "no file");
        EditorWindowController* editor = open(transcript);
        ASSERT_TRUE(editor);
        TranscriptSidebarView& sidebar = *editor->transcriptSidebar();
        EXPECT_EQ(sidebar.statusLabel()->text(), "No transcript available.");
        EXPECT_TRUE(sidebar.segmentRows().empty());

        sidebar.templateButton("bug-report")->click();
        EXPECT_EQ(askText(*editor), "Transcript required.");
        EXPECT_EQ(askTone(*editor), AskStatusTone::error);
        EXPECT_EQ(askColour(*editor), TranscriptSidebarView::toneColor(AskStatusTone::error));
        // A request that is not blank is refused in the same way as a button, leaving the
        // clipboard untouched.
        sidebar.customInput()->setText("anything");
        QTest::keyClick(sidebar.customInput(), Qt::Key_Return);
        EXPECT_EQ(askText(*editor), "Transcript required.");
        EXPECT_EQ(clipboard.writes, 0);
        // Exactly 2.4 s: the message is cleared at the limit itself, not only after it.
        clock.advance(2.4);
        EXPECT_EQ(askText(*editor), "");
        // The fixture spans all three passes, so each closes its own editor here; `TearDown` comes
        // only after the last.
        EditorWindowController::discardAll();
    }
}
