/*
 * Runs the screenshot editor windows: show() reads the picture, builds a controller with its
 * window and enters it in a registry used when closing or discarding all editors. Toolbar buttons,
 * shortcuts and window events end in short methods that change the canvas model or ask the save
 * flow. Changes come back through callbacks: edits mark the document changed, its state fills the
 * title and status line, and a new frame reaches the scroll area before the zoom is fitted again.
 * The controller owns the window, and the save flow must go before it.
 */
#include "EditorWindowController.h"

#include "app/controls/ColorWell.h"
#include "app/controls/DarkSurfaceLook.h"
#include "app/controls/GlassButton.h"
#include "app/controls/SymbolIcons.h"
#include "app/controls/SystemBeep.h"
#include "app/controls/Theme.h"
#include "app/core/NotificationCenter.h"
#include "app/editors/CenteringScrollArea.h"
#include "app/editors/DeviceTextRecognizer.h"
#include "app/editors/EditorCanvasView.h"
#include "app/editors/EditorWindowLayout.h"
#include "app/editors/TranscriptSidebarView.h"
#include "app/recording-surfaces/SurfaceClock.h"
#include "platform/desktop/Clipboard.h"
#include "platform/desktop/NamedFile.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

namespace brimlark {

namespace {

// A press multiplies or divides by this, so steps look even at every size: 1, 1.25, 1.5625 inwards
// and 1, 0.8, 0.64 outwards.
constexpr double kZoomStep = 1.25;
constexpr double kStatusMessageSeconds = 2.4;
constexpr int kGlassButtonDiameter = 40;
// A 40-pixel button plus the row's margins of 4 above and below needs 48, so this height holds it
// with 4 to spare.
constexpr int kToolbarRowHeight = 52;
constexpr int kFirstRowInset = 80;  // where the window buttons sit on desktops that draw them in
constexpr int kSecondRowInset = 18;
constexpr int kGap = 18;

// The controllers opened by show(), in opening order. An entry leaves before its controller is
// gone: in windowWillClose(), in discardAll() or at the latest in the destructor.
std::vector<EditorWindowController*>& registry() {
    static std::vector<EditorWindowController*> open;
    return open;
}

// The set that show() copies into every new controller. Replacing it through setServices()
// therefore affects editors opened afterwards, not those already open.
EditorServices& installedServices() {
    static EditorServices services;
    return services;
}

// A file that reads as a picture, or a null image: only regular files are opened, and Qt's
// reader refuses pictures beyond its allocation limit instead of exhausting memory.
QImage readScreenshot(const std::string& path) {
    QFile file;
    if (path.empty() || !platform::openNamedFile(file, path)) return {};
    QImageReader reader(&file);
    // The bytes decide, not the file name, so a JPEG stored with the suffix "png" still opens.
    reader.setDecideFormatFromContent(true);
    return reader.read();
}

// A title shown as written: Qt reads "[*]" in a title as the place of the edited mark.
QString literalTitle(QString name) { return name.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]")); }

// The status line: plain text in one line, cut at its end when it does not fit.
class StatusLine final : public QLabel {
public:
    explicit StatusLine(QWidget* parent) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        setFont(controlFont(11, QFont::Normal));
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText, whiteAlpha(0.55));
        setPalette(palette);
        setMinimumWidth(0);
        // Ignored across, so a long message neither widens the window nor keeps it from being made
        // narrower; elide() fits the text to the width instead.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    // The message as it was set. QLabel's text() may hold the shortened form, so comparisons must
    // use this one.
    const QString& fullText() const { return full_; }
    void setFullText(const QString& text) {
        full_ = text;
        elide();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        // Cut again from the full text, so words that were dropped come back when the window is
        // widened.
        elide();
    }

private:
    void elide() { setText(fontMetrics().elidedText(full_, Qt::ElideRight, std::max(0, width()))); }
    QString full_;
};

} // namespace

// The window itself: it forwards closing, Escape and Ctrl+Z to its controller.
class EditorWindowController::Window final : public QWidget {
public:
    explicit Window(EditorWindowController& controller) : controller_(controller) {}

protected:
    void closeEvent(QCloseEvent* event) override {
        // The question is put before the event is accepted, since a refused close must leave
        // window and controller as they were. With closing_ set the controller is already being
        // destroyed and nobody is asked.
        if (!controller_.closing_ && !controller_.windowShouldClose()) {
            event->ignore();
            return;
        }
        event->accept();
        controller_.windowWillClose();
    }
    // Keys arrive here when the focused child has not used them, so a line editor that handles
    // Ctrl+Z itself undoes typing, not the last annotation.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
            controller_.cancelOperation();
            return;
        }
        if (event->key() == Qt::Key_Z && event->modifiers() == Qt::ControlModifier) {
            controller_.undoEdit();
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    EditorWindowController& controller_;
};

