/*
 * Checks the share sheet's model with no window, no network and no real waiting. A
 * ShareSheetScript supplies the callbacks and keeps each pending answer, so a test decides when a
 * status, a channel list or a post completes, and a fake clock moves the closing timer. The usual
 * path is to start the model, answer the status, open the Slack pane, answer its channels, choose
 * one and post. Status and channel answers are checked as soon as they are given, while post
 * completions and the onCancel that follows cancel() are checked after the main thread's events
 * are drained.
 */
#include "ShareSheetScript.h"

#include "app/controls/SymbolIcons.h"
#include "app/recording-surfaces/SurfaceClock.h"

#include <gtest/gtest.h>

#include <thread>

using namespace brimlark;
using brimlark::testing::channel;
using brimlark::testing::connection;
using brimlark::testing::drainMainThread;

namespace {

class ShareSheetModelTest : public ::testing::Test {
protected:
    // Can be called again within a test. The new model is built before the assignment destroys the
    // old one, and start() then puts its status request at the back of the script's list.
    ShareSheetModel& make(std::optional<ShareDestination> initial = std::nullopt, std::string visibility = "unlisted",
                          std::vector<ShareAttachment> attachments = {}) {
        model = std::make_unique<ShareSheetModel>(std::move(visibility), initial, std::move(attachments),
                                                  script.callbacks(), clock);
        model->start();
        return *model;
    }
    // Answers the newest request and leaves it in the list, so a test can call the same answer a
    // second time.
    void answerStatus(std::vector<CloudIntegrationConnection> connections) {
        ASSERT_FALSE(script.statusRequests.empty());
        script.statusRequests.back()(std::move(connections));
    }
    // Opens the Slack pane of a workspace "T1" and answers its channels.
    void openSlack(std::vector<CloudSlackChannel> channels) {
        // The connection has to be known first: without it, opening Slack leads to the connect
        // pane and no channels are requested.
        answerStatus({connection("slack", "T1", "Acme")});
        model->openDestination(ShareDestination::slack);
        // A failed ASSERT leaves only this helper, and the calling test goes on.
        ASSERT_EQ(model->pane().kind, SharePaneKind::slackChannel);
        ASSERT_FALSE(script.channelRequests.empty());
        script.channelRequests.back().answer(CloudSlackChannelsResult::channels(std::move(channels)));
    }
    // filteredChannels() gives indices into slackChannels(), not channels, so each one is looked
    // up in the full list. The order is the model's own.
    std::vector<std::string> shownNames() const {
        std::vector<std::string> names;
        for (std::size_t index : model->filteredChannels())
            names.push_back(ShareSheetModel::channelDisplayName(model->slackChannels()[index]).toStdString());
        return names;
    }

    // Members are destroyed in reverse order, so the model goes first. Its destructor may still
    // call onCancel, which writes into script, so script has to stay declared before it.
    FakeSurfaceClock clock;
    brimlark::testing::ShareSheetScript script;
    std::unique_ptr<ShareSheetModel> model;
};

} // namespace

TEST(ShareDestinations, RawValuesAreTheProviderIdsAndEverySymbolIsDrawn) {
    std::vector<std::string> raws;
    for (ShareDestination destination : kShareDestinations) {
        raws.emplace_back(rawValue(destination));
        EXPECT_EQ(shareDestination(rawValue(destination)), destination);
        EXPECT_TRUE(isKnownSymbol(destinationSymbol(destination))) << raws.back();
    }
    EXPECT_EQ(raws, (std::vector<std::string>{"slack", "jira", "linear", "confluence", "more"}));
    // The lookup is exact: a capital letter or a trailing space is enough to find nothing.
    for (const char* other : {"Slack", "", "github", "slack "}) EXPECT_FALSE(shareDestination(other)) << other;
    EXPECT_EQ(destinationTitle(ShareDestination::confluence), "Confluence");
}

