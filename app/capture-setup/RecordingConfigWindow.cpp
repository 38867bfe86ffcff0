/*
 * Puts up the window in which a recording is set up, with the settings column beside a rendered
 * preview, and passes the chosen options to the caller's callbacks. Changed options come from the
 * sidebar, are copied into the working options and start a short timer; the render then runs on a
 * serial queue, and its result is shown on the main thread, where the camera bubble is brought in
 * line with it. One window at a time is registered as the shared one. Each way of closing ends in
 * windowWillClose, which does its work once and ends the preview, the device observer and the
 * camera.
 */
#include "RecordingConfigWindow.h"

#include "PlainLabel.h"
#include "RecordingConfigLayout.h"
#include "RecordingConfigSidebar.h"
#include "RecordingConfigWebcamPreview.h"
#include "WindowPickerModel.h"
#include "WindowPictures.h"
#include "app/composition/FrameStyleRenderer.h"
#include "app/controls/RoundedPanel.h"
#include "app/controls/DarkSurfaceLook.h"
#include "app/controls/SymbolIcons.h"
#include "app/controls/Theme.h"
#include "app/core/FrameStyle.h"
#include "app/core/MainThread.h"
#include "app/core/SharedUtilities.h"
#include "app/core/WorkerPool.h"
#include "app/controls/Prompts.h"
#include "app/recorder-client/CameraDevices.h"
#include "app/recorder-client/RecordingInputDevices.h"
#include "app/recording-surfaces/SurfaceClock.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/system/Permissions.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QToolButton>

#include <cmath>

namespace brimlark {

namespace {

const QColor kDialogBackground = QColor::fromRgbF(0.08f, 0.08f, 0.09f, 1.0f);

// The QPointer turns null by itself when the window is destroyed. Closing clears it earlier, since
// a closed window may exist a little longer before it is deleted.
QPointer<RecordingConfigWindow>& sharedWindow() {
    static QPointer<RecordingConfigWindow> window;
    return window;
}

// Without the auto-fill flag a plain child widget would not paint the palette's window colour.
void fillWith(QWidget* widget, const QColor& colour) {
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
}


} // namespace

// The window checks each of these before using it, so any may be left empty: without a snapshot
// function the placeholder is shown, without a render function the bare snapshot, and without a
// clock no preview is rendered.
RecordingConfigWindow::Services RecordingConfigWindow::Services::system() {
    Services services;
    services.microphones = [] { return systemMicrophones(); };
    services.cameras = [] {
        std::vector<CameraChoice> cameras;
        for (const auto& camera : CameraDevices::discovered()) cameras.push_back({camera.uniqueID, camera.localizedName});
        return cameras;
    };
    services.snapshot = [](std::uint32_t windowID, std::function<void(std::optional<QImage>)> done) {
        // The guard is the application, not a window, so the answer may come after the window that
        // asked has closed; refreshSnapshot checks for that itself.
        WorkerPool::shared().runThen(
            Guard(QCoreApplication::instance()), [windowID] { return windowSnapshotImage(windowID); },
            [done = std::move(done)](Outcome<QImage> outcome) {
                // A failed capture and an empty picture are reported alike, as no snapshot.
                if (!outcome.succeeded() || outcome.get().isNull()) return done(std::nullopt);
                done(std::move(outcome.get()));
            });
    };
    services.windowIcon = [](std::uint32_t windowID) { return windowIconImage(windowID, 64); };
    services.render = [](const QImage& content, Size output, const FrameStyle& style) {
        return FrameStyleRenderer::render(content, output, style);
    };
    services.availableArea = []() -> std::optional<Size> {
        const QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen) return std::nullopt;
        const QRect area = screen->availableGeometry();
        return Size{double(area.width()), double(area.height())};
    };
    services.screenWidth = []() -> std::optional<double> {
        const QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen) return std::nullopt;
        // The full width of the screen, unlike availableArea, which leaves out the space taken by
        // panels and docks.
        return double(screen->geometry().width());
    };
    services.clock = &SurfaceClock::system();
    services.permissions = &platform::systemPermissions();
    services.deviceNotices = &NotificationCenter::shared();
    return services;
}

