// The inline trim editor offscreen on the fake player, a manual clock and an export the test
// finishes by hand: what Apply, Cancel, the keys, the strip and the loop rule do to the player,
// the edits and the status line.

#include "app/editors/VideoTrimEditorView.h"

#include "app/composition/Exporter.h"
#include "app/composition/FakePlayerBackend.h"
#include "app/controls/ReviewChipButton.h"
#include "app/controls/SystemBeep.h"
#include "app/editors/TrimTimelineView.h"
#include "app/recording-surfaces/SurfaceClock.h"
#include "platform/media/MovieExport.h"

#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <gtest/gtest.h>

using namespace brimlark;

namespace {

// One export request, held open. Keeping its callbacks lets a test report progress and finish
// whenever it likes, and the stop token shares its state with the editor's source, so a later
// cancel shows here.
struct ExportCall {
    std::vector<TimeRange> kept;
    platform::ExportProgress progress;
    std::stop_token stop;
    // Called with nullopt for success or with an Error for failure.
    VideoTrimEditorView::Services::ExportDone done;
};

class TrimEditor : public ::testing::Test {
protected:
    // Can be called again within a test: it replaces the editor and the player pointer, while
    // exports, framed, applied and cancels keep growing. Tests that reopen therefore index the
    // later entry or clear the list.
    void open(double duration = 10, std::optional<Capture> capture = std::nullopt) {
        movieSeconds = duration;
        VideoTrimEditorView::Services services;
        // Only stores the callback, so the preview arrives when a test calls it.
        services.framedPreview = [this](const Capture&, Guard, std::function<void(PlayerItemPtr)> done) {
            framed.push_back(std::move(done));
        };
        // Duration is captured by value because this service may run after open() has returned.
        services.makePlayer = [this, duration] {
            auto player = std::make_unique<FakePlayerBackend>();
            player->setDuration(duration);
            // The editor owns the player and the fixture keeps a plain pointer, which dangles once
            // the editor is destroyed and until open() runs again.
            this->player = player.get();
            return player;
        };
        services.clock = &clock;
        // Answers within the call, so a test can edit right after open(). It reads movieSeconds at
        // that moment, so changing the member alters what a later read would return.
        services.loadDuration = [this](const std::filesystem::path&, Guard, std::function<void(double)> done) {
            done(movieSeconds);
        };
        // Nothing finishes by itself; the editor stays in its exporting state until a test calls
        // done or cancels.
        services.exportRanges = [this](const std::filesystem::path&, std::vector<TimeRange> kept,
                                       platform::ExportProgress progress, std::stop_token stop, Guard,
                                       VideoTrimEditorView::Services::ExportDone done) {
            exports.push_back({std::move(kept), std::move(progress), stop, std::move(done)});
        };
        services.timelineVisuals = false;
        editor = std::make_unique<VideoTrimEditorView>("/recordings/take.mp4", std::move(capture), services);
        editor->resize(900, 620);
        editor->onApplied = [this](const std::filesystem::path& path, const std::vector<TimeRange>& kept) {
            applied.push_back({path, kept});
        };
        editor->onCancel = [this] { ++cancels; };
    }

    // Sends a key; whether the editor took it.
    bool press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // The event starts out accepted, so a false result means it was explicitly ignored on the
        // way. sendEvent delivers synchronously, and the effects can be checked straight after.
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        event.setAccepted(true);
        QCoreApplication::sendEvent(editor.get(), &event);
        return event.isAccepted();
    }

    // Plays a handle drag through the callbacks the editor installed on the timeline. The begin
    // call comes first because it records the undo step, so one trim() costs exactly one undo.
    void trim(double in, double out) {
        editor->timeline()->onTrimEditBegan();
        editor->timeline()->onTrimChanged(in, out);
    }

