// The content workspace, intent picker and transformation window offscreen: their looks per
// state, the one-per-capture and one-at-a-time rules, selecting and committing, and the
// transformation's steps on a real movie with its cancel that reports once.

#include "support/TemporaryFolder.h"
#include "support/TestMovie.h"

#include "app/composition/FakePlayerBackend.h"
#include "app/composition/PlayerView.h"
#include "app/core/CaptureContentMetadataStore.h"
#include "app/core/WorkerPool.h"
#include "app/sharing/CaptureContentAnalyzer.h"
#include "app/sharing/ContentWindowLooks.h"
#include "app/sharing/ContentWorkspaceWindow.h"
#include "app/sharing/IntentPickerWindow.h"
#include "app/sharing/TransformationWindow.h"

#include <QCheckBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <fstream>

using namespace brimlark;
using brimlark::testing::TemporaryFolder;

namespace {

// The QTRY waits return as soon as their condition holds, so this long limit costs time only when
// a test is about to fail.
constexpr int kWorkerTimeoutMs = 30000;  // the machine may be loaded; nothing here is timed

// Nothing needs to exist at the path: the capture is filled in by hand, and the file name is its
// last component, so "/tmp/a.mp4" gives "a.mp4". Fields not set here keep their defaults.
Capture captureAt(const std::string& path) {
    Capture capture;
    capture.kind = CaptureKind::recording;
    capture.path = path;
    capture.fileName = std::filesystem::path(path).filename().string();
    return capture;
}

// The record comes from the analyzer's own static functions, so the workspace can be tested
// without a movie. The marks at 12 and 30 seconds in a length of 45 give three chapters, and the
// second starts at 12.0; the workspace test relies on both, so change these numbers together with
// its expectations.
CaptureContentMetadata analysedRecord(const std::string& path) {
    return CaptureContentAnalyzer::assemble(path, RecordingIntent::tutorial, std::nullopt, 45.0, 2,
                                            CaptureContentAnalyzer::buildChapters({12.0, 30.0}, 45.0));
}

// sendEvent() delivers the event before it returns, so a caller can check the hover state on its
// next line without running the event loop.
void sendEnter(QWidget* widget) {
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(widget, &enter);
}

void sendLeave(QWidget* widget) {
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(widget, &leave);
}

// The brightest grey level in a rectangle of the widget's picture.
int brightest(QWidget* widget, QRect area) {
    // The area is read in image pixels, which match widget coordinates at a device pixel ratio of
    // 1. The loops stop at the picture's right and bottom edges but do not clip the left and top,
    // so the area must start inside the widget.
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int best = 0;
    for (int y = area.top(); y <= area.bottom() && y < image.height(); ++y)
        for (int x = area.left(); x <= area.right() && x < image.width(); ++x) best = std::max(best, qGray(image.pixel(x, y)));
    // An area that lies wholly beyond the right or bottom edge reads no pixel and gives 0, which
    // would satisfy an upper bound and fail a lower one.
    return best;
}

} // namespace

