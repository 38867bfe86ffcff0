/*
 * Takes the user from a recording to a written clip in one dialog, through a trim, a details, a
 * creating and a ready pane. showPane builds each pane afresh from state held in the sheet (range,
 * title, description, picture, failure text), so going back loses nothing. A few controls outlive
 * the panes: they belong to the sheet, are lent to the pane that shows them and are taken back
 * before that pane is deleted. Duration, midpoint picture and export arrive through callbacks and
 * may find another pane up. Leaving goes through finish or the destructor, which share m_finished
 * so that only one leaving callback runs.
 */
#include "CreateClipSheet.h"

#include "ClipRules.h"
#include "MovieDurationLoad.h"
#include "VideoTrimEditorView.h"

#include "app/composition/CompositionPlayer.h"
#include "app/composition/PlayerView.h"
#include "app/controls/OpenOrSayWhere.h"
#include "app/controls/SheetBackdrop.h"
#include "app/controls/DarkSurfaceLook.h"
#include "app/controls/ReviewTheme.h"
#include "app/controls/RoundedPanel.h"
#include "app/controls/SymbolIcons.h"
#include "app/controls/TextLabel.h"
#include "app/controls/Theme.h"
#include "app/core/WorkerPool.h"
#include "platform/desktop/FileOpener.h"
#include "platform/media/MovieReader.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace brimlark {

namespace {

constexpr int kMargin = 22;
// The close button is placed by hand from these two, outside the pane's layout and its margins.
constexpr int kCloseSize = 28, kCloseInset = 18;

QColor secondaryLabelColor() { return whiteAlpha(0.55); }

// Decodes through QFile so that a name with non-ASCII characters is read in the file system's
// encoding.
QString fromPath(const std::filesystem::path& path) { return QFile::decodeName(path.c_str()); }

// The parent is also the connection's context, so the action, which usually captures the sheet, is
// disconnected when its pane is deleted.
QPushButton* plainButton(const QString& title, std::function<void()> action, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    // Buttons in a QDialog are auto-default unless told otherwise, and Return would press one of
    // them. Here keyPressEvent alone decides what Return does in each pane.
    button->setAutoDefault(false);
    button->setMinimumHeight(28);  // beside the 30-high accent button in its row
    QObject::connect(button, &QPushButton::clicked, parent, std::move(action));
    return button;
}

QPushButton* purpleButton(const QString& title, std::function<void()> action, QWidget* parent) {
    auto* button = new PurpleButton(title, parent);
    QObject::connect(button, &QPushButton::clicked, parent, std::move(action));
    return button;
}

// Empty room that takes the free width of a button row.
void addSpacer(QHBoxLayout* row) { row->addStretch(1); }

// A symbol in white on an accent disc.
class IconCircle final : public QWidget {
public:
    IconCircle(QString symbol, int diameter, QWidget* parent) : QWidget(parent), m_symbol(std::move(symbol)) {
        setFixedSize(diameter, diameter);
        setAccessibleName(m_symbol);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(CreateClipSheet::accentColor(), 0.85));
        p.drawEllipse(QRectF(rect()));
        // The symbol takes 42% of the disc: a 64 disc gives 26.88, rounded to 27, and a 48 disc
        // gives 20.16, rounded to 20.
        const int side = int(std::lround(width() * 0.42));
        const QPixmap symbol = symbolPixmap(m_symbol, QSize(side, side), Qt::white, devicePixelRatioF());
        // Without a symbol the plain disc stays, so the pane's layout does not change.
        if (symbol.isNull()) return;
        // The pixmap's size is in device pixels, so it is divided by its own ratio before
        // centring: 54 pixels at ratio 2 take 27 units. Centring by the raw size would draw it off
        // the middle and too large on dense screens.
        const QSizeF shown = QSizeF(symbol.size()) / symbol.devicePixelRatio();
        p.drawPixmap(QRectF(QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown), symbol,
                     QRectF(symbol.rect()));
    }

private:
    QString m_symbol;
};

} // namespace

// A picture fitted whole into a dark rounded box.
class ClipThumbnailView final : public QWidget {
public:
    ClipThumbnailView(QSize size, double radius, QWidget* parent) : QWidget(parent), m_radius(radius) {
        setFixedSize(size);
    }
    // A null image is allowed and returns the view to its empty dark box.
    void setImage(QImage image) {
        m_image = std::move(image);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath rounded;
        rounded.addRoundedRect(QRectF(rect()), m_radius, m_radius);
        p.setClipPath(rounded);
        // Filled before the null check, so the box shows while no picture has come, and shows as
        // bars beside a picture of another shape.
        p.fillPath(rounded, QColor::fromRgbF(0, 0, 0, 0.4f));
        if (m_image.isNull()) return;
        // Scales by the tighter side, so nothing is cropped. A 1920 by 1080 picture in the 120 by
        // 75 box becomes 120 by 67.5 and sits 3.75 below the top.
        const QSizeF fitted = QSizeF(m_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
        p.drawImage(QRectF(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted), m_image);
    }

private:
    double m_radius;
    QImage m_image;
};

// The main action's button: fixed 30 high and at least 110 wide, filled with the sheet's accent,
// which darkens while pressed. The style sheet replaces the native look, so the pressed state has
// to be spelled out here too.
PurpleButton::PurpleButton(const QString& title, QWidget* parent) : QPushButton(title, parent) {
    setAutoDefault(false);
    setFont(controlFont(13, QFont::DemiBold));
    setFixedHeight(30);
    setMinimumWidth(110);
    const QColor fill = CreateClipSheet::accentColor();
    setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border: none; border-radius: 8px;"
                                 " padding: 0 16px; }"
                                 "QPushButton:pressed { background: %2; }")
                      .arg(fill.name(), fill.darker(115).name()));
}

