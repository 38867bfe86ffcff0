// The review window's contract as the workflow fills it: opening and re-fronting, the 21 callbacks,
// the rename, delete and the export sheet's completions. No network: signed out, or links known.

#include "PostCaptureWorkflowFixture.h"

#include "app/cloud/CloudAccount.h"
#include "app/core/RecordingSideFiles.h"
#include "app/review/ReviewAIActions.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace brimlark;
using namespace brimlark::testing;

namespace {

using ReviewWiring = PostCaptureWorkflowFixture;
using Strings = std::vector<std::string>;
using Callbacks = ReviewWindowController::Callbacks;

// The same Capture is handed in twice and only the disk changes between the calls, so the file has
// to be looked for on every open, and a refused open must leave nothing behind that stops the next
// one.
TEST_F(ReviewWiring, AMissingMovieIsAnAlertWithItsPathAndNoWindowUntilTheFileIsBack) {
    const Capture take = addRecording("take.mp4");
    PostCaptureWorkflow& workflow = makeWorkflow();
    // Moving the file on disk alone leaves the manager's entry in place, which is the mismatch the
    // alert text describes.
    std::filesystem::rename(take.path, take.path + ".away");

    workflow.openReviewWindow(take, std::nullopt);
    EXPECT_TRUE(reviews.presented.empty());
    ASSERT_EQ(prompts.alerts.size(), 1u);
    EXPECT_EQ(prompts.alerts[0].style, AlertStyle::warning);
    EXPECT_EQ(alertLines()[0], "Recording Not Found: Brimlark saved the recording entry, but the video file is "
                                      "missing at " + take.path + ".");

    std::filesystem::rename(take.path + ".away", take.path);
    workflow.openReviewWindow(take, std::nullopt);
    ASSERT_EQ(reviews.presented.size(), 1u);
    // An empty missingRequired() shows that the workflow filled in every callback the window
    // counts as required.
    EXPECT_TRUE(reviews.presented[0].callbacks.missingRequired().empty());
}

TEST_F(ReviewWiring, OpeningAgainGivesTheWindowFreshCallbacksOnTheCaptureHandedInThen) {
    const Capture take = addRecording("take.mp4");
    metadata.markerCount = 3;
    PostCaptureWorkflow& workflow = makeWorkflow();
    workflow.openReviewWindow(take, RecordingIntent::bugReport);
    // A copy, so the first set can still be called after later openings replace what
    // reviews.last() returns.
    Callbacks first = reviews.last();
    // The title carries no extension. The rename keeps the movie's own, so "Demo" on take.mp4
    // gives Demo.mp4.
    first.onTitleCommitted(take.path, "Demo");
    ASSERT_TRUE(std::filesystem::exists(manager->recentCaptures()[0].path));
    const Capture renamed = manager->recentCaptures()[0];
    ASSERT_EQ(renamed.fileName, "Demo.mp4");

    // The first window's callbacks now act on the renamed file.
    events.clear();
    first.onDownload();
    // The file follows the rename, while the intent stays the one given when this set of callbacks
    // was made.
    EXPECT_EQ(events, (Strings{"export Demo.mp4 intent=bugReport"}));

    // Opened again with the renamed capture: the same window, a new set of callbacks of its own.
    workflow.openReviewWindow(renamed, std::nullopt);
    // presented grows with every opening and windows with every distinct window, so 2 and 1
    // together mean that the existing window was brought back with new contents.
    ASSERT_EQ(reviews.presented.size(), 2u);
    EXPECT_EQ(reviews.presented[1].metadata.markerCount, 3);
    EXPECT_EQ(reviews.windows.size(), 1u);
    events.clear();
    reviews.last().onDownload();
    // The second opening passed no intent, and the bugReport of the first must not leak into the
    // new set.
    EXPECT_EQ(events, (Strings{"export Demo.mp4 intent=none"}));
}

// Every callback, invoked as the window would: what reached the services, the clipboard and the alerts.
TEST_F(ReviewWiring, EachCallbackReachesItsOperationWithTheWindowsCapture) {
    Capture take = addRecording("take.mp4");
    // This changes the manager's entry and not the local take, so the link can reach the clipboard
    // only if the callback asks the manager when it runs.
    manager->updateUploadStatus(take.path, "uploaded", "https://cloud.brimlark.test/v/abc123", "");
    PostCaptureWorkflow& workflow = makeWorkflow();
    workflow.openReviewWindow(take, RecordingIntent::tutorial);
    const auto window = reviews.windows.at(take.path);
    signedIn();

    // Empty fields are expectations as well: a callback that leaves a trace in a recorder its row
    // doesn't mention fails the test. A callback that begins to call a service therefore needs its
    // row updated.
    struct Row {
        const char* name;
        std::function<void(Callbacks&)> invoke;
        Strings events;
        Strings windowCalls;
        Strings alerts;
        std::string copied;
    };
    // The delete row queues no answer for the prompt and expects the outcome of Cancel: the
    // question is asked, and no event or window call follows.
    const Row rows[] = {
        {"onUpload", [](Callbacks& c) { c.onUpload(); }, {}, {}, {}, ""},
        {"onShare", [](Callbacks& c) { c.onShare(); }, {}, {}, {}, ""},
        // The latest copy's link, although the window was opened with a capture without one.
        {"onCopyLink", [](Callbacks& c) { c.onCopyLink(); }, {},
         {"showShareLink https://cloud.brimlark.test/v/abc123", "confirmCopy"}, {},
         "https://cloud.brimlark.test/v/abc123"},
        {"onDownload", [](Callbacks& c) { c.onDownload(); }, {"export take.mp4 intent=tutorial"}, {}, {}, ""},
        {"onEdit", [](Callbacks& c) { c.onEdit(); }, {}, {}, {}, ""},
        {"onPickFolder", [](Callbacks& c) { c.onPickFolder(); }, {}, {}, {}, ""},
        {"onMoreOptions", [](Callbacks& c) { c.onMoreOptions(); }, {}, {}, {}, ""},
        {"onTitleChanged", [](Callbacks& c) { c.onTitleChanged("Typing"); }, {}, {}, {}, ""},
        {"onDescriptionChanged", [](Callbacks& c) { c.onDescriptionChanged("About"); }, {}, {}, {}, ""},
        {"onSeekTo", [](Callbacks& c) { c.onSeekTo(4.5); }, {}, {}, {}, ""},
        {"onDelete (cancelled)", [](Callbacks& c) { c.onDelete(); }, {}, {},
         {"Delete recording?: “take.mp4” will be moved to the Trash. This can't be undone from inside Brimlark."}, ""},
    };
    // All rows share one workflow and one window, so the recorders are emptied before each
    // callback. Without that, the link copied by onCopyLink would still be on the clipboard when
    // the onDownload row expects it empty.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        events.clear();
        window->calls.clear();
        prompts.alerts.clear();
        clipboard.text = QString();
        Callbacks callbacks = reviews.last();
        row.invoke(callbacks);
        EXPECT_EQ(events, row.events);
        EXPECT_EQ(window->calls, row.windowCalls);
        EXPECT_EQ(alertLines(), row.alerts);
        EXPECT_EQ(clipboard.text.toStdString(), row.copied);
    }
}