// MARK: opening and the registry

EditorWindowController* EditorWindowController::show(const Capture& capture) {
    assertMainThread();
    // Read before anything is built: a file that gives no picture leaves no window and no registry
    // entry behind, just the beep and a null result.
    const QImage image = readScreenshot(capture.path);
    if (image.isNull()) {
        SystemBeep::play();
        return nullptr;
    }
    // A local static is initialised once, so the connection is made with the first editor opened
    // and not repeated for later ones.
    static const bool discardsAtQuit = [] {
        // Editors are top-level widgets: they must go before the application object does.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { discardAll(); });
        return true;
    }();
    (void)discardsAtQuit;

    auto* controller = new EditorWindowController(capture, image, installedServices());
    registry().push_back(controller);
    controller->window_->show();
    controller->window_->raise();
    controller->window_->activateWindow();
    controller->canvas_->setFocus();  // keys go to the picture, not to the first toolbar button
    // Fitting waits for the next turn of the event loop, when the layout has had a chance to give
    // the scroll area its size. With the controller as context, the call is dropped if the
    // controller is deleted first.
    QTimer::singleShot(0, controller, [controller] { controller->fitCanvasToScrollView(); });
    return controller;
}

const std::vector<EditorWindowController*>& EditorWindowController::windows() { return registry(); }

bool EditorWindowController::confirmClosingEditors() {
    assertMainThread();
    std::vector<ScreenshotSaveFlow*> flows;
    for (EditorWindowController* editor : registry()) flows.push_back(editor->saveFlow_.get());
    // The namespace is needed: inside this member the bare name would find the member itself,
    // which takes no arguments.
    return brimlark::confirmClosingEditors(flows);
}

void EditorWindowController::discardAll() {
    assertMainThread();
    // The list is taken out of the registry first, because every destructor erases its own entry
    // and would otherwise change the vector during the loop. Nothing is asked here, so unsaved
    // edits are dropped; confirmClosingEditors() is the place for the question.
    const std::vector<EditorWindowController*> open = std::exchange(registry(), {});
    for (EditorWindowController* editor : open) delete editor;
}

void EditorWindowController::setServices(EditorServices services) {
    assertMainThread();
    installedServices() = std::move(services);
}

bool EditorWindowController::wantsTranscriptSidebar(const Capture& capture) {
    return capture.kind == CaptureKind::recording && !capture.transcriptPath.empty();
}

// MARK: construction

EditorWindowController::EditorWindowController(Capture capture, QImage image, EditorServices services)
    : services_(std::move(services)) {
    assertMainThread();
    // Missing services get their defaults before they are used below, and later code dereferences
    // these pointers without a check. The clock, the screen size and the sidebar factory may stay
    // empty and are tested where they are needed.
    if (!services_.notifications) services_.notifications = &NotificationCenter::shared();
    if (!services_.clipboard) services_.clipboard = &platform::systemClipboard();
    if (!services_.textRecognizer)
        services_.textRecognizer = std::make_shared<DeviceTextRecognizer>(QLocale::system().name().toStdString());

    // Decided now because `capture` is moved into the save flow further down and must not be read
    // after that.
    const bool withSidebar = wantsTranscriptSidebar(capture);
    window_ = new Window(*this);
    canvas_ = new EditorCanvasView(std::move(image));
    // The default prompts take the window as their parent, so they can be made only once it
    // exists.
    if (!services_.prompts) {
        ownPrompts_ = std::make_unique<QtPrompts>(window_);
        services_.prompts = ownPrompts_.get();
    }
    // A guarded pointer that turns null when the window is destroyed; the save flow's callback
    // checks it before raising the window.
    const QPointer<QWidget> window(window_);
    saveFlow_ = std::make_unique<ScreenshotSaveFlow>(
        std::move(capture), canvas_->model(),
        ScreenshotSaveFlow::Environment{.prompts = *services_.prompts,
                                        .notifications = *services_.notifications,
                                        .bringToFront =
                                            [window] {
                                                if (!window) return;
                                                window->raise();
                                                window->activateWindow();
                                            }});
    // Widgets come first: wireCallbacks() at once fills the title and the status line and needs
    // both to be there.
    buildWindow(withSidebar);
    wireCallbacks();
}