// Each ticked attachment becomes its title between asterisks, a line break and its text, and a
// blank line separates the blocks. In the first case "  Please review\n" loses its outer white
// space and follows the two attachments as a third block.
TEST(ComposedSlackMessage, AttachmentsInListOrderThenTheTrimmedMessage) {
    const std::vector<ShareAttachment> two = {{"Summary", "A"}, {"Action items", "B"}};
    const struct {
        // A set keeps no order of ticking: {1, 0} and {0, 1} are the same value, so the result can
        // only follow the list.
        std::set<int> ticked;
        std::string message;
        std::string expected;
    } cases[] = {
        {{0, 1}, "  Please review\n", "*Summary*\nA\n\n*Action items*\nB\n\nPlease review"},
        {{1}, "", "*Action items*\nB"},
        {{1, 0}, "", "*Summary*\nA\n\n*Action items*\nB"},  // ticked in the other order
        {{0}, " \n\t \n", "*Summary*\nA"},                  // a blank message is left out
        {{}, "  hello  ", "hello"},
        {{}, "", ""},
        {{}, "\n \n", ""},
        {{7, -1}, "x", "x"},  // indices that name no attachment
    };
    for (const auto& c : cases) EXPECT_EQ(composedSlackMessage(two, c.ticked, c.message), c.expected) << c.message;
    // The attachment's text goes as it is, markup and all.
    EXPECT_EQ(composedSlackMessage({{"<b>", " <i>x</i> \n"}}, {0}, ""), "*<b>*\n <i>x</i> \n");
}

TEST_F(ShareSheetModelTest, OneStatusFetchAtATime) {
    make();
    ASSERT_EQ(script.statusRequests.size(), 1u);  // started by start(), before anything is shown
    EXPECT_TRUE(model->isLoadingStatus());
    model->refreshStatus();
    EXPECT_EQ(script.statusRequests.size(), 1u);  // ignored, not queued
    answerStatus({connection("jira")});
    EXPECT_FALSE(model->isLoadingStatus());
    EXPECT_TRUE(model->isConnected(ShareDestination::jira));
    // An answer given twice counts once; a new refresh starts a new fetch.
    script.statusRequests[0]({});
    // The repeated answer was empty, so if it had counted, Jira would now read as not connected.
    EXPECT_TRUE(model->isConnected(ShareDestination::jira));
    model->refreshStatus();
    EXPECT_EQ(script.statusRequests.size(), 2u);
}

TEST_F(ShareSheetModelTest, TheInitialDestinationOpensAfterTheFirstStatus) {
    // Jira goes to the caller even when it is not connected; the sheet stays on the destinations.
    make(ShareDestination::jira);
    EXPECT_TRUE(script.calls.empty());
    answerStatus({});
    EXPECT_EQ(script.calls, std::vector<std::string>{"share jira"});
    EXPECT_EQ(model->pane().kind, SharePaneKind::destinations);
    // The pending destination is used up once it has been opened, so a later status does not open
    // it again.
    EXPECT_FALSE(model->pendingInitialDestination());

    // Slack without a connection: its connect pane, without starting the browser.
    script = {};
    make(ShareDestination::slack);
    answerStatus({connection("jira")});
    EXPECT_EQ(model->pane(), SharePane::connect(ShareDestination::slack));
    EXPECT_EQ(script.count("connect slack"), 0);
}

TEST_F(ShareSheetModelTest, TheInitialDestinationWaitsWhileAnotherPaneShows) {
    make(ShareDestination::jira);
    // This happens before the first status arrives, so the answer finds the sheet on a pane other
    // than the destinations and leaves Jira pending.
    model->connectDestination(ShareDestination::linear);
    EXPECT_EQ(model->pane(), SharePane::connect(ShareDestination::linear));
    // The answer is empty so that Linear stays unconnected; an answer naming it would move the
    // connect pane on.
    answerStatus({});
    EXPECT_EQ(model->pendingInitialDestination(), ShareDestination::jira);
    EXPECT_EQ(script.count("share jira"), 0);
    model->back();
    EXPECT_EQ(script.count("share jira"), 0);  // only a status result opens it
    // The first fetch has been answered, so this one is not ignored. Its answer finds the
    // destinations showing and opens Jira.
    model->refreshStatus();
    answerStatus({});
    EXPECT_EQ(script.count("share jira"), 1);
    EXPECT_FALSE(model->pendingInitialDestination());
}

