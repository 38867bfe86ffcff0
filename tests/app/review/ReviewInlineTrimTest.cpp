// The review window's inline trim: opening and closing the editor, and the applied handler's steps in
// order with fake side-file steps, a fake player and scripted alerts.

#include "ReviewTestSupport.h"

#include "app/composition/FakePlayerBackend.h"
#include "app/transcripts/CaptionTrackStore.h"
#include "app/transcripts/TranscriptStore.h"
#include "support/ScriptedPrompts.h"
#include "support/TemporaryFolder.h"

#include <QCoreApplication>
#include <QPointer>

using namespace brimlark;
using brimlark::testing::ReviewTest;

namespace {

// Fixture that writes each side-file call, notification and player reload into one list, steps, in
// the order they happen. A test can then compare the whole sequence of a trim at once instead of
// checking single calls.
class InlineTrim : public ReviewTest {
protected:
    // The destructor body runs before the members are destroyed, so closeAll() is called while the
    // stores, prompts and context that trimServices() handed out by pointer still exist.
    ~InlineTrim() override { closeAll(); }

    // All members are built before this body runs, so context and steps are ready when the
    // observers are added.
    InlineTrim() {
        center.addObserver(kTranscriptDidUpdateNotification, &context,
                           [this](const Notification&) { steps.push_back("transcript saved"); });
        center.addObserver("BrimlarkCaptureManagerDidUpdate", &context,
                           [this](const Notification&) { steps.push_back("captures updated"); });
    }

    // Each call returns a new set of services, but all of them share this fixture's state: player,
    // cancelEditor and applyEditor belong to whichever player or editor was made last.
    ReviewServices trimServices() {
        ReviewServices s = services();
        s.transcriptStore = &transcripts;
        s.captionStore = &captions;
        s.prompts = &prompts;
        s.makePlayer = [this] {
            auto made = std::make_unique<FakePlayerBackend>();
            // The controller takes ownership through the returned unique_ptr; player is only
            // borrowed and is valid as long as that backend lives.
            player = made.get();
            QObject::connect(player, &PlayerBackend::stateChanged, &context, [this] {
                // The state signal can come without a new item, so only a change in the number of
                // replacements counts. With 0 seen and 1 present the step is recorded and seen
                // becomes 1; the next signal with still 1 adds nothing.
                if (!player->replacements.empty() && player->replacements.size() != seenReplacements)
                    steps.push_back("player reloaded"), seenReplacements = player->replacements.size();
            });
            return made;
        };
        s.remapCursor = [this](const std::string& path, const std::vector<KeptRange>& kept) {
            // Keeps only the file name, since the temporary folder is not known in advance.
            // Without a slash, rfind gives npos, npos + 1 wraps to 0 and the whole path is used.
            steps.push_back("cursor " + path.substr(path.rfind('/') + 1) + " " + std::to_string(kept.size()));
        };
        s.recutWebcam = [this](const std::string& path, const std::vector<KeptRange>&, double offset,
                               std::function<void(std::optional<double>)> done) {
            // std::to_string prints a double with six decimals, so an offset of 4.0 reads
            // "4.000000" in the expected steps.
            steps.push_back("webcam " + path.substr(path.rfind('/') + 1) + " from " + std::to_string(offset));
            // Finishes later, on its own.
            QMetaObject::invokeMethod(&context, [this, done] {
                steps.push_back("webcam cut");
                // The value passed is the new start offset of the webcam, which the window is
                // expected to take over in place of 4.0.
                done(2.0);
            }, Qt::QueuedConnection);
        };
        // Stands for the real editor: it keeps the two callbacks so that a test can cancel or
        // apply by calling them, and returns a bare widget whose deletion is left to the
        // controller.
        s.makeTrimEditor = [this](const Capture&, std::function<void()> onCancel,
                                  std::function<void(const std::string&, const std::vector<KeptRange>&)> onApplied)
            -> QWidget* {
            ++editorsMade;
            cancelEditor = std::move(onCancel);
            applyEditor = std::move(onApplied);
            return new QWidget;
        };
        return s;
    }

    // A recording with both side files and a webcam offset. Only the paths are set here, as the
    // cursor and webcam steps are faked and read no file.
    Capture trimmedRecording() {
        Capture capture = recording(path);
        capture.cursorDataPath = (folder / "Demo.cursor.json").string();
        capture.webcamVideoPath = (folder / "Demo.webcam.mov").string();
        // The options must be filled before the next line writes through them.
        capture.recordingOptions = RecordingOptions{};
        capture.recordingOptions->webcamStartOffset = 4.0;
        return capture;
    }