TEST(ContentLooks, FillsFollowTheFirstStateThatApplies) {
    // Each row holds the three states and then the fill expected from each function. In the third
    // row selection wins over hovering, so the asset row gets 0.1 and not 0.06; in the fourth,
    // pressing wins over both, so the intent card gets 0.2 and not 0.14.
    const struct {
        bool pressed, selected, hovering;
        double assetRow, exportPill, chapterRow, intentCard;
    } cases[] = {
        {false, false, false, 0, 0.1, 0, 0.06},   {false, false, true, 0.06, 0.18, 0.06, 0.1},
        {false, true, true, 0.1, 0.18, 0.06, 0.14}, {true, true, true, 0.1, 0.3, 0.06, 0.2},
        {true, false, false, 0, 0.3, 0, 0.2},
    };
    for (const auto& c : cases) {
        // Message writes a bool as a word, so a failure in the third row is labelled
        // "falsetruetrue".
        SCOPED_TRACE(::testing::Message() << c.pressed << c.selected << c.hovering);
        // The asset row's fill takes no pressed state, which is why its expected value stays at
        // 0.1 from the third row to the fourth.
        EXPECT_DOUBLE_EQ(ContentLooks::assetRowFill(c.selected, c.hovering), c.assetRow);
        EXPECT_DOUBLE_EQ(ContentLooks::exportPillFill(c.pressed, c.hovering), c.exportPill);
        EXPECT_DOUBLE_EQ(ContentLooks::chapterRowFill(c.hovering), c.chapterRow);
        EXPECT_DOUBLE_EQ(ContentLooks::intentCardFill(c.pressed, c.selected, c.hovering), c.intentCard);
    }
    EXPECT_EQ(ContentLooks::intentCardBorder(true, true), (ContentLooks::Border{1.5, QColor::fromRgbF(1.0f, 0.482f, 0.2f)}));
    EXPECT_EQ(ContentLooks::intentCardBorder(false, true).width, 0.5);
    // QColor keeps its channels as integers, so an alpha of 0.14 does not come back exactly and
    // needs a tolerance.
    EXPECT_NEAR(ContentLooks::intentCardBorder(false, true).color.alphaF(), 0.14, 0.005);
    EXPECT_NEAR(ContentLooks::intentCardBorder(false, false).color.alphaF(), 0.08, 0.005);
}

TEST(ContentWorkspace, AComingSoonAssetStaysDimmedUnderThePointer) {
    // Both assets have the same kind, so a difference in how the two rows are drawn can only come
    // from the status.
    ContentAsset soon{.kind = ContentAssetKind::summary, .status = ContentAssetStatus::comingSoon};
    ContentAsset ready{.kind = ContentAssetKind::summary, .status = ContentAssetStatus::ready};
    QWidget host;
    host.setStyleSheet("background: black");
    // The rows live on the stack with the host as parent. They are declared after it and so
    // destroyed first, which takes them off its child list; in the other order the host would try
    // to delete them itself.
    AssetRow dimmed(soon, &host), plain(ready, &host);
    for (auto* row : {&dimmed, &plain}) {
        row->resize(260, 36);
        sendEnter(row);
        EXPECT_TRUE(row->isHovering());
        EXPECT_DOUBLE_EQ(row->fillOpacity(), 0.06);
    }
    const QRect title(36, 8, 60, 20);
    // Even over a white hover fill the dimmed title stays under the limit: 0.06 of 255 is about
    // 15, and white at 0.55 over that is about 140 + 7 = 147.
    EXPECT_LT(brightest(&dimmed, title), 170);  // white at 0.55 over the hover fill
    EXPECT_GT(brightest(&plain, title), 230);
    sendLeave(&dimmed);
    EXPECT_FALSE(dimmed.isHovering());
}