EditorWindowController::~EditorWindowController() {
    closing_ = true;
    // Does nothing when windowWillClose() or discardAll() has already taken the entry out.
    std::erase(registry(), this);
    if (shareMenu_) delete shareMenu_;
    saveFlow_.reset();  // it holds the canvas, which goes with the window
    delete window_;
}

QWidget* EditorWindowController::window() const { return window_; }
GlassButton* EditorWindowController::frameButton() const { return frameButton_; }
GlassButton* EditorWindowController::shareButton() const { return shareButton_; }
ColorWell* EditorWindowController::colorWell() const { return colorWell_; }
QPushButton* EditorWindowController::saveButton() const { return saveButton_; }
QPushButton* EditorWindowController::saveAsButton() const { return saveAsButton_; }
QMenu* EditorWindowController::shareMenu() const { return shareMenu_; }

// Stacks the toolbar, the body (picture and optional transcript column) and the status line. The
// window is sized at the end, because with a sidebar its minimum height is read from the finished
// layout.
void EditorWindowController::buildWindow(bool withSidebar) {
    applyDarkSurfaceLook(window_);
    QPalette palette = window_->palette();
    palette.setColor(QPalette::Window, CenteringScrollArea::windowColor());
    window_->setPalette(palette);
    window_->setAutoFillBackground(true);
    window_->setMinimumSize(kEditorMinimumWindowSize.toSize());

    auto* content = new QVBoxLayout(window_);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);
    content->addWidget(buildToolbar());

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    scrollArea_ = new CenteringScrollArea(window_);
    scrollArea_->setWidget(canvas_);
    // The scroll area makes its widget paint the window colour first; the card's margin must let
    // the gradient behind it show through.
    canvas_->setAutoFillBackground(false);
    // Lets eventFilter() see the scroll area's resizes and fit the picture again.
    scrollArea_->installEventFilter(this);
    body->addWidget(scrollArea_, 1);
    if (withSidebar) {
        transcriptColumn_ = new QWidget(window_);
        transcriptColumn_->setFixedWidth(static_cast<int>(kEditorSidebarWidth));
        auto* column = new QVBoxLayout(transcriptColumn_);
        column->setContentsMargins(0, 0, 0, 0);
        // A supplied factory replaces the built-in sidebar, and buildTranscriptSidebar() is then
        // not called. If the factory returns null, the column keeps its width and stays empty.
        if (services_.makeTranscriptSidebar) {
            if (QWidget* sidebar = services_.makeTranscriptSidebar(capture())) column->addWidget(sidebar);
        } else {
            column->addWidget(buildTranscriptSidebar());
        }
        body->addWidget(transcriptColumn_);
    }
    content->addLayout(body, 1);

    auto* statusRow = new QHBoxLayout;
    statusRow->setContentsMargins(12, 0, 12, 6);
    statusLabel_ = new StatusLine(window_);
    statusLabel_->setFixedHeight(18);
    statusRow->addWidget(statusLabel_);
    content->addLayout(statusRow);

    std::optional<QSizeF> screen;
    QRect screenArea;
    // A supplied size wins over the real screen. It carries no position, so screenArea stays
    // invalid and the window is not centred below.
    if (services_.availableScreen) {
        screen = services_.availableScreen();
    } else if (const QScreen* primary = QGuiApplication::primaryScreen()) {
        screenArea = primary->availableGeometry();
        screen = QSizeF(screenArea.size());
    }
    if (withSidebar) {
        // The sidebar's transcript list and action grid need their height even beside a wide, flat
        // picture: the window never gets so short that they would overlap.
        window_->setMinimumHeight(std::max(window_->minimumHeight(), content->minimumSize().height()));
    }
    const QSizeF size = editorWindowSize(canvas_->model().canvasSize(), screen, withSidebar);
    // Width and height are raised separately: 500 × 900 against a minimum of 700 × 400, say,
    // becomes 700 × 900.
    window_->resize(size.toSize().expandedTo(window_->minimumSize()));
    // Centres the window on the primary screen's free area: a 1000 × 700 window in an area of 1920
    // × 1040 starting at (0, 0) goes to (959 - 499, 519 - 349), that is (460, 170).
    if (screenArea.isValid()) window_->move(screenArea.center() - window_->rect().center());
}