RecordingConfigWindow* RecordingConfigWindow::shared() { return sharedWindow().data(); }

RecordingConfigWindow* RecordingConfigWindow::present(const RecordingConfigSource& source,
                                                      const RecordingOptions& initialOptions,
                                                      RecordingConfigCallbacks callbacks, Services services) {
    assertMainThread();
    // Has to come before the new window is registered: present keeps one window at a time, and
    // closing clears the shared pointer while it still names the old one.
    if (RecordingConfigWindow* old = sharedWindow().data()) old->close();  // its onBack runs
    auto* window = new RecordingConfigWindow(source, initialOptions, std::move(services));
    window->m_callbacks = std::move(callbacks);
    // Without a settings window to open, the gear is disabled rather than a click that does nothing.
    window->m_settingsButton->setEnabled(bool(window->m_callbacks.onOpenSettings));
    sharedWindow() = window;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
    }
    window->show();
    window->raise();
    window->activateWindow();
    // The constructor asks for no snapshot, so any recomposite it caused has nothing to draw until
    // this call supplies a picture.
    window->refreshSnapshot(source);
    return window;
}

RecordingConfigWindow::RecordingConfigWindow(const RecordingConfigSource& source, const RecordingOptions& initialOptions,
                                             Services services)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_services(std::move(services)), m_prompts(m_services.prompts),
      m_renderQueue(std::make_shared<SerialQueue>("brimlark.recording-config.render")),
      m_previewImageView(new LayoutObservingImageView) {
    assertMainThread();
    // close() ends this object's life, which is why the callbacks given to other objects below
    // hold a QPointer and test it.
    setAttribute(Qt::WA_DeleteOnClose);
    if (!m_prompts) {
        m_ownPrompts = std::make_unique<QtPrompts>(this);
        m_prompts = m_ownPrompts.get();
    }
    m_workingOptions = initialOptions;
    // The source handed in wins over whatever kind and window the initial options carry, for
    // instance from a saved preset.
    m_workingOptions.sourceKind = RecordingSourceKind::window;
    m_workingOptions.windowID = source.windowID;

    setWindowTitle(QStringLiteral("Window recording"));
    const Size content = RecordingConfigLayout::contentSize(m_services.availableArea ? m_services.availableArea()
                                                                                     : std::nullopt);
    setFixedSize(int(std::lround(content.width)), int(std::lround(content.height)));
    fillWith(this, kDialogBackground);

    const QString name = QString::fromStdString(RecordingConfigLayout::sourceName(source.appName, source.title));
    RecordingConfigSidebar::Setup setup;
    setup.options = m_workingOptions;
    setup.appName = name;
    setup.appIcon = appIcon(source.windowID);
    setup.microphones = m_services.microphones ? m_services.microphones() : std::vector<AudioDevice>();
    setup.cameras = m_services.cameras ? m_services.cameras() : std::vector<CameraChoice>();
    setup.prompts = m_prompts;
    setup.backgrounds = m_services.backgrounds;
    setup.presentingWindow = this;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    auto* middle = new QHBoxLayout;
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(0);
    m_sidebar = new RecordingConfigSidebar(std::move(setup), this);
    middle->addWidget(m_sidebar);
    auto* previewColumn = new QVBoxLayout;
    previewColumn->setContentsMargins(0, 0, 16, 16);  // the panel keeps clear of the edge and the bottom bar
    previewColumn->addWidget(buildPreviewPanel());
    middle->addLayout(previewColumn, 1);
    column->addLayout(middle, 1);
    column->addWidget(buildBottomBar());
    applyDarkSurfaceLook(this);

    // The reconciliation may have replaced a device that is gone.
    m_workingOptions = m_sidebar->options();
    const QPointer<RecordingConfigWindow> self(this);
    // Attached only after the sidebar is built, which is why its options were copied by hand
    // above. The sidebar holds the leading copy; m_workingOptions follows it as a whole and is
    // what the preview reads.
    m_sidebar->onOptionsChanged = [self](const RecordingOptions& options) {
        if (!self) return;
        self->m_workingOptions = options;
        self->recomposite();
    };
    m_sidebar->onChangeWindow = [self] {
        if (self && self->m_callbacks.onChangeWindow) self->m_callbacks.onChangeWindow();
    };
    m_previewImageView->onLayout = [self] {
        if (self) self->layoutWebcamOverlay();
    };

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] { backTapped(); });
    // The main Return key and the keypad's Enter are different keys to Qt, so each needs its own
    // shortcut.
    for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* start = new QShortcut(QKeySequence(key), this);
        connect(start, &QShortcut::activated, this, [this] { startTapped(); });
    }

    if (m_services.deviceNotices) {
        m_inputDeviceObserver = std::make_unique<RecordingInputDeviceObserver>(*m_services.deviceNotices, [self] {
            // Once windowWillClose has reset the observer, a notice still being delivered is
            // ignored.
            if (self && self->m_inputDeviceObserver) self->refreshDevices();
        });
    }
    // The lists were already read for the setup. Reading them again with the observer in place
    // catches a device that came or went in between.
    refreshDevices();
}

