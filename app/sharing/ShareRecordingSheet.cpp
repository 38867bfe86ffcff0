/*
 * Shows a modal sheet for sharing a recording, one pane at a time: destinations, connecting a
 * service, choosing a Slack channel, confirmation. The model holds the state; clicks and edits
 * call it, and its signals come back here to swap the pane or refresh the grid, the channel list
 * or the share button. Swapping a pane first clears the pointers into the old one, then the make
 * method for the new pane fills in those it needs. The refresh methods return early while their
 * widget is absent, so a signal may arrive on whichever pane is up.
 */
#include "ShareRecordingSheet.h"

#include "app/controls/DarkSurfaceLook.h"

#include "ShareSheetControls.h"

#include "app/controls/SheetBackdrop.h"
#include "app/controls/ReviewTheme.h"
#include "app/controls/SymbolIcons.h"
#include "app/controls/Theme.h"
#include "app/recording-surfaces/SurfaceClock.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace brimlark {

namespace {

// The margin on each side of a pane. The confirmation pane also derives its text width and button
// margins from it, so a change here carries over to them.
constexpr int side = 22;

// Writes a colour in style sheet form, with the channels from 0 to 255 and alpha as a fraction
// with three decimals: QColor(255, 69, 58) becomes "rgba(255, 69, 58, 1.000)".
QString rgba(const QColor& color) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF(), 0, 'f', 3);
}

// A label of outside or fixed text, never read as markup.
QLabel* makeLabel(const QString& text, int pixelSize, QFont::Weight weight, const QColor& color,
                  QWidget* parent = nullptr) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(controlFont(pixelSize, weight));
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(rgba(color)));
    return label;
}

// A label that runs `onClick` when clicked, as the text of a check box does.
class ClickableLabel final : public QLabel {
public:
    explicit ClickableLabel(std::function<void()> onClick) : m_onClick(std::move(onClick)) {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Acts on release, and only while the pointer is still over the label, so a press can be
        // taken back by dragging off it. An empty callback is skipped because calling one would
        // throw.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onClick) m_onClick();
    }

private:
    std::function<void()> m_onClick;
};

QLabel* sectionLabel(const QString& text) { return makeLabel(text, 11, QFont::DemiBold, whiteAlpha(0.55)); }

QLabel* paneTitle(const QString& text) { return makeLabel(text, 17, QFont::DemiBold, Qt::white); }

// The link chip: a symbol, the access text and a chevron in a faint rounded box.
class LinkChip final : public QWidget {
public:
    LinkChip(const QString& text, QString symbol, QWidget* parent = nullptr) : QWidget(parent), m_symbol(std::move(symbol)) {
        setFixedHeight(34);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        label = makeLabel(text, 12, QFont::Normal, whiteAlpha(0.75), this);
        auto* row = new QHBoxLayout(this);
        // Keeps the text clear of the two icons that paintEvent draws. On the left, 12 of inset,
        // 14 of symbol and 8 of gap make 34; on the right, 10 of inset, 10 of chevron and 6 of gap
        // make 26. These numbers must change together with those in paintEvent.
        row->setContentsMargins(12 + 14 + 8, 0, 10 + 10 + 6, 0);
        row->addWidget(label, 1);
    }
    // A child of the chip, left public so that the sheet can keep a pointer to it.
    QLabel* label;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(whiteAlpha(0.08), 0.5));
        painter.setBrush(whiteAlpha(0.06));
        // A stroke is centred on its path, so the box is drawn in by 0.25, half the pen's 0.5, to
        // keep the whole line inside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 8, 8);
        const auto draw = [&](const QString& symbol, double x, int size, double alpha) {
            // The pixmap is made for the screen's pixel ratio, so its height is divided by that
            // ratio before centring. At ratio 2 a pixmap 28 pixels high counts as 14, and in the
            // chip's height of 34 it starts at (34 - 14) / 2 = 10.
            const QPixmap icon = symbolPixmap(symbol, {size, size}, whiteAlpha(alpha), devicePixelRatioF());
            if (!icon.isNull())
                painter.drawPixmap(QPointF(x, (height() - icon.height() / icon.devicePixelRatio()) / 2), icon);
        };
        draw(m_symbol, 12, 14, 0.7);
        draw(QStringLiteral("chevron.down"), width() - 10 - 10, 10, 0.55);
    }

private:
    QString m_symbol;
};