TEST_F(ShareSheetModelTest, TheGridWithoutConnections) {
    make();
    const auto tiles = model->destinationTiles();
    ASSERT_EQ(tiles.size(), 5u);
    // The loop stops before the last tile, More, which is compared as a whole below.
    for (std::size_t index = 0; index < 4; ++index) {
        EXPECT_FALSE(tiles[index].connected) << index;
        EXPECT_TRUE(tiles[index].showsConnectChip) << index;
    }
    EXPECT_EQ(tiles[4], (DestinationTileState{ShareDestination::more, true, false}));
    // Provider ids compare exactly.
    answerStatus({connection("Slack"), connection("confluence")});
    // "Slack" with a capital is not the id "slack", so that connection counts for nothing.
    EXPECT_FALSE(model->isConnected(ShareDestination::slack));
    EXPECT_TRUE(model->isConnected(ShareDestination::confluence));
}

TEST_F(ShareSheetModelTest, ConnectingStartsTheBrowserAndReopenRepeatsIt) {
    make();
    answerStatus({});
    model->connectDestination(ShareDestination::linear);
    EXPECT_EQ(model->pane(), SharePane::connect(ShareDestination::linear));
    model->reopenConnect();
    model->reopenConnect();
    // One start comes from connectDestination() and two from the calls to reopenConnect().
    EXPECT_EQ(script.count("connect linear"), 3);
    model->connectDestination(ShareDestination::more);  // More has nothing to connect
    EXPECT_EQ(model->pane(), SharePane::connect(ShareDestination::linear));

    const ConnectPaneTexts confluence = ShareSheetModel::connectPaneTexts(ShareDestination::confluence);
    EXPECT_EQ(confluence.title, "Connect Confluence");
    EXPECT_EQ(confluence.steps.at(0), "We opened Confluence in your browser.");
    EXPECT_EQ(confluence.reopenTitle, "Open Confluence again");
    const ConnectPaneTexts jira = ShareSheetModel::connectPaneTexts(ShareDestination::jira);
    // The later steps are the same text for both providers; of the steps compared here, only the
    // first names the tool.
    EXPECT_EQ(confluence.steps.at(1), jira.steps.at(1));
    EXPECT_EQ(confluence.steps.at(2), jira.steps.at(2));
}

TEST_F(ShareSheetModelTest, ARefreshOnTheConnectPaneMovesOnOnceConnected) {
    // Once connected, Jira leads back to the destinations, while Slack goes straight on to its
    // channels. A connection to some other provider, as in the second case, moves nothing.
    const struct {
        ShareDestination destination;
        std::vector<CloudIntegrationConnection> found;
        SharePaneKind expected;
    } cases[] = {
        {ShareDestination::jira, {connection("jira")}, SharePaneKind::destinations},
        {ShareDestination::jira, {connection("linear")}, SharePaneKind::connect},
        {ShareDestination::slack, {connection("slack", "T1")}, SharePaneKind::slackChannel},
        {ShareDestination::slack, {}, SharePaneKind::connect},
    };
    for (const auto& c : cases) {
        // The script is emptied before make(), because make() records the new status request in
        // it. From the second pass on, make() also destroys a model that never ended, and its
        // onCancel lands in the fresh script; only the pane is checked here, so that does no harm.
        script = {};
        make();
        answerStatus({});
        model->connectDestination(c.destination);
        // The first status had to be answered before this, since a refresh during a running fetch
        // is ignored. answerStatus() then answers this newer request.
        model->refreshStatus();
        answerStatus(c.found);
        EXPECT_EQ(model->pane().kind, c.expected) << rawValue(c.destination);
    }
}