TEST(ContentWorkspace, OneWorkspacePerCaptureWhichPausesAndLeavesOnClose) {
    auto* player = new FakePlayerBackend;
    player->setDuration(45);
    // The window takes ownership through the unique_ptr while the test keeps the raw pointer to
    // inspect it. The factory may therefore run only once: a second call would give the same
    // object two owners.
    const auto makePlayer = [player] { return std::unique_ptr<PlayerBackend>(player); };
    auto* first = ContentWorkspaceWindow::open(captureAt("/tmp/a.mp4"), analysedRecord("/tmp/a.mp4"), makePlayer);
    // The path identifies the workspace, so this call needs no player factory: it gets the window
    // that is already open.
    EXPECT_EQ(ContentWorkspaceWindow::open(captureAt("/tmp/a.mp4"), analysedRecord("/tmp/a.mp4")), first);
    auto* other = ContentWorkspaceWindow::open(captureAt("/tmp/b.mp4"), analysedRecord("/tmp/b.mp4"),
                                               [] { return std::make_unique<FakePlayerBackend>(); });
    EXPECT_NE(other, first);
    EXPECT_EQ(ContentWorkspaceWindow::openWorkspace("/tmp/a.mp4"), first);

    // The full video is shown first, in the shared player.
    ASSERT_TRUE(first->selectedAsset());
    EXPECT_EQ(first->selectedAsset()->kind, ContentAssetKind::fullVideo);
    EXPECT_EQ(first->sharedPlayer(), player);
    // One entry means the movie was loaded once; the later check that the size is still 1 shows
    // that a chapter click seeks in the loaded item and does not load it again.
    ASSERT_EQ(player->replacements.size(), 1u);
    EXPECT_EQ(player->replacements[0].item->file, "/tmp/a.mp4");
    EXPECT_TRUE(first->assetRows()[0]->isSelected());

    // A chapter plays from its start; the player stays the same across selections.
    first->selectAsset(first->metadata().derivedAssets[1]);
    const auto chapters = first->chapterRows();
    ASSERT_EQ(chapters.size(), 3u);
    EXPECT_EQ(chapters[1]->chapter().title, "Chapter 1");
    QTest::mouseClick(chapters[1], Qt::LeftButton);
    ASSERT_FALSE(player->seeks.empty());
    EXPECT_DOUBLE_EQ(player->seeks.back(), 12.0);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(player->replacements.size(), 1u);

    // An asset that cannot be made yet shows the placeholder, and the player pauses.
    first->selectAsset(first->metadata().derivedAssets[3]);
    EXPECT_NE(first->comingSoonView(), nullptr);
    EXPECT_FALSE(player->isPlaying());

    // The placeholder has just paused the player, so it is started again by hand; without this the
    // check after close() would pass whatever closing does.
    player->play();
    QPointer<ContentWorkspaceWindow> closing = first;
    first->close();
    // The player belongs to the window, so it is read straight after close(), before any wait runs
    // the event loop and lets the window be freed.
    EXPECT_FALSE(player->isPlaying());
    // The closed workspace can no longer be found by its path at once, although the object itself
    // may go later, as the wait at the end allows.
    EXPECT_EQ(ContentWorkspaceWindow::openWorkspace("/tmp/a.mp4"), nullptr);
    EXPECT_EQ(ContentWorkspaceWindow::openWorkspace("/tmp/b.mp4"), other);
    other->close();
    QTRY_VERIFY(closing.isNull());
}

TEST(ContentWorkspace, TheExportPillActsAfterItsPressShows) {
    auto* window = ContentWorkspaceWindow::open(captureAt("/tmp/c.mp4"), analysedRecord("/tmp/c.mp4"),
                                                [] { return std::make_unique<FakePlayerBackend>(); });
    int exports = 0;
    window->onExportTapped = [&] { ++exports; };
    auto* pill = window->exportButton();
    EXPECT_GE(pill->width(), 124);
    EXPECT_EQ(pill->height(), 30);
    EXPECT_EQ(pill->label(), QString::fromUtf8("Export to\u2026"));
    // The press has no matching release, so the export that follows comes from the press alone. It
    // is still pending right afterwards, with the pressed fill on show, and arrives once the wait
    // runs the event loop.
    QTest::mousePress(pill, Qt::LeftButton);
    EXPECT_TRUE(pill->isPressed());
    EXPECT_DOUBLE_EQ(pill->fillOpacity(), 0.3);
    EXPECT_EQ(exports, 0);
    QTRY_COMPARE(exports, 1);
    EXPECT_FALSE(pill->isPressed());
    window->close();
}

// Gives each test a new picker and records what its callbacks report. The picker is shared across
// the process, so TearDown has to close it and wait until it is unregistered; otherwise the next
// SetUp would be handed the old window.
class IntentPicker : public ::testing::Test {
protected:
    void SetUp() override {
        picker = IntentPickerWindow::present(false);
        picker->onPick = [this](std::optional<RecordingIntent> intent) { picks.push_back(intent); };
        picker->onCancel = [this] { ++cancels; };
    }
    void TearDown() override {
        // The pointer is already null when the test itself ended the picker and the window has
        // been deleted.
        if (picker) picker->close();
        QTRY_VERIFY(IntentPickerWindow::shared() == nullptr);
    }
    // Passing std::nullopt finds the card for the user's own purpose. No match gives nullptr,
    // which the mouse helpers cannot click.
    IntentCard* card(std::optional<RecordingIntent> intent) {
        for (const auto& [selection, card] : picker->cards())
            if (selection.intent == intent) return card;
        return nullptr;
    }

