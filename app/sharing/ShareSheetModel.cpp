/*
 * Keeps the share sheet's state in step with answers that arrive late. A status fetch fills the
 * connections, and its answer may open the first destination or move a connect pane on. For Slack
 * the path runs from prepareSlackPane() through swapPane() and loadSlackChannels() to
 * applyChannels(), then from the post to a confirmation that ends the sheet after a delay. Pane
 * changes go through swapPane(), which also drops channel requests and the countdown. Generation
 * tokens fence the fetches, and m_finished marks the end, after which late answers are ignored.
 */
#include "ShareSheetModel.h"

#include "app/recording-surfaces/SurfaceClock.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <atomic>
#include <unordered_set>

namespace brimlark {

namespace {

// Goes through QString so that Unicode whitespace at both ends is cut too; whitespace inside the
// text stays.
std::string trimmed(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed().toStdString();
}

// Used for both the typed filter and the stored channel names. QString::contains() is
// case-sensitive by default, so a match ignores case only while both sides pass through here.
QString searchKey(const QString& text) { return text.trimmed().toLower(); }

} // namespace

// Walks the attachments rather than the ticked set, so list order decides and a ticked number past
// the end has no effect. With attachments Summary/"Short" and Tasks/"Ship", only 1 ticked and the
// message " Hi ", the result is "*Tasks*\nShip\n\nHi".
std::string composedSlackMessage(const std::vector<ShareAttachment>& attachments, const std::set<int>& ticked,
                                 std::string_view message) {
    std::string blocks;
    for (std::size_t index = 0; index < attachments.size(); ++index) {
        if (!ticked.count(static_cast<int>(index))) continue;
        if (!blocks.empty()) blocks += "\n\n";
        blocks += "*" + attachments[index].label + "*\n" + attachments[index].text;
    }
    // A message of nothing but whitespace becomes empty here, so it adds no trailing blank line
    // after the blocks.
    const std::string note = trimmed(message);
    if (blocks.empty()) return note;
    return note.empty() ? blocks : blocks + "\n\n" + note;
}

ShareSheetModel::ShareSheetModel(std::string shareVisibility, std::optional<ShareDestination> initialDestination,
                                 std::vector<ShareAttachment> attachments, ShareSheetCallbacks callbacks,
                                 SurfaceClock& clock, QObject* parent)
    : QObject(parent),
      m_visibility(std::move(shareVisibility)),
      m_attachments(std::move(attachments)),
      m_callbacks(std::move(callbacks)),
      m_clock(clock),
      m_pendingInitial(initialDestination) {}

// Shares the m_finished latch with cancel(): a sheet that was cancelled first has already posted
// onCancel, and must not run it a second time here.
ShareSheetModel::~ShareSheetModel() {
    if (m_finished) return;
    m_finished = true;
    if (m_callbacks.onCancel) m_callbacks.onCancel();
}

void ShareSheetModel::start() { refreshStatus(); }

// ---- What the panes show ----------------------------------------------------

bool ShareSheetModel::isConnected(ShareDestination destination) const {
    if (destination == ShareDestination::more) return true;
    const std::string_view raw = rawValue(destination);
    // A provider missing from the last status answer counts as not connected, so before the first
    // answer every tool does.
    for (const auto& connection : m_connections)
        if (connection.provider == raw) return true;
    return false;
}

std::vector<DestinationTileState> ShareSheetModel::destinationTiles() const {
    std::vector<DestinationTileState> tiles;
    for (ShareDestination destination : kShareDestinations) {
        const bool connected = isConnected(destination);
        tiles.push_back({destination, connected, !connected && destination != ShareDestination::more});
    }
    return tiles;
}

// Compares exact strings, and whatever is neither "private" nor "team" falls through to the last
// text. linkChipSymbol() and visibilityNotice() test the same two strings, so a new narrow access
// has to be added to all three.
QString ShareSheetModel::linkChipText() const {
    // The review window's names for the two narrow accesses.
    if (m_visibility == "private") return QStringLiteral("Only me");
    if (m_visibility == "team") return QStringLiteral("Team");
    return QStringLiteral("Anyone with the link can view");
}

QString ShareSheetModel::linkChipSymbol() const {
    if (m_visibility == "private") return QStringLiteral("lock.fill");
    if (m_visibility == "team") return QStringLiteral("person.2");
    return QStringLiteral("link");
}

QString ShareSheetModel::visibilityNotice() const {
    if (m_visibility != "private" && m_visibility != "team") return {};
    // What sharing will change, not what holds now: the chip above says who can view it today.
    return QStringLiteral("Sharing to a tool sets this recording to \u201cAnyone with the link can view.\u201d");
}

ConnectPaneTexts ShareSheetModel::connectPaneTexts(ShareDestination destination) {
    const QString name = destinationTitle(destination);
    return {QStringLiteral("Connect ") + name,
            {QStringLiteral("We opened %1 in your browser.").arg(name),
             QStringLiteral("Approve access to let Brimlark post on your behalf."),
             QStringLiteral("Come back here and click Refresh to finish.")},
            QStringLiteral("Open %1 again").arg(name)};
}

std::vector<SlackWorkspaceItem> ShareSheetModel::workspaceItems() const {
    std::vector<SlackWorkspaceItem> items;
    for (const auto& connection : m_slackConnections) {
        // The title falls back from account name to team id to a fixed text, while teamId is
        // passed on untouched because chooseWorkspace() needs it as the key.
        const std::string& shown = !connection.accountName.empty() ? connection.accountName : connection.teamId;
        items.push_back({shown.empty() ? QStringLiteral("Slack workspace") : QString::fromStdString(shown),
                         connection.teamId});
    }
    return items;
}

QString ShareSheetModel::channelDisplayName(const CloudSlackChannel& channel) {
    return QString::fromStdString(channel.name.empty() ? channel.id : channel.name);
}

// Returns positions in m_channels, not in the shown list, because selectChannel() takes such a
// position. With the keys "general", "random" and "agenda", the filter " GEN " becomes "gen" and
// yields 0 and 2. An empty filter lets every channel through.
std::vector<std::size_t> ShareSheetModel::filteredChannels() const {
    const QString query = searchKey(m_filter);
    std::vector<std::size_t> indices;
    indices.reserve(m_channels.size());
    for (std::size_t index = 0; index < m_channels.size(); ++index)
        if (query.isEmpty() || m_channelKeys[index].contains(query)) indices.push_back(index);
    return indices;
}

// The order of the checks is the priority: loading hides an old error, and an error hides the
// empty-list texts. The empty case then separates a workspace without channels from a filter that
// matches none.
ChannelListStatus ShareSheetModel::channelListStatus() const {
    if (m_loadingChannels) return {QStringLiteral("Loading channels…"), false, true};
    if (m_channelsError) return {QString::fromStdString(*m_channelsError), true, true};
    if (filteredChannels().empty()) {
        return {m_channels.empty() ? QStringLiteral("No channels available in this workspace.")
                                   : QStringLiteral("No channels match your search."),
                false, true};
    }
    // The default state has shown set to false, so the status line disappears once there are rows
    // to show.
    return {};
}

// Enabled under the same two conditions that shareToSlack() checks before it posts, a chosen
// channel and no post under way.
SlackShareButtonState ShareSheetModel::shareButtonState() const {
    return {m_selectedChannel.has_value() && !m_sharing,
            m_sharing ? QStringLiteral("Sharing…") : QStringLiteral("Share to Slack")};
}

std::string ShareSheetModel::composedSlackMessage() const {
    // The namespace is needed: inside the class the plain name finds this member, which takes no
    // arguments, and hides the free function.
    return brimlark::composedSlackMessage(m_attachments, m_tickedAttachments, m_message.toStdString());
}

QString ShareSheetModel::confirmationSubtitle() const {
    QString text = QStringLiteral("Your recording has been shared to\n");
    if (m_selectedChannel) text += QStringLiteral("#") + channelDisplayName(*m_selectedChannel);
    return text;
}

// ---- Panes ------------------------------------------------------------------

void ShareSheetModel::swapPane(SharePane pane, bool animated) {
    // A channel answer belongs to one visit of the Slack pane: leaving it drops what is on its way.
    if (m_pane.kind == SharePaneKind::slackChannel) m_channelRequests.advance();
    // Set before paneChanged goes out, since listeners build the new pane from what pane()
    // returns.
    m_pane = pane;
    // Remembered apart from m_pane so that reopenConnect() knows which tool to start again. Other
    // panes leave it as it is.
    if (pane.kind == SharePaneKind::connect) m_connectPaneDestination = pane.destination;
    // Any earlier countdown goes first, so that a confirmation shown again gets its full time and
    // other panes have none running.
    m_confirmationTimer.reset();
    emit paneChanged(animated);
    // Fetches only when there is no list, no error and no load under way. It comes after
    // paneChanged, so the pane already exists when loadSlackChannels() announces the loading
    // state.
    if (pane.kind == SharePaneKind::slackChannel && m_channels.empty() && !m_channelsError && !m_loadingChannels)
        loadSlackChannels();
    if (pane.kind == SharePaneKind::confirmation) {
        m_confirmationTimer = m_clock.start(confirmationSeconds, false, [this] {
            // The pane is checked again when the time is up, so that a countdown can end the sheet
            // only while the confirmation still shows.
            if (m_pane.kind == SharePaneKind::confirmation) cancel();
        });
    }
}

// Derived from m_connections and rebuilt whole, keeping their order. That order matters, as
// prepareSlackPane() takes the first entry as the default workspace.
void ShareSheetModel::recomputeSlackConnections() {
    m_slackConnections.clear();
    for (const auto& connection : m_connections)
        if (connection.provider == rawValue(ShareDestination::slack)) m_slackConnections.push_back(connection);
}

void ShareSheetModel::prepareSlackPane() {
    recomputeSlackConnections();
    // Without a Slack connection there is no workspace to list channels for; applyStatus() comes
    // back here once the connection appears.
    if (m_slackConnections.empty()) {
        swapPane(SharePane::connect(ShareDestination::slack), true);
        return;
    }
    // Until a workspace is chosen the first one is; the empty text names no choice, even when a
    // workspace without a team id is listed.
    const bool known = m_workspaceChosen &&
                       std::any_of(m_slackConnections.begin(), m_slackConnections.end(),
                                   [this](const auto& connection) { return connection.teamId == m_selectedTeamId; });
    // An earlier choice survives only while its workspace is still connected. With T1 and T2
    // listed, a chosen T2 stays; if T2 has gone, T1 takes its place.
    if (!known) m_selectedTeamId = m_slackConnections.front().teamId;
    m_workspaceChosen = true;
    // Emptying the list and the error makes the condition in swapPane() hold, so each opening of
    // the pane loads the channels afresh.
    m_channels.clear();
    m_channelKeys.clear();
    m_channelsError.reset();
    // Leaving the pane during a load makes its answer stale, and applyChannels() then returns
    // before it clears this flag. Left set, it would keep swapPane() from starting a new load.
    m_loadingChannels = false;
    swapPane({SharePaneKind::slackChannel}, true);
}

// ---- Status -----------------------------------------------------------------

void ShareSheetModel::refreshStatus() {
    // A refresh during a running fetch is dropped, not queued; the answer on its way serves both.
    if (m_loadingStatus || m_finished) return;
    m_loadingStatus = true;
    const Generation::Token token = m_statusRequests.advance();
    // With no callback set, the empty list takes the usual path, so the loading flag is cleared
    // and the first destination is still opened.
    if (!m_callbacks.fetchStatus) {
        applyStatus(token, {});
        return;
    }
    // The caller may hold the answer longer than the sheet lives. The QPointer turns null when the
    // model is destroyed, which makes a late call do nothing.
    m_callbacks.fetchStatus([guard = QPointer<ShareSheetModel>(this), token](auto connections) {
        if (guard) guard->applyStatus(token, std::move(connections));
    });
}

void ShareSheetModel::applyStatus(Generation::Token token, std::vector<CloudIntegrationConnection> connections) {
    // The token stays current after its answer has been applied, so it is the loading flag that
    // turns away a second call with the same token.
    if (m_finished || !m_loadingStatus || !m_statusRequests.isCurrent(token)) return;
    m_loadingStatus = false;
    m_connections = std::move(connections);
    recomputeSlackConnections();
    emit destinationsChanged();
    switch (m_pane.kind) {
    case SharePaneKind::destinations:
        // std::exchange empties the wish as it reads it, so a later refresh does not open the
        // destination again. If another pane is showing, the wish waits for a status answer that
        // finds the destinations pane.
        if (const auto initial = std::exchange(m_pendingInitial, std::nullopt)) openDestination(*initial);
        break;
    case SharePaneKind::connect:
        // The connect pane stays until its own tool is among the connections; connecting a
        // different one does not move it on.
        if (!isConnected(m_pane.destination)) break;
        if (m_pane.destination == ShareDestination::slack)
            prepareSlackPane();
        else
            swapPane({SharePaneKind::destinations}, true);
        break;
    case SharePaneKind::slackChannel:
    case SharePaneKind::confirmation: break;
    }
}

// ---- Channels ---------------------------------------------------------------

void ShareSheetModel::loadSlackChannels() {
    // The state is reset in full before the signals go out, so listeners that read the model see
    // the loading text, no rows and a disabled button. The old selection has to go because it
    // belongs to the previous list.
    m_loadingChannels = true;
    m_channelsError.reset();
    m_selectedChannel.reset();
    m_channels.clear();
    m_channelKeys.clear();
    emit channelsChanged();
    emit shareButtonChanged();
    const std::string teamId = m_selectedTeamId;
    // A new token makes the answers to earlier loads stale, so a slow reply for one workspace
    // cannot fill the list of the next.
    const Generation::Token token = m_channelRequests.advance();
    if (!m_callbacks.fetchSlackChannels) return;
    m_callbacks.fetchSlackChannels(teamId, [guard = QPointer<ShareSheetModel>(this), token, teamId](auto result) {
        if (guard) guard->applyChannels(token, teamId, std::move(result));
    });
}

void ShareSheetModel::applyChannels(Generation::Token token, const std::string& teamId,
                                    CloudSlackChannelsResult result) {
    // Any one mismatch drops the answer without touching the state, since a newer request or pane
    // may own it by now.
    if (m_finished || !m_channelRequests.isCurrent(token) || m_pane.kind != SharePaneKind::slackChannel ||
        m_selectedTeamId != teamId)
        return;
    m_channelRequests.advance();  // an answer counts once
    m_loadingChannels = false;
    // The service can report a lost connection although the last status still listed it, so this
    // answer leads to the connect pane instead of an error text.
    if (result.isNeedsConnection()) {
        swapPane(SharePane::connect(ShareDestination::slack), true);
        return;
    }
    if (const auto* list = result.channelList()) {
        // A channel is chosen by id, so a repeated id would light two rows: the first one stays.
        std::unordered_set<std::string> seen;
        for (const auto& channel : *list) {
            if (!seen.insert(channel.id).second) continue;
            // Both vectors grow in the same step, after the duplicate check, because
            // filteredChannels() reads them with one index. Ids C1, C2, C1 give two entries in
            // each.
            m_channels.push_back(channel);
            m_channelKeys.push_back(searchKey(channelDisplayName(channel)));
        }
    } else if (const auto* error = result.errorText()) {
        m_channelsError = *error;
    }
    emit channelsChanged();
    emit shareButtonChanged();
}

void ShareSheetModel::chooseWorkspace(const std::string& teamId) {
    // Choosing the current workspace again keeps the list, the selection and the filter as they
    // are.
    if (m_finished || teamId == m_selectedTeamId) return;
    m_selectedTeamId = teamId;
    m_workspaceChosen = true;
    // Cleared without a signal of its own, as loadSlackChannels() emits channelsChanged right
    // after.
    m_filter.clear();
    loadSlackChannels();
}

void ShareSheetModel::setChannelFilter(const QString& filter) {
    if (filter == m_filter) return;
    m_filter = filter;
    emit channelsChanged();
}

// Expects a position in the full list, as filteredChannels() returns it, not a row number of the
// filtered view. The channel is copied, so the selection also holds while a filter hides its row.
void ShareSheetModel::selectChannel(std::size_t index) {
    if (m_finished || index >= m_channels.size()) return;
    m_selectedChannel = m_channels[index];
    emit channelsChanged();
    emit shareButtonChanged();
}

void ShareSheetModel::setAttachmentTicked(int index, bool ticked) {
    // Keeps m_tickedAttachments to valid positions in m_attachments. Ticking twice or clearing an
    // unticked entry changes nothing, as the set holds each index once.
    if (index < 0 || static_cast<std::size_t>(index) >= m_attachments.size()) return;
    if (ticked)
        m_tickedAttachments.insert(index);
    else
        m_tickedAttachments.erase(index);
}

void ShareSheetModel::setSlackMessage(const QString& message) { m_message = message; }

// ---- The post -----------------------------------------------------------------

void ShareSheetModel::shareToSlack() {
    // m_sharing is set before the callback runs, so a second click during a post ends here and
    // does not post twice.
    if (m_finished || !m_selectedChannel || m_sharing) return;
    m_sharing = true;
    emit shareButtonChanged();
    // The completion may run on any thread and more than once: the first call is carried to the
    // main thread, where the sheet, if it still exists, takes it.
    auto taken = std::make_shared<std::atomic<bool>>(false);
    ShareSheetCallbacks::SlackCompletion completion = [guard = QPointer<ShareSheetModel>(this),
                                                       taken](SlackShareResult result) {
        // exchange() returns the old value in one atomic step, so exactly one caller sees false,
        // even when two threads arrive together. The flag sits behind a shared_ptr because copies
        // of the std::function must share it.
        if (taken->exchange(true)) return;
        // Whether the model still exists is asked inside the posted function, on the main thread,
        // and not at the moment the completion is called.
        postToMain(QCoreApplication::instance(), [guard, result = std::move(result)]() mutable {
            if (guard) guard->applySlackResult(std::move(result));
        });
    };
    if (!m_callbacks.onSlackShareConfirmed) return;
    m_callbacks.onSlackShareConfirmed(m_selectedTeamId, m_selectedChannel->id, m_selectedChannel->name,
                                      composedSlackMessage(), std::move(completion));
}

void ShareSheetModel::applySlackResult(SlackShareResult result) {
    if (m_finished) return;
    m_sharing = false;
    emit shareButtonChanged();
    if (!result.succeeded) return;  // the caller has told the user; the pane stays as it was
    // Stored before the pane changes, so that it is in place for whoever builds the confirmation.
    // It may be empty, and viewInSlack() passes it on as it is.
    m_externalUrl = std::move(result.externalUrl);
    swapPane({SharePaneKind::confirmation}, true);
}

// ---- Plain actions ------------------------------------------------------------

void ShareSheetModel::back() {
    if (!m_finished) swapPane({SharePaneKind::destinations}, true);
}

void ShareSheetModel::cancel() {
    if (m_finished) return;
    // Set before ended goes out, so a cancel() or a destruction set off by a listener finds the
    // sheet finished and does not report the end twice.
    m_finished = true;
    m_confirmationTimer.reset();
    emit ended();
    // After the window is gone: on the next turn, even when this model goes with the window.
    if (auto onCancel = m_callbacks.onCancel) postToMain(QCoreApplication::instance(), [onCancel] { onCancel(); });
}

void ShareSheetModel::copyLink() {
    if (!m_finished && m_callbacks.onCopyLink) m_callbacks.onCopyLink();
}

void ShareSheetModel::embedVideo() {
    if (!m_finished && m_callbacks.onEmbedVideo) m_callbacks.onEmbedVideo();
}

void ShareSheetModel::createClip() {
    if (!m_finished && m_callbacks.onCreateClip) m_callbacks.onCreateClip();
}

void ShareSheetModel::downloadVideo() {
    if (!m_finished && m_callbacks.onDownloadVideo) m_callbacks.onDownloadVideo();
}

void ShareSheetModel::viewInSlack() {
    if (!m_finished && m_callbacks.onViewInSlack) m_callbacks.onViewInSlack(m_externalUrl);
}

// Slack needs no connection check here, because prepareSlackPane() makes it and falls back to the
// connect pane.
void ShareSheetModel::openDestination(ShareDestination destination) {
    if (m_finished) return;
    if (destination == ShareDestination::slack)
        prepareSlackPane();
    else if (m_callbacks.onShareToDestination)
        m_callbacks.onShareToDestination(destination);
}

void ShareSheetModel::connectDestination(ShareDestination destination) {
    // More has no provider to connect, so it is turned away before its raw value could reach
    // connectProvider.
    if (m_finished || destination == ShareDestination::more) return;
    if (m_callbacks.connectProvider) m_callbacks.connectProvider(std::string(rawValue(destination)));
    swapPane(SharePane::connect(destination), true);
}

void ShareSheetModel::reopenConnect() {
    if (m_finished || !m_connectPaneDestination || *m_connectPaneDestination == ShareDestination::more) return;
    if (m_callbacks.connectProvider) m_callbacks.connectProvider(std::string(rawValue(*m_connectPaneDestination)));
}

} // namespace brimlark