TEST_F(ShareSheetModelTest, TheChannelFilterAndStatusLine) {
    make();
    answerStatus({connection("slack", "T1")});
    model->openDestination(ShareDestination::slack);
    EXPECT_EQ(model->channelListStatus(), (ChannelListStatus{"Loading channels…", false, true}));
    script.channelRequests.back().answer(CloudSlackChannelsResult::channels(
        {channel("C1", "engineering"), channel("C2", "general"), channel("C3", "Eng-Ops", true),
         channel("C4", "design"), channel("C5", "")}));
    EXPECT_FALSE(model->channelListStatus().shown);
    // The filter is trimmed and ignores case, so "  ENG " finds "eng" in both "engineering" and
    // "Eng-Ops".
    model->setChannelFilter("  ENG ");
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"engineering", "Eng-Ops"}));
    model->setChannelFilter("c5");  // a channel without a name is shown, and found, by its id
    EXPECT_EQ(shownNames(), std::vector<std::string>{"C5"});
    model->setChannelFilter("zzz");
    EXPECT_EQ(model->channelListStatus(), (ChannelListStatus{"No channels match your search.", false, true}));

    // Leaving and entering the pane starts a new load, which gives the test another request to
    // answer.
    model->back();
    model->openDestination(ShareDestination::slack);
    script.channelRequests.back().answer(CloudSlackChannelsResult::channels({}));
    // The filter is still "zzz" here, as it survives a visit. An empty workspace is therefore
    // reported as such before the search is blamed.
    EXPECT_EQ(model->channelListStatus().text, "No channels available in this workspace.");
    model->back();
    model->openDestination(ShareDestination::slack);
    script.channelRequests.back().answer(CloudSlackChannelsResult::error("Slack said <no>."));
    // The service's text is passed on unchanged, angle brackets included. The middle flag is true
    // for this error and was false for the loading and no-match lines.
    EXPECT_EQ(model->channelListStatus(), (ChannelListStatus{"Slack said <no>.", true, true}));
    EXPECT_FALSE(model->shareButtonState().enabled);
}

TEST_F(ShareSheetModelTest, AWorkspaceSwitchClearsFilterAndSelection) {
    make();
    // The label falls back in steps: the account name if there is one, then the team id as for T2,
    // then a fixed text when both are empty. The Jira connection gives no workspace item.
    answerStatus({connection("slack", "T1", "Acme"), connection("slack", "T2", ""), connection("slack", "", ""),
                  connection("jira", "J1", "Jira site")});
    EXPECT_EQ(model->workspaceItems(),
              (std::vector<SlackWorkspaceItem>{{"Acme", "T1"}, {"T2", "T2"}, {"Slack workspace", ""}}));
    model->openDestination(ShareDestination::slack);
    // Without a choice by the user, the first Slack connection is the selected workspace.
    EXPECT_EQ(model->selectedSlackTeamId(), "T1");
    script.channelRequests.back().answer(CloudSlackChannelsResult::channels({channel("C1", "general")}));
    model->setChannelFilter("gen");
    model->selectChannel(0);
    EXPECT_EQ(model->shareButtonState(), (SlackShareButtonState{true, "Share to Slack"}));

    model->chooseWorkspace("T1");  // the same again: nothing
    EXPECT_EQ(script.channelRequests.size(), 1u);
    model->chooseWorkspace("T2");
    // Only switching the workspace clears the filter; leaving the pane and coming back keeps it.
    EXPECT_EQ(model->channelFilter(), "");
    EXPECT_FALSE(model->selectedChannel());
    EXPECT_FALSE(model->shareButtonState().enabled);
    ASSERT_EQ(script.channelRequests.size(), 2u);
    // The switch itself starts the load, for the new team.
    EXPECT_EQ(script.channelRequests.back().teamId, "T2");
}