    QPointer<IntentPickerWindow> picker;
    // The optional is stored as an element, so a pick without an intent still counts: the vector
    // then has size 1 and holds std::nullopt, which differs from no pick at all.
    std::vector<std::optional<RecordingIntent>> picks;
    int cancels = 0;
};

TEST_F(IntentPicker, ContinueNeedsASelectionThenPicksItAndCloses) {
    EXPECT_EQ(picker->cards().size(), 11u);
    EXPECT_EQ(IntentPickerWindow::present(true), picker.data());  // one picker at a time
    picker->continueTapped();
    EXPECT_TRUE(picks.empty());
    EXPECT_TRUE(picker->isVisible());

    QTest::mouseClick(card(RecordingIntent::bugReport), Qt::LeftButton);
    // The selection is waited for because the click may take effect only once the event loop runs.
    QTRY_VERIFY(picker->selection().has_value());
    EXPECT_TRUE(card(RecordingIntent::bugReport)->isSelected());
    EXPECT_TRUE(picks.empty());  // a single click only selects
    picker->continueTapped();
    ASSERT_EQ(picks.size(), 1u);
    EXPECT_EQ(picks[0], RecordingIntent::bugReport);
    EXPECT_FALSE(picker->isVisible());
    EXPECT_EQ(IntentPickerWindow::shared(), nullptr);
}

TEST_F(IntentPicker, ADoubleClickCommitsTheCard) {
    auto* custom = card(std::nullopt);
    QTest::mouseDClick(custom, Qt::LeftButton);  // press, release, double-click press, release
    // Exactly one pick also shows that the single click contained in the double click did not
    // commit the card a second time.
    QTRY_COMPARE(picks.size(), std::size_t{1});
    EXPECT_EQ(picks[0], std::nullopt);  // the user's own purpose picks no intent
    EXPECT_EQ(cancels, 0);
}

TEST_F(IntentPicker, EscapeCancelsAndTheSkipBoxReportsItsState) {
    std::vector<bool> skips;
    picker->onSkipPreferenceChanged = [&](bool skip) { skips.push_back(skip); };
    picker->skipCheckbox()->click();
    picker->skipCheckbox()->click();
    // Two clicks toggle the box on and off again, so each change is reported and the preference
    // ends where it began.
    EXPECT_EQ(skips, (std::vector<bool>{true, false}));
    EXPECT_FALSE(picker->skipPreference());
    QTest::keyClick(picker, Qt::Key_Escape);
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(picks.empty());
    EXPECT_EQ(IntentPickerWindow::shared(), nullptr);
}