// The dashboard address is built from two sources: the last part of the share link, /v/abc123,
// gives media:abc123:settings, and the signed-in account gives the session value.
TEST_F(ReviewWiring, ShareSettingsOfALinkedCaptureOpensItsDashboardTab) {
    Capture take = addRecording("take.mp4");
    take.shareUrl = "https://cloud.brimlark.test/v/abc123";
    PostCaptureWorkflow& workflow = makeWorkflow();
    workflow.openReviewWindow(take, std::nullopt);
    // Sign-in comes after the window has opened, so the callback has to read the session when it
    // is invoked, not when it was wired.
    signedIn();

    reviews.last().onShareSettings();

    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(opener.opened[0].fragment().toStdString(), "session=tok&tab=media:abc123:settings");
}

TEST_F(ReviewWiring, AnUnsharedCapturesVisibilityIsStoredWithATeamOnlyForTeam) {
    Capture take = addRecording("take.mp4");
    // Set on the copy handed to the window, after the recording was added, so the team id has to
    // come from the window's capture.
    take.teamId = "team-7";
    PostCaptureWorkflow& workflow = makeWorkflow();
    workflow.openReviewWindow(take, std::nullopt);

    // The order matters. "private" stores an empty team, "team" must then bring team-7 back
    // although the entry has just lost it, and "public" must clear it again.
    const std::pair<std::string, std::string> rows[] = {{"private", ""}, {"team", "team-7"}, {"public", ""}};
    for (const auto& [visibility, team] : rows) {
        reviews.last().onVisibilityChanged(visibility);
        EXPECT_EQ(manager->recentCaptures()[0].shareVisibility, visibility);
        EXPECT_EQ(manager->recentCaptures()[0].teamId, team) << visibility;
    }
    EXPECT_TRUE(prompts.alerts.empty());
}