// The workspace pop-up: the sheet's dark box with its own chevron (the style sheet draws none).
class WorkspacePopup final : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    void paintEvent(QPaintEvent* event) override {
        // The stock box is painted first so that the chevron lands on top of it. The chevron
        // starts 18 from the right edge and is 10 wide, which leaves 8 beside it, inside the 26
        // that the style sheet reserves for the drop-down part.
        QComboBox::paintEvent(event);
        QPainter painter(this);
        const QPixmap chevron = symbolPixmap(QStringLiteral("chevron.down"), {10, 10}, whiteAlpha(0.7), devicePixelRatioF());
        if (!chevron.isNull())
            painter.drawPixmap(QPointF(width() - 18, (height() - chevron.height() / chevron.devicePixelRatio()) / 2),
                               chevron);
    }
};

// The connect pane's numbered step.
QWidget* makeStepRow(int number, const QString& text) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* circle = new SymbolBadge(QString(), shareSheetAccent(), 22, 11, 0);
    circle->setNumber(number);
    layout->addWidget(circle, 0, Qt::AlignTop);
    auto* label = makeLabel(text, 13, QFont::Normal, whiteAlpha(0.85));
    label->setWordWrap(true);
    label->setContentsMargins(0, 1, 0, 0);
    layout->addWidget(label, 1);
    return row;
}

// A pane's top row: an optional back button, the title, an optional refresh button and the close
// button, all acting on the model.
QHBoxLayout* headerRow(ShareSheetModel* model, bool withBack, const QString& title, bool withRefresh) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    if (withBack) {
        auto* back = new CircularIconButton(QStringLiteral("chevron.left"), 12, 28, QStringLiteral("Back"));
        back->onClick = [model] { model->back(); };
        row->addWidget(back, 0, Qt::AlignVCenter);
    }
    // The title or, without one, an empty stretch takes up the free width. Either way the buttons
    // after it stay at the right edge.
    if (!title.isEmpty())
        row->addWidget(paneTitle(title), 1, Qt::AlignVCenter);
    else
        row->addStretch(1);
    if (withRefresh) {
        auto* refresh = new CircularIconButton(QStringLiteral("arrow.clockwise"), 11, 24, QStringLiteral("Refresh"));
        refresh->onClick = [model] { model->refreshStatus(); };
        row->addWidget(refresh, 0, Qt::AlignVCenter);
    }
    auto* close = new CircularIconButton(QStringLiteral("xmark"), 11, 24, QStringLiteral("Close"));
    close->onClick = [model] { model->cancel(); };
    row->addWidget(close, 0, Qt::AlignVCenter);
    return row;
}

QVBoxLayout* paneLayout(QWidget* pane) {
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(side, side, side, side);
    // No automatic spacing: the panes put in each gap themselves with addSpacing, so the gaps can
    // differ from row to row.
    layout->setSpacing(0);
    return layout;
}

} // namespace

ShareRecordingSheet* ShareRecordingSheet::present(QWidget* parent, const Capture& capture,
                                                  std::optional<ShareDestination> initialDestination,
                                                  std::vector<ShareAttachment> attachments,
                                                  ShareSheetCallbacks callbacks, SurfaceClock* clock) {
    // Opens the sheet without blocking and returns at once. The sheet deletes itself when it
    // closes, so a caller that keeps the pointer has to notice that, for example with a QPointer.
    auto* sheet = new ShareRecordingSheet(parent, capture, initialDestination, std::move(attachments),
                                          std::move(callbacks), clock);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Must be set before show(), since changing the modality of a visible window has no effect.
    // With a parent only that window and its ancestors are blocked; without one the whole
    // application is.
    sheet->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    SheetBackdrop::attach(sheet);
    sheet->show();
    return sheet;
}