// Covers a window that is deleted without having been closed; after a normal close both steps have
// been done already.
RecordingConfigWindow::~RecordingConfigWindow() {
    m_inputDeviceObserver.reset();
    if (sharedWindow() == this) sharedWindow() = nullptr;
}

QImage RecordingConfigWindow::appIcon(std::uint32_t windowID) const {
    QImage icon = m_services.windowIcon ? m_services.windowIcon(windowID) : QImage();
    if (icon.isNull()) icon = symbolPixmap(QStringLiteral("macwindow"), QSize(64, 64), Qt::white).toImage();
    return icon;
}

// ---- layout ---------------------------------------------------------------------------------

QWidget* RecordingConfigWindow::buildHeader() {
    auto* header = new QWidget(this);
    header->setFixedHeight(int(RecordingConfigLayout::headerHeight));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 16, 0);
    row->setSpacing(12);
    row->addStretch(1);
    m_savePresetButton = new QPushButton(QStringLiteral("Save as preset"), header);
    m_savePresetButton->setAutoDefault(false);
    m_savePresetButton->setMinimumHeight(28);
    connect(m_savePresetButton, &QPushButton::clicked, this, [this] { saveAsPreset(); });
    m_settingsButton = new QToolButton(header);
    m_settingsButton->setAutoRaise(true);
    m_settingsButton->setIcon(QIcon(symbolPixmap(QStringLiteral("gearshape"), QSize(16, 16),
                                                 QColor::fromRgbF(1, 1, 1, 0.8f), 2.0)));
    m_settingsButton->setToolTip(QStringLiteral("Settings"));
    m_settingsButton->setAccessibleName(QStringLiteral("Settings"));
    connect(m_settingsButton, &QToolButton::clicked, this, [this] { openSettings(); });
    row->addWidget(m_savePresetButton, 0, Qt::AlignVCenter);
    row->addWidget(m_settingsButton, 0, Qt::AlignVCenter);
    return header;
}

QWidget* RecordingConfigWindow::buildPreviewPanel() {
    // A faint dark rounded card with a hairline border.
    auto* panel = new RoundedPanel(QColor::fromRgbF(0, 0, 0, 0.25f), QColor::fromRgbF(1, 1, 1, 0.08f), 14, this);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(10);
    QLabel* label = plainLabel(panel, 11, QFont::Medium, QColor::fromRgbF(1, 1, 1, 0.5f));
    label->setText(QStringLiteral("Final video preview"));
    column->addWidget(label);
    // The view was created without a parent in the constructor's initialiser list; from here on
    // the panel owns it.
    m_previewImageView->setParent(panel);
    column->addWidget(m_previewImageView, 1);
    return panel;
}