    // Leaves out Delete, which also needs a selection, and Cancel, which stays usable during an
    // export. False means at least one of these is off, not that all are.
    bool controlsEnabled() const {
        return editor->playButton()->isEnabledLook() && editor->markButton()->isEnabledLook() &&
               editor->resetButton()->isEnabledLook() && editor->applyButton()->isEnabledLook() &&
               editor->timeline()->isEditable();
    }

    FakeSurfaceClock clock;
    FakePlayerBackend* player = nullptr;
    std::vector<ExportCall> exports;
    std::vector<std::function<void(PlayerItemPtr)>> framed;
    std::vector<std::pair<std::filesystem::path, std::vector<TimeRange>>> applied;
    int cancels = 0;
    double movieSeconds = 0;  // what the file's length reads as
    // Declared last so that it is destroyed first, while the clock it points to and the lists its
    // callbacks fill still exist.
    std::unique_ptr<VideoTrimEditorView> editor;
};

TEST_F(TrimEditor, ApplyExportsOnceAndHandsTheCutOverNoSoonerThanAfterSaved) {
    open();
    trim(1, 9);
    // These edits go straight to the model, past the editor's own handlers, so syncEdits() has to
    // bring the controls into line afterwards.
    editor->model().setSelection(TimeRange{3, 4});
    editor->model().deleteSelection();
    editor->syncEdits();
    player->play();
    editor->apply();
    // The second call arrives while the first export is running and must not start another.
    editor->apply();
    ASSERT_EQ(exports.size(), 1u);
    // The trim 1 to 9 minus the cut 3 to 4 leaves two pieces.
    EXPECT_EQ(exports[0].kept, (std::vector<TimeRange>{{1, 3}, {4, 9}}));
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(editor->playButton()->title(), "Play");
    EXPECT_FALSE(controlsEnabled());
    EXPECT_FALSE(editor->deleteButton()->isEnabledLook());
    EXPECT_TRUE(editor->cancelButton()->isEnabledLook());
    EXPECT_EQ(editor->statusLabel()->text(), QString::fromUtf8("Exporting\u2026"));
    EXPECT_FALSE(editor->progressBar()->isHidden());

    // The bar follows the export on the 0.1 s poll, not on every report.
    exports[0].progress(0.5);
    // The report alone leaves the bar at 0; the value shows up with the clock's next 0.1 s step.
    EXPECT_EQ(editor->progressBar()->value(), 0);
    clock.advance(0.1);
    EXPECT_EQ(editor->progressBar()->value(), editor->progressBar()->maximum() / 2);

    exports[0].done(std::nullopt);
    EXPECT_EQ(editor->statusLabel()->text(), "Saved.");
    EXPECT_EQ(editor->statusLabel()->palette().color(QPalette::WindowText), VideoTrimEditorView::statusColor());
    EXPECT_FALSE(editor->savedCheckmark()->isHidden());
    // The two steps bracket the hand-over: nothing has happened after 0.44 s, and it is done by
    // 0.46 s.
    clock.advance(0.44);
    EXPECT_TRUE(applied.empty());
    clock.advance(0.02);
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].first, "/recordings/take.mp4");
    EXPECT_EQ(applied[0].second, exports[0].kept);
    // Guards against a repeating timer: the cut is handed over once.
    clock.advance(5);
    EXPECT_EQ(applied.size(), 1u);
}

