/*
 * Builds the export dialog's widgets and turns clicks into changes of its ExportSheetChoices, into
 * one ExportRun, and into the end of the dialog. A ticked row updates the choices, and the Export
 * button's title and enabled state are then read back from them. Export sets m_running, which
 * blocks a second run and makes Cancel, Escape and closing do nothing; the run's callbacks then
 * drive the status line and the bar on the main thread. Cancelling and finishing a run both end in
 * finish(), which closes the dialog, schedules its deletion and hands over to the caller's
 * function.
 */
#include "ExportSheet.h"

#include "app/sharing/BrandLogo.h"

#include "app/controls/DarkSurfaceLook.h"
#include "app/controls/SheetBackdrop.h"
#include "app/controls/TextLabel.h"
#include "app/controls/ReviewTheme.h"
#include "app/controls/SymbolIcons.h"
#include "app/controls/Theme.h"
#include "app/controls/ThinScroller.h"
#include "app/core/MainThread.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace brimlark {

namespace {

constexpr int kSheetWidth = 540, kSheetHeight = 640;
constexpr int kEdge = 22;
// The bar counts in thousandths, so a fraction of 0.137 becomes step 137. At most 496 pixels wide
// (540 less two edges of 22), it moves without visible jumps.
constexpr int kProgressSteps = 1000;

// sRGB (1.0, 0.482, 0.2): the recommendation line and the badges.
QColor recommendedOrange() { return QColor::fromRgbF(1.0f, 0.482f, 0.2f); }
QColor labelColor() { return Qt::white; }
QColor secondaryLabelColor() { return whiteAlpha(0.55); }

// Decodes the path's native bytes with Qt's file name rules, for display; m_outputDir itself stays
// a filesystem path and is what the run receives.
QString fromPath(const std::filesystem::path& path) { return QFile::decodeName(path.c_str()); }

// The sheet's push buttons: rounded, the default one in the accent.
QString buttonStyle(bool prominent, int height, int radius, int pixelSize) {
    // Each arg() call below fills the lowest marker still left, so their order must follow the
    // numbers: fill, radius, height, font size, pressed. The height goes into both %3 markers,
    // which pins minimum and maximum to the same value.
    const QString fill = prominent ? ReviewTheme::accent().name() : QStringLiteral("rgba(255, 255, 255, 0.12)");
    const QString pressed = prominent ? ReviewTheme::accent().darker(115).name() : QStringLiteral("rgba(255, 255, 255, 0.2)");
    return QStringLiteral("QPushButton { color: white; background: %1; border: none; border-radius: %2px;"
                          " min-height: %3px; max-height: %3px; padding: 0 14px; font-size: %4px; }"
                          "QPushButton:pressed { background: %5; }"
                          "QPushButton:disabled { color: rgba(255, 255, 255, 0.35); background: rgba(255, 255, 255, 0.06); }")
        .arg(fill)
        .arg(radius)
        .arg(height)
        .arg(pixelSize)
        .arg(pressed);
}

// Inside a QDialog push buttons are auto-default, so a focused one would take Return for itself;
// switching that off leaves Return to the one button made default. `parent` is also the context of
// the connection, so an action that captures the sheet is disconnected when the sheet is
// destroyed.
QPushButton* sheetButton(const QString& title, const QString& style, std::function<void()> action, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    button->setAutoDefault(false);
    button->setStyleSheet(style);
    QObject::connect(button, &QPushButton::clicked, parent, std::move(action));
    return button;
}

// A null result is the signal to DestinationRow to ask for a brand mark instead, so a destination
// named here never reaches the brand mark function.
const char* symbolName(ExportDestination destination) {
    switch (destination) {
    case ExportDestination::linkedin: return "globe";
    case ExportDestination::internalLink: return "link";
    case ExportDestination::file: return "square.and.arrow.down";
    default: return nullptr;  // a brand mark
    }
}

} // namespace

// The services' own marks: YouTube, TikTok, Instagram (for Reels) and X, in the label colour.
static QImage destinationBrandMark(ExportDestination destination, QSize size) {
    std::optional<BrandLogo> logo;
    switch (destination) {
    case ExportDestination::youtube: logo = BrandLogo::youtube; break;
    case ExportDestination::tiktok: logo = BrandLogo::tiktok; break;
    case ExportDestination::reels: logo = BrandLogo::instagram; break;
    case ExportDestination::x: logo = BrandLogo::x; break;
    default: break;
    }
    // A destination without a logo gives a null image, which the row accepts and shows as an empty
    // tile.
    if (!logo) return {};
    return brandLogoImage(*logo, size.width(), labelColor(), 2.0);
}