ShareRecordingSheet::ShareRecordingSheet(QWidget* parent, const Capture& capture,
                                         std::optional<ShareDestination> initialDestination,
                                         std::vector<ShareAttachment> attachments, ShareSheetCallbacks callbacks,
                                         SurfaceClock* clock)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    assertMainThread();
    setWindowTitle(QStringLiteral("Share recording"));
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(sheetWidth, sheetHeight);
    setPalette(darkSurfacePalette());
    setAutoFillBackground(true);
    // Takes the dark palette just set and swaps only its Window colour, which is the one the
    // automatic background fill paints with.
    QPalette fill = palette();
    fill.setColor(QPalette::Window, ReviewTheme::windowBackground());
    setPalette(fill);
    // The few stock controls of the Slack pane in the sheet's dark look.
    setStyleSheet(QStringLiteral(
        "QLineEdit { background: rgba(255,255,255,0.08); color: white; border: 1px solid "
        "rgba(255,255,255,0.10); border-radius: 7px; padding: 4px 8px; font-size: 13px; min-height: 20px; }"
        "QComboBox { background: rgba(255,255,255,0.08); color: white; border: 1px solid rgba(255,255,255,0.10); "
        "border-radius: 7px; padding: 4px 8px; font-size: 13px; min-height: 20px; }"
        "QComboBox::drop-down { border: none; width: 26px; }"
        "QComboBox::down-arrow { image: none; }"
        "QComboBox QAbstractItemView { background: #2b2b30; color: white; selection-background-color: %1; }"
        "QPlainTextEdit { background: transparent; color: white; border: none; font-size: 13px; }"
        "QCheckBox { color: white; font-size: 12px; spacing: 6px; }"
        "QScrollArea { background: transparent; border: none; }")
                      .arg(rgba(shareSheetAccent())));

    // The container stays for the life of the sheet; showPane puts each new pane into its layout.
    // Neither layout adds margins, so a pane spans the full sheet and brings its own.
    m_container = new QWidget(this);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->addWidget(m_container);
    auto* containerLayout = new QVBoxLayout(m_container);
    containerLayout->setContentsMargins(0, 0, 0, 0);

    m_model = new ShareSheetModel(capture.shareVisibility, initialDestination, std::move(attachments),
                                  std::move(callbacks), clock ? *clock : SurfaceClock::system(), this);
    // The signals are connected and the first pane is built before start(), so whatever start()
    // announces finds both a listener and widgets to update. The first pane appears without a
    // fade.
    connect(m_model, &ShareSheetModel::paneChanged, this, &ShareRecordingSheet::showPane);
    connect(m_model, &ShareSheetModel::destinationsChanged, this, &ShareRecordingSheet::rebuildDestinationGrid);
    connect(m_model, &ShareSheetModel::channelsChanged, this, &ShareRecordingSheet::rebuildChannelList);
    connect(m_model, &ShareSheetModel::shareButtonChanged, this, &ShareRecordingSheet::updateShareButton);
    // Calls done() directly because reject() is overridden to go to the model, which is what has
    // just ended. The dialog's result is Rejected however the sharing went, so it tells a caller
    // nothing.
    connect(m_model, &ShareSheetModel::ended, this, [this] { done(QDialog::Rejected); });
    showPane(false);
    m_model->start();
}

ShareRecordingSheet::~ShareRecordingSheet() = default;

// Escape arrives here. The sheet does not close itself but tells the model, and closes when the
// model signals that it has ended.
void ShareRecordingSheet::reject() { m_model->cancel(); }

void ShareRecordingSheet::closeEvent(QCloseEvent* event) {
    // Accepts the event here instead of passing it to QDialog, whose own handler would go through
    // reject(). The window is closing in any case, and the model is told so afterwards.
    event->accept();
    m_model->cancel();
}

// ---- Panes --------------------------------------------------------------------

void ShareRecordingSheet::showPane(bool animated) {
    // The old pane remains in the container's layout until it is deleted. Hiding it at once means
    // it takes no room beside the new pane in the meantime.
    if (m_pane) {
        // The old pane may be the one whose click led here: it goes once that click is over.
        m_pane->hide();
        m_pane->deleteLater();
    }
    // These pointers lead into the old pane. They are cleared before the new one is built, since a
    // null pointer is how the refresh methods know that their part is not on show, and a make
    // method sets only those its own pane has.
    m_grid = nullptr;
    m_tiles.clear();
    m_linkChipLabel = m_visibilityNotice = m_channelStatus = nullptr;
    m_workspacePopup = nullptr;
    m_searchField = nullptr;
    m_channelList = nullptr;
    m_channelScroller = nullptr;
    m_attachmentBoxes.clear();
    m_messageBox = nullptr;
    m_shareButton = nullptr;
    // Ends a fade that is still running for the old pane. Its ticks act on whatever m_pane holds,
    // so left alone it would go on to clear the effect of the new pane.
    m_fadeTimer.reset();
    m_fadeEffect = nullptr;

    const SharePane& pane = m_model->pane();
    switch (pane.kind) {
    case SharePaneKind::destinations: m_pane = makeDestinationsPane(); break;
    case SharePaneKind::connect: m_pane = makeConnectPane(pane.destination); break;
    case SharePaneKind::slackChannel: m_pane = makeSlackPane(); break;
    case SharePaneKind::confirmation: m_pane = makeConfirmationPane(); break;
    }
    // The pane has no parent until now; the container takes ownership of it here. The sheet's
    // style sheet also reaches the pane's controls through this parent, so the height is measured
    // only afterwards.
    m_container->layout()->addWidget(m_pane);
    m_pane->show();
    fitHeightToPane();
    // No control starts focused (a ring on the first button would look pressed); Tab reaches them.
    setFocus(Qt::OtherFocusReason);
    if (animated && !reduceMotion()) startFade();
}

