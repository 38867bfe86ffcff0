// Where the keyboard focus goes when a control of the review window hides or disables itself as it
// acts: to the view where the change shows, never on round the window's chain to its close button,
// where the next Space or Return would close the window. Where it starts when the window opens, and
// that Tab moves on out of the multi-line fields.

#include "ReviewTestSupport.h"

#include "app/composition/FakePlayerBackend.h"
#include "app/composition/PlayerView.h"
#include "app/controls/ReviewChipButton.h"
#include "app/controls/ReviewTranscriptRow.h"
#include "app/editors/VideoTrimEditorView.h"
#include "app/review/ReviewReportCard.h"
#include "app/review/ReviewSharingHeader.h"
#include "app/transcripts/CaptionTrackStore.h"
#include "app/transcripts/TranscriptStore.h"
#include "support/ScriptedPrompts.h"
#include "support/TemporaryFolder.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTextEdit>

using namespace brimlark;
using brimlark::testing::ReviewTest;
using brimlark::testing::document;
using brimlark::testing::segment;

namespace {

class ReviewFocus : public ReviewTest {
protected:
    ~ReviewFocus() override { closeAll(); }

    ReviewServices focusServices() {
        ReviewServices s = services();
        s.readTranscript = [this](const std::string& movie) { return transcripts.transcript(movie); };
        s.transcriptStore = &transcripts;
        s.captionStore = &captions;
        s.prompts = &prompts;
        // The real editor on a fake player, this test's clock and an export the test finishes.
        s.makeTrimEditor = [this](const Capture& capture, std::function<void()> onCancel,
                                  std::function<void(const std::string&, const std::vector<KeptRange>&)> onApplied)
            -> QWidget* {
            VideoTrimEditorView::Services editorServices;
            editorServices.makePlayer = [] {
                auto player = std::make_unique<FakePlayerBackend>();
                player->setDuration(10);
                return player;
            };
            editorServices.clock = &clock;
            editorServices.loadDuration = [](const std::filesystem::path&, Guard, std::function<void(double)> done) {
                done(10);
            };
            editorServices.exportRanges = [this](const std::filesystem::path&, std::vector<TimeRange>,
                                                 platform::ExportProgress, std::stop_token, Guard,
                                                 VideoTrimEditorView::Services::ExportDone done) {
                finishExport = std::move(done);
            };
            editorServices.timelineVisuals = false;
            auto* editor = new VideoTrimEditorView(capture.path, capture, editorServices);
            editor->onCancel = std::move(onCancel);
            editor->onApplied = [onApplied = std::move(onApplied)](const std::filesystem::path& movie,
                                                                   const std::vector<TimeRange>& kept) {
                std::vector<KeptRange> ranges;
                for (const TimeRange& range : kept) ranges.emplace_back(range.lower, range.upper);
                onApplied(movie.string(), ranges);
            };
            return editor;
        };
        return s;
    }

    // The window shown and active, so that it has a focus widget at all. Its AI runs wait for the
    // test to answer them through `finishRun`.
    ReviewWindowController& open(int tab) {
        auto callbacks = logging();
        callbacks.onRunAction = [this](const ReviewReportKind&, const std::string&,
                                       std::function<void(const ReviewReportState&)> completion) {
            finishRun = std::move(completion);
        };
        ReviewWindowController& controller =
            ReviewWindowController::present(recording(path), {}, std::move(callbacks), focusServices());
        controller.makeOrReuseVideoView();
        controller.selectTab(tab);
        controller.window()->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(controller.window()));
        settle();
        return controller;
    }

    static QWidget* closeButton(const ReviewWindowController& controller) {
        for (QWidget* child : controller.window()->findChildren<QWidget*>())
            if (child->accessibleName() == "Close") return child;
        return nullptr;
    }

    // Focuses `control` as Tab would and presses it with Space.
    static void pressWithSpace(QWidget* control) {
        control->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), control);
        QTest::keyClick(control, Qt::Key_Space);
    }

    static std::string describe(const QWidget* widget) {
        if (!widget) return "nothing";
        return std::string(widget->metaObject()->className()) + " \"" + widget->accessibleName().toStdString() + "\"";
    }

    brimlark::testing::TemporaryFolder folder{"brimlark-review-focus"};
    std::string path = brimlark::testing::standInFile(folder / "Demo.mp4");
    TranscriptStore transcripts{center};
    CaptionTrackStore captions;
    brimlark::testing::ScriptedPrompts prompts;
    VideoTrimEditorView::Services::ExportDone finishExport;
    std::function<void(const ReviewReportState&)> finishRun;
};