TEST_F(ShareSheetModelTest, StaleChannelAnswersAreDropped) {
    make();
    answerStatus({connection("slack", "T1"), connection("slack", "T2")});
    model->openDestination(ShareDestination::slack);
    // The answer is copied out now, because after the next load back() names a newer request.
    auto first = script.channelRequests.back().answer;

    // Another workspace was chosen meanwhile.
    model->chooseWorkspace("T2");
    first(CloudSlackChannelsResult::channels({channel("C1", "from-T1")}));
    EXPECT_TRUE(model->slackChannels().empty());
    // The dropped answer does not end the load either: T2's own answer is still awaited.
    EXPECT_TRUE(model->isLoadingChannels());
    // The pane was left and entered again for the same workspace: the old answer is not this visit's.
    auto beforeLeaving = script.channelRequests.back().answer;
    model->back();
    model->openDestination(ShareDestination::slack);
    beforeLeaving(CloudSlackChannelsResult::channels({channel("C1", "old")}));
    // Both loads are for T2, so comparing the team id would not tell them apart. An answer has to
    // belong to the very load that is running.
    EXPECT_TRUE(model->slackChannels().empty());
    // The current answer counts once; a second call changes nothing.
    auto current = script.channelRequests.back().answer;
    current(CloudSlackChannelsResult::channels({channel("C2", "new"), channel("C2", "dup"), channel("C3", "x")}));
    // A repeated id keeps its first entry: "dup" is dropped as a second C2, so index 1 below is
    // C3.
    EXPECT_EQ(model->slackChannels(), (std::vector<CloudSlackChannel>{channel("C2", "new"), channel("C3", "x")}));
    model->selectChannel(1);
    current(CloudSlackChannelsResult::error("late"));
    EXPECT_FALSE(model->slackChannelsError());
    EXPECT_EQ(model->selectedChannel(), channel("C3", "x"));
    // After the sheet closed.
    model->chooseWorkspace("T1");
    auto afterClose = script.channelRequests.back().answer;
    model->cancel();
    // Had this counted, the model would have moved to the Slack connect pane.
    afterClose(CloudSlackChannelsResult::needsConnection());
    EXPECT_EQ(model->pane().kind, SharePaneKind::slackChannel);
}

TEST_F(ShareSheetModelTest, NeedsConnectionLeadsToTheSlackConnectPane) {
    make();
    answerStatus({connection("slack", "T1")});
    model->openDestination(ShareDestination::slack);
    script.channelRequests.back().answer(CloudSlackChannelsResult::needsConnection());
    EXPECT_EQ(model->pane(), SharePane::connect(ShareDestination::slack));
    // Here the pane comes up without opening the browser, unlike connectDestination(), which opens
    // it at once. The user starts it with reopenConnect().
    EXPECT_EQ(script.count("connect slack"), 0);
    model->reopenConnect();
    EXPECT_EQ(script.count("connect slack"), 1);
}

TEST_F(ShareSheetModelTest, ThePaneKeepsMessageTicksAndFilterAcrossVisits) {
    make(std::nullopt, "unlisted", {{"Summary", "S"}, {"Steps", "T"}});
    openSlack({channel("C1", "general")});
    model->setSlackMessage("hi");
    model->setAttachmentTicked(1, true);
    model->setChannelFilter("gen");
    model->selectChannel(0);
    model->back();
    // This second load is never answered: the values checked below are kept by the model and do
    // not depend on the channel list.
    model->openDestination(ShareDestination::slack);
    EXPECT_EQ(model->slackMessage(), "hi");
    EXPECT_EQ(model->selectedAttachmentIndices(), std::set<int>{1});
    EXPECT_EQ(model->channelFilter(), "gen");
    EXPECT_FALSE(model->selectedChannel());  // every load clears the choice
}