void ShareRecordingSheet::fitHeightToPane() {
    // A pane that needs more than the sheet's height (many attachments to offer) makes the sheet
    // taller, as far as the screen allows; the others keep the sheet's own height.
    QLayout* layout = m_pane->layout();
    // Wrapped labels make the height depend on the width, so such a layout is asked for its
    // minimum height at the sheet's fixed width. Its plain minimum size would not take that width
    // into account.
    const int needed = layout->hasHeightForWidth() ? layout->totalMinimumHeightForWidth(sheetWidth)
                                                   : layout->totalMinimumSize().height();
    int height = std::max(sheetHeight, needed);
    const QScreen* screen = this->screen();
    // The screen limits growth but never pushes the sheet below sheetHeight. A pane needing 900 on
    // a screen with 800 free gets 800, as long as sheetHeight is less than that; on a screen lower
    // than sheetHeight the sheet still keeps sheetHeight.
    if (screen) height = std::min(height, std::max(sheetHeight, screen->availableGeometry().height()));
    setFixedSize(sheetWidth, height);
}

void ShareRecordingSheet::startFade() {
    // Starts the pane fully transparent and raises its opacity about sixty times a second. The
    // pane owns the effect from setGraphicsEffect on, so the sheet only refers to it.
    m_fadeEffect = new QGraphicsOpacityEffect(m_pane);
    m_fadeEffect->setOpacity(0);
    m_pane->setGraphicsEffect(m_fadeEffect);
    SurfaceClock& clock = m_model->clock();
    m_fadeStart = clock.now();
    m_fadeTimer = clock.start(1.0 / 60, true, [this, &clock] {
        // Progress comes from elapsed time, not from counting ticks, so a late tick jumps ahead
        // and the fade still ends on time. Halfway through fadeSeconds the opacity is 0.5, and the
        // clamp holds it within 0 and 1 if the clock overshoots.
        const double progress = std::clamp((clock.now() - m_fadeStart) / fadeSeconds, 0.0, 1.0);
        if (progress < 1 && m_fadeEffect) {
            m_fadeEffect->setOpacity(progress);
            return;
        }
        if (m_pane) m_pane->setGraphicsEffect(nullptr);  // deletes the effect
        m_fadeEffect = nullptr;
        // Comes last, because it drops the timer whose callback is running; nothing is touched
        // after it.
        m_fadeTimer.reset();
    });
}

// Fully opaque when no fade is running, which includes panes shown without animation or with
// reduced motion.
double ShareRecordingSheet::paneOpacity() const { return m_fadeEffect ? m_fadeEffect->opacity() : 1.0; }

QWidget* ShareRecordingSheet::makeDestinationsPane() {
    auto* pane = new QWidget;
    auto* layout = paneLayout(pane);

    layout->addLayout(headerRow(m_model, false, QStringLiteral("Share recording"), true));
    layout->addSpacing(18);

    auto* linkRow = new QHBoxLayout;
    linkRow->setSpacing(10);
    auto* chip = new LinkChip(m_model->linkChipText(), m_model->linkChipSymbol());
    m_linkChipLabel = chip->label;
    linkRow->addWidget(chip, 1);
    auto* copy = new SharePillButton(QStringLiteral("Copy link"), false);
    copy->setFixedHeight(34);
    copy->onClick = [model = m_model] { model->copyLink(); };
    linkRow->addWidget(copy, 0);
    layout->addLayout(linkRow);

    layout->addSpacing(22);
    layout->addWidget(sectionLabel(QStringLiteral("Share to")));
    // The label exists only when there is something to say; otherwise its pointer stays null from
    // showPane and its gap is left out too.
    if (const QString notice = m_model->visibilityNotice(); !notice.isEmpty()) {
        layout->addSpacing(4);
        m_visibilityNotice = makeLabel(notice, 11, QFont::Normal, whiteAlpha(0.55));
        m_visibilityNotice->setWordWrap(true);
        layout->addWidget(m_visibilityNotice);
    }
    layout->addSpacing(10);
    auto* grid = new QWidget;
    auto* gridLayout = new QVBoxLayout(grid);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    gridLayout->setSpacing(10);
    // Has to be set before the call below, which fills the grid through this member and returns at
    // once while it is null.
    m_grid = grid;
    rebuildDestinationGrid();
    layout->addWidget(grid);

    layout->addSpacing(22);
    layout->addWidget(sectionLabel(QStringLiteral("Quick actions")));
    layout->addSpacing(10);
    // The actions differ only in title, icon and model method, so the method is stored as a member
    // pointer and called on the model by one shared click handler. Another action needs only
    // another line in the table.
    struct QuickAction {
        const char* title;
        const char* symbol;
        void (ShareSheetModel::*action)();
    };
    static constexpr QuickAction actions[] = {
        {"Embed video", "chevron.left.forwardslash.chevron.right", &ShareSheetModel::embedVideo},
        {"Create clip", "scissors", &ShareSheetModel::createClip},
        {"Download video", "arrow.down.circle", &ShareSheetModel::downloadVideo},
    };
    for (std::size_t index = 0; index < std::size(actions); ++index) {
        const QuickAction& action = actions[index];
        auto* row = new QuickActionRow(QString::fromLatin1(action.title), QString::fromLatin1(action.symbol));
        row->onClick = [model = m_model, method = action.action] { (model->*method)(); };
        if (index > 0) layout->addSpacing(6);
        layout->addWidget(row);
    }
    layout->addStretch(1);
    return pane;
}