// Lays out icon, two text lines, optional badge and checkbox from left to right. The row keeps no
// selection of its own beyond the checkbox: each click is passed to onToggle, and the caller holds
// the choice.
DestinationRow::DestinationRow(ExportDestination destination, bool isRecommended, bool initiallySelected,
                               std::function<void(bool)> onToggle, const BrandMarkImage& brandMark, QWidget* parent)
    : QWidget(parent), m_destination(destination), m_onToggle(std::move(onToggle)) {
    setFixedHeight(64);
    const QString title = QString::fromUtf8(destinationTitle(destination).data(),
                                            static_cast<qsizetype>(destinationTitle(destination).size()));
    const std::string_view subtitle = destinationSubtitle(destination);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 14, 0);
    row->setSpacing(0);

    // The 36 × 36 tile is painted by the row; the picture sits centred in it.
    m_icon = new QLabel(this);
    m_icon->setFixedSize(36, 36);
    m_icon->setAlignment(Qt::AlignCenter);
    // Pictures are made in device pixels and then tagged with the ratio. At a ratio of 2 the
    // 24-point mark is scaled to fit 48 × 48 pixels and still takes up 24 points; without the tag
    // it would show at double size.
    const qreal ratio = devicePixelRatioF();
    QPixmap picture;
    if (const char* symbol = symbolName(destination)) {
        picture = symbolPixmap(QString::fromLatin1(symbol), QSize(18, 18), labelColor(), ratio);
        m_icon->setAccessibleName(title);
    } else if (brandMark) {
        const QImage mark = brandMark(destination, QSize(24, 24));
        // A null image leaves the pixmap null too, so the label stays blank while paintEvent still
        // draws the tile behind it.
        if (!mark.isNull())
            picture = QPixmap::fromImage(mark.scaled(QSize(24, 24) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        picture.setDevicePixelRatio(ratio);
    }
    m_icon->setPixmap(picture);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    row->addSpacing(12);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* titleLabel = new ElidedLabel(Qt::ElideRight, controlFont(14, QFont::DemiBold), labelColor(), this);
    titleLabel->setFullText(title);
    texts->addWidget(titleLabel);
    auto* subtitleLabel = new ElidedLabel(Qt::ElideRight, controlFont(11, QFont::Normal), secondaryLabelColor(), this);
    subtitleLabel->setFullText(QString::fromUtf8(subtitle.data(), static_cast<qsizetype>(subtitle.size())));
    texts->addWidget(subtitleLabel);
    // The wrapper lets the row centre title and subtitle as one block. Both labels were created on
    // the row; setLayout moves them under this widget.
    auto* textBox = new QWidget(this);
    textBox->setLayout(texts);
    texts->setContentsMargins(0, 0, 0, 0);
    row->addWidget(textBox, 1, Qt::AlignVCenter);

    if (isRecommended) {
        row->addSpacing(8);
        m_badge = textLabel(QStringLiteral("Recommended"), controlFont(10, QFont::DemiBold), recommendedOrange(), this);
        row->addWidget(m_badge, 0, Qt::AlignVCenter);
        row->addSpacing(10);
    } else {
        row->addSpacing(10);
    }

    m_checkbox = new QCheckBox(this);
    showCheckBoxOnDark(m_checkbox);
    // Set before the connection, and `clicked` is not emitted by setChecked anyway, so the initial
    // tick does not come back through onToggle.
    m_checkbox->setChecked(initiallySelected);
    m_checkbox->setAccessibleName(title);
    connect(m_checkbox, &QCheckBox::clicked, this, [this] { handleToggle(); });
    row->addWidget(m_checkbox, 0, Qt::AlignVCenter);
}

// Qt has already flipped the box when `clicked` arrives, so isChecked() is the new state.
void DestinationRow::handleToggle() {
    if (m_onToggle) m_onToggle(m_checkbox->isChecked());
}

void DestinationRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 0.5-wide outline is centred on its path and reaches 0.25 to either side; the inset of
    // 0.25 keeps it whole inside the widget instead of cut off at the edge.
    const QRectF box = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    painter.setPen(QPen(whiteAlpha(0.06), 0.5));
    painter.setBrush(whiteAlpha(0.04));
    painter.drawRoundedRect(box, 10, 10);
    painter.setPen(Qt::NoPen);
    painter.setBrush(whiteAlpha(0.1));
    // The icon label is a direct child, so its geometry is already in the row's coordinates.
    // Children paint after their parent, which puts the picture on top of this tile.
    painter.drawRoundedRect(QRectF(m_icon->geometry()), 10, 10);
}

