// A finished recording's route: markers, analysis, card, in that order; the card's actions.

#include "PostCaptureWorkflowFixture.h"

#include <gtest/gtest.h>

using namespace brimlark;
using namespace brimlark::testing;

namespace {

using Routing = PostCaptureWorkflowFixture;
using Strings = std::vector<std::string>;

// The fakes write into one shared list, events, so a single comparison checks the order across
// markers, analysis and card. Nothing is awaited between the calls: each route has run all its
// steps by the time it returns.
TEST_F(Routing, ClosesMarkersThenAnalysesWithTheirEventsFileThenShowsTheCard) {
    const Capture take = addRecording("take.mp4");
    const Capture plain = addRecording("plain.mp4");
    PostCaptureWorkflow& workflow = makeWorkflow();

    // Set before routing, because the analysis step picks the path up during the call and logs it
    // as events=.
    eventsPath = "/data/take.events.jsonl";
    workflow.routeFinishedRecordingIntoWorkspace(take, RecordingIntent::bugReport);
    // Without a marker track the analysis still runs, with no events path.
    eventsPath.reset();
    workflow.routeFinishedRecordingIntoWorkspace(plain, std::nullopt);

    // The whole list is compared, so an extra or repeated step fails too. The second route closes
    // markers again although it has no track.
    EXPECT_EQ(events, (Strings{"stopMarkers", "analyze take.mp4 intent=bugReport events=/data/take.events.jsonl",
                               "card take.mp4", "stopMarkers", "analyze plain.mp4 intent=none events=none",
                               "card plain.mp4"}));
}

TEST_F(Routing, TheCardsViewOpensTheLibraryThenTheReviewWindowWithTheRoutedIntent) {
    const Capture take = addRecording("take.mp4");
    PostCaptureWorkflow& workflow = makeWorkflow();
    workflow.routeFinishedRecordingIntoWorkspace(take, RecordingIntent::tutorial);
    // The card's actions exist only once a card was shown, so routing must come first; the
    // assertion stops the test before a null pointer is used.
    ASSERT_NE(cardActions, nullptr);
    // Drops the lines logged by routing, so the next comparison holds only what the click causes.
    events.clear();

    ASSERT_TRUE(cardActions->canCarryOut(PostCaptureAction::viewRecording, take));
    cardActions->viewRecording(take);

    EXPECT_EQ(events, (Strings{"home", "library", "metadata take.mp4", "review take.mp4"}));
    // The intent reaches what the window passes it on to.
    reviews.last().onDownload();
    // The intent was given at routing and not at the click, so finding tutorial here shows it
    // travelled through the card and the window.
    EXPECT_EQ(events.back(), "export take.mp4 intent=tutorial");
}

TEST_F(Routing, TheCardsViewOfAMissingFileStillOpensHomeThenSaysWhereTheFileWas) {
    const Capture take = addRecording("take.mp4");
    PostCaptureWorkflow& workflow = makeWorkflow();
    workflow.routeFinishedRecordingIntoWorkspace(take, std::nullopt);
    // Removed after the card is up, so the card acts on a capture whose path no longer leads to a
    // file.
    std::filesystem::remove(take.path);
    events.clear();

    cardActions->viewRecording(take);

    // With the file present, metadata and review lines follow these two; here the run stops after
    // the library.
    EXPECT_EQ(events, (Strings{"home", "library"}));
    EXPECT_TRUE(reviews.presented.empty());
    ASSERT_EQ(prompts.alerts.size(), 1u);
    EXPECT_EQ(prompts.alerts[0].style, AlertStyle::warning);
    EXPECT_EQ(prompts.alerts[0].message, "Recording Not Found");
    EXPECT_EQ(prompts.alerts[0].informativeText.toStdString(),
              "Brimlark saved the recording entry, but the video file is missing at " + take.path + ".");
}

// The card's other actions: share settings through the workflow (its link's dashboard tab), the
// editor and the file browser through their services; what each card may offer.
TEST_F(Routing, TheCardsActionsReachTheirOperations) {
    Capture take = addRecording("take.mp4");
    take.shareUrl = "https://cloud.brimlark.test/v/abc123";
    // Copied with its share link, so the differences in what is offered below come from the kind
    // and not from a lacking link.
    Capture shot = take;
    shot.kind = CaptureKind::screenshot;
    shot.fileName = "shot.png";
    PostCaptureWorkflow& workflow = makeWorkflow();
    workflow.routeFinishedRecordingIntoWorkspace(take, std::nullopt);
    // Needed before the share settings open: the session ends up in the address as session=tok.
    signedIn();
    events.clear();

    cardActions->openShareSettings(take);
    cardActions->reveal(take);
    cardActions->openInEditor(shot);

    // Share settings leave no line here, because they go through the opener, which is checked
    // next.
    EXPECT_EQ(events, (Strings{"reveal " + take.path, "editor shot.png"}));
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(opener.opened[0].fragment().toStdString(), "session=tok&tab=media:abc123:settings");
    // In each inner pair the first value is for the recording and the second for the screenshot:
    // viewing is offered for recordings only, the editor for screenshots only.
    const std::pair<PostCaptureAction, std::pair<bool, bool>> offered[] = {
        {PostCaptureAction::viewRecording, {true, false}}, {PostCaptureAction::openInEditor, {false, true}},
        {PostCaptureAction::upload, {true, true}},         {PostCaptureAction::changeVisibility, {true, true}},
        {PostCaptureAction::shareSettings, {true, true}},  {PostCaptureAction::reveal, {true, true}}};
    for (const auto& [action, recordingAndScreenshot] : offered) {
        EXPECT_EQ(cardActions->canCarryOut(action, take), recordingAndScreenshot.first);
        EXPECT_EQ(cardActions->canCarryOut(action, shot), recordingAndScreenshot.second);
    }
}

} // namespace