QWidget* EditorWindowController::buildToolbar() {
    auto* toolbar = new QWidget(window_);
    toolbar->setFixedHeight(static_cast<int>(kEditorToolbarHeight));
    auto* rows = new QVBoxLayout(toolbar);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);

    const auto makeRow = [&](int leftInset) {
        auto* row = new QWidget(toolbar);
        row->setFixedHeight(kToolbarRowHeight);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(leftInset, 4, 14, 4);
        layout->setSpacing(6);
        layout->setAlignment(Qt::AlignVCenter);
        rows->addWidget(row);
        return layout;
    };
    // `action` may be a member function or a lambda; both are connected with the controller as
    // receiver, so the connection ends with it.
    const auto glass = [&](QHBoxLayout* row, const char* symbol, const char* toolTip, auto action) {
        auto* button = new GlassButton(QString::fromLatin1(symbol), QString::fromUtf8(toolTip), kGlassButtonDiameter);
        connect(button, &QAbstractButton::clicked, this, action);
        row->addWidget(button);
        return button;
    };
    // The row's spacing of 6 applies on both sides of the spacer, so neighbouring groups stand 6 +
    // 18 + 6 = 30 pixels apart.
    const auto gap = [&](QHBoxLayout* row) {
        auto* space = new QWidget(toolbar);
        space->setFixedWidth(kGap);
        row->addWidget(space);
    };

    QHBoxLayout* first = makeRow(kFirstRowInset);
    glass(first, "minus.magnifyingglass", "Zoom out", &EditorWindowController::zoomOut);
    glass(first, "1.magnifyingglass", "Reset zoom", &EditorWindowController::zoomReset);
    glass(first, "plus.magnifyingglass", "Zoom in", &EditorWindowController::zoomIn);
    first->addStretch(1);
    saveAsButton_ = new QPushButton(QStringLiteral("Save as…"), toolbar);
    saveAsButton_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    connect(saveAsButton_, &QPushButton::clicked, this, &EditorWindowController::saveEditedAs);
    saveButton_ = new QPushButton(QStringLiteral("Save"), toolbar);
    saveButton_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    saveButton_->setToolTip(QStringLiteral("Save changes to this image (Ctrl+S)"));
    connect(saveButton_, &QPushButton::clicked, this, &EditorWindowController::saveEdited);
    for (QPushButton* button : {saveAsButton_.data(), saveButton_.data()}) {
        button->setFont(controlFont(13, QFont::Normal));
        button->setMinimumHeight(30);
        // Reachable with Tab, but a click does not take the keyboard focus from the picture or
        // from a text being typed.
        button->setFocusPolicy(Qt::TabFocus);
        first->addWidget(button);
    }
    gap(first);
    glass(first, "doc.on.doc", "Copy edited image", &EditorWindowController::copyEdited);
    shareButton_ = glass(first, "square.and.arrow.up", "Share…", &EditorWindowController::openShareMenu);
    glass(first, "xmark", "Close", &EditorWindowController::closeWindow);

    QHBoxLayout* second = makeRow(kSecondRowInset);
    struct ToolEntry {
        EditorTool tool;
        const char* symbol;
        const char* toolTip;
    };
    for (const ToolEntry& entry : {ToolEntry{EditorTool::draw, "pencil.tip", "Draw"},
                                   ToolEntry{EditorTool::text, "textformat", "Add text"},
                                   ToolEntry{EditorTool::highlight, "highlighter", "Highlight"},
                                   ToolEntry{EditorTool::blur, "circle.dotted", "Blur a region"},
                                   ToolEntry{EditorTool::ocr, "text.viewfinder", "Extract text from a selection"}}) {
        // The tool is copied into the lambda because `entry` ends with its turn of the loop, while
        // the button lives on.
        GlassButton* button = glass(second, entry.symbol, entry.toolTip, [this, tool = entry.tool] { toggleTool(tool); });
        toolButtons_.emplace_back(entry.tool, button);
    }
    colorWell_ = new ColorWell(EditorCanvasModel::systemRed(), toolbar);
    colorWell_->setToolTip(QStringLiteral("Colour"));
    connect(colorWell_, &ColorWell::colorChanged, this, &EditorWindowController::colorChanged);
    second->addWidget(colorWell_);
    gap(second);
    glass(second, "arrow.uturn.backward", "Undo last edit", &EditorWindowController::undoEdit);
    gap(second);
    frameButton_ = glass(second, "rectangle.fill.on.rectangle.fill", "Frame screenshot with gradient background",
                         &EditorWindowController::toggleFrame);
    glass(second, "paintpalette.fill", "Randomize gradient", &EditorWindowController::regenerateFrame);
    second->addStretch(1);
    return toolbar;
}