// A light orange, shared by PurpleButton, IconCircle and the progress bar. The timeline has an
// accent of its own, so changing this one leaves the range's handles as they are.
QColor CreateClipSheet::accentColor() { return QColor::fromRgbF(1.0f, 0.588f, 0.349f); }

// Main thread only. The sheet is attached to the parent's top-level window, or to none when the
// parent is null. open() returns at once, and the sheet later deletes itself through finish, or
// goes with its window, so a caller must not delete the returned pointer or count on it staying
// valid.
CreateClipSheet* CreateClipSheet::present(QWidget* parent, const Capture& capture, Callbacks callbacks,
                                          CreateClipSheetServices services) {
    assertMainThread();
    auto* sheet = new CreateClipSheet(parent ? parent->window() : nullptr, capture, std::move(callbacks),
                                      std::move(services));
    SheetBackdrop::attach(sheet);
    sheet->open();
    return sheet;
}

// The order matters: the shared controls and the player must exist before showPane builds the trim
// pane out of them, and the pane must exist before loadAsset, whose answer configures the pane's
// timeline.
CreateClipSheet::CreateClipSheet(QWidget* parent, const Capture& capture, Callbacks callbacks,
                                 CreateClipSheetServices services)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_capture(capture),
      m_callbacks(std::move(callbacks)),
      m_services(std::move(services)),
      m_parentWindow(parent),
      m_source(capture.path) {
    // Set before m_content takes its geometry from rect() below. As the size never changes
    // afterwards, neither m_content nor the panes need to follow a resize.
    setFixedSize(kWidth, kHeight);
    setSizeGripEnabled(false);
    setWindowTitle(QStringLiteral("Create clip"));
    applyDarkWindowLook(this, ReviewTheme::windowBackground());
    // The suggested title comes from the file name without its extension: "demo.mov" gives "demo
    // clip".
    m_clipTitle = fromPath(m_source.stem()) + QStringLiteral(" clip");
    // A child of the sheet, so it is still alive in the destructor's body, which cancels it.
    m_export = new ClipExportRun(m_services.exportPool ? *m_services.exportPool : WorkerPool::shared(), this);

    m_content = new QWidget(this);
    m_content->setGeometry(rect());

    const QFont readout = controlFont(12, QFont::Medium, true);
    m_startLabel = textLabel(QStringLiteral("Start 00:00.0"), readout, secondaryLabelColor(), this);
    m_endLabel = textLabel(QStringLiteral("End 00:00.0"), readout, secondaryLabelColor(), this);
    m_durationLabel = textLabel(QStringLiteral("Duration 00:00.0"), readout, secondaryLabelColor(), this);
    m_titleField = new QLineEdit(this);
    m_titleField->setFont(controlFont(13, QFont::Normal));
    m_titleField->setPlaceholderText(QStringLiteral("Key metrics walkthrough"));
    m_titleField->setFixedHeight(26);
    // textEdited reports only the user's typing. Filling the field with setText in makeDetailsPane
    // therefore does not come back here.
    connect(m_titleField, &QLineEdit::textEdited, this, [this](const QString& text) { m_clipTitle = text; });
    m_thumbnailView = new ClipThumbnailView(QSize(120, 75), 8, this);
    m_progressBar = new QProgressBar(this);
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);
    m_progressBar->setTextVisible(false);
    m_progressBar->setFixedHeight(6);
    m_progressBar->setStyleSheet(
        QStringLiteral("QProgressBar { background: rgba(255,255,255,30); border: none; border-radius: 3px; }"
                       "QProgressBar::chunk { background: %1; border-radius: 3px; }")
            .arg(accentColor().name()));
    m_readyTitleLabel = textLabel(QString(), controlFont(13, QFont::Medium), Qt::white, this);
    m_readyTitleLabel->setAlignment(Qt::AlignCenter);
    // Ignoring the text's own width keeps a long title from asking the pane for more room than the
    // fixed sheet has.
    m_readyTitleLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_readyThumbnailView = new ClipThumbnailView(QSize(280, 170), 10, this);
    // A child of the picture rather than of the sheet, so it is hidden, shown and moved between
    // panes together with it.
    m_readyDurationBadge = textLabel(QString(), controlFont(11, QFont::DemiBold, true), Qt::white, m_readyThumbnailView);
    m_readyDurationBadge->setAlignment(Qt::AlignCenter);
    m_readyDurationBadge->setStyleSheet(
        QStringLiteral("background: rgba(0, 0, 0, 153); border-radius: 4px; padding: 0 6px;"));
    m_readyDurationBadge->setFixedHeight(20);
    m_readyDurationBadge->setMinimumWidth(56);
    keepPersistentControls();

    m_player = m_services.makePlayer ? m_services.makePlayer() : std::make_unique<CompositionPlayer>();
    // One player serves the sheet's whole life. Each new trim pane only puts a new PlayerView on
    // it, so the recording is not opened again on the way back from details.
    m_player->replaceCurrentItem(PlayerItem::forFile(m_source));
    connect(m_player.get(), &PlayerBackend::stateChanged, this, [this] { updatePlayButtonImage(); });
    showPane(Pane::trim);
    loadAsset();
}