void ShareRecordingSheet::rebuildDestinationGrid() {
    // Runs when the pane is built and again on each destinationsChanged. With another pane up
    // there is no grid to fill, and the pane reads the current state from the model when it is
    // next built.
    if (!m_grid) return;
    auto* layout = static_cast<QVBoxLayout*>(m_grid->layout());
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QLayout* row = item->layout()) {
            while (QLayoutItem* cell = row->takeAt(0)) {
                // Deleting a layout item leaves its widget alive, so the widget has to be removed
                // separately. It goes through deleteLater because a click on that very tile may
                // have led here, and it is hidden so that it does not show until then.
                if (QWidget* widget = cell->widget()) {
                    widget->hide();
                    widget->deleteLater();
                }
                delete cell;
            }
        }
        // A row layout is its own layout item, so this deletes the row that was emptied above.
        delete item;
    }
    m_tiles.clear();
    const auto tiles = m_model->destinationTiles();
    for (std::size_t rowIndex = 0; rowIndex < 2; ++rowIndex) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        for (std::size_t cell = 0; cell < 4; ++cell) {
            // Tiles fill the rows from left to right, in two rows of four. With five tiles the
            // fifth has position 1 * 4 + 0 = 4 and opens the second row, and the other three cells
            // there are left empty.
            const std::size_t position = rowIndex * 4 + cell;
            if (position >= tiles.size()) {
                // An empty cell takes the same share of the width as a tile. Without it, a row
                // with a single tile would stretch that tile across the whole grid.
                auto* empty = new QWidget(m_grid);
                empty->setFixedHeight(100);
                row->addWidget(empty, 1);
                continue;
            }
            const DestinationTileState& state = tiles[position];
            auto* tile = new DestinationTile(state.destination, state.connected, m_grid);
            // Copies the destination into the callback, since state refers to a local list that is
            // gone by the time anyone clicks.
            tile->onOpen = [model = m_model, destination = state.destination] { model->openDestination(destination); };
            tile->onConnect = [model = m_model, destination = state.destination] {
                model->connectDestination(destination);
            };
            m_tiles[state.destination] = tile;
            row->addWidget(tile, 1);
        }
        layout->addLayout(row);
    }
}

QWidget* ShareRecordingSheet::makeConnectPane(ShareDestination destination) {
    const ConnectPaneTexts texts = ShareSheetModel::connectPaneTexts(destination);
    auto* pane = new QWidget;
    auto* layout = paneLayout(pane);
    layout->addLayout(headerRow(m_model, true, texts.title, false));

    layout->addSpacing(24);
    QColor fill = destinationTint(destination);
    // The tint of More is already a faint white with alpha 0.18, so it keeps its own alpha. At 0.9
    // it would turn into an almost solid white badge; the other tints are set to 0.9.
    fill.setAlphaF(destination == ShareDestination::more ? fill.alphaF() : 0.9f);
    layout->addWidget(new SymbolBadge(destinationSymbol(destination), fill, 56, 14, 26), 0, Qt::AlignHCenter);
    layout->addSpacing(16);
    auto* heading = makeLabel(QStringLiteral("Finish connecting in your browser"), 15, QFont::DemiBold, Qt::white);
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);
    layout->addSpacing(22);

    auto* steps = new QWidget;
    auto* stepLayout = new QVBoxLayout(steps);
    stepLayout->setContentsMargins(8, 0, 8, 0);
    stepLayout->setSpacing(12);
    // Steps are numbered from 1 while the list counts from 0.
    for (std::size_t index = 0; index < texts.steps.size(); ++index)
        stepLayout->addWidget(makeStepRow(static_cast<int>(index) + 1, texts.steps[index]));
    layout->addWidget(steps);
    layout->addStretch(1);

    auto* reopen = new SharePillButton(texts.reopenTitle, false);
    reopen->setFixedHeight(40);
    reopen->onClick = [model = m_model] { model->reopenConnect(); };
    layout->addWidget(reopen);
    layout->addSpacing(10);
    auto* refresh = new SharePillButton(QStringLiteral("I've connected — Refresh"), true);
    refresh->setFixedHeight(44);
    refresh->onClick = [model = m_model] { model->refreshStatus(); };
    layout->addWidget(refresh);
    return pane;
}

