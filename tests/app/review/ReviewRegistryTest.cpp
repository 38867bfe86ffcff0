// The registry of open review windows, re-presentation, rename, close, the required callbacks and
// the transcript observer.

#include "ReviewTestSupport.h"

#include "app/controls/ReviewTagField.h"
#include "app/review/ReviewSharingHeader.h"
#include "app/transcripts/TranscriptStore.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <limits>

using namespace brimlark;
using brimlark::testing::ReviewTest;

namespace {
// The keys alone. Comparing the whole list shows that the expected paths are registered and that
// no others are.
std::vector<std::string> registeredPaths() {
    std::vector<std::string> paths;
    for (const auto& [path, controller] : ReviewWindowController::openByPath()) paths.push_back(path);
    return paths;
}
} // namespace

TEST_F(ReviewTest, PresentingTwiceFrontsTheSameWindowWithTheNewCallbacksAndItsOwnCapture) {
    ReviewWindowController& first = present(recording(), "first ");
    first.showShareLink("https://cloud.example/v/1");
    Capture again = recording();
    // The window already knows a newer link, so the capture given by the second call must not
    // replace its own.
    again.shareUrl = "https://cloud.example/v/stale";
    ReviewWindowController& second = present(again, "second ");

    EXPECT_EQ(&first, &second);
    EXPECT_EQ(registeredPaths(), std::vector<std::string>{"/captures/recordings/Demo.mp4"});
    EXPECT_EQ(second.capture().shareUrl, "https://cloud.example/v/1");
    second.sharingHeader()->copyButton()->click();
    // A single entry with the second prefix: the old callbacks are replaced, not called as well.
    EXPECT_EQ(log, std::vector<std::string>{"second onCopyLink"});
    EXPECT_TRUE(second.window()->isVisible());
}

TEST_F(ReviewTest, PresentingAfterACloseBuildsAFreshWindowSeededFromTheStore) {
    // A QPointer, since the window is deleted further down and a reference could not be tested for
    // that.
    QPointer<ReviewWindowController> first = &present(recording());
    first->liveUpdateTitle("Launch demo");
    first->descriptionTextView()->setPlainText("Walkthrough\nof the release");
    first->tagField()->beginAdding();
    first->tagField()->editField()->setText("Release");
    first->tagField()->commitNewTag();
    first->close();
    // The path is free as soon as close() returns, while the controller itself is deleted later,
    // when events have run.
    EXPECT_TRUE(ReviewWindowController::openByPath().empty());
    settle();
    EXPECT_TRUE(first.isNull());  // the registry owned it

    // The recording is the same as before and carries none of the edits, so what is shown below
    // comes from the store under its path.
    ReviewWindowController& reopened = present(recording());
    EXPECT_EQ(reopened.currentTitle(), "Launch demo");
    EXPECT_EQ(reopened.detailsTitleField()->text(), "Launch demo");
    EXPECT_EQ(reopened.descriptionTextView()->toPlainText(), "Walkthrough\nof the release");
    EXPECT_EQ(reopened.tagField()->tags(), QStringList{"release"});
}

TEST_F(ReviewTest, ARenameMovesTheRegistryAndTheTypedDetailsAndTheCloseRemovesTheNewKey) {
    ReviewWindowController& controller = present(recording("/r/Old.mp4"));
    controller.liveUpdateTitle("Typed title");
    controller.updateDescription("Typed description");
    controller.updateTags({"bug"});

    // The details above were stored under the old path, so the rename has to move them as well as
    // the registry key.
    controller.applyRename(recording("/r/New.mp4"));
    EXPECT_EQ(registeredPaths(), std::vector<std::string>{"/r/New.mp4"});
    EXPECT_EQ(controller.capture().fileName, "New.mp4");
    EXPECT_EQ(store.title("/r/New.mp4"), "Typed title");
    EXPECT_EQ(store.description("/r/New.mp4"), "Typed description");
    EXPECT_EQ(store.tags("/r/New.mp4"), std::vector<std::string>{"bug"});
    // Each lookup gives an empty optional for the old path; a leftover there would show up on a
    // later recording of that name.
    EXPECT_FALSE(store.title("/r/Old.mp4") || store.description("/r/Old.mp4") || store.tags("/r/Old.mp4"));
    // What the window shows stays as it was.
    EXPECT_EQ(controller.window()->windowTitle(), "Old.mp4");
    EXPECT_TRUE(controller.infoLabel()->text().startsWith("File   Old.mp4\n"));

    Capture samePath = recording("/r/New.mp4");
    samePath.shareUrl = "https://cloud.example/v/2";
    // A rename to the same path still takes over the new capture, and must not lose the registry
    // entry by removing the key it has just set.
    controller.applyRename(samePath);
    EXPECT_EQ(controller.capture().shareUrl, "https://cloud.example/v/2");
    EXPECT_EQ(registeredPaths(), std::vector<std::string>{"/r/New.mp4"});

    // The close has to look for the present path, not for the one the window was opened with.
    controller.close();
    EXPECT_TRUE(ReviewWindowController::openByPath().empty());
}