QWidget* RecordingConfigWindow::buildBottomBar() {
    auto* bar = new QWidget(this);
    bar->setFixedHeight(int(RecordingConfigLayout::bottomBarHeight));
    fillWith(bar, kDialogBackground);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(20, 0, 20, 0);
    m_backButton = new QPushButton(QStringLiteral("Back"), bar);
    m_backButton->setAutoDefault(false);
    m_backButton->setMinimumSize(90, 32);
    connect(m_backButton, &QPushButton::clicked, this, [this] { backTapped(); });
    m_startButton = new QPushButton(QStringLiteral("Start recording"), bar);
    m_startButton->setAutoDefault(false);
    m_startButton->setFixedHeight(40);
    m_startButton->setMinimumWidth(130);
    QFont font = m_startButton->font();
    font.setPointSize(13);
    font.setWeight(QFont::DemiBold);
    m_startButton->setFont(font);
    const QColor accent = brimlarkAccent(Appearance::dark);
    m_startButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; "
                                                "border-radius: 7px; padding: 0 18px; }"
                                                "QPushButton:pressed { background: %2; }")
                                     .arg(accent.name(), accent.darker(115).name()));
    connect(m_startButton, &QPushButton::clicked, this, [this] { startTapped(); });
    row->addWidget(m_backButton, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(m_startButton, 0, Qt::AlignVCenter);
    return bar;
}

// ---- actions --------------------------------------------------------------------------------

void RecordingConfigWindow::refreshDevices() {
    // The sidebar reports only when its options really change, so a refresh with the same devices
    // schedules no render.
    if (m_services.microphones) m_sidebar->updateMicrophones(m_services.microphones());
    if (m_services.cameras) m_sidebar->updateCameras(m_services.cameras());
}

void RecordingConfigWindow::updateWindow(const RecordingConfigSource& source) {
    assertMainThread();
    // Goes first because the report it triggers carries the new window ID into m_workingOptions;
    // refreshSnapshot deals only with the capture rectangle and the picture.
    m_sidebar->setSource(source.windowID,
                         QString::fromStdString(RecordingConfigLayout::sourceName(source.appName, source.title)),
                         appIcon(source.windowID));
    refreshSnapshot(source);
}

void RecordingConfigWindow::startTapped() {
    assertMainThread();
    if (m_closed) return;
    // A device unplugged a moment ago is reconciled in what is handed on.
    refreshDevices();
    // Reads the sidebar's own options, which the refresh just before has brought up to date.
    if (m_callbacks.onStart) m_callbacks.onStart(m_sidebar->options());
    // windowWillClose runs onBack if it is still set, so without this line starting a recording
    // would also be reported as going back.
    m_callbacks.onBack = {};
    close();
}

void RecordingConfigWindow::backTapped() {
    assertMainThread();
    if (m_closed) return;
    // Taken out and emptied before it runs, so the close() below finds nothing left to call and
    // the caller hears of it once.
    auto back = std::move(m_callbacks.onBack);
    m_callbacks.onBack = {};
    if (back) back();
    close();
}

void RecordingConfigWindow::openSettings() {
    if (m_callbacks.onOpenSettings) m_callbacks.onOpenSettings();
}

void RecordingConfigWindow::saveAsPreset() {
    assertMainThread();
    if (!m_callbacks.onSavePreset) return;
    AlertRequest alert;
    alert.buttons = {QStringLiteral("OK")};
    try {
        // The callback tells of a failure by throwing. Either way one alert is shown, and the
        // window stays open with its settings.
        m_callbacks.onSavePreset(m_sidebar->options());
        alert.message = QStringLiteral("Preset saved");
        alert.informativeText =
            QStringLiteral("These settings will be used the next time you choose a window to record.");
    } catch (const std::exception& error) {
        alert.style = AlertStyle::warning;
        alert.message = QStringLiteral("Could not save preset");
        alert.informativeText = QString::fromStdString(userFacingError(error));
    }
    m_prompts->runAlert(alert);
}

// The title bar's button and every close() call meet here, so the clean-up does not depend on
// which way the user left.
void RecordingConfigWindow::closeEvent(QCloseEvent* event) {
    windowWillClose();
    QWidget::closeEvent(event);
}