QWidget* ShareRecordingSheet::makeSlackPane() {
    auto* pane = new QWidget;
    auto* layout = paneLayout(pane);
    layout->addLayout(headerRow(m_model, true, QStringLiteral("Share to Slack"), false));

    layout->addSpacing(16);
    layout->addWidget(sectionLabel(QStringLiteral("Workspace")));
    layout->addSpacing(6);
    auto* popup = new WorkspacePopup;
    for (const auto& item : m_model->workspaceItems()) {
        popup->addItem(item.title, QString::fromStdString(item.teamId));
        // The item just added is the last one, so count() - 1 is its index. This leaves the model
        // alone: activated, connected below, is sent only when the user picks an item, not when
        // code sets the index.
        if (item.teamId == m_model->selectedSlackTeamId()) popup->setCurrentIndex(popup->count() - 1);
    }
    connect(popup, &QComboBox::activated, this, [this, popup](int index) {
        const QVariant teamId = popup->itemData(index);
        m_model->chooseWorkspace(teamId.typeId() == QMetaType::QString ? teamId.toString().toStdString() : "");
    });
    m_workspacePopup = popup;
    layout->addWidget(popup);

    layout->addSpacing(16);
    layout->addWidget(sectionLabel(QStringLiteral("Channel")));
    layout->addSpacing(6);
    // Starts with the model's filter, so a search survives a rebuild of the pane. The text is in
    // place before the signal is connected and is therefore not reported back as typing.
    auto* search = new QLineEdit(m_model->channelFilter());
    search->setPlaceholderText(QStringLiteral("Search channels…"));
    connect(search, &QLineEdit::textChanged, m_model, &ShareSheetModel::setChannelFilter);
    m_searchField = search;
    layout->addWidget(search);

    layout->addSpacing(8);
    m_channelStatus = makeLabel(QString(), 12, QFont::Normal, whiteAlpha(0.55));
    m_channelStatus->setWordWrap(true);
    m_channelStatus->hide();
    layout->addWidget(m_channelStatus);
    layout->addSpacing(6);

    // The list scrolls inside the pane, so the message box, notice and button stay clear of it.
    auto* scroller = new QScrollArea;
    scroller->setWidgetResizable(true);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->viewport()->setAutoFillBackground(false);
    // Room for at least two rows and the gap between them, however much the parts below need. The
    // stretch given to the list further down hands it the spare height of the pane.
    scroller->setMinimumHeight(ChannelListView::rowHeight * 2 + ChannelListView::rowSpacing);
    auto* list = new ChannelListView;
    list->onRowClicked = [this](int row) {
        // A row number counts only the channels that pass the filter, and m_shownChannels turns it
        // into an index in the model's full list. If the filter leaves channels 2 and 5, a click
        // on row 1 selects channel 5. A row outside the list is ignored.
        if (row >= 0 && static_cast<std::size_t>(row) < m_shownChannels.size())
            m_model->selectChannel(m_shownChannels[static_cast<std::size_t>(row)]);
    };
    scroller->setWidget(list);
    list->setAutoFillBackground(false);  // setWidget turned it on
    m_channelList = list;
    m_channelScroller = scroller;
    layout->addWidget(scroller, 1);

    const auto& attachments = m_model->attachments();
    if (!attachments.empty()) {
        layout->addSpacing(14);
        layout->addWidget(sectionLabel(QStringLiteral("Attach")));
        layout->addSpacing(4);
        for (std::size_t index = 0; index < attachments.size(); ++index) {
            // The box and its name beside it; a long name wraps between words, and a click on it
            // ticks the box as a click on the box does.
            const QString label = QString::fromStdString(attachments[index].label);
            auto* box = new QCheckBox;
            showCheckBoxOnDark(box);
            box->setAccessibleName(label);
            // The tick is set before toggled is connected, so restoring it from the model does not
            // count as a change made by the user.
            box->setChecked(m_model->selectedAttachmentIndices().count(static_cast<int>(index)) > 0);
            connect(box, &QCheckBox::toggled, m_model,
                    [model = m_model, index](bool on) { model->setAttachmentTicked(static_cast<int>(index), on); });
            // Toggles the box instead of calling the model, so a click on the name takes the same
            // route as a click on the box and the two cannot disagree.
            auto* name = new ClickableLabel([box] { box->toggle(); });
            name->setTextFormat(Qt::PlainText);
            name->setText(label);
            name->setWordWrap(true);
            name->setFont(controlFont(12, QFont::Normal));
            name->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
            auto* row = new QHBoxLayout;
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(6);
            row->addWidget(box, 0, Qt::AlignTop);
            row->addWidget(name, 1);
            if (index > 0) layout->addSpacing(4);
            layout->addLayout(row);
            // Boxes are added in the order of the attachments, so attachmentBox can use the
            // attachment's index as the position here.
            m_attachmentBoxes.emplace_back(box);
        }
        layout->addSpacing(12);
    } else {
        layout->addSpacing(14);
    }
    layout->addWidget(sectionLabel(QStringLiteral("Message (optional)")));
    layout->addSpacing(6);
    auto* messageFrame = new QWidget;
    // The name lets the style sheet below address this frame alone. A rule without it would also
    // draw the border and background on the text box inside.
    messageFrame->setObjectName(QStringLiteral("messageFrame"));
    messageFrame->setStyleSheet(QStringLiteral("#messageFrame { background: rgba(255,255,255,0.06); border: 1px solid "
                                               "rgba(255,255,255,0.08); border-radius: 8px; }"));
    messageFrame->setAttribute(Qt::WA_StyledBackground);
    messageFrame->setFixedHeight(80);
    auto* frameLayout = new QVBoxLayout(messageFrame);
    frameLayout->setContentsMargins(4, 4, 4, 4);
    auto* message = new QPlainTextEdit(m_model->slackMessage());
    message->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    message->setFrameShape(QFrame::NoFrame);
    message->setTabChangesFocus(true);  // Tab moves on to the sheet's buttons, never types a tab character
    // The signal carries no text, so the handler reads the box itself. Each edit goes to the
    // model, which hands the text back when the pane is built again.
    connect(message, &QPlainTextEdit::textChanged, m_model,
            [model = m_model, message] { model->setSlackMessage(message->toPlainText()); });
    frameLayout->addWidget(message);
    m_messageBox = message;
    layout->addWidget(messageFrame);

    layout->addSpacing(8);
    auto* notice = makeLabel(QStringLiteral("Sharing posts a link anyone in the channel can open — this recording will "
                                            "be set to “Anyone with the link can view.”"),
                             11, QFont::Normal, whiteAlpha(0.55));
    notice->setWordWrap(true);
    layout->addWidget(notice);
    layout->addSpacing(8);
    auto* share = new SharePillButton(QStringLiteral("Share to Slack"), true);
    share->setFixedHeight(44);
    share->onClick = [model = m_model] { model->shareToSlack(); };
    m_shareButton = share;
    layout->addWidget(share);
    // The widgets exist but do not yet show the model's state. Both calls reach them through the
    // members set above, so they have to come after those assignments.
    updateShareButton();
    rebuildChannelList();
    return pane;
}