// Also reached after finish, through its deleteLater. m_finished is then set and the callback is
// not run a second time.
CreateClipSheet::~CreateClipSheet() {
    m_export->cancelExport();
    if (m_player) {
        // The observer is taken off while the player and the sheet's members still exist, before
        // either starts to go away.
        if (m_timeObserver) m_player->removeTimeObserver(*m_timeObserver);
        m_player->pause();
    }
    // Gone with its window before the user chose: that is a cancel, reported at once (and no longer
    // shown by then).
    if (m_finished) return;
    // Set before the callback, so that anything it triggers that comes back to finish does
    // nothing.
    m_finished = true;
    hide();
    if (m_callbacks.onCancel) m_callbacks.onCancel();
}

// --- panes -----------------------------------------------------------------------------------

void CreateClipSheet::keepPersistentControls() {
    for (QWidget* control : std::initializer_list<QWidget*>{m_startLabel, m_endLabel, m_durationLabel, m_titleField,
                                                            m_thumbnailView, m_progressBar, m_readyTitleLabel,
                                                            m_readyThumbnailView}) {
        // Taken back from the pane about to be deleted, since Qt deletes a widget's children along
        // with it. Reparenting hides a widget as well, which is why each pane calls show() on the
        // controls it borrows.
        control->hide();
        control->setParent(this);
    }
}

// Replaces the current pane. The shared controls are rescued first, then the old pane is hidden
// and queued for deletion, and only then is the new one built, as its maker borrows those same
// controls.
void CreateClipSheet::showPane(Pane pane) {
    m_pane = pane;
    keepPersistentControls();
    if (m_currentPane) {
        // Later, not now: the press that brought us here may come from a button of that pane.
        m_currentPane->hide();
        m_currentPane->deleteLater();
    }
    // These widgets belong to the old pane, which stays alive until the event loop deletes it.
    // Null tells durationLoaded, observeTime and updatePlayButtonImage that there is nothing to
    // update, and the maker below sets those its pane has.
    m_playerView = nullptr;
    m_timeline = nullptr;
    m_playPauseButton = nullptr;
    m_descriptionEdit = nullptr;
    m_failureLabel = nullptr;
    switch (pane) {
    case Pane::trim: m_currentPane = makeTrimPane(); break;
    case Pane::details: m_currentPane = makeDetailsPane(); break;
    case Pane::creating: m_currentPane = makeCreatingPane(); break;
    case Pane::ready: m_currentPane = makeReadyPane(); break;
    }
    // The panes are not in a layout, so each is given the full area by hand.
    m_currentPane->setGeometry(m_content->rect());
    addCloseButton(m_currentPane);
    m_currentPane->show();
}

// Called once the pane's contents are in place, so that the button lies above them and gets the
// press.
void CreateClipSheet::addCloseButton(QWidget* pane) {
    auto* close = new QPushButton(pane);
    close->setAutoDefault(false);
    // Keeps the keyboard focus where it is, so that Space goes on reaching the timeline after a
    // press.
    close->setFocusPolicy(Qt::NoFocus);
    close->setFlat(true);
    close->setAccessibleName(QStringLiteral("Close"));
    close->setIcon(QIcon(symbolPixmap(QStringLiteral("xmark"), QSize(12, 12), secondaryLabelColor(), devicePixelRatioF())));
    close->setIconSize(QSize(12, 12));
    close->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    // Its right edge ends 18 from the sheet's right side and its top lies 18 down, so its left
    // edge is at kWidth - 46.
    close->setGeometry(kWidth - kCloseInset - kCloseSize, kCloseInset, kCloseSize, kCloseSize);
    connect(close, &QPushButton::clicked, this, [this] { handleClose(); });
    close->raise();
}