    // Presents the window, makes sure its player view exists and lets pending events run. The
    // returned reference is good until that window is closed.
    ReviewWindowController& open(const Capture& capture) {
        ReviewWindowController& controller =
            ReviewWindowController::present(capture, {}, logging(), trimServices());
        controller.makeOrReuseVideoView();
        settle();
        // Cleared last, so that steps from opening the window or from saves made before it do not
        // count as steps of the trim.
        steps.clear();
        return controller;
    }

    brimlark::testing::TemporaryFolder folder{"brimlark-inline-trim"};
    // Built from folder, which therefore has to be declared before it.
    std::string path = brimlark::testing::standInFile(folder / "Demo.mp4");
    QObject context;
    // Shares the base class's notification center, so that its saves reach the observer that
    // records "transcript saved".
    TranscriptStore transcripts{center};
    CaptionTrackStore captions;
    brimlark::testing::ScriptedPrompts prompts;
    FakePlayerBackend* player = nullptr;
    std::size_t seenReplacements = 0;
    int editorsMade = 0;
    // Empty until an editor has been made; calling it before that throws std::bad_function_call.
    std::function<void()> cancelEditor;
    std::function<void(const std::string&, const std::vector<KeptRange>&)> applyEditor;
    std::vector<std::string> steps;
};

TEST_F(InlineTrim, TheEditorOpensOnceOverTheDetailsAndClosesBackToThem) {
    ReviewWindowController& controller = open(trimmedRecording());
    controller.enterInlineEditor();
    ASSERT_NE(controller.videoTrimEditor(), nullptr);
    // isVisibleTo asks whether the view would show if the window did, so the answer does not
    // depend on the window's own state.
    EXPECT_FALSE(controller.leftDetailsView()->isVisibleTo(controller.window()));
    EXPECT_EQ(player->pauseCalls, 1);
    // Over the video area and the hidden details, inside the pane's margins, following its size.
    QWidget* pane = controller.leftDetailsView()->parentWidget();
    const auto expectedPlace = [&] {
        // A QRect made from two points includes both corners. For a pane 800 wide and 600 high the
        // right edge is 781 and the bottom 583, which leaves 18 pixels free at the side and 16
        // below.
        return QRect(QPoint(18, controller.videoAreaView()->geometry().top()),
                     QPoint(pane->width() - 19, pane->height() - 17));
    };
    EXPECT_EQ(controller.videoTrimEditor()->geometry(), expectedPlace());
    controller.window()->resize(1300, 900);
    settle();
    // expectedPlace() measures the pane again, so this compares against the size after the resize.
    EXPECT_EQ(controller.videoTrimEditor()->geometry(), expectedPlace());
    controller.enterInlineEditor();  // already open
    EXPECT_EQ(editorsMade, 1);

    cancelEditor();  // the editor's cancel
    EXPECT_EQ(controller.videoTrimEditor(), nullptr);
    EXPECT_TRUE(controller.leftDetailsView()->isVisibleTo(controller.window()));
    controller.exitInlineEditor();  // harmless when closed
    EXPECT_TRUE(steps.empty());  // a cancel touches no side file

    Capture screenshot = recording((folder / "Shot.png").string());
    screenshot.kind = CaptureKind::screenshot;
    ReviewWindowController& shot = ReviewWindowController::present(screenshot, {}, logging(), trimServices());
    shot.enterInlineEditor();
    EXPECT_EQ(shot.videoTrimEditor(), nullptr);
    // Still the one editor from the recording: for a screenshot the factory is not even called.
    EXPECT_EQ(editorsMade, 1);

    // Without an editor to make, the row does nothing.
    ReviewServices none = trimServices();
    // An empty function means that no editor is available. It has to be tested before use, since
    // calling it would throw.
    none.makeTrimEditor = nullptr;
    ReviewWindowController& plain =
        ReviewWindowController::present(recording((folder / "Other.mp4").string()), {}, logging(), none);
    plain.enterInlineEditor();
    EXPECT_EQ(plain.videoTrimEditor(), nullptr);
}

TEST_F(InlineTrim, AppliedStepsRunInOrderAndTheSharedCopyIsAskedAboutLast) {
    CaptionTrack track;
    track.id = "A";
    track.recordingId = path;
    track.enabled = true;
    // Caption times are seconds. With 0–10 and 20–30 kept, 12–13 lies in the removed part and
    // goes, while 25–26 moves 10 seconds earlier.
    track.segments = {{.startTime = 12, .endTime = 13, .text = "Cut"}, {.startTime = 25, .endTime = 26, .text = "Kept"}};
    captions.save(track, path);
    TranscriptDocument doc;
    // Transcript times are milliseconds: 5000–7000 lies in the first kept range and does not move,
    // 12000–13000 lies in the cut.
    doc.segments = {{.startMs = 5000, .endMs = 7000, .text = "Stays."}, {.startMs = 12000, .endMs = 13000, .text = "Cut."}};
    transcripts.save(doc, path);

    Capture capture = trimmedRecording();
    capture.shareUrl = "https://share.example/v/abc";
    ReviewWindowController& controller = open(capture);
    controller.enterInlineEditor();
    // A QPointer turns null when the widget is deleted, so the editor can still be asked about
    // after the trim.
    const QPointer<QWidget> editor = controller.videoTrimEditor();
    // The answer is a button index, 0 being "Update shared version". It must be set beforehand
    // because the question comes up inside applyEditor.
    prompts.alertAnswers = {0};
    applyEditor(path, {{0, 10}, {20, 30}});  // the editor replaced the file

    // "webcam cut" is not here yet: its callback is queued and no event has been processed since,
    // so the reload does not wait for the camera.
    EXPECT_EQ(steps, (std::vector<std::string>{"cursor Demo.cursor.json 2", "transcript saved",
                                               "webcam Demo.webcam.mov from 4.000000", "player reloaded",
                                               "captures updated"}));
    // The editor, still on the old timeline, is gone.
    EXPECT_EQ(controller.videoTrimEditor(), nullptr);
    // The deletion may still be pending at this point, so hidden is enough; the last check of the
    // test wants it deleted.
    EXPECT_TRUE(!editor || editor->isHidden());
    EXPECT_TRUE(controller.leftDetailsView()->isVisibleTo(controller.window()));
    ASSERT_EQ(prompts.alerts.size(), 1u);
    EXPECT_EQ(prompts.alerts[0].message, "Update the shared version too?");
    EXPECT_EQ(prompts.alerts[0].buttons, (QStringList{"Update shared version", "Keep old version"}));
    EXPECT_EQ(log, (std::vector<std::string>{"onUpdateSharedVersion"}));

    // The captions and the transcript are on the cut.
    const auto moved = captions.track(path);
    ASSERT_TRUE(moved);
    ASSERT_EQ(moved->segments.size(), 1u);
    // 25 less the 10 seconds removed between 10 and 20.
    EXPECT_DOUBLE_EQ(moved->segments[0].startTime, 15);
    // The overlay already holds the shortened track, without the window being opened again.
    ASSERT_TRUE(controller.captionOverlayView()->track().has_value());
    EXPECT_EQ(controller.captionOverlayView()->track()->segments.size(), 1u);
    const auto remapped = transcripts.transcript(path);
    ASSERT_TRUE(remapped);
    ASSERT_EQ(remapped->segments.size(), 1u);
    // The document was saved without a text of its own; this one comes from the segment that
    // survived.
    EXPECT_EQ(remapped->text, "Stays.");

    // The camera's cut ends later: the window keeps its new offset and tells the application once.
    settle();
    EXPECT_EQ(steps.back(), "webcam cut");
    EXPECT_EQ(controller.capture().recordingOptions->webcamStartOffset, 2.0);
    EXPECT_EQ(log.back(), "onWebcamStartOffsetChanged \"" + *capture.webcamVideoPath + "\" 2.000000");
    EXPECT_TRUE(editor.isNull()) << "the editor is deleted";
}

TEST_F(InlineTrim, OnlyASharedRecordingAsksAndKeepingTheOldVersionChangesNothing) {
    ReviewWindowController& unshared = open(recording(path));
    // Calls the applied handler directly, with no editor open, and the same steps have to work.
    unshared.applyTrim(path, {{0, 5}});
    EXPECT_TRUE(prompts.alerts.empty());
    // No side files: only the player and its announcement.
    EXPECT_EQ(steps, (std::vector<std::string>{"player reloaded", "captures updated"}));
    // The window must be gone before the next open(): both captures have the same path, and
    // presenting an open path returns the existing window with its own capture, which has no share
    // link.
    unshared.close();
    settle();

    Capture shared = recording(path);
    shared.shareUrl = "https://share.example/v/abc";
    ReviewWindowController& controller = open(shared);
    // Index 1 is "Keep old version", so the log must stay empty.
    prompts.alertAnswers = {1};
    controller.applyTrim(path, {{0, 5}});
    EXPECT_EQ(prompts.alerts.size(), 1u);
    EXPECT_TRUE(log.empty());
    // Trimming a recording that has no captions or transcript must not create empty ones.
    EXPECT_FALSE(captions.track(path));
    EXPECT_FALSE(transcripts.transcript(path));
}

} // namespace