void ShareRecordingSheet::rebuildChannelList() {
    // This check also covers m_channelStatus, which is used below without one: the Slack pane sets
    // both, and showPane clears both.
    if (!m_channelList) return;
    // Typing sends the filter to the model, and the model's signal may lead back here. Matching
    // text is left alone, since setText would move the cursor to the end; when it differs, the
    // blocked signals keep the change from going to the model again.
    if (m_searchField && m_searchField->text() != m_model->channelFilter()) {
        const QSignalBlocker quiet(m_searchField);
        m_searchField->setText(m_model->channelFilter());
    }
    const ChannelListStatus status = m_model->channelListStatus();
    m_channelStatus->setVisible(status.shown);
    m_channelStatus->setText(status.text);
    m_channelStatus->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;")
            .arg(rgba(status.isError ? QColor(255, 69, 58) : whiteAlpha(0.55))));

    std::vector<ChannelListView::Row> rows;
    m_shownChannels.clear();
    // The list and the status text exclude each other. While a status is shown, both the rows and
    // m_shownChannels stay empty, so no earlier row can be clicked by mistake.
    if (!status.shown) {
        m_shownChannels = m_model->filteredChannels();
        const auto& channels = m_model->slackChannels();
        const auto& selected = m_model->selectedChannel();
        rows.reserve(m_shownChannels.size());
        for (std::size_t index : m_shownChannels) {
            const CloudSlackChannel& channel = channels[index];
            rows.push_back({ShareSheetModel::channelDisplayName(channel), channel.isPrivate,
                            selected && selected->id == channel.id});
        }
    }
    m_channelList->setRows(std::move(rows));
}