// Returns as soon as the sheet is shown, without a nested event loop; the outcome arrives later
// through onComplete or onCancel. `parent` may be any widget inside a window, since its top-level
// window is what the sheet is attached to.
ExportSheet* ExportSheet::present(QWidget* parent, const Capture& capture, std::optional<RecordingIntent> intent,
                                  Completion onComplete, std::function<void()> onCancel,
                                  ExportSheetServices services) {
    assertMainThread();
    auto* sheet = new ExportSheet(parent ? parent->window() : nullptr, capture, intent, std::move(onComplete),
                                  std::move(onCancel), std::move(services));
    // Window-modal on its parent: the review window waits, the rest of the application does not.
    sheet->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    SheetBackdrop::attach(sheet);
    sheet->show();
    return sheet;
}

// The output folder starts as the recording's own: for /a/b/clip.mov it is /a/b. The window hints
// ask for a title bar without the usual set of buttons.
ExportSheet::ExportSheet(QWidget* parent, const Capture& capture, std::optional<RecordingIntent> intent,
                         Completion onComplete, std::function<void()> onCancel, ExportSheetServices services)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_capture(capture),
      m_choices(intent),
      m_onComplete(std::move(onComplete)),
      m_onCancel(std::move(onCancel)),
      m_parentWindow(parent),
      m_outputDir(std::filesystem::path(capture.path).parent_path()),
      m_services(std::move(services)) {
    // Prompts passed in are held by raw pointer and must outlive the sheet. The fallback is owned
    // by m_ownPrompts, and the pointer in m_services merely refers to it.
    if (!m_services.prompts) {
        m_ownPrompts = std::make_unique<QtPrompts>(this);
        m_services.prompts = m_ownPrompts.get();
    }
    setFixedSize(kSheetWidth, kSheetHeight);
    setSizeGripEnabled(false);
    QPalette palette = darkSurfacePalette();
    palette.setColor(QPalette::Window, ReviewTheme::windowBackground());
    setPalette(palette);
    setAutoFillBackground(true);
    // Comes after the services and choices are in place, because the rows are built from both, and
    // before refreshExportButton(), which uses the button created here.
    makeContent();
    refreshExportButton();
}

