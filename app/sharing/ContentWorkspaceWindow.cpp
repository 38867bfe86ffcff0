/*
 * Builds and runs the content workspace of a capture, with a registry from capture path to window
 * so that a path has at most one. open() raises the registered window or constructs, registers and
 * shows a new one. The constructor builds the asset rows and selects the first asset;
 * selectAsset() then pauses the player, throws away the right pane and builds it anew for the
 * asset's kind and status. The player is made once, on first need, and outlives those rebuilds
 * while its views come and go. closeEvent() takes the window out of the registry before Qt deletes
 * it.
 */
#include "ContentWorkspaceWindow.h"

#include "ContentWindowLooks.h"
#include "app/composition/CompositionPlayer.h"
#include "app/composition/PlayerView.h"
#include "app/controls/ReviewTheme.h"
#include "app/controls/TextLabel.h"
#include "app/controls/Theme.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace brimlark {

namespace {

// A line that is cut where it does not fit instead of widening its pane.
QLabel* elidedLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = textLabel(text, font, color, parent);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    return label;
}


void paintBackground(QWidget* widget, const QColor& color) {
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
}

// The marker count is shown even at zero, the intent only when one is set: no duration, three
// markers and no intent give "Length unknown · 3 markers".
QString summaryLine(const CaptureContentMetadata& metadata) {
    QString line = metadata.durationSeconds ? playerClockText(*metadata.durationSeconds)
                                            : QStringLiteral("Length unknown");
    line += QStringLiteral(" \u00b7 ");
    line += metadata.markerCount == 1 ? QStringLiteral("1 marker")
                                      : QStringLiteral("%1 markers").arg(metadata.markerCount);
    if (metadata.intent) line += QStringLiteral(" \u00b7 ") + ContentLooks::intentTitle(metadata.intent);
    return line;
}

// A ready asset gets here only when its kind has no view of its own in selectAsset(); its path is
// shown then, or "Nothing to show." without one.
QString placeholderText(const ContentAsset& asset) {
    switch (asset.status) {
    case ContentAssetStatus::comingSoon: return QStringLiteral("Brimlark can't make this yet.");
    case ContentAssetStatus::generating: return QStringLiteral("Being made\u2026");
    case ContentAssetStatus::failed: return QStringLiteral("This couldn't be made.");
    case ContentAssetStatus::ready: break;
    }
    return asset.path ? QString::fromStdString(*asset.path) : QStringLiteral("Nothing to show.");
}

} // namespace

// The QPointer turns null when its window is destroyed, so an entry that was not erased reads as
// no open workspace instead of dangling.
std::map<std::string, QPointer<ContentWorkspaceWindow>>& ContentWorkspaceWindow::openWorkspaces() {
    static std::map<std::string, QPointer<ContentWorkspaceWindow>> workspaces;
    return workspaces;
}

ContentWorkspaceWindow* ContentWorkspaceWindow::openWorkspace(const std::string& capturePath) {
    const auto found = openWorkspaces().find(capturePath);
    return found == openWorkspaces().end() ? nullptr : found->second.data();
}

// For a path already open, `metadata` and `makePlayer` are not used: the existing window keeps
// what it was built with. A new window replaces an entry left null under that path.
ContentWorkspaceWindow* ContentWorkspaceWindow::open(const Capture& capture, const CaptureContentMetadata& metadata,
                                                     PlayerFactory makePlayer) {
    if (auto* existing = openWorkspace(capture.path)) {
        existing->show();
        existing->raise();
        existing->activateWindow();
        return existing;
    }
    auto* window = new ContentWorkspaceWindow(capture, metadata, std::move(makePlayer));
    openWorkspaces()[capture.path] = window;
    window->show();
    return window;
}

ContentWorkspaceWindow::ContentWorkspaceWindow(Capture capture, CaptureContentMetadata metadata,
                                               PlayerFactory makePlayer)
    : m_capture(std::move(capture)), m_metadata(std::move(metadata)), m_makePlayer(std::move(makePlayer)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString::fromStdString(m_capture.fileName) + QStringLiteral(" \u2014 Content"));
    resize(920, 600);
    setMinimumSize(720, 460);
    paintBackground(this, ReviewTheme::windowBackground());

    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* side = new QWidget(this);
    side->setFixedWidth(280);
    paintBackground(side, ReviewTheme::sidebarBackground());
    auto* sideColumn = new QVBoxLayout(side);
    sideColumn->setContentsMargins(14, 18, 14, 16);
    sideColumn->setSpacing(2);
    auto* name = elidedLabel(QString::fromStdString(m_capture.fileName), controlFont(15, QFont::DemiBold), Qt::white, side);
    name->setAccessibleName(name->text());
    sideColumn->addWidget(name);
    sideColumn->addWidget(elidedLabel(summaryLine(m_metadata), controlFont(12, QFont::Normal), whiteAlpha(0.55), side));
    sideColumn->addSpacing(16);
    sideColumn->addWidget(elidedLabel(QStringLiteral("ASSETS"), controlFont(10, QFont::DemiBold), whiteAlpha(0.4), side));
    sideColumn->addSpacing(4);
    for (const auto& asset : m_metadata.derivedAssets) {
        auto* row = new AssetRow(asset, side);
        row->onClick = [this, asset] { selectAsset(asset); };
        m_assetRows.push_back(row);
        sideColumn->addWidget(row);
    }
    sideColumn->addStretch(1);
    m_exportButton = new ExportPillButton(side);
    // onExportTapped is read at the click, not here, so the caller can set it after open() has
    // returned.
    m_exportButton->onClick = [this] {
        if (onExportTapped) onExportTapped();
    };
    sideColumn->addWidget(m_exportButton, 0, Qt::AlignLeft);
    root->addWidget(side);

    m_previewContainer = new QWidget(this);
    new QVBoxLayout(m_previewContainer);
    m_previewContainer->layout()->setContentsMargins(22, 18, 22, 20);
    root->addWidget(m_previewContainer, 1);

    // Comes last because selectAsset() builds into m_previewContainer and marks m_assetRows.
    // Without assets the right pane stays empty and no player is made.
    if (!m_metadata.derivedAssets.empty()) selectAsset(m_metadata.derivedAssets.front());
}