TEST_F(ReviewWiring, AIActionsSignedOutOrWithoutTheWorkflowFailAtOnceWithTheirText) {
    const Capture take = addRecording("take.mp4");
    makeWorkflow().openReviewWindow(take, std::nullopt);
    Callbacks callbacks = reviews.last();

    std::vector<ReviewReportState> states;
    // Results are gathered by reference and compared without running an event loop, so both
    // failures have to be reported before onRunAction returns.
    const auto collect = [&](const ReviewReportState& state) { states.push_back(state); };
    callbacks.onRunAction(ReviewReportKind::bugReport(), "[0:01] hello", collect);
    // No local reference called workflow is declared here, unlike in most tests of this file, so
    // this resets the fixture's own workflow. The copied callbacks outlive it and must notice that
    // it is gone instead of using it.
    workflow.reset();
    events.clear();
    callbacks.onRunAction(ReviewReportKind::custom("Summarise"), "[0:01] hello", collect);

    // The order tells the two causes apart: first signed out with a live workflow, then no
    // workflow at all.
    EXPECT_EQ(states, (std::vector<ReviewReportState>{ReviewReportState::failed(kSignInToGenerateMessage),
                                                      ReviewReportState::failed("Brimlark isn’t ready to generate this yet.")}));
    EXPECT_TRUE(account->currentSignInTask() == nullptr);  // no sign-in was started
    // Every other callback does nothing once the workflow is gone.
    callbacks.onDownload();
    callbacks.onDelete();
    callbacks.onTitleCommitted(take.path, "Demo");
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(prompts.alerts.empty());
    // The path still exists, so neither the delete nor the rename to "Demo" got through.
    EXPECT_TRUE(std::filesystem::exists(take.path));
}

TEST_F(ReviewWiring, RenamesThatAreRefusedOrChangeNothingMoveNothing) {
    const Capture take = addRecording("take.mp4");
    PostCaptureWorkflow& workflow = makeWorkflow();
    workflow.openReviewWindow(take, std::nullopt);
    const auto window = reviews.windows.at(take.path);

    // The explicit length 2 keeps the leading NUL, which would otherwise end the string at once
    // and make it empty. The names that start with a dot are refused, while "take" and "take.mp4"
    // both come down to the current file name and so change nothing.
    for (const std::string& title : {std::string("\0x", 2), std::string("."), std::string(".."), std::string(".hidden"),
                                    std::string("take"), std::string("take.mp4")}) {
        reviews.last().onTitleCommitted(take.path, title);
        EXPECT_TRUE(std::filesystem::exists(take.path)) << title;
        EXPECT_EQ(manager->recentCaptures()[0].path, take.path) << title;
    }
    EXPECT_TRUE(window->calls.empty());

    reviews.last().onTitleCommitted(take.path, "Demo");
    // The second commit uses the path after the rename and asks for the name the file already has,
    // so the window hears of one rename, not two.
    reviews.last().onTitleCommitted(manager->recentCaptures()[0].path, "Demo");
    EXPECT_EQ(window->calls, (Strings{"applyRename Demo.mp4"}));
    EXPECT_FALSE(std::filesystem::exists(take.path));
}