// Stacks the sheet from top to bottom. The scroll area has the column's one stretch factor, so in
// the fixed height it takes whatever the other parts leave, and a longer list scrolls instead of
// pushing the buttons out.
void ExportSheet::makeContent() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kEdge, kEdge, kEdge, kEdge);
    column->setSpacing(0);

    column->addWidget(textLabel(QStringLiteral("Where is this going?"), controlFont(18, QFont::DemiBold), labelColor(), this));
    column->addSpacing(4);
    column->addWidget(textLabel(QStringLiteral("We'll handle the format. Pick up to a few."), controlFont(12, QFont::Normal),
                                 withAlpha(labelColor(), 0.6), this));
    if (const auto& intent = m_choices.intent()) {
        column->addSpacing(12);
        const std::string_view name = title(*intent);
        m_recommendation = textLabel(
            QStringLiteral("Recommended for ") + QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())),
            controlFont(11, QFont::DemiBold), recommendedOrange(), this);
        column->addWidget(m_recommendation);
        column->addSpacing(10);
    } else {
        column->addSpacing(14);
    }

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // No background of its own: the rows lie on the sheet's colour.
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    ThinScroller::apply(scroll);
    auto* document = new QWidget(scroll);
    document->setAutoFillBackground(false);
    auto* stack = new QVBoxLayout(document);
    stack->setContentsMargins(0, 0, 8, 0);
    stack->setSpacing(6);
    const BrandMarkImage brandMark = m_services.brandMark ? m_services.brandMark : destinationBrandMark;
    for (const ExportDestination destination : m_choices.orderedDestinations()) {
        // The callback may capture `this` because the rows are descendants of the sheet and are
        // destroyed with it. The choice is stored first, since the button's title and state are
        // computed from it.
        auto* row = new DestinationRow(
            destination, m_choices.isRecommended(destination), m_choices.isSelected(destination),
            [this, destination](bool ticked) {
                m_choices.setSelected(destination, ticked);
                refreshExportButton();
            },
            brandMark, document);
        m_rowsByDestination[destination] = row;
        stack->addWidget(row);
    }
    // Takes up the spare height so that a short list stays at the top with its spacing unchanged.
    stack->addStretch(1);
    // Called once the layout is filled: QScrollArea needs the widget's layout in place before it
    // takes the widget over.
    scroll->setWidget(document);
    column->addWidget(scroll, 1);
    column->addSpacing(14);

    auto* folderRow = new QHBoxLayout;
    folderRow->setSpacing(8);
    folderRow->addWidget(textLabel(QStringLiteral("Save to"), controlFont(11, QFont::DemiBold), secondaryLabelColor(), this));
    // Elided in the middle, so a long path keeps both its root and its last folder readable.
    m_pathField = new ElidedLabel(Qt::ElideMiddle, controlFont(11, QFont::Normal), labelColor(), this);
    m_pathField->setFullText(fromPath(m_outputDir));
    folderRow->addWidget(m_pathField, 1);
    m_chooseButton = sheetButton(QStringLiteral("Choose…"), buttonStyle(false, 22, 5, 11), [this] { handleChooseFolder(); }, this);
    folderRow->addWidget(m_chooseButton);
    column->addLayout(folderRow);
    column->addSpacing(12);

    auto* web = new QVBoxLayout;
    web->setSpacing(2);
    m_webOptimizedToggle = new QCheckBox(QStringLiteral("Web-optimized (smaller file)"), this);
    m_webOptimizedToggle->setFont(controlFont(12, QFont::Medium));
    showCheckBoxOnDark(m_webOptimizedToggle);
    m_webOptimizedToggle->setToolTip(
        QStringLiteral("Re-encode smaller for the web (H.264, faststart). Adds a compression pass."));
    web->addWidget(m_webOptimizedToggle);
    web->addWidget(textLabel(QStringLiteral("Smaller file for sharing · adds a compression pass"),
                              controlFont(10.5, QFont::Normal), secondaryLabelColor(), this));
    column->addLayout(web);
    column->addSpacing(12);

    m_progressBar = new QProgressBar(this);
    m_progressBar->setRange(0, kProgressSteps);
    m_progressBar->setValue(0);
    m_progressBar->setTextVisible(false);
    m_progressBar->setFixedHeight(6);
    m_progressBar->setStyleSheet(QStringLiteral("QProgressBar { background: rgba(255, 255, 255, 0.1); border: none;"
                                                " border-radius: 3px; } QProgressBar::chunk { background: %1;"
                                                " border-radius: 3px; }")
                                     .arg(ReviewTheme::accent().name()));
    // Hidden until a run, without the rows above moving when it appears.
    QSizePolicy keepPlace = m_progressBar->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    m_progressBar->setSizePolicy(keepPlace);
    m_progressBar->hide();
    column->addWidget(m_progressBar);
    column->addSpacing(12);

    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(10);
    m_statusLabel = new ElidedLabel(Qt::ElideRight, controlFont(11, QFont::Normal), secondaryLabelColor(), this);
    m_statusLabel->setMinimumHeight(28);
    bottom->addWidget(m_statusLabel, 1);
    m_cancelButton = sheetButton(QStringLiteral("Cancel"), buttonStyle(false, 28, 6, 13), [this] { handleCancel(); }, this);
    bottom->addWidget(m_cancelButton);
    // Return presses it through the dialog's default button; Escape reaches reject().
    m_exportButton = sheetButton(QStringLiteral("Export"), buttonStyle(true, 28, 6, 13), [this] { handleExport(); }, this);
    m_exportButton->setDefault(true);
    bottom->addWidget(m_exportButton);
    column->addLayout(bottom);
}

// Uses find rather than operator[], which would insert a null row for an unknown destination.
DestinationRow* ExportSheet::row(ExportDestination destination) const {
    const auto found = m_rowsByDestination.find(destination);
    return found == m_rowsByDestination.end() ? nullptr : found->second;
}

// Follows the choices' order, as the list on screen does; the map is sorted by enum value and
// would give a different sequence.
std::vector<DestinationRow*> ExportSheet::rows() const {
    std::vector<DestinationRow*> ordered;
    for (const ExportDestination destination : m_choices.orderedDestinations()) ordered.push_back(row(destination));
    return ordered;
}

// Needs calling after any change to the selection or to m_running, as the button does not observe
// either.
void ExportSheet::refreshExportButton() {
    m_exportButton->setText(QString::fromStdString(m_choices.exportButtonTitle()));
    m_exportButton->setEnabled(m_choices.exportButtonEnabled(m_running));
}

