// Apply edits in a review window as the application builds it: the real trim editor cuts a movie made
// at run time in place, and once it has handed the cut over, the editor and its old timeline are gone
// and the window's own player plays the saved movie at its new length.

#include "ReviewTestSupport.h"

#include "app/editors/VideoTrimEditorView.h"
#include "platform/media/MovieProbe.h"
#include "support/TemporaryFolder.h"
#include "support/TestMovie.h"

#include <QLabel>
#include <QPointer>
#include <QTest>

using namespace brimlark;
using brimlark::testing::ReviewTest;

namespace {

class TrimApplied : public ReviewTest {
protected:
    ~TrimApplied() override { closeAll(); }

    brimlark::testing::TemporaryFolder folder{"brimlark-trim-applied"};
};

TEST_F(TrimApplied, TheEditorGoesAndTheWindowPlaysTheSavedCut) {
    const std::string path = (folder / "Demo.mp4").string();
    brimlark::testing::makeTestMovie(path, {.seconds = 6, .recorderLayout = true});
    const ReviewServices system = ReviewServices::system();
    ReviewServices s = services();
    s.makePlayer = system.makePlayer;
    s.makeTrimEditor = system.makeTrimEditor;
    ReviewWindowController& controller = ReviewWindowController::present(recording(path), {}, logging(), s);
    controller.makeOrReuseVideoView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(controller.player()->duration() - 6) < 0.1; }, 30000));

    controller.enterInlineEditor();
    const QPointer<VideoTrimEditorView> editor = dynamic_cast<VideoTrimEditorView*>(controller.videoTrimEditor());
    ASSERT_TRUE(editor);
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->durationLoaded(); }, 30000));
    editor->model().pushUndoState();
    editor->model().setTrim(1, 4);
    editor->syncEdits();
    editor->apply();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor || !editor->isExporting(); }, 120000));
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->statusLabel()->text(), "Saved.");
    const auto cut = platform::probeMovie(path);
    ASSERT_TRUE(cut.durationSeconds);
    EXPECT_NEAR(*cut.durationSeconds, 3, 0.1);

    // A moment later the window hears of the save: the editor goes (deleted, not merely covered) and
    // the details show again.
    EXPECT_TRUE(QTest::qWaitFor([&] { return editor.isNull(); }, 10000));
    EXPECT_EQ(controller.videoTrimEditor(), nullptr);
    EXPECT_TRUE(controller.leftDetailsView()->isVisibleTo(controller.window()));
    ASSERT_TRUE(controller.player()->currentItem());
    EXPECT_EQ(controller.player()->currentItem()->file, path);
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(controller.player()->duration() - *cut.durationSeconds) < 0.05; },
                                30000))
        << "the window's player is " << controller.player()->duration() << " s long";
}

} // namespace