// A rename onto a name another recording's files use is refused, says which file is in the way,
// and moves nothing: neither recording takes the other's side files.
TEST_F(ReviewWiring, ARenameOntoANameInUseIsRefusedAndSaysWhichFileIsThere) {
    const Capture take = addRecording("take.mp4");
    const std::filesystem::path folder = std::filesystem::path(take.path).parent_path();
    // The target has side files and a .mov but no "Team demo.mp4", so checking the new movie path
    // alone would miss the clash. The take's own side files are there to show that they stay
    // behind with it.
    const Strings names = {"Team demo.cursor.json", "Team demo.mov", "Team demo.transcript.edited.json",
                           "Team demo.transcript.json", "take.cursor.json", "take.transcript.edited.json",
                           "take.transcript.json"};
    // Each file holds its own name as content, so the comparison below catches a file that was
    // overwritten or swapped as well as one that is missing.
    for (const std::string& name : names) std::ofstream(folder / name) << name;
    makeWorkflow().openReviewWindow(take, std::nullopt);
    const auto window = reviews.windows.at(take.path);
    prompts.alerts.clear();

    reviews.last().onTitleCommitted(take.path, "Team demo");

    // Four files stand in the way, and the alert names one of them.
    EXPECT_EQ(alertLines(), Strings{"Couldn’t Rename: “Team demo.cursor.json” is already in the folder. Nothing was "
                                    "renamed: choose another name."});
    EXPECT_TRUE(window->calls.empty());
    EXPECT_EQ(manager->recentCaptures()[0].path, take.path);
    for (const std::string& name : names) EXPECT_EQ(fileBytes(folder / name), name);
    EXPECT_FALSE(std::filesystem::exists(folder / "Team demo.mp4"));
}