void EditorWindowController::wireCallbacks() {
    EditorCanvasModel& model = canvas_->model();
    model.textRecognizer = services_.textRecognizer;
    model.clipboard = services_.clipboard;
    // The canvas, its model and these callbacks all go with the window, so `this` outlives them.
    saveFlow_->document().onStateChanged = [this] { refreshDocumentState(); };
    // The callback reports later changes; the state at opening has to be shown by hand.
    refreshDocumentState();
    // Keystrokes in a text field count as content changes too, so the document is marked as edited
    // before the text is committed.
    model.onContentChanged = [this] { saveFlow_->markChanged(); };
    model.onStatusUpdate = [this](const QString& message) { showStatusMessage(message); };
    model.onFrameGradientChanged = [this](const std::optional<FrameGradient>& gradient) {
        scrollArea_->setFrameGradient(gradient);
        // The canvas grew or shrank by its margin: fitted again once the scroll area knows.
        QTimer::singleShot(0, this, [this] { fitCanvasToScrollView(); });
    };
}

// MARK: transcript sidebar

TranscriptSidebarView* EditorWindowController::buildTranscriptSidebar() {
    transcriptSidebar_ = new TranscriptSidebarView(services_.clock ? *services_.clock : SurfaceClock::system());
    transcriptSidebar_->captureTitle = capture().fileName;
    // The sidebar goes with the window, so `this` outlives its callbacks.
    transcriptSidebar_->onTemplateClicked = [this](const AIActionTemplate& action) { copyAIActionPrompt(action, {}); };
    transcriptSidebar_->onCustomPromptCommitted = [this](const std::string& request) {
        // A free request has no template of its own: it travels as the custom instruction of the
        // "summary" template. Without that template nothing is copied.
        if (const AIActionTemplate* summary = AIActionTemplates::find("summary")) copyAIActionPrompt(*summary, request);
    };
    // Called after transcriptSidebar_ is set, since loadTranscript() shows its result there and
    // otherwise just keeps the segments.
    loadTranscript();
    return transcriptSidebar_;
}

void EditorWindowController::loadTranscript() {
    transcriptSegments_ = parseTranscript(capture().transcriptPath);
    if (!transcriptSidebar_) return;
    transcriptSidebar_->setSegments(transcriptSegments_);
    transcriptSidebar_->setStatus(transcriptSegments_.empty()
                                      ? QStringLiteral("No transcript available.")
                                      : QStringLiteral("%1 segments").arg(transcriptSegments_.size()));
}

void EditorWindowController::copyAIActionPrompt(const AIActionTemplate& action, const std::string& customInstruction) {
    // Without segments the clipboard is left as it was, and the sidebar, if there is one, says
    // why.
    if (transcriptSegments_.empty()) {
        if (transcriptSidebar_) transcriptSidebar_->setAskStatus(QStringLiteral("Transcript required."), AskStatusTone::error);
        return;
    }
    services_.clipboard->copyText(QString::fromStdString(
        buildAIActionPrompt(action, capture().fileName, transcriptSegments_, customInstruction)));
    if (transcriptSidebar_)
        transcriptSidebar_->setAskStatus(QString::fromStdString(action.label) + QStringLiteral(" prompt copied."),
                                         AskStatusTone::success);
}

// MARK: status

QString EditorWindowController::statusText() const { return static_cast<StatusLine*>(statusLabel_)->fullText(); }

// Shows a passing message: after 2.4 seconds the line returns to the document's state.
// holdStatusMessage() is the variant without a timer.
void EditorWindowController::showStatusMessage(const QString& message) {
    holdStatusMessage(message);
    SurfaceClock& clock = services_.clock ? *services_.clock : SurfaceClock::system();
    statusReset_ = clock.start(kStatusMessageSeconds, false, [this, message] {
        // refreshDocumentState() may have rewritten the line in the meantime without stopping this
        // timer, so the line is reset only if it still shows this very message.
        if (statusText() == message) refreshDocumentState();
    });
}