// Builds the first pane, and builds it again after Back or a failed export. A new timeline starts
// empty each time, so range, duration and picture source are handed to it again from the sheet's
// members.
QWidget* CreateClipSheet::makeTrimPane() {
    auto* pane = new QWidget(m_content);
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    column->setSpacing(0);
    column->addWidget(textLabel(QStringLiteral("Create clip"), controlFont(17, QFont::DemiBold), Qt::white, pane));
    column->addSpacing(14);

    m_playerView = new PlayerView(m_player.get(), pane);
    m_playerView->setControlsShown(false);
    m_playerView->setFixedHeight(270);
    column->addWidget(m_playerView);

    // The timeline is centred on the play button, whose top is 12 below the player.
    auto* transport = new QHBoxLayout;
    transport->setSpacing(12);
    m_playPauseButton = new QPushButton(pane);
    m_playPauseButton->setAutoDefault(false);
    m_playPauseButton->setFocusPolicy(Qt::NoFocus);
    m_playPauseButton->setFixedSize(30, 30);
    m_playPauseButton->setIconSize(QSize(15, 15));
    m_playPauseButton->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    connect(m_playPauseButton, &QPushButton::clicked, this, [this] { handleTogglePlay(); });
    transport->addWidget(m_playPauseButton, 0, Qt::AlignVCenter);
    m_timeline = new ClipTimelineView(pane, m_services.thumbnails);
    m_timeline->setFixedHeight(56);
    transport->addWidget(m_timeline, 1);
    column->addLayout(transport);
    column->addSpacing(16);

    auto* readout = new QHBoxLayout;
    readout->setSpacing(12);
    for (QLabel* label : {m_startLabel, m_endLabel, m_durationLabel}) {
        label->setParent(pane);
        // With their own widths ignored and equal stretch, the three readouts share the row evenly
        // and do not shift as the digits change during a drag.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        readout->addWidget(label, 1);
        label->show();
    }
    column->addLayout(readout);
    // Filled only after a failed export. handleTrimAdvance clears it, so the message does not
    // reappear when the user comes back from details.
    if (!m_failure.isEmpty()) {
        column->addSpacing(10);
        m_failureLabel = textLabel(m_failure, controlFont(12, QFont::Medium), VideoTrimEditorView::errorColor(), pane);
        m_failureLabel->setWordWrap(true);
        column->addWidget(m_failureLabel);
    }
    column->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    addSpacer(buttons);
    buttons->addWidget(plainButton(QStringLiteral("Cancel"), [this] { handleTrimCancel(); }, pane));
    buttons->addWidget(purpleButton(QStringLiteral("Create clip"), [this] { handleTrimAdvance(); }, pane));
    column->addLayout(buttons);

    // The sheet keeps its own copy of the range, because the timeline goes away with this pane
    // while the thumbnail, the export and the ready badge still need the numbers.
    m_timeline->onTrimChanged = [this](double start, double end) {
        m_trimStart = start;
        m_trimEnd = end;
        updateReadout();
    };
    m_timeline->onScrub = [this](double seconds) { seekExactly(seconds); };
    m_timeline->onHandleSeek = [this](double seconds) { seekExactly(seconds); };
    m_timeline->onTogglePlay = [this] { handleTogglePlay(); };
    // False on the first build when the duration has not come yet. durationLoaded then does these
    // same three steps on this timeline.
    if (m_assetDuration > 0) {
        // The order is needed: the timeline reads its pictures only once it is configured and has
        // a source.
        m_timeline->configure(m_assetDuration, m_trimStart, m_trimEnd > 0 ? m_trimEnd : m_assetDuration);
        m_timeline->setPendingThumbnailSource(m_source);
        m_timeline->generateThumbnailsIfReady();
    }
    updateReadout();
    // The button has been given no icon yet, and this also matches it to the player's present
    // state.
    updatePlayButtonImage();
    // Once the pane is up, so that Space reaches the timeline.
    QTimer::singleShot(0, m_timeline, [timeline = m_timeline] { timeline->setFocus(Qt::OtherFocusReason); });
    return pane;
}

