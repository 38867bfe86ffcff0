// The recording-complete card offscreen, with recorded post-capture actions, a fake clock and a
// player that plays nothing: one closing action per card, one card at a time, the upload button and
// its state from the capture manager, the texts, the keys, disabled actions and the placement.
#include "CardsTestSupport.h"

#include "app/recording-surfaces/CardControls.h"
#include "app/recording-surfaces/FloatingSurface.h"
#include "app/recording-surfaces/NamedAnimations.h"
#include "app/recording-surfaces/RecordingPreviewTile.h"
#include "app/recording-surfaces/SurfaceGeometry.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <filesystem>
#include <functional>
#include <map>

using namespace brimlark;
using namespace brimlark::testing;

namespace {

// Puts up the recording-complete card, drives it through its buttons and key events, and checks
// which action ran and what the card shows. A closing choice is only noted at first; its recorded
// call or the done callback follows once the window has closed, so tests let events run before
// reading the results. Uploading differs: it runs at once and leaves the card open. Only one card
// is current, so presenting another replaces it, and a pointer from an earlier present() is not to
// be used after events have run.
class CompleteCard : public CardsTest {
protected:
    // The callback counts the calls and notes the path, so a test can tell both how often the card
    // finished and for which capture. Without the manager the card shows the status in the capture
    // itself.
    RecordingCompleteCard* present(const Capture& shown, bool withManager = false) {
        return RecordingCompleteCard::present(shown, withManager ? &manager() : nullptr, services(),
                                              [this](const Capture& c) { ++doneCalls, doneFor = c.path; });
    }
    // Sent straight to the card's window, so the test depends neither on keyboard focus nor on
    // which button would have it.
    static void press(RecordingCompleteCard* card, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(card->window(), &event);
    }
    // View, upload and share settings are each disabled unless listed here. Done is not one of
    // these actions and works with an empty set.
    void allActionsPossible() {
        actions.possible = {PostCaptureAction::viewRecording, PostCaptureAction::upload, PostCaptureAction::shareSettings};
    }
    int doneCalls = 0;
    std::string doneFor;
};

TEST_F(CompleteCard, TheFirstClosingActionWinsAndRunsOnceTheWindowHasClosed) {
    allActionsPossible();
    using Step = std::function<void(RecordingCompleteCard*)>;
    // Each step takes the card as an argument, so the same steps can be replayed on the fresh card
    // of every case.
    const Step view = [](auto* card) { card->viewButton()->activate(); };
    const Step share = [](auto* card) { card->shareSettingsButton()->activate(); };
    const Step done = [](auto* card) { card->doneButton()->activate(); };
    const Step close = [](auto* card) { card->closeButton()->activate(); };
    const Step escape = [](auto* card) { press(card, Qt::Key_Escape); };
    const Step enter = [](auto* card) { press(card, Qt::Key_Return); };
    const Step commandEnter = [](auto* card) { press(card, Qt::Key_Return, Qt::ControlModifier); };
    // `calls` holds the bare action names, to which the loop adds the path, and `done` the
    // expected number of callbacks. Each case expects one outcome, an action or a done callback,
    // but not both.
    const struct {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> calls;
        int done;
    } cases[] = {
        {"Done twice", {done, done}, {}, 1},
        {"View, then Escape", {view, escape}, {"view"}, 0},
        {"Return, then Done", {enter, done}, {"view"}, 0},
        {"Ctrl+Return", {commandEnter}, {"view"}, 0},
        {"share settings, then View", {share, view}, {"share"}, 0},
        {"the close button, then Return", {close, enter}, {}, 1},
        {"Escape", {escape}, {}, 1},
    };
    for (const auto& c : cases) {
        // The recorded calls and the counter outlive a card, so they are reset for every case.
        actions.calls.clear();
        doneCalls = 0;
        const Capture shown = capture("take.mp4", CaptureKind::recording);
        RecordingCompleteCard* card = present(shown);
        // The pointer turns null when the card is deleted, which lets the test ask about it later
        // without touching a dead object.
        const QPointer<RecordingCompleteCard> alive(card);
        // All steps run before any event is processed, so the second one reaches a card that has
        // made its choice but still exists. This is the moment when a double click or a hasty key
        // could run two actions.
        for (const auto& step : c.steps) step(card);
        EXPECT_TRUE(actions.calls.empty() && doneCalls == 0) << c.name << ": nothing runs before the card has closed";
        settle();
        std::vector<std::string> expected;
        // "view" becomes "view" followed by the path, the form in which the actions are recorded.
        for (const auto& call : c.calls) expected.push_back(call + " " + shown.path);
        EXPECT_EQ(actions.calls, expected) << c.name;
        EXPECT_EQ(doneCalls, c.done) << c.name;
        EXPECT_FALSE(alive) << c.name << ": the card is gone";
        EXPECT_EQ(RecordingCompleteCard::shared(), nullptr) << c.name;
    }
    // Set last by the Escape case. The same file name gives the same path, so a newly built record
    // serves for the comparison.
    EXPECT_EQ(doneFor, capture("take.mp4", CaptureKind::recording).path);
}

TEST_F(CompleteCard, ASecondCardClosesTheFirstWithoutItsDone) {
    RecordingCompleteCard* first = present(capture("one.mp4", CaptureKind::recording));
    const QPointer<RecordingCompleteCard> firstAlive(first);
    // The window is watched apart from its card, because the two need not be deleted at the same
    // moment.
    const QPointer<FloatingSurface> firstWindow(first->window());
    RecordingCompleteCard* second = present(capture("two.mp4", CaptureKind::recording));
    EXPECT_EQ(RecordingCompleteCard::shared(), second);
    EXPECT_TRUE(second->window()->isVisible());
    // Checked before any events run: the first window has to be out of sight at once, whether it
    // is already deleted or only hidden.
    EXPECT_FALSE(firstWindow && firstWindow->isVisible());
    settle();
    EXPECT_FALSE(firstAlive);
    // Being replaced is not a choice by the user, so neither the callback nor an action follows.
    EXPECT_EQ(doneCalls, 0);
    EXPECT_TRUE(actions.calls.empty());
    // Asked again after the first card's deletion: its late clean-up must not clear the shared
    // pointer, which by then names the second card.
    EXPECT_EQ(RecordingCompleteCard::shared(), second);
}

TEST_F(CompleteCard, UploadClicksAreIgnoredWhileUploadingHereOrOnceUploaded) {
    allActionsPossible();
    const struct {
        const char* status;
        bool runningHere;
        bool uploads;
    } cases[] = {{"idle", false, true},
                 {"failed", false, true},
                 {"something-new", false, true},
                 // Left by a quit or a crash: nothing runs, so it may be uploaded again.
                 {"uploading", false, true},
                 {"uploading", true, false},
                 {"idle", true, false},
                 {"uploaded", false, false}};
    for (const auto& c : cases) {
        actions.calls.clear();
        const Capture shown = capture("take.mp4", CaptureKind::recording, c.status);
        RecordingCompleteCard* card = present(shown);
        // The mark lasts for one turn of the loop, and its destruction releases the path. That
        // matters because every case uses the same file: a mark left behind would block the cases
        // that follow.
        std::optional<RunningUploads::Mark> running;
        if (c.runningHere) running.emplace(shown.path);
        // Both activations count. The recorded action starts no real upload and sets no mark, so
        // an allowed case gives two calls. "uploading" without a mark goes through, while "idle"
        // with one is refused: the mark decides here, and of the statuses only "uploaded" blocks
        // by itself.
        card->uploadButton()->activate();
        card->uploadButton()->activate();
        const std::vector<std::string> once{"upload " + shown.path, "upload " + shown.path};
        EXPECT_EQ(actions.calls, c.uploads ? once : std::vector<std::string>{}) << c.status << " " << c.runningHere;
        EXPECT_FALSE(card->hasChosenAction()) << "uploading keeps the card open";
    }
    // The last mark has been released along with its case.
    EXPECT_FALSE(RunningUploads::isRunning(capture("take.mp4", CaptureKind::recording).path));
}

TEST_F(CompleteCard, TheUploadButtonFollowsTheManagersCopyOfTheCapture) {
    allActionsPossible();
    const Capture shown = capture("take.mp4", CaptureKind::recording);
    // The manager has to know the capture before its status can be updated and passed on to the
    // card.
    manager().addRecent(shown);
    RecordingCompleteCard* card = present(shown, true);
    EXPECT_EQ(card->uploadButton()->title(), "Upload to cloud");
    EXPECT_FALSE(card->uploadProgressShown());

    manager().updateUploadStatus(shown.path, "uploading", "", "");
    EXPECT_EQ(card->uploadButton()->title(), "Uploading…");
    EXPECT_TRUE(card->uploadSpinnerShown());
    EXPECT_TRUE(card->uploadProgressShown());

    // News about another capture changes nothing.
    Capture other = capture("other.mp4", CaptureKind::recording);
    manager().addRecent(other);
    // The card is told of this change too and has to tell by the path that it concerns another
    // capture.
    manager().updateUploadStatus(other.path, "failed", "", "no");
    EXPECT_EQ(card->uploadButton()->title(), "Uploading…");

    manager().updateUploadStatus(shown.path, "uploaded", "https://share.example/s/1", "");
    EXPECT_EQ(card->uploadButton()->title(), "Uploaded · link copied");
    EXPECT_FALSE(card->uploadSpinnerShown());
    EXPECT_FALSE(card->uploadProgressShown());
    EXPECT_TRUE(card->uploadButton()->isEnabled()) << "never dimmed for its state";
    // The button stays enabled, so it is the handling of the click that refuses to upload a second
    // time.
    card->uploadButton()->activate();
    EXPECT_TRUE(actions.calls.empty());

    // Gone from the recents: the state the capture had when the card opened.
    manager().removeMissingRecentCaptures();
    // No file was ever written for the capture, so the call above has dropped its entry. The card
    // falls back to the record given to present(), which was "idle", and the title is the first
    // one again.
    manager().notifyStateChanged();
    EXPECT_EQ(card->uploadButton()->title(), "Upload to cloud");
}

TEST_F(CompleteCard, WhatThisBuildCannotDoIsDisabledAndReturnDoesNothing) {
    actions.possible = {};
    RecordingCompleteCard* card = present(capture("take.mp4", CaptureKind::recording));
    EXPECT_FALSE(card->viewButton()->isEnabled());
    EXPECT_FALSE(card->uploadButton()->isEnabled());
    EXPECT_FALSE(card->shareSettingsButton()->isEnabled());
    EXPECT_TRUE(card->doneButton()->isEnabled());
    // Return stands for viewing the recording, so the key has to respect the disabled action as
    // the button does.
    press(card, Qt::Key_Return);
    card->uploadButton()->activate();
    // Called directly, past the button, so the check has to be in the method as well.
    card->viewRecording();
    settle();
    // A refused action must not use up the card's single choice. If it did, the Escape below would
    // be ignored and the card could not be closed.
    EXPECT_FALSE(card->hasChosenAction());
    EXPECT_TRUE(actions.calls.empty());
    press(card, Qt::Key_Escape);
    settle();
    EXPECT_EQ(doneCalls, 1);
}

TEST_F(CompleteCard, TextsNameTheTakeAndItsWarnings) {
    Capture shown = capture("Brimlark-Recording.final.mp4", CaptureKind::recording);
    RecordingCompleteCard* card = present(shown);
    // Only the last extension is cut off; an earlier dot belongs to the name.
    EXPECT_EQ(card->nameLabel()->text(), "Brimlark-Recording.final");
    EXPECT_EQ(card->dateLabel()->text(), "Today, 3:55 PM · 12.3 MB");
    EXPECT_EQ(card->subtitleLabel()->text(), "Your recording is saved and ready to review.");
    EXPECT_EQ(card->warningsButton(), nullptr);
    EXPECT_EQ(card->nameLabel()->textFormat(), Qt::PlainText);

    // A size of zero leaves out the size together with the dot before it, rather than showing "0
    // MB".
    shown.size = 0;
    shown.audioWarnings = {"The microphone went quiet.", "System audio <b>dropped</b>."};
    // The variable is reassigned because this call replaces the first card.
    card = present(shown);
    EXPECT_EQ(card->dateLabel()->text(), "Today, 3:55 PM");
    EXPECT_EQ(card->subtitleLabel()->text(), "Review this take before sharing.");
    ASSERT_NE(card->warningsButton(), nullptr);
    card->warningsButton()->click();
    ASSERT_EQ(prompts.alerts.size(), 1u);
    EXPECT_EQ(prompts.alerts[0].message, "Recording warnings");
    // The warnings are joined by a blank line, and the tags come through just as they were
    // written.
    EXPECT_EQ(prompts.alerts[0].informativeText, "The microphone went quiet.\n\nSystem audio <b>dropped</b>.");
    EXPECT_EQ(prompts.alerts[0].buttons, QStringList{"OK"});
    // Reading the warnings is not a closing action, so the card still waits for a choice.
    EXPECT_FALSE(card->hasChosenAction());
}

// A take kept only in the temporary folder (its own disk and the data folder full) is lost at the next
// restart unless moved: the card says so, whatever else it warns of.
TEST_F(CompleteCard, ATakeKeptOnlyInTheTemporaryFolderIsSaidToBeThere) {
    Capture shown = capture("Brimlark-Recording.mp4", CaptureKind::recording);
    // Nothing is written at this path, so the card's text has to follow from the location alone.
    shown.path = (std::filesystem::temp_directory_path() / "brimlark-recording-LpMV8Z/Brimlark-Recording.mp4").string();
    // The warning is there to show which text wins: by itself it would give "Review this take
    // before sharing."
    shown.audioWarnings = {"The disk was full."};
    RecordingCompleteCard* card = present(shown);
    EXPECT_EQ(card->subtitleLabel()->text(), "Saved only in the temporary folder, which is emptied when the computer "
                                             "restarts. Move it to keep it.");
    // The warning gives up the subtitle but can still be reached through its button.
    EXPECT_NE(card->warningsButton(), nullptr);
}

TEST_F(CompleteCard, SitsCentred120BelowTheTopAndAtLeast426High) {
    // placement() counts y upwards from the bottom. The top of the area is 40 + 1000 = 1040; less
    // the gap of 120 and the height of 426 that gives 494. Across, (1920 - 360) / 2 = 780.
    EXPECT_EQ(RecordingCompleteCard::placement({0, 40, 1920, 1000}, {360, 426}), (Rect{780, 494, 360, 426}));
    // A screen to the left of the main one has negative x: -1280 + (1280 - 360) / 2 = -820. The
    // taller card keeps the gap above and grows downwards: 800 - 120 - 500 = 180.
    EXPECT_EQ(RecordingCompleteCard::placement({-1280, 0, 1280, 800}, {360, 500}), (Rect{-820, 180, 360, 500}));

    RecordingCompleteCard* card = present(capture("take.mp4", CaptureKind::recording));
    FloatingSurface* window = card->window();
    EXPECT_EQ(window->width(), RecordingCompleteCard::kWidth);
    EXPECT_GE(window->height(), RecordingCompleteCard::kMinimumHeight);
    EXPECT_EQ(window->windowLevel(), SurfaceLevel::floating);
    EXPECT_FALSE(window->isExcludedFromCapture());
    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    // The same gap in Qt's coordinates, where y grows downwards from the top.
    EXPECT_EQ(window->geometry().top(), visible.top() + 120);
    // QRect::center() rounds to whole pixels, so the two centres may differ by one.
    EXPECT_NEAR(window->geometry().center().x(), visible.center().x(), 1);
    EXPECT_EQ(card->tile()->size(), QSize(300, 170));

    // With warnings the content grows, and the window with it.
    Capture warned = capture("warned.mp4", CaptureKind::recording);
    warned.audioWarnings = {"a", "b"};
    // Read before the next present(), which replaces this card and its window.
    const int plainHeight = window->height();
    card = present(warned);
    EXPECT_GT(card->window()->height(), plainHeight);
}

TEST_F(CompleteCard, FadesInAndOutUnlessMotionIsReduced) {
    // In place before the card is presented, since the fade begins as it opens.
    ReduceMotionProvider::Override moving(false);
    RecordingCompleteCard* card = present(capture("take.mp4", CaptureKind::recording));
    EXPECT_TRUE(card->animations().isRunning("brimlark.complete-card.fade"));
    EXPECT_LT(card->window()->windowOpacity(), 1.0);
    card->doneButton()->activate();
    // Fading out uses the same animation name as fading in, so a fade-in still under way is
    // replaced and does not run against it.
    EXPECT_TRUE(card->animations().isRunning("brimlark.complete-card.fade"));
    // The fade takes real time, so the test runs the event loop instead of advancing the fake
    // clock. The callback comes only when the card has closed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return doneCalls == 1; }, 10000));

    // Takes over from the override above, which is still in scope, for the rest of the test.
    ReduceMotionProvider::Override still(true);
    card = present(capture("take.mp4", CaptureKind::recording));
    EXPECT_EQ(card->window()->windowOpacity(), 1.0);
    EXPECT_TRUE(card->animations().runningNames().isEmpty());
}

TEST_F(CompleteCard, TheTilePlaysPausesAndAfterTheEndPlaysFromTheStart) {
    RecordingCompleteCard* card = present(capture("missing.mp4", CaptureKind::recording));
    RecordingPreviewTile* tile = card->tile();
    // The file does not exist, so no duration is known and a dash stands in its place.
    EXPECT_EQ(tile->durationText(), "—");
    EXPECT_TRUE(tile->playSymbolShown());
    ASSERT_TRUE(players.empty()) << "the player is made on the first play";

    // Before any poster: the click plays at once.
    QTest::mouseClick(tile, Qt::LeftButton);
    ASSERT_EQ(players.size(), 1u);
    // Refers to the player itself and not to its place in the list.
    FakePlayerBackend& player = *players[0];
    ASSERT_TRUE(player.currentItem());
    EXPECT_EQ(player.currentItem()->file, capture("missing.mp4", CaptureKind::recording).path);
    // A click is a request to watch the take, so it plays with sound.
    EXPECT_FALSE(player.isMuted());
    EXPECT_TRUE(player.isPlaying());
    EXPECT_TRUE(tile->playerShown());
    EXPECT_FALSE(tile->playSymbolShown());

    QTest::mouseClick(tile, Qt::LeftButton);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_TRUE(tile->playSymbolShown());
    EXPECT_TRUE(tile->playerShown()) << "the paused picture stays in front";

    // Given a length only now, so that advancing by 5 s passes the end at 4 s.
    player.setDuration(4);
    QTest::mouseClick(tile, Qt::LeftButton);
    player.advance(5);  // past the end: the player stops on the last picture
    EXPECT_FALSE(player.isPlaying());
    // Stopping at the end differs from a pause, which does bring the play symbol back.
    EXPECT_FALSE(tile->playSymbolShown());
    tile->activate();
    // A single seek, to the start: resuming after the pause above went on from where it was, and
    // only playing again after the end rewinds.
    EXPECT_EQ(player.seeks, std::vector<double>{0});
    EXPECT_TRUE(player.isPlaying());
    EXPECT_EQ(players.size(), 1u) << "one player for the tile's life";
}

// The card as drawn offscreen in each upload state, with and without warnings: rounded (its corners
// let the desktop through), the spinner and the bar drawn only while uploading, taller with warnings.
TEST_F(CompleteCard, PicturesOfEachUploadStateWithAndWithoutWarnings) {
    actions.possible = {PostCaptureAction::viewRecording, PostCaptureAction::upload};
    // Keyed by status and number of warnings, so that pictures taken in different turns of the
    // loop can be compared afterwards.
    std::map<std::pair<std::string, int>, QImage> pictures;
    std::map<std::pair<std::string, int>, int> heights;
    const auto key = [](const char* status, int warnings) { return std::make_pair(std::string(status), warnings); };
    for (const char* status : {"idle", "uploading", "uploaded", "failed"}) {
        for (const int warnings : {0, 2}) {
            // No manager is involved: the status in the record alone decides what is drawn.
            Capture shown = capture("take.mp4", CaptureKind::recording, status);
            for (int i = 0; i < warnings; ++i) shown.audioWarnings.push_back("warning");
            RecordingCompleteCard* card = present(shown);
            const QImage picture = card->window()->grab().toImage();
            ASSERT_FALSE(picture.isNull());
            // The window is a rectangle, so a rounded card leaves its outermost pixels fully
            // transparent, while the middle must be opaque.
            EXPECT_EQ(qAlpha(picture.pixel(1, 1)), 0) << status << ": a rounded corner";
            EXPECT_EQ(qAlpha(picture.pixel(picture.width() / 2, picture.height() / 2)), 255) << status;
            // The upload button's left end, where the spinner turns.
            const QRect button = card->uploadButton()->geometry().translated(card->uploadButton()->parentWidget()->pos());
            // Only a patch of 26 by 22 pixels is kept. Whole pictures would differ by the button's
            // title in each state, so comparing them would say nothing about the spinner. The
            // patch is placed from the button's position in its parent plus the parent's own.
            pictures[{status, warnings}] = picture.copy(QRect(button.left() + 10, button.top() + 8, 26, 22));
            heights[{status, warnings}] = picture.height();
            EXPECT_EQ(card->warningsButton() != nullptr, warnings > 0) << status;
        }
        // Compared within one status, so the warnings are the only difference between the two
        // cards.
        EXPECT_GT(heights[key(status, 2)], heights[key(status, 0)]) << status;
    }
    EXPECT_NE(pictures[key("uploading", 0)], pictures[key("idle", 0)]) << "the spinner shows while uploading";
    // After success or failure the patch is identical to the idle one, pixel for pixel, so no
    // trace of the spinner stays behind.
    EXPECT_EQ(pictures[key("uploaded", 0)], pictures[key("idle", 0)]);
    EXPECT_EQ(pictures[key("failed", 2)], pictures[key("idle", 2)]);
}

} // namespace