void EditorWindowController::holdStatusMessage(const QString& message) {
    // The handle of an earlier passing message is dropped and no new timer is started, so the text
    // stays until another message or a document refresh replaces it.
    statusReset_.reset();
    static_cast<StatusLine*>(statusLabel_)->setFullText(message);
}

void EditorWindowController::refreshDocumentState() {
    const ScreenshotDocumentStatus status = saveFlow_->status();
    window_->setWindowFilePath(QFile::decodeName(status.representedFile.c_str()));
    // The last "[*]" is where Qt puts the edited mark. A title "a[*].png" is passed as
    // "a[*][*].png[*]" and reads "a[*].png", followed by the mark when edited.
    window_->setWindowTitle(literalTitle(status.title) + QStringLiteral("[*]"));
    // Set after the title, because Qt expects the placeholder to be there when a window is marked
    // as modified.
    window_->setWindowModified(status.edited);
    static_cast<StatusLine*>(statusLabel_)->setFullText(status.statusLine);
}

// MARK: tools

GlassButton* EditorWindowController::toolButton(EditorTool tool) const {
    // Gives null for EditorTool::none, which has no button.
    for (const auto& [buttonTool, button] : toolButtons_)
        if (buttonTool == tool) return button;
    return nullptr;
}

void EditorWindowController::toggleTool(EditorTool tool) { setActiveTool(toolAfterPressing(canvas_->model().activeTool, tool)); }

void EditorWindowController::setActiveTool(EditorTool tool) {
    EditorCanvasModel& model = canvas_->model();
    // Read before the canvas takes the new tool, which overwrites it; the commit below depends on
    // knowing what was active.
    const EditorTool old = model.activeTool;
    canvas_->setActiveTool(tool);
    if (old == EditorTool::text && tool != EditorTool::text) model.commitActiveText();
    model.strokeColor = colorWell_ ? colorWell_->color() : EditorCanvasModel::systemRed();
    // Exactly the button of the new tool ends up on; with EditorTool::none no entry matches and
    // all go off.
    for (const auto& [buttonTool, button] : toolButtons_)
        if (button) button->setOn(buttonTool == tool);
}

void EditorWindowController::colorChanged() {
    if (colorWell_) canvas_->model().strokeColor = colorWell_->color();
}

void EditorWindowController::undoEdit() { canvas_->model().undoLastEdit(); }

void EditorWindowController::clearAll() { canvas_->model().clearAllEdits(); }

void EditorWindowController::cancelOperation() {
    // Escape works in two stages: with a tool active it puts the tool down, and only without one
    // does it close the window.
    if (canvas_->model().activeTool == EditorTool::none) {
        closeWindow();
    } else {
        setActiveTool(EditorTool::none);
    }
}

// MARK: frame

void EditorWindowController::toggleFrame() {
    canvas_->model().toggleFrameMode();
    if (frameButton_) frameButton_->setOn(canvas_->model().isFrameMode());
}

void EditorWindowController::regenerateFrame() {
    EditorCanvasModel& model = canvas_->model();
    // The model ignores a request for another gradient while the frame is off, so the frame is
    // switched on first and its button with it.
    if (!model.isFrameMode()) {
        model.toggleFrameMode();
        if (frameButton_) frameButton_->setOn(true);
    }
    model.regenerateFrameGradient();
}

// MARK: zoom

void EditorWindowController::zoomIn() { setMagnification(canvas_->magnification() * kZoomStep); }

void EditorWindowController::zoomOut() { setMagnification(canvas_->magnification() / kZoomStep); }

void EditorWindowController::zoomReset() {
    // The fit into what the scroll area shows, whatever the zoom is now.
    if (const auto fitted = resetZoomMagnification(QSizeF(scrollArea_->viewport()->size()), canvas_->model().canvasSize()))
        setMagnification(*fitted);
}

// Runs after opening, when the scroll area is resized and when the frame changes. It measures the
// scroll area itself, whose size, unlike the viewport's, does not change as scroll bars come and
// go.
void EditorWindowController::fitCanvasToScrollView() {
    if (const auto fitted =
            fitMagnificationChange(QSizeF(scrollArea_->size()), canvas_->model().canvasSize(), canvas_->magnification()))
        setMagnification(*fitted);
}