// Builds the details form from m_clipTitle, m_clipDescription and m_clipThumbnail. The edits are
// written back as the user types, so leaving by Back and returning shows them again.
QWidget* CreateClipSheet::makeDetailsPane() {
    auto* pane = new QWidget(m_content);
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    column->setSpacing(0);
    column->addWidget(textLabel(QStringLiteral("Create clip"), controlFont(17, QFont::DemiBold), Qt::white, pane));
    auto fieldLabel = [&](const QString& text, int above) {
        column->addSpacing(above);
        column->addWidget(textLabel(text, controlFont(11, QFont::DemiBold), secondaryLabelColor(), pane));
        column->addSpacing(6);
    };

    fieldLabel(QStringLiteral("Title"), 22);
    m_titleField->setParent(pane);
    m_titleField->setText(m_clipTitle);
    m_titleField->show();
    column->addWidget(m_titleField);

    fieldLabel(QStringLiteral("Description (optional)"), 16);
    auto* box = new RoundedPanel(whiteAlpha(0.04), whiteAlpha(0.08), 8, pane);
    box->setFixedHeight(80);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    m_descriptionEdit = new QPlainTextEdit(box);
    m_descriptionEdit->setFont(controlFont(13, QFont::Normal));
    m_descriptionEdit->setFrameShape(QFrame::NoFrame);
    m_descriptionEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_descriptionEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_descriptionEdit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Tab moves on to the next control instead of being typed into the description.
    m_descriptionEdit->setTabChangesFocus(true);
    m_descriptionEdit->document()->setDocumentMargin(6);
    m_descriptionEdit->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; color: white; }"));
    // Filled before textChanged is connected, so that restoring the text does not count as an
    // edit.
    m_descriptionEdit->setPlainText(m_clipDescription);
    // The handler captures the editor itself, because showPane sets the member to null while the
    // old editor can still be alive.
    QPlainTextEdit* description = m_descriptionEdit;
    connect(description, &QPlainTextEdit::textChanged, this,
            [this, description] { m_clipDescription = description->toPlainText(); });
    boxLayout->addWidget(m_descriptionEdit);
    column->addWidget(box);

    fieldLabel(QStringLiteral("Thumbnail"), 16);
    auto* thumbnailRow = new QHBoxLayout;
    thumbnailRow->setSpacing(12);
    m_thumbnailView->setParent(pane);
    // May still be empty: the midpoint picture is requested after this pane is up, and
    // showThumbnail puts it into this same view when it arrives.
    m_thumbnailView->setImage(m_clipThumbnail);
    m_thumbnailView->show();
    thumbnailRow->addWidget(m_thumbnailView, 0, Qt::AlignVCenter);
    auto* change = plainButton(QStringLiteral("Change"), [this] { handleChangeThumbnail(); }, pane);
    change->setFont(controlFont(11, QFont::Normal));
    change->setMinimumHeight(0);  // the small control
    thumbnailRow->addWidget(change, 0, Qt::AlignVCenter);
    thumbnailRow->addStretch(1);
    column->addLayout(thumbnailRow);
    column->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addWidget(plainButton(QStringLiteral("Back"), [this] { handleDetailsBack(); }, pane));
    addSpacer(buttons);
    buttons->addWidget(purpleButton(QStringLiteral("Create clip"), [this] { handleDetailsCreate(); }, pane));
    column->addLayout(buttons);
    return pane;
}

// Shows the wait while the export runs. It borrows the one progress bar, which startExport's
// callbacks go on updating.
QWidget* CreateClipSheet::makeCreatingPane() {
    auto* pane = new QWidget(m_content);
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(kMargin, 0, kMargin, kMargin);
    column->setSpacing(0);
    // The icon's centre 80 above the pane's.
    constexpr int kIcon = 64;
    // The column has no top margin, so this spacing is the icon's top edge: half the sheet's
    // height, less 80, less half of 64, which is kHeight / 2 - 112.
    column->addSpacing(kHeight / 2 - 80 - kIcon / 2);
    column->addWidget(new IconCircle(QStringLiteral("scissors"), kIcon, pane), 0, Qt::AlignHCenter);
    column->addSpacing(18);
    auto* header = textLabel(QString::fromUtf8("Creating your clip\u2026"), controlFont(17, QFont::DemiBold), Qt::white, pane);
    header->setAlignment(Qt::AlignCenter);
    column->addWidget(header);
    column->addSpacing(6);
    auto* subtitle =
        textLabel(QStringLiteral("This will only take a few seconds."), controlFont(12, QFont::Normal), whiteAlpha(0.6), pane);
    subtitle->setAlignment(Qt::AlignCenter);
    column->addWidget(subtitle);
    column->addSpacing(26);
    auto* bar = new QHBoxLayout;
    // The column already insets by 22, so 58 more puts each end of the bar 80 from the pane's
    // side.
    bar->setContentsMargins(80 - kMargin, 0, 80 - kMargin, 0);
    m_progressBar->setParent(pane);
    m_progressBar->setValue(0);
    m_progressBar->show();
    bar->addWidget(m_progressBar);
    column->addLayout(bar);
    column->addStretch(1);

    auto* buttons = new QHBoxLayout;
    addSpacer(buttons);
    buttons->addWidget(plainButton(QStringLiteral("Cancel"), [this] { handleCreatingCancel(); }, pane));
    column->addLayout(buttons);
    return pane;
}