#define EXPECT_FOCUS_ON(controller, expected)                                                               \
    do {                                                                                                     \
        QWidget* const focus = QApplication::focusWidget();                                                  \
        EXPECT_NE(focus, closeButton(controller)) << "the close button took the focus";                     \
        EXPECT_EQ(focus, (expected)) << "focus on " << describe(focus) << ", not " << describe(expected);    \
    } while (false)

// Apply edits and Cancel both end the editor; the player, which takes Space for play and pause, holds
// the focus then. During the export, with Apply edits disabled, the editor keeps it for its own keys.
TEST_F(ReviewFocus, LeavingTheTrimEditorHandsTheFocusToThePlayer) {
    for (const bool apply : {true, false}) {
        SCOPED_TRACE(apply ? "Apply edits" : "Cancel");
        ReviewWindowController& controller = open(0);
        controller.enterInlineEditor();
        settle();
        auto* editor = dynamic_cast<VideoTrimEditorView*>(controller.videoTrimEditor());
        ASSERT_TRUE(editor);
        if (apply) {
            editor->model().pushUndoState();
            editor->model().setTrim(1, 4);
            editor->syncEdits();
            pressWithSpace(editor->applyButton());
            ASSERT_TRUE(editor->isExporting());
            EXPECT_FOCUS_ON(controller, static_cast<QWidget*>(editor));
            ASSERT_TRUE(finishExport);
            finishExport(std::nullopt);
            finishExport = nullptr;
            clock.advance(VideoTrimEditorView::kAppliedDelaySeconds);
        } else {
            pressWithSpace(editor->cancelButton());
        }
        settle();
        ASSERT_EQ(controller.videoTrimEditor(), nullptr);
        EXPECT_FOCUS_ON(controller, static_cast<QWidget*>(controller.playerView()));
        closeAll();
    }
}

