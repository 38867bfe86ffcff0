#pragma once
// A capture's content workspace: its derived assets down the left with their status, and on
// the right what the selected asset holds — the movie in the shared player, the chapters
// (a click plays from there), or a placeholder for an asset that cannot be made yet. The
// "Export to…" pill hands over to whoever opened the workspace. One workspace per capture:
// opening a capture's workspace again raises the one already open.

#include "ContentControls.h"
#include "app/composition/PlayerBackend.h"
#include "app/core/CaptureModel.h"
#include "app/core/ContentMetadata.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QVBoxLayout;

namespace brimlark {

class PlayerView;

class ContentWorkspaceWindow final : public QWidget {
    Q_OBJECT
public:
    // Makes the player on first need; the application's real player when none is given.
    using PlayerFactory = std::function<std::unique_ptr<PlayerBackend>()>;

    // The capture's open workspace raised, or a new one shown. Main thread.
    static ContentWorkspaceWindow* open(const Capture& capture, const CaptureContentMetadata& metadata,
                                        PlayerFactory makePlayer = {});
    // The workspace open for this capture path, if any.
    static ContentWorkspaceWindow* openWorkspace(const std::string& capturePath);

    const Capture& capture() const { return m_capture; }
    const CaptureContentMetadata& metadata() const { return m_metadata; }
    const std::optional<ContentAsset>& selectedAsset() const { return m_selectedAsset; }
    const std::vector<AssetRow*>& assetRows() const { return m_assetRows; }
    std::vector<ChapterRow*> chapterRows() const;
    ExportPillButton* exportButton() const { return m_exportButton; }
    PlayerBackend* sharedPlayer() const { return m_sharedPlayer.get(); }
    // The placeholder of the asset shown, when it cannot be made yet.
    ComingSoonView* comingSoonView() const;

    void selectAsset(const ContentAsset& asset);

    std::function<void()> onExportTapped;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    ContentWorkspaceWindow(Capture capture, CaptureContentMetadata metadata, PlayerFactory makePlayer);
    void showPlayer(QVBoxLayout* into);
    void showChapters(QVBoxLayout* into);
    void clearDetail();

    Capture m_capture;
    CaptureContentMetadata m_metadata;
    PlayerFactory m_makePlayer;
    std::optional<ContentAsset> m_selectedAsset;
    std::vector<AssetRow*> m_assetRows;
    ExportPillButton* m_exportButton = nullptr;
    QWidget* m_previewContainer = nullptr;
    QWidget* m_detail = nullptr;  // what the selected asset shows, rebuilt on each selection
    std::unique_ptr<PlayerBackend> m_sharedPlayer;
    PlayerView* m_sharedPlayerView = nullptr;

    static std::map<std::string, QPointer<ContentWorkspaceWindow>>& openWorkspaces();
};

} // namespace brimlark