TEST_F(ShareSheetModelTest, APostSucceedsOnceFromAnyThread) {
    make(std::nullopt, "unlisted", {{"Summary", "Ship it on Friday."}});
    openSlack({channel("C1", "general")});
    model->selectChannel(0);
    model->setAttachmentTicked(0, true);
    model->setSlackMessage(" thanks ");
    model->shareToSlack();
    model->shareToSlack();  // while one runs: nothing sent twice
    ASSERT_EQ(script.posts.size(), 1u);
    // This refers into script.posts, so no further post may start while it is in use: a growing
    // vector can move its elements.
    const auto& post = script.posts[0];
    EXPECT_EQ(post.teamId, "T1");
    EXPECT_EQ(post.channelId, "C1");
    EXPECT_EQ(post.channelName, "general");
    // The ticked attachment comes first, then a blank line, then " thanks " without its outer
    // spaces.
    EXPECT_EQ(post.message, "*Summary*\nShip it on Friday.\n\nthanks");
    EXPECT_EQ(model->shareButtonState(), (SlackShareButtonState{false, "Sharing…"}));

    // The user went back meanwhile; the completion comes twice, from a worker thread.
    model->back();
    std::thread worker([&] {
        post.completion(SlackShareResult::success(QUrl("https://slack.example/p/1")));
        post.completion(SlackShareResult::failure("second"));
    });
    // After the join both completions have been called, so the next check shows that they only
    // queued their work.
    worker.join();
    EXPECT_EQ(model->pane().kind, SharePaneKind::destinations);  // nothing happens off the main thread
    drainMainThread();
    // The first result wins over the failure that follows it, and the confirmation shows although
    // the user had left the Slack pane.
    EXPECT_EQ(model->pane().kind, SharePaneKind::confirmation);
    EXPECT_EQ(model->slackExternalUrl(), QUrl("https://slack.example/p/1"));
    EXPECT_EQ(model->confirmationSubtitle(), "Your recording has been shared to\n#general");
    model->viewInSlack();
    EXPECT_EQ(script.count("viewInSlack https://slack.example/p/1"), 1);
}

TEST_F(ShareSheetModelTest, AFailedPostKeepsThePaneAsItWas) {
    make(std::nullopt, "unlisted", {{"A", "a"}, {"B", "b"}});
    openSlack({channel("C1", "general"), channel("C2", "bugs", true)});
    model->selectChannel(1);
    model->setAttachmentTicked(0, true);
    model->setSlackMessage("note");
    model->shareToSlack();
    script.posts[0].completion(SlackShareResult::failure("Share Failed"));
    drainMainThread();
    EXPECT_EQ(model->pane().kind, SharePaneKind::slackChannel);
    EXPECT_EQ(model->selectedChannel(), channel("C2", "bugs", true));
    EXPECT_EQ(model->slackMessage(), "note");
    EXPECT_EQ(model->selectedAttachmentIndices(), std::set<int>{0});
    // The button is enabled again with the same choice, so the user can try once more without
    // filling in anything.
    EXPECT_EQ(model->shareButtonState(), (SlackShareButtonState{true, "Share to Slack"}));
    // A completion after the sheet closed changes nothing.
    model->shareToSlack();
    // The second post is still running when the sheet closes, so its success arrives with no open
    // sheet to confirm it.
    model->cancel();
    script.posts[1].completion(SlackShareResult::success(std::nullopt));
    drainMainThread();
    EXPECT_EQ(model->pane().kind, SharePaneKind::slackChannel);
}

TEST_F(ShareSheetModelTest, TheConfirmationClosesAfterFourSeconds) {
    make();
    openSlack({channel("C1", "general")});
    model->selectChannel(0);
    model->shareToSlack();
    script.posts[0].completion(SlackShareResult::success(std::nullopt));
    // The confirmation, and with it the four seconds, begins only when the queued completion runs.
    // Moving the clock before this would not count.
    drainMainThread();
    ASSERT_EQ(model->pane().kind, SharePaneKind::confirmation);
    // 3.9 seconds stays just short of the limit, and the further 0.1 reaches exactly 4.
    clock.advance(3.9);
    EXPECT_FALSE(model->isFinished());
    clock.advance(0.1);
    EXPECT_TRUE(model->isFinished());
    EXPECT_EQ(script.count("cancel"), 0);  // after the end, on the next turn
    drainMainThread();
    EXPECT_EQ(script.count("cancel"), 1);
}

TEST_F(ShareSheetModelTest, AnEarlierCloseLeavesTheTimerIdle) {
    make();
    openSlack({channel("C1", "general")});
    model->selectChannel(0);
    model->shareToSlack();
    script.posts[0].completion(SlackShareResult::success(std::nullopt));
    drainMainThread();
    model->cancel();
    // Closing removes the timer instead of leaving it to fire into a finished sheet. Advancing
    // five seconds, past the limit of four, then adds no second cancel.
    EXPECT_EQ(clock.pendingTimers(), 0u);
    clock.advance(5);
    drainMainThread();
    EXPECT_EQ(script.count("cancel"), 1);
}

