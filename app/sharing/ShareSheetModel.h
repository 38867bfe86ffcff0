#pragma once
// The share-recording sheet's state and decisions, apart from its widgets: which pane shows, the
// integration status and its one fetch at a time, the destination to open once that status is in,
// the Slack workspace, channels, filter, attachments and message, the post and its confirmation
// that closes the sheet by itself. The dialog (ShareRecordingSheet) draws what this holds and
// forwards clicks to its actions; tests drive it without a window.
//
// Nothing here reaches the network, the clipboard or other windows: the caller's callbacks do.
// The status and channel fetches are answered on the main thread; each answer is fenced, so one that
// comes after the sheet closed, after a newer request, for another workspace or a second time
// changes nothing. The Slack post's completion may come from any thread; its first call is taken to
// the main thread, later calls are ignored.

#include "ShareDestination.h"

#include "app/core/CloudIntegrationRecords.h"
#include "app/core/MainThread.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace brimlark {

class SurfaceClock;
class SurfaceTimer;

// A labelled text the user may add to the Slack message (an AI result of the review window).
struct ShareAttachment {
    std::string label;
    std::string text;
    bool operator==(const ShareAttachment&) const = default;
};

// How a Slack post ended: its link (which may be absent) or the caller's error text.
struct SlackShareResult {
    bool succeeded = false;
    std::optional<QUrl> externalUrl;
    std::string error;

    static SlackShareResult success(std::optional<QUrl> url) { return {true, std::move(url), {}}; }
    static SlackShareResult failure(std::string message) { return {false, std::nullopt, std::move(message)}; }
};

// Everything the sheet does outside itself. The caller fills all of them.
struct ShareSheetCallbacks {
    using StatusAnswer = std::function<void(std::vector<CloudIntegrationConnection>)>;
    using ChannelsAnswer = std::function<void(CloudSlackChannelsResult)>;
    using SlackCompletion = std::function<void(SlackShareResult)>;

    std::function<void()> onCopyLink;
    // A connected Jira, Linear or Confluence tile, More, or the first destination when it is not Slack.
    std::function<void(ShareDestination)> onShareToDestination;
    std::function<void(const std::string& teamId, const std::string& channelId, const std::string& channelName,
                       const std::string& message, SlackCompletion completion)>
        onSlackShareConfirmed;
    std::function<void()> onEmbedVideo;
    std::function<void()> onCreateClip;
    std::function<void()> onDownloadVideo;
    std::function<void(const std::optional<QUrl>& url)> onViewInSlack;
    // Once, after the sheet has ended, however it was closed.
    std::function<void()> onCancel;
    // The account's connections; an empty list on any failure. Answered on the main thread.
    std::function<void(StatusAnswer answer)> fetchStatus;
    // The channels of one workspace. Answered on the main thread.
    std::function<void(const std::string& teamId, ChannelsAnswer answer)> fetchSlackChannels;
    // Starts (or starts again) the browser connection of "slack", "jira", "linear" or "confluence".
    std::function<void(const std::string& provider)> connectProvider;
};

// The text posted with the link: each ticked attachment in list order as "*label*\ntext", the
// blocks and the trimmed message joined by blank lines, leaving out what is empty.
std::string composedSlackMessage(const std::vector<ShareAttachment>& attachments, const std::set<int>& ticked,
                                 std::string_view message);

enum class SharePaneKind { destinations, connect, slackChannel, confirmation };

struct SharePane {
    SharePaneKind kind = SharePaneKind::destinations;
    ShareDestination destination = ShareDestination::slack;  // the connect pane's tool

    static SharePane connect(ShareDestination destination) { return {SharePaneKind::connect, destination}; }
    bool operator==(const SharePane& other) const {
        return kind == other.kind && (kind != SharePaneKind::connect || destination == other.destination);
    }
};

struct DestinationTileState {
    ShareDestination destination = ShareDestination::slack;
    bool connected = false;
    bool showsConnectChip = false;
    bool operator==(const DestinationTileState&) const = default;
};

// The Slack pane's status line above the channel rows.
struct ChannelListStatus {
    QString text;
    bool isError = false;
    bool shown = false;
    bool operator==(const ChannelListStatus&) const = default;
};

struct SlackShareButtonState {
    bool enabled = false;
    QString title;
    double opacity() const { return enabled ? 1.0 : 0.5; }
    bool operator==(const SlackShareButtonState&) const = default;
};

struct SlackWorkspaceItem {
    QString title;
    std::string teamId;
    bool operator==(const SlackWorkspaceItem&) const = default;
};

struct ConnectPaneTexts {
    QString title;
    std::vector<QString> steps;
    QString reopenTitle;
};

class ShareSheetModel final : public QObject {
    Q_OBJECT
public:
    static constexpr double confirmationSeconds = 4.0;

    // `shareVisibility` is the capture's present visibility ("public", "unlisted", "team", "private").
    ShareSheetModel(std::string shareVisibility, std::optional<ShareDestination> initialDestination,
                    std::vector<ShareAttachment> attachments, ShareSheetCallbacks callbacks, SurfaceClock& clock,
                    QObject* parent = nullptr);
    // A sheet destroyed before it ended (its window went with its parent) still calls onCancel, at once.
    ~ShareSheetModel() override;

    // The first status fetch.
    void start();