// Reached only from the export's success, when m_clipOutput is set. Its buttons rely on that, as
// finishWithClip does nothing without it.
QWidget* CreateClipSheet::makeReadyPane() {
    auto* pane = new QWidget(m_content);
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(kMargin, 28, kMargin, kMargin);
    column->setSpacing(0);
    auto* header = textLabel(QStringLiteral("Clip created!"), controlFont(18, QFont::DemiBold), Qt::white, pane);
    header->setAlignment(Qt::AlignCenter);
    column->addWidget(header);
    column->addSpacing(14);
    column->addWidget(new IconCircle(QStringLiteral("checkmark"), 48, pane), 0, Qt::AlignHCenter);
    column->addSpacing(18);

    m_readyThumbnailView->setParent(pane);
    m_readyThumbnailView->setImage(m_clipThumbnail);
    m_readyDurationBadge->setText(QString::fromStdString(formatClipTime(m_trimEnd - m_trimStart)));
    // Sized before it is placed, since the position depends on the width the text takes. A badge
    // 56 wide and 20 high in the 280 by 170 picture goes to (216, 142), leaving 8 at the right and
    // the bottom.
    m_readyDurationBadge->adjustSize();
    m_readyDurationBadge->move(m_readyThumbnailView->width() - 8 - m_readyDurationBadge->width(),
                               m_readyThumbnailView->height() - 8 - m_readyDurationBadge->height());
    m_readyThumbnailView->show();
    column->addWidget(m_readyThumbnailView, 0, Qt::AlignHCenter);
    column->addSpacing(12);
    m_readyTitleLabel->setParent(pane);
    m_readyTitleLabel->setText(m_clipTitle);
    m_readyTitleLabel->show();
    column->addWidget(m_readyTitleLabel);
    column->addStretch(1);

    auto buttonRow = [&](QPushButton* left, QPushButton* right) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        for (QPushButton* button : {left, right}) {
            // Expanding together with equal stretch makes both buttons of a row equally wide,
            // whatever their titles.
            button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            row->addWidget(button, 1);
        }
        return row;
    };
    column->addLayout(buttonRow(purpleButton(QStringLiteral("Share clip"), [this] { handleShareClip(); }, pane),
                                plainButton(QStringLiteral("Copy link"), [this] { handleCopyLink(); }, pane)));
    column->addSpacing(10);
    column->addLayout(buttonRow(plainButton(QStringLiteral("View clip"), [this] { handleViewClip(); }, pane),
                                plainButton(QStringLiteral("Back to recording"), [this] { handleBackToRecording(); }, pane)));
    return pane;
}

// Finds a button by its exact title in the pane now shown. An older pane awaiting deletion is not
// searched, and the close button has no text to match. Returns null when there is no such button.
QPushButton* CreateClipSheet::button(const QString& title) const {
    if (!m_currentPane) return nullptr;
    for (QPushButton* candidate : m_currentPane->findChildren<QPushButton*>())
        if (candidate->text() == title) return candidate;
    return nullptr;
}

// --- actions ---------------------------------------------------------------------------------

void CreateClipSheet::handleTrimAdvance() {
    m_failure.clear();
    // Playback would otherwise go on behind the details pane, where there is no button to stop it.
    if (m_player) m_player->pause();
    showPane(Pane::details);
    generateMidpointThumbnail();
}

void CreateClipSheet::handleTrimCancel() { finish(m_callbacks.onCancel); }

// The close button and reject both come here, so closing during an export also cancels it.
void CreateClipSheet::handleClose() {
    if (m_pane == Pane::creating) handleCreatingCancel();
    else finish(m_callbacks.onCancel);
}

void CreateClipSheet::handleChangeThumbnail() {}

// The chosen range is still in the members, and makeTrimPane gives it to the new timeline.
void CreateClipSheet::handleDetailsBack() { showPane(Pane::trim); }

void CreateClipSheet::handleDetailsCreate() {
    // Both fields are read before showPane, which takes the title field back and sets
    // m_descriptionEdit to null.
    m_clipTitle = m_titleField->text();
    if (m_descriptionEdit) m_clipDescription = m_descriptionEdit->toPlainText();
    showPane(Pane::creating);
    // Started with the creating pane already up, so that whichever pane the result brings replaces
    // that one and is not covered by it.
    startExport();
}

void CreateClipSheet::handleCreatingCancel() {
    m_export->cancelExport();
    finish(m_callbacks.onCancel);
}

void CreateClipSheet::handleShareClip() { finishWithClip(m_callbacks.onShareClip); }

void CreateClipSheet::handleCopyLink() { finishWithClip(m_callbacks.onCopyLink); }

void CreateClipSheet::handleViewClip() {
    if (!m_clipOutput || m_finished) return;  // a second press while the sheet closes opens nothing
    platform::FileOpener& opener = m_services.fileOpener ? *m_services.fileOpener : platform::systemFileOpener();
    QtPrompts ownPrompts(this);
    // Before the sheet goes: the alert names the clip while the sheet that made it is still there.
    showPathOrSayWhere([&opener](const std::string& clip) { return opener.open(clip); },
                       m_services.prompts ? *m_services.prompts : ownPrompts, m_clipOutput->string(),
                       ShownPath::openedFile);
    finishWithClip(m_callbacks.onViewClip);
}