// A delete happens completely or not at all: one flag, gone, decides what is expected of the
// movie, its side file, the window, the recents and the menus. A refused trash must leave all of
// them as a cancelled delete does.
TEST_F(ReviewWiring, DeleteTrashesTheMovieWithItsSideFilesClosesItsWindowAndDropsItFromTheRecents) {
    struct Row {
        const char* name;
        int answer;
        bool trashWorks;
        bool gone;
        Strings alerts;
    };
    // The answer is an index into the buttons checked below, {"Delete", "Cancel"}: 0 confirms and
    // 1 cancels.
    const Row rows[] = {
        {"cancelled", 1, true, false, {"Delete recording?"}},
        {"deleted", 0, true, true, {"Delete recording?"}},
        {"trash refused", 0, false, false, {"Delete recording?", "Couldn’t Move to Trash"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Capture take = addRecording("take.mp4");
        const std::filesystem::path sideFile = sideFiles::besideRecording(take.path, sideFiles::kEvents);
        std::ofstream(sideFile) << "{}";
        PostCaptureWorkflow& workflow = makeWorkflow();
        workflow.openReviewWindow(take, std::nullopt);
        // Taken before the delete, so that its open flag can still be read afterwards.
        const auto window = reviews.windows.at(take.path);
        prompts.alerts.clear();
        prompts.alertAnswers = {row.answer};
        trashWorks = row.trashWorks;

        reviews.last().onDelete();

        Strings titles;
        for (const auto& alert : prompts.alerts) titles.push_back(alert.message.toStdString());
        EXPECT_EQ(titles, row.alerts);
        EXPECT_EQ(prompts.alerts[0].buttons, (QStringList{"Delete", "Cancel"}));
        EXPECT_EQ(std::filesystem::exists(take.path), !row.gone);
        EXPECT_EQ(std::filesystem::exists(sideFile), !row.gone);  // never without its movie
        EXPECT_EQ(window->open, !row.gone);
        // The emptiness check comes first because the list may have no entry to index once the
        // recording is gone.
        const bool listed = !manager->recentCaptures().empty() && manager->recentCaptures()[0].path == take.path;
        EXPECT_EQ(listed, !row.gone);
        // Only the last event is compared, so the menus must be rebuilt after anything else the
        // delete records.
        EXPECT_EQ(!events.empty() && events.back() == "rebuildMenus", row.gone);
        // Rows that keep the recording leave the side file and window behind, and the next row
        // uses the same name. After a successful delete the file is already gone, and remove()
        // then just returns false.
        std::filesystem::remove(sideFile);
        reviews.windows.clear();
    }
}

TEST_F(ReviewWiring, ExportCompletionsRevealTheFirstFileAndNameEveryFailedDestination) {
    const Capture take = addRecording("take.mp4");
    PostCaptureWorkflow& workflow = makeWorkflow();
    // A result carries either a path or an error, and these two helpers build one kind each.
    const auto written = [](ExportDestination destination, const char* path) {
        return ExportResult{destination, std::filesystem::path(path), std::nullopt};
    };
    const auto failed = [](ExportDestination destination, const char* message) {
        return ExportResult{destination, std::nullopt, Error("Brimlark.Export", 1, message)};
    };
    struct Row {
        const char* name;
        std::vector<ExportResult> results;
        Strings events;
        Strings alerts;
    };
    // A lone failed result shows its bare message, while two failures are put on separate lines
    // with their destination's label in front. In "mixed" the first result failed, so the reveal
    // goes to the first one with a path, take.tiktok.mp4, and the later take.mp4 is not revealed.
    const Row rows[] = {
        {"nothing", {}, {}, {}},
        {"one written", {written(ExportDestination::file, "/out/take.mp4")}, {"reveal /out/take.mp4"}, {}},
        {"one failed", {failed(ExportDestination::tiktok, "Disk full.")}, {}, {"Export Failed: Disk full."}},
        {"mixed",
         {failed(ExportDestination::youtube, "Disk full."), written(ExportDestination::tiktok, "/out/take.tiktok.mp4"),
          written(ExportDestination::file, "/out/take.mp4"), failed(ExportDestination::reels, "Too long.")},
         {"reveal /out/take.tiktok.mp4"},
         {"Export Failed: YouTube: Disk full.\nInstagram Reels: Too long."}},
        {"all failed",
         {failed(ExportDestination::youtube, "Disk full."), failed(ExportDestination::x, "No space.")},
         {},
         {"Export Failed: YouTube: Disk full.\nX (Twitter): No space."}},
    };
    workflow.openReviewWindow(take, std::nullopt);
    reviews.last().onDownload();
    // The fixture keeps the completion that onDownload hands over, so the loop can play several
    // finished exports through one opened sheet.
    ASSERT_TRUE(exportCompletion);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Also drops the "export" event that onDownload itself recorded, which would otherwise
        // spoil the first row.
        events.clear();
        prompts.alerts.clear();
        exportCompletion(row.results);
        EXPECT_EQ(events, row.events);
        EXPECT_EQ(alertLines(), row.alerts);
    }
}

TEST_F(ReviewWiring, WrittenExportsJoinTheRecentsAtOnce) {
    const Capture take = addRecording("take.mp4");
    PostCaptureWorkflow& workflow = makeWorkflow();
    workflow.openReviewWindow(take, std::nullopt);
    reviews.last().onDownload();
    ASSERT_TRUE(exportCompletion);
    const std::filesystem::path folder = std::filesystem::path(take.path).parent_path() / "exports";
    // An ofstream creates a file but not its folder, so the folder has to exist first.
    std::filesystem::create_directories(folder);
    for (const char* name : {"take.youtube.mp4", "take.file.mov"})
        std::ofstream(folder / name, std::ios::binary) << "movie";
    // Unlike the made-up paths of the previous test, the two written results point at files that
    // exist on disk.
    exportCompletion({ExportResult{ExportDestination::youtube, folder / "take.youtube.mp4", std::nullopt},
                      ExportResult{ExportDestination::file, folder / "take.file.mov", std::nullopt},
                      ExportResult{ExportDestination::x, std::nullopt, Error("Brimlark.Export", 1, "Disk full.")}});
    // Results are added in their order, each in front of the last: youtube goes in first and file
    // second, so file ends at 0, youtube at 1 and the original take at 2. The failed result has no
    // path and takes none of these places.
    const std::vector<Capture> recents = manager->recentCaptures();
    ASSERT_GE(recents.size(), 3u);
    EXPECT_EQ(recents[0].path, (folder / "take.file.mov").string());
    // The type follows the export's own .mov extension, not the .mp4 of the recording it came
    // from.
    EXPECT_EQ(recents[0].contentType, "video/quicktime");
    EXPECT_EQ(recents[1].path, (folder / "take.youtube.mp4").string());
    EXPECT_EQ(recents[1].source, "export");
    EXPECT_EQ(recents[2].path, take.path);
}

// The export is asked for without opening a review window first. There is nothing to show the
// sheet on, so the recording's file is revealed and no completion is ever handed over.
TEST_F(ReviewWiring, WithoutAWindowExportRevealsTheRecordingInstead) {
    const Capture take = addRecording("take.mp4");
    makeWorkflow().presentExportSheet(take, std::nullopt);
    EXPECT_EQ(events, (Strings{"reveal " + take.path}));
    EXPECT_FALSE(exportCompletion);
}

} // namespace