TEST(TransformationWindow, RunsTheStepsOnARealMovieAndStoresTheRecord) {
    TemporaryFolder folder("transformation");
    const auto movie = folder.path() / "take.mp4";
    brimlark::testing::makeTestMovie(movie, {.seconds = 3, .width = 160, .height = 120});
    const auto events = folder.path() / "take.events.jsonl";
    // The temporary stream is closed at the end of this statement, so both markers are on disk
    // before the window is asked to read them.
    std::ofstream(events) << R"({"kind":"marker","tsMs":1000})" "\n" R"({"kind":"marker","tsMs":2000})" "\n";
    CaptureContentMetadataStore store(folder.path() / "data");

    std::vector<CaptureContentMetadata> completed;
    // The QPointer turns null when the window deletes itself, which is how the end of the test
    // sees it go.
    QPointer window = TransformationWindow::present(captureAt(movie.string()), RecordingIntent::bugReport,
                                                    events.string(), &store);
    window->onComplete = [&](const CaptureContentMetadata& record) { completed.push_back(record); };
    QTRY_VERIFY_WITH_TIMEOUT(window->didComplete(), kWorkerTimeoutMs);

    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(window->markerCount(), 2);
    EXPECT_NEAR(window->durationSeconds(), 3.0, 0.1);
    // The chapter count is not simply the markers plus one: the marks at 1 and 2 seconds of this 3
    // second movie give two chapters, while the two marks in analysedRecord() give three.
    EXPECT_EQ(window->chapters().size(), 2u);
    for (int step : {TransformationWindow::kReadMetadata, TransformationWindow::kIndexEvents,
                     TransformationWindow::kBuildChapters})
        EXPECT_EQ(window->rows()[step]->state(), TransformationTaskRow::State::done) << step;
    EXPECT_EQ(window->rows()[TransformationWindow::kIndexEvents]->detailText(), "2 markers");
    // Only the steps the window carries out are listed.
    std::vector<std::string> titles;
    for (const TransformationTaskRow* row : window->rows()) titles.push_back(row->titleText().toStdString());
    EXPECT_EQ(titles, (std::vector<std::string>{"Reading the recording", "Indexing events", "Building chapters"}));
    // The record handed to the callback and the one read back from the store must be equal, so a
    // listener can use either.
    EXPECT_EQ(completed[0], store.metadata(movie.string()));
    EXPECT_EQ(completed[0].intent, RecordingIntent::bugReport);

    window->cancelTapped();  // finished: nothing to cancel
    EXPECT_FALSE(window->didCancel());
    EXPECT_EQ(window->cancelButton()->text(), "Done");
    window->cancelButton()->click();
    QTRY_VERIFY(window.isNull());
}

TEST(TransformationWindow, AnUnreadableMovieFailsItsStepAndTheRestStillRun) {
    TemporaryFolder folder("transformation");
    const auto notAMovie = folder.path() / "broken.mp4";
    std::ofstream(notAMovie) << "not a movie";
    CaptureContentMetadataStore store(folder.path() / "data");
    QPointer window = TransformationWindow::present(captureAt(notAMovie.string()), std::nullopt, std::nullopt, &store);
    QTRY_VERIFY_WITH_TIMEOUT(window->didComplete(), kWorkerTimeoutMs);
    // A failed step does not stop the run: didComplete() is already true here, and the chapters
    // step after it is done.
    EXPECT_EQ(window->rows()[TransformationWindow::kReadMetadata]->state(), TransformationTaskRow::State::failed);
    EXPECT_EQ(window->rows()[TransformationWindow::kBuildChapters]->state(), TransformationTaskRow::State::done);
    // The length stays unset when the movie cannot be read, so readers of the record must handle a
    // missing duration and not expect 0.
    EXPECT_FALSE(store.metadata(notAMovie.string()).durationSeconds.has_value());
    window->close();
    QTRY_VERIFY(window.isNull());
}

TEST(TransformationWindow, ACancelReportsOnceAndNeverCompletes) {
    TemporaryFolder folder("transformation");
    const auto movie = folder.path() / "take.mp4";
    brimlark::testing::makeTestMovie(movie, {.seconds = 1, .width = 160, .height = 120});
    CaptureContentMetadataStore store(folder.path() / "data");
    int cancels = 0, completions = 0;
    QPointer window = TransformationWindow::present(captureAt(movie.string()), std::nullopt, std::nullopt, &store);
    window->onCancel = [&] { ++cancels; };
    window->onComplete = [&](const CaptureContentMetadata&) { ++completions; };
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(window->didCancel());
    window->cancelTapped();
    EXPECT_EQ(cancels, 1);
    // The cancelled window gives up its place as the shared one at once, before it is deleted.
    EXPECT_EQ(TransformationWindow::shared(), nullptr);
    QTRY_VERIFY(window.isNull());
    // The order matters: the workers finish first, then the events they may have posted are
    // delivered, and only then does a count of 0 prove anything. The wait also keeps a worker from
    // using the store and folder after this test has destroyed them.
    WorkerPool::shared().waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(completions, 0);
    // The store answers with a default record for a path it does not know, so equality here means
    // that nothing was saved.
    EXPECT_EQ(store.metadata(movie.string()), CaptureContentMetadata{});
}