void CreateClipSheet::finishWithClip(const std::function<void(const std::filesystem::path&)>& callback) {
    // The path is copied into the closure, because the sheet may be deleted before the callback
    // runs.
    if (!m_clipOutput) return;  // nothing written, nothing to hand over
    finish([callback, clip = *m_clipOutput] {
        if (callback) callback(clip);
    });
}

void CreateClipSheet::handleBackToRecording() { finish(m_callbacks.onBackToRecording); }

// The common way out for the buttons and keys that leave. It stops the export and the player,
// closes the dialog, queues the sheet's deletion and then runs the callback, which is taken by
// value so that it does not depend on the sheet's members. An empty callback just closes.
void CreateClipSheet::finish(std::function<void()> callback) {
    if (m_finished) return;  // one way out, taken once
    m_finished = true;
    m_export->cancelExport();
    if (m_player) m_player->pause();
    // False when the sheet was opened without a window or when that window has since been
    // destroyed.
    const bool attached = !m_parentWindow.isNull();
    QDialog::done(0);
    // Not deleted directly, as this usually runs inside a click or key handler of one of the
    // sheet's own widgets.
    deleteLater();
    if (!callback) return;
    // After the sheet has gone from its window; with no window left there is nothing to wait for.
    if (attached) postToMain(QCoreApplication::instance(), std::move(callback));
    else callback();
}

// Escape and Return are handled here for each pane and do not reach QDialog, which would reject
// the dialog or press its default button.
void CreateClipSheet::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Escape) {
        if (m_pane == Pane::trim) handleTrimCancel();
        else if (m_pane == Pane::creating) handleCreatingCancel();
        return;  // Details and Ready have no Escape
    }
    // Enter on the number pad carries KeypadModifier, so that one is let through. With Shift, Ctrl
    // or another modifier the key goes on to QDialog.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !(event->modifiers() & ~Qt::KeypadModifier)) {
        // In the creating and ready panes Return is swallowed without effect.
        if (m_pane == Pane::trim) handleTrimAdvance();
        else if (m_pane == Pane::details) handleDetailsCreate();
        return;
    }
    QDialog::keyPressEvent(event);
}

// QDialog calls this when the window is closed by other means. Sending it to handleClose keeps
// such a close from skipping the callback and the export's cancellation.
void CreateClipSheet::reject() { handleClose(); }

// --- preview -----------------------------------------------------------------------------------

void CreateClipSheet::loadAsset() {
    // The answer can come after the sheet has gone, so the callback holds a guarded pointer and
    // checks it.
    const QPointer<CreateClipSheet> sheet(this);
    auto loaded = [sheet](double seconds) {
        if (sheet) sheet->durationLoaded(seconds);
    };
    if (m_services.loadDuration) m_services.loadDuration(m_source, this, std::move(loaded));
    else loadMovieDuration(m_source, this, std::move(loaded));
}

void CreateClipSheet::durationLoaded(double seconds) {
    // A zero, negative, infinite or NaN duration is ignored, and the timeline stays unconfigured.
    if (!std::isfinite(seconds) || !(seconds > 0)) return;
    m_assetDuration = seconds;
    // The range starts as the whole recording. This also holds if the duration arrives while
    // another pane is up: makeTrimPane then configures its timeline from these members.
    m_trimStart = 0;
    m_trimEnd = seconds;
    if (m_timeline) {
        m_timeline->configure(seconds, 0, seconds);
        m_timeline->setPendingThumbnailSource(m_source);
        m_timeline->generateThumbnailsIfReady();
    }
    installTimeObserver();
    updateReadout();
}

void CreateClipSheet::installTimeObserver() {
    // Keeps at most one observer on the player, so a second duration would not make observeTime
    // run twice per tick.
    if (m_timeObserver) m_player->removeTimeObserver(*m_timeObserver);
    const QPointer<CreateClipSheet> sheet(this);
    m_timeObserver = m_player->addPeriodicTimeObserver(kTimeObserverSeconds, [sheet](double seconds) {
        if (sheet) sheet->observeTime(seconds);
    });
}

// Runs periodically with the player's time and moves the playhead. A time that is not finite puts
// the playhead at 0, and a NaN also fails the comparison below, so it starts no loop.
void CreateClipSheet::observeTime(double seconds) {
    if (m_timeline) m_timeline->setPlayheadSeconds(std::isfinite(seconds) ? seconds : 0);
    // A playing preview loops over the range until paused.
    if (m_player->isPlaying() && m_trimStart < m_trimEnd && seconds >= m_trimEnd - kLoopLeadSeconds)
        seekExactly(m_trimStart);
    updatePlayButtonImage();
}