TEST_F(ReviewTest, AControllerBuiltAloneIsNeverRegisteredAndItsCloseStillEndsTheObserver) {
    const Capture capture = recording();
    ReviewWindowController other(capture, {}, logging(), services());
    // Both windows show the same path, but only this one is in the registry.
    QPointer<ReviewWindowController> registered = &present(capture);
    EXPECT_EQ(registeredPaths(), std::vector<std::string>{capture.path});
    const int readsBefore = transcriptReads;

    // The entry under this path belongs to the other controller, so the close may remove it only
    // after comparing the controllers, not just the path.
    other.close();
    EXPECT_EQ(ReviewWindowController::openByPath().at(capture.path), registered.data());  // not another's
    center.post(kTranscriptDidUpdateNotification, {{"recordingPath", QString::fromStdString(capture.path)}});
    settle();
    // Both controllers were built for this path; exactly one more read shows that the closed one
    // no longer listens.
    EXPECT_EQ(transcriptReads, readsBefore + 1);  // only the registered window reloads
    EXPECT_FALSE(other.window()->isVisible());
}

TEST_F(ReviewTest, RequiredCallbacksAreCheckedAtConstruction) {
    auto callbacks = logging();
    // Two are removed, not one, to show that the message names all that are missing.
    callbacks.onShare = nullptr;
    callbacks.onSeekTo = nullptr;
    try {
        ReviewWindowController controller(recording(), {}, callbacks, services());
        FAIL() << "built without its required callbacks";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "The review window needs the callbacks onShare, onSeekTo.");
    }
    // A constructor that throws must not leave an entry behind, as it would point to an object
    // that was never finished.
    EXPECT_TRUE(ReviewWindowController::openByPath().empty());
    EXPECT_TRUE(ReviewWindowController::Callbacks::doingNothing().missingRequired().empty());

    ReviewWindowController::Callbacks defaults;
    EXPECT_EQ(defaults.missingRequired().size(), 11u);  // the other ten do nothing by default
    // The optional callbacks start as functions that do nothing, so they can be called without a
    // test for empty.
    EXPECT_NO_THROW(defaults.onUpdateSharedVersion());
}

TEST_F(ReviewTest, TheTranscriptReloadsAfterTheSaveOfThisRecordingOnly) {
    ReviewWindowController& controller = present(recording());
    const int readsAtOpen = transcriptReads;
    EXPECT_EQ(readsAtOpen, 1);
    // In turn: no path at all, a path that is not a string, another recording, and the right path
    // under the wrong key.
    const QVariantMap ignored[] = {
        {},
        {{"recordingPath", 42}},
        {{"recordingPath", "/captures/recordings/Other.mp4"}},
        {{"transcriptPath", QString::fromStdString(controller.capture().path)}},
    };
    for (const auto& userInfo : ignored) center.post(kTranscriptDidUpdateNotification, userInfo);
    // A reload is queued and not run at once, so without settling here an unwanted one would go
    // unnoticed.
    settle();
    EXPECT_EQ(transcriptReads, readsAtOpen);

    center.post(kTranscriptDidUpdateNotification, {{"recordingPath", QString::fromStdString(controller.capture().path)}});
    EXPECT_EQ(transcriptReads, readsAtOpen);  // never inside the posting save
    settle();
    EXPECT_EQ(transcriptReads, readsAtOpen + 1);
}

TEST_F(ReviewTest, OddCapturesStillBuildTheirWindow) {
    Capture gone = recording("/nowhere/at/all/Gone.mp4");
    Capture negative = recording("/r/Negative.mp4");
    negative.size = -5;
    Capture huge = recording("/r/Huge.mp4");
    // The largest size there is: adding to it before dividing, for rounding say, would overflow.
    huge.size = std::numeric_limits<std::int64_t>::max();
    Capture farOff = recording("/r/Far.mp4");
    // The ends of the date range, here and below, lie far outside what a calendar date normally
    // covers, and the Info text has to be built all the same.
    farOff.createdAt = Date::max();
    Capture ancient = recording("/r/Ancient.mp4");
    ancient.createdAt = Date::min();
    // Holds both HTML tags and Qt's title placeholder, and the name must come out in Info exactly
    // as it is.
    Capture marked = recording("/r/<b>Bold</b> [*].mp4");
    for (const Capture& capture : {gone, negative, huge, farOff, ancient, marked}) {
        SCOPED_TRACE(capture.path);
        ReviewWindowController controller(capture, {}, logging(), services());
        EXPECT_TRUE(controller.infoLabel()->text().startsWith("File   " + QString::fromStdString(capture.fileName)));
        // With automatic detection a label would take the tags in the last name for rich text and
        // show it in bold without them.
        EXPECT_EQ(controller.infoLabel()->textFormat(), Qt::PlainText);
        controller.close();
    }
}