void RecordingConfigWindow::windowWillClose() {
    if (m_closed) return;
    // Set before anything else, so that a callback which closes the window again, or a tap that
    // comes late, finds the work already claimed.
    m_closed = true;
    m_inputDeviceObserver.reset();
    // Cancels a render that is waiting for its timer. One already on the queue can still deliver
    // its image, but syncWebcamOverlay then returns early and does not bring the camera back.
    m_pendingRecomposite.reset();
    if (m_webcamOverlay) {
        // Lets go of the camera now instead of when the window is finally deleted.
        m_webcamOverlay->teardown();
        m_webcamOverlay->deleteLater();
        m_webcamOverlay = nullptr;
    }
    m_webcamOverlayDeviceID.reset();
    if (sharedWindow() == this) sharedWindow() = nullptr;
    // Runs last, with the shared pointer cleared and the camera let go, so the callback may
    // present another window at once.
    auto back = std::move(m_callbacks.onBack);
    m_callbacks.onBack = {};
    if (back) back();
}

// ---- the preview ----------------------------------------------------------------------------

void RecordingConfigWindow::refreshSnapshot(const RecordingConfigSource& source) {
    // Updated even when the cached snapshot is kept, since the same window may have a new frame.
    m_selectedCaptureRect = pickRect(source.frame);
    // Only the latest picture is kept: choosing window A, then B, then A again asks for three
    // snapshots, while choosing A twice in a row asks for one.
    if (m_snapshotWindowID == source.windowID && m_cachedSnapshot) {
        recomposite();
        return;
    }
    m_snapshotWindowID = source.windowID;
    const QImage placeholder = windowPlaceholder(appIcon(source.windowID), RecordingConfigLayout::placeholderSize);
    if (m_services.snapshot) {
        const QPointer<RecordingConfigWindow> self(this);
        // Applied whatever window is chosen by the time it arrives.
        m_services.snapshot(source.windowID, [self, placeholder](std::optional<QImage> snapshot) {
            if (!self) return;
            // On failure the placeholder also replaces the picture of the window chosen before,
            // which would otherwise stay up under the new choice.
            self->m_cachedSnapshot = snapshot && !snapshot->isNull() ? *snapshot : placeholder;
            self->recomposite();
        });
    }
    // A snapshot of the window chosen before stays until the new one arrives.
    if (!m_cachedSnapshot) m_cachedSnapshot = placeholder;
    recomposite();
}

// Each request starts the wait afresh: requests at 0, 10 and 15 ms give one render at about 35 ms.
// While a slider keeps reporting at shorter intervals than the delay, the preview waits for a
// pause.
void RecordingConfigWindow::recomposite() {
    if (m_closed || !m_services.clock) return;
    m_recompositeScheduled = true;
    const QPointer<RecordingConfigWindow> self(this);
    // Replacing the timer cancels the one before: a burst renders once, 0.02 s after its last request.
    m_pendingRecomposite = m_services.clock->start(coalescingDelay, false, [self] {
        // The flag makes one request good for one render: a timer callback that finds it already
        // cleared does nothing.
        if (!self || !self->m_recompositeScheduled) return;
        self->m_recompositeScheduled = false;
        self->performRecomposite();
    });
}

void RecordingConfigWindow::performRecomposite() {
    if (!m_cachedSnapshot) return;
    // Raised and compared on the main thread only, so it needs no lock. If render 5 starts while 4
    // is still running, the result of 4 no longer matches and is dropped.
    const int token = ++m_renderToken;
    // Options without a style are previewed as if styling were switched off.
    const FrameStyle style = m_workingOptions.frameStyle.value_or(FrameStyle::disabled());
    const QImage snapshot = *m_cachedSnapshot;
    const Size output = RecordingConfigLayout::renderSize({double(snapshot.width()), double(snapshot.height())});
    const auto render = m_services.render;
    const Guard guard(this);
    const QPointer<RecordingConfigWindow> self(this);
    // The job works on copies of the style, the picture and the render function, so the queue's
    // thread reads no member that the main thread may be changing. Copying a QImage shares its
    // pixels and is cheap.
    m_renderQueue->async([guard, self, token, style, snapshot, output, render] {
        // With the style disabled the snapshot is shown at its own size, and the computed output
        // size goes unused.
        QImage result = style.enabled && render ? render(snapshot, output, style) : snapshot;
        postToMain(guard, [self, token, result = std::move(result)] {
            // A render that ends after a newer one started is never shown.
            if (!self || self->m_renderToken != token) return;
            self->m_previewImageView->setImage(result);
            ++self->m_shownRenders;
            // Comes after setImage because the bubble is placed by the size of the image on show.
            // Webcam settings therefore take effect with the next finished render, not at the
            // moment they change.
            self->syncWebcamOverlay();
        });
    });
}