// Searches the live widgets, so the result fits the current selection and is empty unless a
// chapters asset is shown. The pointers die at the next selection.
std::vector<ChapterRow*> ContentWorkspaceWindow::chapterRows() const {
    const auto found = m_previewContainer->findChildren<ChapterRow*>();
    return {found.begin(), found.end()};
}

ComingSoonView* ContentWorkspaceWindow::comingSoonView() const {
    return m_previewContainer->findChild<ComingSoonView*>();
}

// Deletes the old pane at once, so it must not be called from a handler of a widget inside that
// pane. The asset rows sit in the side pane, so their clicks may lead here. The view pointer is
// cleared first because the view is a child of m_detail. On the first call m_detail is null and
// the delete does nothing.
void ContentWorkspaceWindow::clearDetail() {
    m_sharedPlayerView = nullptr;
    delete m_detail;  // the previous asset's views, with the player's view (never the player)
    m_detail = new QWidget(m_previewContainer);
    m_previewContainer->layout()->addWidget(m_detail);
    auto* column = new QVBoxLayout(m_detail);
    column->setContentsMargins(0, 0, 0, 0);
}

void ContentWorkspaceWindow::selectAsset(const ContentAsset& asset) {
    // Stored before anything is built, since showChapters() reads the payload from
    // m_selectedAsset.
    m_selectedAsset = asset;
    for (auto* row : m_assetRows) row->setSelected(row->asset().id() == asset.id());
    if (m_sharedPlayer) m_sharedPlayer->pause();
    clearDetail();

    auto* column = static_cast<QVBoxLayout*>(m_detail->layout());
    column->addWidget(elidedLabel(ContentLooks::assetTitle(asset.kind), controlFont(17, QFont::DemiBold), Qt::white,
                                 m_detail));
    column->addSpacing(10);

    const bool ready = asset.status == ContentAssetStatus::ready;
    if (ready && asset.kind == ContentAssetKind::fullVideo) {
        showPlayer(column);
    } else if (ready && asset.kind == ContentAssetKind::chapters) {
        showPlayer(column);
        column->addSpacing(12);
        showChapters(column);
    } else {
        column->addWidget(new ComingSoonView(ContentLooks::assetTitle(asset.kind), placeholderText(asset), m_detail),
                          1);
    }
}

// Makes the player and loads the capture's file the first time only; later calls put a new view on
// the same player. The stretch of 3 against the chapter list's 2 divides the height about 3 to 2.
void ContentWorkspaceWindow::showPlayer(QVBoxLayout* into) {
    if (!m_sharedPlayer) {
        m_sharedPlayer = m_makePlayer ? m_makePlayer() : std::make_unique<CompositionPlayer>();
        m_sharedPlayer->replaceCurrentItem(PlayerItem::forFile(m_capture.path));
    }
    m_sharedPlayerView = new PlayerView(m_sharedPlayer.get(), m_detail);
    into->addWidget(m_sharedPlayerView, 3);
}

void ContentWorkspaceWindow::showChapters(QVBoxLayout* into) {
    const auto& payload = m_selectedAsset->payload;
    // A missing payload, one that does not decode and an empty list all end in the same "No
    // chapters." line.
    const auto chapters = payload ? ChaptersCodec::decode(*payload) : std::nullopt;
    auto* scroll = new QScrollArea(m_detail);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget(scroll);
    paintBackground(list, ReviewTheme::windowBackground());
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);
    if (!chapters || chapters->empty()) {
        rows->addWidget(elidedLabel(QStringLiteral("No chapters."), controlFont(12, QFont::Normal), whiteAlpha(0.55), list));
    } else {
        for (const auto& chapter : *chapters) {
            auto* row = new ChapterRow(chapter, list);
            // Seeks before playing, so playback starts at the chapter.
            row->onClick = [this](double start) {
                if (!m_sharedPlayer) return;
                m_sharedPlayer->seek(start);
                m_sharedPlayer->play();
            };
            rows->addWidget(row);
        }
    }
    rows->addStretch(1);
    scroll->setWidget(list);
    into->addWidget(scroll, 2);
}

// WA_DeleteOnClose deletes the window only after this event, so the player is paused and the entry
// erased here; otherwise openWorkspace() could still hand out a window that is closing. The entry
// goes only if it points at this window.
void ContentWorkspaceWindow::closeEvent(QCloseEvent* event) {
    if (m_sharedPlayer) m_sharedPlayer->pause();
    const auto found = openWorkspaces().find(m_capture.path);
    if (found != openWorkspaces().end() && found->second == this) openWorkspaces().erase(found);
    QWidget::closeEvent(event);
}

} // namespace brimlark