void ShareRecordingSheet::updateShareButton() {
    if (!m_shareButton) return;
    const SlackShareButtonState state = m_model->shareButtonState();
    m_shareButton->setEnabled(state.enabled);
    m_shareButton->setTitle(state.title);
}

QWidget* ShareRecordingSheet::makeConfirmationPane() {
    auto* pane = new QWidget;
    auto* layout = paneLayout(pane);
    layout->addLayout(headerRow(m_model, false, QString(), false));
    // The spare height is split two to three with the stretch at the bottom, which places the
    // content a little above the middle: of 100 spare pixels, 40 go above it and 60 below.
    layout->addStretch(2);

    layout->addWidget(new SymbolBadge(QStringLiteral("checkmark"), withAlpha(shareSheetAccent(), 0.9), 64, 32, 28), 0,
                      Qt::AlignHCenter);
    layout->addSpacing(18);
    auto* title = makeLabel(QStringLiteral("Shared to Slack!"), 18, QFont::DemiBold, Qt::white);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    layout->addSpacing(6);
    const QString subtitleText = m_model->confirmationSubtitle();
    auto* subtitle = makeLabel(subtitleText, 12, QFont::Normal, whiteAlpha(0.6));
    subtitle->setAlignment(Qt::AlignCenter);
    // Two lines at most: the second is the channel, cut short when too long for the sheet.
    const QStringList lines = subtitleText.split('\n');
    // Only the second line is shortened, to the sheet's width less both margins, which is
    // sheetWidth - 44, measured in the label's own font. A line that fits comes back unchanged,
    // and a subtitle without exactly two lines is left as it was set.
    if (lines.size() == 2)
        subtitle->setText(lines[0] + '\n' +
                          subtitle->fontMetrics().elidedText(lines[1], Qt::ElideRight, sheetWidth - 2 * side));
    layout->addWidget(subtitle);
    layout->addSpacing(28);

    auto* buttons = new QVBoxLayout;
    // Adds 40 to the pane's own margin of 22, so the buttons start 62 from the edge of the sheet.
    buttons->setContentsMargins(62 - side, 0, 62 - side, 0);
    buttons->setSpacing(10);
    auto* view = new SharePillButton(QStringLiteral("View in Slack"), true);
    view->setFixedHeight(44);
    view->onClick = [model = m_model] { model->viewInSlack(); };
    buttons->addWidget(view);
    auto* copy = new SharePillButton(QStringLiteral("Copy link"), false);
    copy->setFixedHeight(38);
    copy->onClick = [model = m_model] { model->copyLink(); };
    buttons->addWidget(copy);
    layout->addLayout(buttons);
    layout->addStretch(3);
    return pane;
}

// ---- Parts for tests ------------------------------------------------------------

DestinationTile* ShareRecordingSheet::tile(ShareDestination destination) const {
    const auto it = m_tiles.find(destination);
    // Null when the current pane has no tile for that destination, as on the panes other than the
    // destinations one.
    return it == m_tiles.end() ? nullptr : it->second.data();
}

QCheckBox* ShareRecordingSheet::attachmentBox(int index) const {
    // The negative case is tested first, because the cast to an unsigned type would turn it into a
    // huge index.
    if (index < 0 || static_cast<std::size_t>(index) >= m_attachmentBoxes.size()) return nullptr;
    return m_attachmentBoxes[static_cast<std::size_t>(index)];
}

QStringList ShareRecordingSheet::paneTexts() const {
    QStringList texts;
    if (!m_pane) return texts;
    // Searches the whole tree under the current pane, so labels inside nested rows and chips
    // count, and so do hidden ones. An old pane still waiting to be deleted is not part of that
    // tree.
    for (const QLabel* label : m_pane->findChildren<QLabel*>())
        if (!label->text().isEmpty()) texts << label->text();
    return texts;
}

} // namespace brimlark