// Generate transcript (and its other titles) hides itself while the transcript is made: the focus
// goes to the transcript area's status, then to the list once the transcript is there.
TEST_F(ReviewFocus, GeneratingHandsTheFocusToTheTranscript) {
    struct Case {
        const char* title;
        std::function<void(ReviewWindowController&)> enter;
    };
    const Case cases[] = {
        {"Generate transcript", [](ReviewWindowController& c) { c.applyTranscript(std::nullopt); }},
        {"Try again", [](ReviewWindowController& c) { c.setTranscriptFailed("The service is busy."); }},
        {"Regenerate", [](ReviewWindowController& c) { c.setTranscript(document({segment(0, 900, "Hello.")})); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ReviewWindowController& controller = open(1);
        c.enter(controller);
        settle();
        ASSERT_EQ(controller.transcriptRegenerateButton()->text(), c.title);
        pressWithSpace(controller.transcriptRegenerateButton());
        ASSERT_TRUE(controller.isGeneratingTranscript());
        EXPECT_FOCUS_ON(controller, controller.transcriptView());
        EXPECT_NE(controller.transcriptView(), controller.transcriptScroll());

        controller.setTranscript(document({segment(0, 900, "Hello there.")}));
        settle();
        EXPECT_FOCUS_ON(controller, static_cast<QWidget*>(controller.transcriptScroll()));
        closeAll();
    }
}

// Restore original hides itself once the original is back: the focus goes to the list it restored.
TEST_F(ReviewFocus, RestoringTheOriginalHandsTheFocusToTheList) {
    transcripts.save(document({segment(0, 900, "Helo.")}), path);
    ReviewWindowController& controller = open(1);
    controller.applyTranscriptEdit(controller.transcriptSpans()[0], "Hello.");
    settle();
    ASSERT_TRUE(controller.transcriptRestoreButton()->isVisible());
    pressWithSpace(controller.transcriptRestoreButton());
    settle();
    EXPECT_FALSE(controller.transcriptRestoreButton()->isVisible());
    EXPECT_FOCUS_ON(controller, static_cast<QWidget*>(controller.transcriptScroll()));
}

// Share work disables the copy button and the visibility chip: the focus waits on the header and is
// back on the control it left when the work ends.
TEST_F(ReviewFocus, ShareWorkParksTheFocusOnTheHeaderAndGivesItBack) {
    ReviewWindowController& controller = open(0);
    ReviewSharingHeader* header = controller.sharingHeader();
    for (QWidget* control : {static_cast<QWidget*>(header->copyButton()), static_cast<QWidget*>(header->visibilityChip())}) {
        SCOPED_TRACE(describe(control));
        control->setFocus(Qt::TabFocusReason);
        controller.setShareBusy(true, "Uploading…");
        EXPECT_FOCUS_ON(controller, static_cast<QWidget*>(header));
        controller.flashUploadConfirmed();
        EXPECT_FOCUS_ON(controller, control);
    }
}

// The window opens with the focus on the player: Space plays at once, and the first Tab goes on to
// the player's own controls, never to the close button, so the Space after it closes nothing. From
// the window's background (a click there) the first Tab misses the close button too.
TEST_F(ReviewFocus, TheWindowOpensOnThePlayerAndItsFirstTabMissesTheCloseButton) {
    ReviewWindowController& controller = open(0);
    ASSERT_EQ(QApplication::focusWidget(), controller.playerView()) << describe(QApplication::focusWidget());
    QTest::keyClick(controller.playerView(), Qt::Key_Space);
    EXPECT_TRUE(controller.player()->isPlaying());

    QTest::keyClick(controller.playerView(), Qt::Key_Tab);
    QWidget* const first = QApplication::focusWidget();
    ASSERT_TRUE(first);
    EXPECT_NE(first, closeButton(controller));
    EXPECT_TRUE(controller.playerView()->isAncestorOf(first)) << describe(first);
    QTest::keyClick(first, Qt::Key_Space);
    settle();
    EXPECT_TRUE(controller.window()->isVisible());

    controller.window()->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(controller.window(), Qt::Key_Tab);
    ASSERT_TRUE(QApplication::focusWidget());
    EXPECT_NE(QApplication::focusWidget(), closeButton(controller));
    EXPECT_NE(QApplication::focusWidget(), controller.window());
}

// Tab walks from the title through the description, typing nothing into it, on into the right-hand
// column; and out of the multi-line fields there: a transcript row and a bug report's summary.
TEST_F(ReviewFocus, TabMovesOnOutOfEveryMultiLineField) {
    transcripts.save(document({segment(0, 900, "Hello there.")}), path);
    ReviewWindowController& controller = open(0);
    const QString description = controller.descriptionTextView()->toPlainText();
    controller.detailsTitleField()->setFocus(Qt::TabFocusReason);
    bool reachedRight = false;
    for (int press = 0; press < 40 && !reachedRight; ++press) {
        ASSERT_TRUE(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reachedRight = controller.rightPane()->isAncestorOf(QApplication::focusWidget());
    }
    EXPECT_TRUE(reachedRight) << "the focus stayed on " << describe(QApplication::focusWidget());
    EXPECT_EQ(controller.descriptionTextView()->toPlainText(), description);

    struct Field {
        const char* name;
        int tab;
        std::function<QWidget*()> find;
    };
    const Field fields[] = {
        {"transcript row", 1, [&]() -> QWidget* {
             const auto rows = controller.transcriptRows();
             return rows.isEmpty() ? nullptr : rows[0]->body();
         }},
        {"bug report summary", 0, [&]() -> QWidget* {
             controller.runQuickAction(ReviewReportKind::bugReport());
             if (!finishRun) return nullptr;
             finishRun(ReviewReportState::loaded({{.title = "Save fails", .summary = "It breaks."}}));
             const auto cards = controller.resultCards();
             if (cards.isEmpty() || cards[0]->issueViews().empty()) return nullptr;
             return cards[0]->issueViews()[0]->summaryView();
         }},
    };
    for (const Field& field : fields) {
        SCOPED_TRACE(field.name);
        controller.selectTab(field.tab);
        settle();
        QWidget* const edit = field.find();
        ASSERT_TRUE(edit);
        const QString before = edit->property("plainText").toString();
        edit->setFocus(Qt::MouseFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), edit);
        QTest::keyClick(edit, Qt::Key_Tab);
        EXPECT_NE(QApplication::focusWidget(), edit);
        EXPECT_EQ(edit->property("plainText").toString(), before);
    }
}

} // namespace
