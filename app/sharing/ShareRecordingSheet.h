#pragma once
// The share-recording sheet: a window-modal dialog (520 x 640) over the recording's review window,
// on a solid dark fill, showing one of four panes (destinations, connect, Slack, confirmation) built
// from its ShareSheetModel. The dialog only draws and forwards; the model decides.

#include "ShareSheetControls.h"
#include "ShareSheetModel.h"

#include "app/core/CaptureModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class QGraphicsOpacityEffect;

namespace brimlark {

class SurfaceClock;
class SurfaceTimer;

class ShareRecordingSheet final : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 520;
    static constexpr int sheetHeight = 640;  // the least; a pane that needs more makes it taller
    static constexpr double fadeSeconds = 0.15;

    // Shows the sheet over `parent` for `capture` (whose visibility it reads) and returns it; the sheet
    // deletes itself once it has ended. `initialDestination` opens once the first status is in.
    // `clock` times the fade and the confirmation's close (the system clock when none).
    static ShareRecordingSheet* present(QWidget* parent, const Capture& capture,
                                        std::optional<ShareDestination> initialDestination,
                                        std::vector<ShareAttachment> attachments, ShareSheetCallbacks callbacks,
                                        SurfaceClock* clock = nullptr);

    ShareRecordingSheet(QWidget* parent, const Capture& capture, std::optional<ShareDestination> initialDestination,
                        std::vector<ShareAttachment> attachments, ShareSheetCallbacks callbacks,
                        SurfaceClock* clock = nullptr);
    ~ShareRecordingSheet() override;

    ShareSheetModel& model() const { return *m_model; }

    // The pane on screen and its parts, for tests and demos; null when the pane has none.
    QWidget* paneView() const { return m_pane; }
    DestinationTile* tile(ShareDestination destination) const;
    QLabel* linkChipLabel() const { return m_linkChipLabel; }
    QLabel* visibilityNoticeLabel() const { return m_visibilityNotice; }
    QComboBox* workspacePopup() const { return m_workspacePopup; }
    QLineEdit* searchField() const { return m_searchField; }
    QLabel* channelStatusLabel() const { return m_channelStatus; }
    ChannelListView* channelList() const { return m_channelList; }
    QScrollArea* channelScroller() const { return m_channelScroller; }
    QCheckBox* attachmentBox(int index) const;
    QPlainTextEdit* messageBox() const { return m_messageBox; }
    SharePillButton* shareButton() const { return m_shareButton; }
    // The pane's labels' texts, top to bottom (what a reader of the pane sees).
    QStringList paneTexts() const;
    // The opacity the pane is drawn at now (below 1 while it fades in).
    double paneOpacity() const;

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void showPane(bool animated);
    void startFade();
    void fitHeightToPane();
    QWidget* makeDestinationsPane();
    QWidget* makeConnectPane(ShareDestination destination);
    QWidget* makeSlackPane();
    QWidget* makeConfirmationPane();
    void rebuildDestinationGrid();
    void rebuildChannelList();
    void updateShareButton();

    ShareSheetModel* m_model = nullptr;
    QWidget* m_container = nullptr;
    QPointer<QWidget> m_pane;
    QGraphicsOpacityEffect* m_fadeEffect = nullptr;
    std::unique_ptr<SurfaceTimer> m_fadeTimer;
    double m_fadeStart = 0;

    // Parts of the pane on screen; cleared with it.
    QPointer<QWidget> m_grid;
    std::map<ShareDestination, QPointer<DestinationTile>> m_tiles;
    QPointer<QLabel> m_linkChipLabel;
    QPointer<QLabel> m_visibilityNotice;
    QPointer<QComboBox> m_workspacePopup;
    QPointer<QLineEdit> m_searchField;
    QPointer<QLabel> m_channelStatus;
    QPointer<ChannelListView> m_channelList;
    QPointer<QScrollArea> m_channelScroller;
    std::vector<QPointer<QCheckBox>> m_attachmentBoxes;
    QPointer<QPlainTextEdit> m_messageBox;
    QPointer<SharePillButton> m_shareButton;
    std::vector<std::size_t> m_shownChannels;  // the model's indices of the rows shown
};

} // namespace brimlark