void RecordingConfigWindow::syncWebcamOverlay() {
    if (m_closed) return;
    if (m_workingOptions.webcamEnabled) {
        RecordingConfigWebcamPreview* overlay = ensureWebcamOverlay();
        // Shown before it is placed, since layoutWebcamOverlay skips a hidden bubble.
        overlay->show();
        overlay->setShapePreset(webcamShapeOrCircle(m_workingOptions.webcamShape));
        // Remembers the device last asked for, not the one that opened. Dragging the size slider
        // thus renders again without touching the camera, and a camera that failed is not tried
        // anew after each render.
        if (!m_webcamOverlayDeviceID || *m_webcamOverlayDeviceID != m_workingOptions.webcamDeviceId) {
            m_webcamOverlayDeviceID = m_workingOptions.webcamDeviceId;
            overlay->startOrReconfigure(m_workingOptions.webcamDeviceId);
        }
        layoutWebcamOverlay();
        return;
    }
    // The widget is kept for the next time, but its camera is let go: hiding alone would leave the
    // session running.
    if (m_webcamOverlay) {
        m_webcamOverlay->teardown();
        m_webcamOverlay->hide();
    }
    // Turning the webcam on again restarts the camera.
    m_webcamOverlayDeviceID.reset();
}

RecordingConfigWebcamPreview* RecordingConfigWindow::ensureWebcamOverlay() {
    // Created on first use, so a window whose webcam stays off never builds a camera preview.
    if (!m_webcamOverlay) {
        platform::PermissionProvider& permissions =
            m_services.permissions ? *m_services.permissions : platform::systemPermissions();
        // As a child of the image view the bubble shares its coordinates and is deleted with it at
        // the latest.
        m_webcamOverlay = new RecordingConfigWebcamPreview(permissions, m_previewImageView);
        m_webcamOverlay->hide();
    }
    return m_webcamOverlay;
}

void RecordingConfigWindow::layoutWebcamOverlay() {
    // isHidden tells whether the bubble itself was hidden, whereas isVisible would also be false
    // while the window is not yet on screen.
    if (!m_webcamOverlay || m_webcamOverlay->isHidden()) return;
    const QImage& image = m_previewImageView->image();
    if (image.isNull() || image.width() <= 1 || image.height() <= 1) return;
    const double viewHeight = m_previewImageView->height();
    // The same fit as in the image view's paintEvent, so the bubble is placed on the picture as
    // drawn and not on the bars beside it. The two must stay alike.
    const Rect displayed = RecordingConfigLayout::fittedRect({double(image.width()), double(image.height())},
                                                             {0, 0, double(m_previewImageView->width()), viewHeight});
    // The result counts y upwards from the bottom of the view, so it is flipped below: a bubble
    // with y = 20 and a height of 100 in a view 500 high gets its top edge at 380.
    const auto frame = RecordingConfigLayout::bubbleFrame(
        displayed, m_services.screenWidth ? m_services.screenWidth() : std::nullopt, m_workingOptions);
    if (!frame) return;  // too small a view: the bubble stays where it was
    // From the view's y-up space to the widget's top-down one.
    m_webcamOverlay->setBubbleFrame(QRectF(frame->x, viewHeight - frame->y - frame->height, frame->width, frame->height)
                                        .toRect());
}

} // namespace brimlark