// The editor's player is never reloaded after a save: what it shows until the host closes it is
// what was saved, with nothing left to press but Cancel.
TEST_F(TrimEditor, AfterASaveItStaysOnWhatItSavedUntilTheHostClosesIt) {
    open(20);
    trim(3, 10);
    editor->model().setSelection(TimeRange{5, 6});
    editor->model().deleteSelection();
    editor->syncEdits();
    editor->apply();
    // Taken before the export finishes, so any later reload of the player would raise the count.
    const std::size_t itemsBefore = player->replacements.size();
    // The pieces 3 to 5 and 6 to 10 add up to 6 s. If the editor read the length again it would
    // get 6, so the 20 expected below shows that it does not.
    movieSeconds = 6;  // the file now holds the cut
    exports[0].done(std::nullopt);

    EXPECT_EQ(editor->statusLabel()->text(), "Saved.");
    EXPECT_EQ(player->replacements.size(), itemsBefore) << "the editor's player is not reloaded";
    EXPECT_EQ(editor->model().durationSeconds(), 20);
    EXPECT_EQ(editor->model().keptRanges(), (std::vector<TimeRange>{{3, 5}, {6, 10}}));
    EXPECT_EQ(editor->timeline()->duration(), 20);
    EXPECT_FALSE(controlsEnabled()) << "the host closes the editor";
    EXPECT_FALSE(editor->progressBar()->isHidden());
    EXPECT_TRUE(editor->cancelButton()->isEnabledLook());
    EXPECT_EQ(editor->cancelButton()->title(), "Cancel");

    clock.advance(VideoTrimEditorView::kAppliedDelaySeconds + 0.01);
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].second, (std::vector<TimeRange>{{3, 5}, {6, 10}}));
    EXPECT_EQ(player->replacements.size(), itemsBefore);
}