void CreateClipSheet::handleTogglePlay() {
    if (!m_player) return;
    if (m_player->isPlaying()) {
        m_player->pause();
    } else {
        const double now = m_player->currentTime();
        // Playing starts again from the range's start when the position is unknown, before the
        // range or within the loop lead of its end. The lead is the same as in observeTime, which
        // would otherwise jump back on its first tick. With a range of 2 to 8, a position of 5
        // plays on from 5, and 1 or 8 start at 2.
        if (!std::isfinite(now) || now < m_trimStart || now >= m_trimEnd - kLoopLeadSeconds) seekExactly(m_trimStart);
        m_player->play();
    }
    updatePlayButtonImage();
}

void CreateClipSheet::seekExactly(double seconds) {
    if (m_player) m_player->seek(seconds);
}

// The labels belong to the sheet, so this may be called with any pane up.
void CreateClipSheet::updateReadout() {
    m_startLabel->setText(QStringLiteral("Start ") + QString::fromStdString(formatClipTime(m_trimStart)));
    m_endLabel->setText(QStringLiteral("End ") + QString::fromStdString(formatClipTime(m_trimEnd)));
    m_durationLabel->setText(QStringLiteral("Duration ") +
                             QString::fromStdString(formatClipTime(std::max(m_trimEnd - m_trimStart, 0.0))));
}

void CreateClipSheet::updatePlayButtonImage() {
    // Only the trim pane has the button, while the player's state changes can arrive during any
    // pane.
    if (!m_playPauseButton) return;
    const bool playing = m_player && m_player->isPlaying();
    m_playPauseButton->setIcon(QIcon(symbolPixmap(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"),
                                                  QSize(15, 15), Qt::white, devicePixelRatioF())));
    m_playPauseButton->setAccessibleName(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
}

// --- pictures and export -----------------------------------------------------------------------

void CreateClipSheet::generateMidpointThumbnail() {
    const Generation::Token token = m_midpointGeneration.advance();
    const double seconds = (m_trimStart + m_trimEnd) / 2;
    const QPointer<CreateClipSheet> sheet(this);
    // Only the newest request lands: an older picture arriving late is dropped.
    auto done = [sheet, token](std::optional<QImage> image) {
        if (!sheet || !sheet->m_midpointGeneration.isCurrent(token)) return;
        sheet->showThumbnail(image ? std::move(*image) : QImage());
    };
    // A supplied frame source replaces the worker pool. Both routes end in the same closure, so
    // the token check covers them alike.
    if (m_services.midpointFrame) {
        m_services.midpointFrame(m_source, seconds, this, std::move(done));
        return;
    }
    WorkerPool::shared().runThen(
        this,
        [source = m_source, seconds] {
            const platform::StillPicture still =
                platform::frameAt(source, seconds, 0, {kMidpointMaxWidth, kMidpointMaxHeight});
            // The QImage only wraps the bytes of a local picture, so copy() makes it own them
            // before that picture goes out of scope. Rows are taken as 4 bytes per pixel without
            // padding.
            return QImage(still.bgra.data(), still.width, still.height, still.width * 4, QImage::Format_RGB32).copy();
        },
        [done = std::move(done)](Outcome<QImage> outcome) {
            // A failed read becomes an empty result, which showThumbnail receives as a null image,
            // leaving the dark box.
            done(outcome.succeeded() ? std::optional(std::move(outcome.get())) : std::nullopt);
        });
}

void CreateClipSheet::showThumbnail(const QImage& image) {
    // Kept as well as shown, because the panes set their picture from this member when they are
    // built.
    m_clipThumbnail = image;
    m_thumbnailView->setImage(image);
    m_readyThumbnailView->setImage(image);
}

void CreateClipSheet::startExport() {
    m_progressBar->setValue(0);
    // The callbacks use the sheet without a guard. They rely on the run being the sheet's child
    // and on finish and the destructor cancelling it. Progress is clamped to 0 to 100 and rounded
    // for the bar, so 42.5 shows as 43 and 120 as 100.
    m_export->startExport(
        m_source, m_trimStart, m_trimEnd,
        {.onProgress = [this](double percent) { m_progressBar->setValue(int(std::lround(std::clamp(percent, 0.0, 100.0)))); },
         .onFinished =
             [this](const std::filesystem::path& clip) {
                 m_progressBar->setValue(100);
                 // Stored before the ready pane goes up, since its buttons hand over this path.
                 m_clipOutput = clip;
                 // Reported as soon as the export succeeds, apart from the leaving callback, which
                 // waits for the user to choose a button or close the sheet.
                 if (m_callbacks.onClipWritten) m_callbacks.onClipWritten(clip);
                 showPane(Pane::ready);
             },
         // Back to the range, which is as it was, saying why no clip was written: the engine's own
         // words, as the trim gives them.
         .onFailed =
             [this](const CreateClipError& error) {
                 // Set before showPane, because makeTrimPane reads it while building and adds the
                 // message label only when it is not empty.
                 m_failure = QString::fromStdString(error.description());
                 showPane(Pane::trim);
             }});
}

} // namespace brimlark