void EditorWindowController::setMagnification(double magnification) {
    // Keeps the middle of the visible part of the canvas in the middle.
    const QSizeF viewport(scrollArea_->viewport()->size());
    // pos() turns negative as the canvas is scrolled. With a viewport of 800 × 600, a position of
    // (-200, -100) and zoom 1, the middle is (400 + 200, 300 + 100), so canvas point (600, 400).
    const QPointF middle = (QPointF(viewport.width() / 2, viewport.height() / 2) - QPointF(canvas_->pos())) /
                           canvas_->magnification();
    canvas_->setMagnification(magnification);
    // The zoom is read back from the canvas, which holds it within its limits: a step from 8 asks
    // for 10 but stays at 8.
    const QPointF target = middle * canvas_->magnification();
    // Continuing the example at zoom 2, the point lies at (1200, 800) and the bars go to 1200 -
    // 400 = 800 and 800 - 300 = 500. The bars themselves keep the values within their ranges.
    scrollArea_->horizontalScrollBar()->setValue(static_cast<int>(std::lround(target.x() - viewport.width() / 2)));
    scrollArea_->verticalScrollBar()->setValue(static_cast<int>(std::lround(target.y() - viewport.height() / 2)));
}

// MARK: copy, share, upload, save, close

void EditorWindowController::copyEdited() {
    EditorCanvasModel& model = canvas_->model();
    // flattenedImage() leaves out an open text field, so the typed text must become an annotation
    // first.
    model.commitActiveText();
    services_.clipboard->copyImage(model.flattenedImage());
    // Set last, so a refresh of the status line caused by the commit cannot replace it.
    holdStatusMessage(QStringLiteral("Copied edited image."));
}

void EditorWindowController::openShareMenu() {
    if (shareMenu_) shareMenu_->close();
    QWidget* anchor = shareButton_ ? static_cast<QWidget*>(shareButton_) : window_;
    auto* menu = new QMenu(window_);
    // popup() returns at once, so the menu cannot live on the stack; it deletes itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* upload = menu->addAction(QIcon(symbolPixmap(QStringLiteral("icloud.and.arrow.up"), QSize(16, 16), Qt::white)),
                                      QStringLiteral("Upload to cloud"));
    connect(upload, &QAction::triggered, this, &EditorWindowController::uploadCurrentEdit);
    shareMenu_ = menu;
    menu->popup(anchor->mapToGlobal(menuPositionBelow(QRectF(anchor->rect())).toPoint()));
}

void EditorWindowController::uploadCurrentEdit() {
    // Saving comes first so that the upload is requested for the edited picture; if saving fails
    // or is called off, nothing is posted.
    if (!saveFlow_->saveDocument()) return;  // its alert has been shown
    // The upload is the application's: the line says so until the next message or edit.
    holdStatusMessage(QStringLiteral("Uploading…"));
    // The window only announces the request, with the capture as the save flow holds it after
    // saving.
    services_.notifications->post(kPinCardRequestsUploadNotification,
                                  {{QStringLiteral("capture"), QVariant::fromValue(saveFlow_->capture())}});
}

void EditorWindowController::saveEdited() { saveFlow_->saveDocument(); }

void EditorWindowController::saveEditedAs() { saveFlow_->saveEditedAs(); }

// Goes through closeEvent(), so the button and Escape put the same question about unsaved edits as
// the window's own close control.
void EditorWindowController::closeWindow() { window_->close(); }

bool EditorWindowController::windowShouldClose() { return saveFlow_->confirmDiscardOrSave(); }

void EditorWindowController::windowWillClose() {
    auto& open = registry();
    const auto it = std::find(open.begin(), open.end(), this);
    if (it == open.end()) return;  // not opened by show(): its owner ends it
    // Taken out right away, so confirmClosingEditors() and discardAll() no longer meet a
    // controller that is about to go.
    open.erase(it);
    // Deferred because the call comes from the window's closeEvent(), and the destructor deletes
    // that very window.
    deleteLater();
}

bool EditorWindowController::eventFilter(QObject* watched, QEvent* event) {
    // The filter runs before the scroll area handles the event, but size() already gives the new
    // size. The event is then passed on, so the scroll area still lays itself out.
    if (watched == scrollArea_ && event->type() == QEvent::Resize) fitCanvasToScrollView();
    return QObject::eventFilter(watched, event);
}

} // namespace brimlark