// Both rows end with no kept range, one because there is no length and the other because the cut
// covers all of it. apply() then stops before it reaches the export service and leaves the
// controls on, so the edits can still be changed.
TEST_F(TrimEditor, NothingToKeepExportsNothing) {
    struct Case {
        const char* name;
        double duration;
        std::optional<TimeRange> deleted;
    } cases[] = {{"unreadable duration", 0, std::nullopt}, {"everything deleted", 10, TimeRange{0, 10}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(c.duration);
        if (c.deleted) {
            editor->model().setSelection(c.deleted);
            editor->model().deleteSelection();
        }
        editor->apply();
        EXPECT_TRUE(exports.empty());
        EXPECT_EQ(editor->statusLabel()->text(), QString::fromUtf8("Nothing left to keep \u2014 adjust your edits."));
        EXPECT_EQ(editor->statusLabel()->palette().color(QPalette::WindowText), VideoTrimEditorView::errorColor());
        EXPECT_TRUE(controlsEnabled());
        EXPECT_TRUE(editor->progressBar()->isHidden());
    }
}

TEST_F(TrimEditor, AFailureKeepsTheEditsAndEnablesDeleteOnlyWithASelection) {
    for (const bool selected : {true, false}) {
        SCOPED_TRACE(selected ? "with a selection" : "without");
        open();
        trim(2, 8);
        // Goes through the timeline's callback, as a real drag would, so the editor updates both
        // its model and the Delete button.
        if (selected) editor->timeline()->onSelectionChanged(TimeRange{3, 4});
        editor->apply();
        ASSERT_EQ(exports.size(), 1u);
        // The two passes use different errors to show that the status line is a fixed prefix
        // followed by the error's own message.
        exports[0].done(selected ? Error("POSIX", 28, "No space left on device")
                                 : Exporter::noPictureError("cut"));
        EXPECT_EQ(editor->statusLabel()->text(),
                  QString::fromUtf8(selected ? "Couldn\u2019t save edits: No space left on device"
                                             : "Couldn\u2019t save edits: This file has no picture, so it can't be cut as a movie."));
        EXPECT_EQ(editor->statusLabel()->palette().color(QPalette::WindowText), VideoTrimEditorView::errorColor());
        EXPECT_TRUE(controlsEnabled());
        EXPECT_EQ(editor->deleteButton()->isEnabledLook(), selected);
        EXPECT_TRUE(editor->progressBar()->isHidden());
        EXPECT_EQ(editor->model().trimIn(), 2);
        // Only the trim counts as an undo step; a failed export adds none.
        EXPECT_EQ(editor->model().undoDepth(), 1u);
        EXPECT_EQ(editor->model().selection().has_value(), selected);
        // Well past the delay after which a successful save is handed over, so a hand-over
        // scheduled by mistake would have fired.
        clock.advance(1);
        EXPECT_TRUE(applied.empty());
        // And it can be applied again.
        editor->apply();
        EXPECT_EQ(exports.size(), 2u);
        // The list outlives the editor, and the next pass again expects exactly one entry.
        exports.clear();
    }
}

// Covers two ways out: destroying the editor between "Saved." and the hand-over, and cancelling
// while the export still runs. Either way no timer may be left on the clock, since its callback
// would reach an editor that is gone or closed.
TEST_F(TrimEditor, ClosingOrCancellingStopsEverythingLater) {
    open();
    editor->apply();
    exports[0].done(std::nullopt);
    editor.reset();  // the host closed it before the hand-over
    clock.advance(1);
    EXPECT_TRUE(applied.empty());
    EXPECT_EQ(clock.pendingTimers(), 0u);

    open();
    player->play();
    editor->apply();
    // The first half's request is still in the list, so this editor's export is at index 1.
    ASSERT_EQ(exports.size(), 2u);
    editor->cancel();
    EXPECT_TRUE(exports[1].stop.stop_requested());
    EXPECT_FALSE(editor->isExporting());
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(clock.pendingTimers(), 0u) << "the progress poll stopped";
}

// Playback jumps back to the trim start once the position is within 0.02 s of the trim end. With a
// trim of 2 to 5 that begins at 4.98, so 4.97 plays on and 4.99 returns to 2 without pausing.
TEST_F(TrimEditor, ThePreviewLoopsInTheTrimRangeAndPlayRestartsAtItsEnd) {
    open();
    trim(2, 5);
    player->seek(2);
    editor->togglePlayback();
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(editor->playButton()->title(), "Pause");
    player->advance(2.97);  // 4.97: not yet
    EXPECT_DOUBLE_EQ(player->currentTime(), 4.97);
    player->advance(0.02);  // 4.99, in the last 0.02 s
    EXPECT_DOUBLE_EQ(player->currentTime(), 2);
    EXPECT_TRUE(player->isPlaying());

    editor->togglePlayback();
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(editor->playButton()->title(), "Play");
    // The fraction is of the whole recording, not of the trim range: 0.6 * 10 = 6 s.
    editor->timeline()->onScrub(0.6);  // 6 s: past the end, the loop rule brings it back
    EXPECT_DOUBLE_EQ(player->currentTime(), 2);
    editor->timeline()->onScrub(0.1);  // before the trim start: it stays
    EXPECT_DOUBLE_EQ(player->currentTime(), 1);
    editor->togglePlayback();
    EXPECT_DOUBLE_EQ(player->currentTime(), 1) << "the cropped start is not skipped";
    editor->togglePlayback();
    // Paused at the trim end (moved there without a report): Play starts from the trim start.
    editor->model().setTrim(2, 9);
    // With the end at 9 this position does not trigger the loop rule. Moving the end back to 5 in
    // the model alone sends no position report, so the player stays at 4.99 and Play itself has to
    // notice the end.
    player->seek(4.99);
    editor->model().setTrim(2, 5);
    editor->togglePlayback();
    EXPECT_DOUBLE_EQ(player->currentTime(), 2);
    EXPECT_TRUE(player->isPlaying());
    // The second figure is the recording's full length, not the 3 s that are kept.
    EXPECT_EQ(editor->timeLabel()->text(), "0:02 / 0:10");
}

TEST_F(TrimEditor, ScrubsAndTrimDragsMoveThePlayheadClamped) {
    open();
    struct Case {
        double fraction;
        double time;
    } scrubs[] = {{0.25, 2.5}, {-0.3, 0}, {1.7, 10}};
    for (const Case& c : scrubs) {
        player->seeks.clear();
        editor->timeline()->onScrub(c.fraction);
        ASSERT_FALSE(player->seeks.empty()) << c.fraction;
        // Checks the first seek, because one that lands on the trim end is followed by the loop
        // rule's own. A fraction of 1.7 is held at 10 s, which is also the end.
        EXPECT_DOUBLE_EQ(player->seeks.front(), c.time) << c.fraction;
    }
    player->seek(1);
    trim(3, 10);  // the start dragged past the playhead
    EXPECT_DOUBLE_EQ(player->currentTime(), 3);
    player->seek(8);
    player->seeks.clear();
    editor->timeline()->onTrimChanged(3, 6);  // the end dragged before it: to the end, then the loop rule
    // The playhead at 8 is first pulled to the new end at 6. That position is at the end, so the
    // loop rule seeks to the trim start at 3.
    EXPECT_EQ(player->seeks, (std::vector<double>{6, 3}));
    player->seeks.clear();
    editor->timeline()->onTrimChanged(3, 7);  // the playhead inside: nothing
    EXPECT_TRUE(player->seeks.empty());
    // Of the three range changes only the one made through trim() was announced as a new grab, so
    // the other two add no undo step.
    EXPECT_EQ(editor->model().undoDepth(), 1u) << "one step per grab";
}

// Plain arrows move by 1 s and Shift jumps to the trim's ends. Steps stop at the trim range: 2.5 -
// 1 is held at 2 and 7.5 + 1 at 8. Control with an arrow still moves by the plain step.
TEST_F(TrimEditor, KeysMoveSelectCutUndoOrPassOn) {
    open();
    trim(2, 8);
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        double from, to;
    } moves[] = {
        {Qt::Key_Right, Qt::NoModifier, 4, 5},    {Qt::Key_Left, Qt::NoModifier, 4, 3},
        {Qt::Key_Right, Qt::ShiftModifier, 4, 8}, {Qt::Key_Left, Qt::ShiftModifier, 6, 2},
        {Qt::Key_Left, Qt::NoModifier, 2.5, 2},   {Qt::Key_Right, Qt::ControlModifier, 7.5, 8},
    };
    for (const Case& c : moves) {
        player->seek(c.from);
        // Clears the seek that placed the playhead, so the first entry is the key's own.
        player->seeks.clear();
        EXPECT_TRUE(press(c.key, c.modifiers));
        ASSERT_FALSE(player->seeks.empty());
        EXPECT_DOUBLE_EQ(player->seeks.front(), c.to) << c.key << " from " << c.from;  // then maybe the loop rule
    }

    // Delete without a selection is not ours; with one it cuts.
    player->seek(4);
    // A false result leaves the key to whoever else handles it, such as the window around the
    // editor.
    EXPECT_FALSE(press(Qt::Key_Delete));
    EXPECT_FALSE(press(Qt::Key_Backspace));
    EXPECT_TRUE(press(Qt::Key_I));
    EXPECT_EQ(editor->model().selection(), (TimeRange{4, 4.1}));
    EXPECT_TRUE(editor->deleteButton()->isEnabledLook());
    player->seek(5);
    EXPECT_TRUE(press(Qt::Key_O));
    EXPECT_EQ(editor->model().selection(), (TimeRange{4, 5}));
    EXPECT_TRUE(press(Qt::Key_Backspace));
    EXPECT_EQ(editor->model().deletions(), (std::vector<TimeRange>{{4, 5}}));
    EXPECT_EQ(editor->timeline()->deletions(), editor->model().deletions());
    EXPECT_FALSE(editor->deleteButton()->isEnabledLook());
    EXPECT_FALSE(press(Qt::Key_X));

    SystemBeep::Counter beeps;
    EXPECT_TRUE(press(Qt::Key_Z, Qt::ControlModifier));  // the cut
    EXPECT_TRUE(editor->model().deletions().empty());
    EXPECT_TRUE(press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier));  // the trim
    EXPECT_EQ(editor->timeline()->trimIn(), 0);
    EXPECT_EQ(beeps.count(), 0);
    EXPECT_TRUE(press(Qt::Key_Z, Qt::ControlModifier));
    EXPECT_EQ(beeps.count(), 1);
}