TEST_F(ShareSheetModelTest, OnCancelRunsOnceAfterTheEnd) {
    make();
    int endedSignals = 0;
    QObject::connect(model.get(), &ShareSheetModel::ended, [&] { ++endedSignals; });
    model->cancel();
    model->cancel();
    // The signal is sent within the first cancel() itself, and the second call sends nothing.
    // onCancel waits for the event loop, so its count is still zero.
    EXPECT_EQ(endedSignals, 1);
    EXPECT_EQ(script.count("cancel"), 0);
    model.reset();  // the sheet goes before the next turn: onCancel still comes, once
    drainMainThread();
    EXPECT_EQ(script.count("cancel"), 1);
    // Status answers after the end are dropped, and the actions do nothing.
    script = {};
    make();
    model->cancel();
    // This request was made by start() before the sheet ended, so it can still be answered, but
    // Jira stays unconnected.
    answerStatus({connection("jira")});
    model->copyLink();
    model->openDestination(ShareDestination::jira);
    EXPECT_FALSE(model->isConnected(ShareDestination::jira));
    // The list is empty only because onCancel is still queued; draining before this check would
    // add "cancel" to it.
    EXPECT_TRUE(script.calls.empty());
    // The queued onCancel has to run before the script is emptied, or it would be counted in the
    // next part.
    drainMainThread();
    // A sheet destroyed without ending (its parent window went) calls onCancel at once.
    script = {};
    make();
    model.reset();
    EXPECT_EQ(script.count("cancel"), 1);
    drainMainThread();
    EXPECT_EQ(script.count("cancel"), 1);
}

TEST_F(ShareSheetModelTest, ThePresentAccessAndTheVisibilityLine) {
    const struct {
        const char* visibility;
        const char* chip;
        const char* symbol;
        // Set for the visibilities where having the link is not enough, since sharing then widens
        // the access. An empty visibility is treated like "unlisted".
        bool warns;
    } cases[] = {
        {"private", "Only me", "lock.fill", true}, {"team", "Team", "person.2", true},
        {"public", "Anyone with the link can view", "link", false},
        {"unlisted", "Anyone with the link can view", "link", false},
        {"", "Anyone with the link can view", "link", false},
    };
    for (const auto& c : cases) {
        script = {};
        make(std::nullopt, c.visibility);
        EXPECT_EQ(model->linkChipText(), c.chip) << c.visibility;
        EXPECT_EQ(model->linkChipSymbol(), c.symbol) << c.visibility;
        EXPECT_TRUE(isKnownSymbol(model->linkChipSymbol())) << c.visibility;
        // The expected text uses the curly quotes as escapes, and an empty string stands for no
        // notice.
        EXPECT_EQ(model->visibilityNotice(),
                  c.warns ? QStringLiteral("Sharing to a tool sets this recording to \u201cAnyone with the link can view.\u201d")
                          : QString())
            << c.visibility;
    }
}

TEST_F(ShareSheetModelTest, FiveThousandChannelsFilterAsTheyCame) {
    std::vector<CloudSlackChannel> many;
    // Each tenth channel is named "eng-" and its index, the others "team-" and theirs, so only
    // multiples of ten can match "eng-".
    for (int index = 0; index < 5000; ++index)
        many.push_back(channel("C" + std::to_string(index), (index % 10 == 0 ? "eng-" : "team-") + std::to_string(index)));
    many.push_back(channel("R1", "مهندسی eng"));
    make();
    openSlack(many);
    // The filter matches anywhere in a name. 49 itself is "team-49", so the hits are 490 and the
    // ten multiples from 4900 to 4990, eleven in all, in the order they were added.
    model->setChannelFilter("ENG-49");
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"eng-490", "eng-4900", "eng-4910", "eng-4920", "eng-4930",
                                                      "eng-4940", "eng-4950", "eng-4960", "eng-4970", "eng-4980",
                                                      "eng-4990"}));
    // Right-to-left text is matched like any other, and the name comes back whole with its Latin
    // part.
    model->setChannelFilter("مهندسی");
    EXPECT_EQ(shownNames(), std::vector<std::string>{"مهندسی eng"});
}