void ExportSheet::handleChooseFolder() {
    const auto chosen = m_services.prompts->chooseFolder({.folder = m_outputDir,
                                                          .message = QStringLiteral("Choose an output folder for exported files"),
                                                          .button = QStringLiteral("Choose"),
                                                          .presentingWindow = this});
    // A dismissed prompt leaves the folder and the label as they were.
    if (!chosen) return;
    m_outputDir = *chosen;
    m_pathField->setFullText(fromPath(m_outputDir));
}

// QDialog sends both Escape and a window close here. Going through handleCancel() instead of the
// base class makes these run onCancel and delete the sheet just like the Cancel button. During a
// run the sheet stays visible, so QDialog ignores the close.
void ExportSheet::reject() {
    if (m_running) return;
    handleCancel();
}

void ExportSheet::handleCancel() {
    if (m_running) return;
    finish(QDialog::Rejected, m_onCancel);
}

// `afterClose` is taken by value because it can run after the sheet, and the member it was copied
// from, are gone.
void ExportSheet::finish(int returnCode, std::function<void()> afterClose) {
    const bool attached = !m_parentWindow.isNull();
    QDialog::done(returnCode);
    // Deferred because this is usually reached from a slot of one of the sheet's own buttons,
    // which must return before the button is destroyed. Posting `afterClose` to the application
    // object, not to the sheet, keeps it from being lost with that deletion.
    deleteLater();
    if (!afterClose) return;
    if (attached)
        postToMain(QCoreApplication::instance(), std::move(afterClose));
    else
        afterClose();
}

void ExportSheet::showStatus(const QString& text, std::optional<double> progress) {
    m_statusLabel->setFullText(text);
    // No progress leaves the bar where it is. NaN passes through clamp unchanged and has no
    // defined rounding, hence the finite check. Examples: 0.1234 gives step 123, and 1.7 is
    // clamped to 1 and gives 1000.
    if (progress && std::isfinite(*progress))
        m_progressBar->setValue(static_cast<int>(std::lround(std::clamp(*progress, 0.0, 1.0) * kProgressSteps)));
}

void ExportSheet::handleExport() {
    const std::vector<ExportDestination> destinations = selectedDestinations();
    if (destinations.empty() || m_running) return;
    // Set before refreshExportButton(), which passes it on to decide whether the button is
    // enabled. It is not cleared again: the sheet closes when the run finishes.
    m_running = true;
    m_cancelButton->setEnabled(false);
    refreshExportButton();
    m_progressBar->setValue(0);
    m_progressBar->show();

    // The run can outlive the sheet, so the callbacks hold a guarded pointer that turns null on
    // destruction. They arrive on the main thread, where the sheet lives, so it cannot vanish
    // between the test and the call.
    QPointer<ExportSheet> sheet(this);
    ExportRunCallbacks callbacks;
    // Each stage starts the bar again from 0, so it shows the progress of the current stage and
    // not of the whole run. The label carries the position, as in "2 of 3 · Compressing video…".
    callbacks.onStage = [sheet](const ExportRunStage& stage) {
        if (sheet) sheet->showStatus(QString::fromStdString(exportStatus(stage.label)), 0.0);
    };
    callbacks.onProgress = [sheet](const ExportRunStage& stage, double fraction) {
        if (sheet) sheet->showStatus(QString::fromStdString(exportStatus(stage.label, fraction)), fraction);
    };
    // A sheet gone by then (its window closed) calls nothing: the run has logged its outcome.
    callbacks.onFinished = [sheet](const ExportRunSummary& summary) {
        if (sheet) sheet->runFinished(summary);
    };
    // The handle can be dropped because the run keeps itself alive. Folder, destinations and the
    // web option are copied into the request here, so later changes in the sheet do not reach this
    // run.
    ExportRun::start({.capture = m_capture,
                      .destinations = destinations,
                      .outputFolder = m_outputDir,
                      .webOptimized = m_webOptimizedToggle->isChecked()},
                     std::move(callbacks), m_services.run);
}

void ExportSheet::runFinished(const ExportRunSummary& summary) {
    showStatus(QString::fromStdString(summary.status()), 1.0);
    m_progressBar->hide();
    // Calls finish() directly, since handleCancel() and reject() return early while m_running is
    // set. The code is Accepted even when destinations failed; the failures are in the results.
    // The lambda copies the completion and the results and does not capture the sheet, which may
    // be deleted before it runs.
    finish(QDialog::Accepted, [onComplete = m_onComplete, results = summary.results] {
        if (onComplete) onComplete(results);
    });
}

} // namespace brimlark