TEST_F(TrimEditor, UndoResetMarkAndDeleteNeitherSeekNorPause) {
    open();
    trim(2, 8);
    player->seek(5);
    editor->togglePlayback();
    // Setup seeks are dropped and the pause count is noted, so the checks at the end see only what
    // the buttons and undo did.
    player->seeks.clear();
    const int pauses = player->pauseCalls;
    editor->markButton()->onClick();
    // The mark spans 0.25 s on either side of the playhead at 5.
    EXPECT_EQ(editor->model().selection(), (TimeRange{4.75, 5.25}));
    editor->deleteButton()->onClick();
    // Reset is itself an undo step. The first undo below brings back the trim and the cut, the
    // second removes the cut, and the trim at 2 remains.
    editor->resetButton()->onClick();
    EXPECT_EQ(editor->model().trimOut(), 10);
    press(Qt::Key_Z, Qt::ControlModifier);
    press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(editor->model().deletions().size(), 0u);
    EXPECT_EQ(editor->model().trimIn(), 2);
    EXPECT_TRUE(player->seeks.empty());
    EXPECT_EQ(player->pauseCalls, pauses);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(editor->playButton()->title(), "Pause");
}

// A framed recording previews its framed composition from where the plain file was, and only onto
// the plain file; without a frame style nothing is asked.
TEST_F(TrimEditor, TheFramedPreviewReplacesThePlainFileKeepingThePosition) {
    open();
    EXPECT_TRUE(framed.empty());
    Capture capture;
    capture.kind = CaptureKind::recording;
    capture.recordingOptions = RecordingOptions{};
    capture.recordingOptions->frameStyle = FrameStyle{};
    // The frame style has to be present and also enabled; the editor opened first, without a
    // capture, asked for no preview.
    capture.recordingOptions->frameStyle->enabled = true;
    open(10, capture);
    ASSERT_EQ(framed.size(), 1u);
    const PlayerItemPtr plain = player->currentItem();
    // Moved after opening, so the preview has to take the position at the moment it arrives rather
    // than the one when it was requested.
    player->seek(3.5);
    const auto preview = PlayerItem::forFile("/recordings/framed-preview");
    framed[0](preview);
    ASSERT_EQ(player->currentItem(), preview);
    EXPECT_DOUBLE_EQ(player->replacements.back().startSeconds, 3.5);
    // Calls the same callback a second time. The current item is now the preview, so this answer
    // is dropped instead of replacing it.
    framed[0](PlayerItem::forFile("/recordings/late"));  // the plain file is no longer shown
    EXPECT_EQ(player->currentItem(), preview);
    EXPECT_NE(plain, preview);
}

} // namespace

TEST_F(TrimEditor, TheInstructionsWrapWholeWhenTheEditorIsNarrow) {
    open();
    QLabel* instructions = nullptr;
    // The label is found by its opening words among the editor's child labels; the ASSERT then
    // stops the test before a null pointer is used.
    for (QLabel* label : editor->findChildren<QLabel*>())
        if (label->text().startsWith("Drag the ends to crop")) instructions = label;
    ASSERT_TRUE(instructions);
    EXPECT_TRUE(instructions->text().endsWith(QString::fromUtf8("\u201cDelete part\u201d to cut the middle")));
    EXPECT_TRUE(instructions->wordWrap());
    // Narrower than the line: it takes two rows or more, each laid out in full.
    editor->resize(420, 520);
    editor->show();
    // Lets the pending show and layout events run, so the label has its final width and height
    // before they are measured.
    QCoreApplication::processEvents();
    // The first check proves that no row is cut off at the current width, the second that the text
    // really wraps, since a single row would satisfy the first as well.
    EXPECT_GE(instructions->height(), instructions->heightForWidth(instructions->width()));
    EXPECT_GE(instructions->heightForWidth(instructions->width()), 2 * instructions->fontMetrics().lineSpacing());
    editor->close();
}