    // ---- State ------------------------------------------------------------
    const SharePane& pane() const { return m_pane; }
    bool isFinished() const { return m_finished; }
    bool isLoadingStatus() const { return m_loadingStatus; }
    const std::vector<CloudIntegrationConnection>& connections() const { return m_connections; }
    const std::vector<CloudIntegrationConnection>& slackConnections() const { return m_slackConnections; }
    const std::optional<ShareDestination>& pendingInitialDestination() const { return m_pendingInitial; }
    const std::optional<ShareDestination>& connectPaneDestination() const { return m_connectPaneDestination; }
    const std::string& selectedSlackTeamId() const { return m_selectedTeamId; }
    const std::vector<CloudSlackChannel>& slackChannels() const { return m_channels; }
    bool isLoadingChannels() const { return m_loadingChannels; }
    const std::optional<std::string>& slackChannelsError() const { return m_channelsError; }
    const std::optional<CloudSlackChannel>& selectedChannel() const { return m_selectedChannel; }
    const std::vector<ShareAttachment>& attachments() const { return m_attachments; }
    const std::set<int>& selectedAttachmentIndices() const { return m_tickedAttachments; }
    const QString& channelFilter() const { return m_filter; }
    const QString& slackMessage() const { return m_message; }
    bool isSharingToSlack() const { return m_sharing; }
    const std::optional<QUrl>& slackExternalUrl() const { return m_externalUrl; }
    SurfaceClock& clock() const { return m_clock; }

    // ---- What the panes show ------------------------------------------------
    // More always counts as connected; a tool when some connection names its raw value exactly.
    bool isConnected(ShareDestination destination) const;
    std::vector<DestinationTileState> destinationTiles() const;
    // The link chip: the access the recording has now ("Only me", "Team") or, for public and
    // unlisted, "Anyone with the link can view".
    QString linkChipText() const;
    // The symbol beside it, naming the same access: a lock for "Only me", people for "Team", a link
    // for anyone with the link.
    QString linkChipSymbol() const;
    // Said under "Share to" when a share would widen a private or team recording; empty otherwise.
    QString visibilityNotice() const;
    static ConnectPaneTexts connectPaneTexts(ShareDestination destination);
    std::vector<SlackWorkspaceItem> workspaceItems() const;
    // Indices into slackChannels() that pass the filter, in order.
    std::vector<std::size_t> filteredChannels() const;
    ChannelListStatus channelListStatus() const;
    SlackShareButtonState shareButtonState() const;
    std::string composedSlackMessage() const;
    QString confirmationSubtitle() const;
    // The name, or the id of a channel without one.
    static QString channelDisplayName(const CloudSlackChannel& channel);

    // ---- Actions ------------------------------------------------------------
    void refreshStatus();
    void back();
    void cancel();
    void copyLink();
    void embedVideo();
    void createClip();
    void downloadVideo();
    // A tile's click: Slack opens its pane, the others go to onShareToDestination.
    void openDestination(ShareDestination destination);
    // A tile's Connect: starts the browser connection and shows the connect pane.
    void connectDestination(ShareDestination destination);
    void reopenConnect();
    void chooseWorkspace(const std::string& teamId);
    void setChannelFilter(const QString& filter);
    // An index into slackChannels().
    void selectChannel(std::size_t index);
    void setAttachmentTicked(int index, bool ticked);
    void setSlackMessage(const QString& message);
    void shareToSlack();
    void viewInSlack();

signals:
    // A new pane is to be built from the model.
    void paneChanged(bool animated);
    // The connections changed: the destination grid is rebuilt.
    void destinationsChanged();
    // The channel rows, the status line or the filter changed.
    void channelsChanged();
    void shareButtonChanged();
    // The sheet ends now; onCancel follows on the next turn.
    void ended();

private:
    void swapPane(SharePane pane, bool animated);
    void prepareSlackPane();
    void loadSlackChannels();
    void applyStatus(Generation::Token token, std::vector<CloudIntegrationConnection> connections);
    void applyChannels(Generation::Token token, const std::string& teamId, CloudSlackChannelsResult result);
    void applySlackResult(SlackShareResult result);
    void recomputeSlackConnections();

    std::string m_visibility;
    std::vector<ShareAttachment> m_attachments;
    ShareSheetCallbacks m_callbacks;
    SurfaceClock& m_clock;

    SharePane m_pane;
    bool m_finished = false;
    std::vector<CloudIntegrationConnection> m_connections;
    bool m_loadingStatus = false;
    Generation m_statusRequests;
    std::vector<CloudIntegrationConnection> m_slackConnections;
    std::string m_selectedTeamId;
    bool m_workspaceChosen = false;
    std::vector<CloudSlackChannel> m_channels;
    std::vector<QString> m_channelKeys;  // lower-cased display names, beside m_channels
    bool m_loadingChannels = false;
    Generation m_channelRequests;  // advanced by every load and by leaving the pane
    std::optional<std::string> m_channelsError;
    std::optional<CloudSlackChannel> m_selectedChannel;
    std::set<int> m_tickedAttachments;
    QString m_filter;
    QString m_message;
    bool m_sharing = false;
    std::optional<QUrl> m_externalUrl;
    std::optional<ShareDestination> m_connectPaneDestination;
    std::optional<ShareDestination> m_pendingInitial;
    std::unique_ptr<SurfaceTimer> m_confirmationTimer;
};

} // namespace brimlark
