/*
 * Edits one RecordingOptions value through a scrolling column of cards and hands copies of it to
 * the host. A control's handler writes its field in m_options, refreshes dependent rows where
 * there are any, and calls report(). New device lists take the same path, but first pass through a
 * reconcile step that may change the chosen device or switch the input off, and report only if the
 * options differ afterwards. The frame style is also held in m_frameStyle, so that it outlives
 * being switched off in the options.
 */
#include "RecordingConfigSidebar.h"

#include "LayoutPresetButton.h"
#include "PlainLabel.h"
#include "WebcamPickers.h"
#include "app/controls/BrimlarkSlider.h"
#include "app/controls/BrimlarkToggle.h"
#include "app/controls/DarkSurfaceLook.h"
#include "app/controls/SettingsCard.h"
#include "app/controls/SymbolIcons.h"
#include "app/controls/ThinScroller.h"
#include "app/controls/Theme.h"
#include "app/core/MainThread.h"
#include "app/recorder-client/RecordingInputDevices.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace brimlark {

namespace {

// These limits serve both the slider's range and sliderScale(), so the handle can reach each value
// the clamp lets through. The maximum doubles as the default.
constexpr double kMinimumScale = 0.5;
constexpr double kMaximumScale = 1.0;

QLabel* textLabel(const QString& text, int pointSize, QFont::Weight weight, const QColor& colour, QWidget* parent) {
    QLabel* label = plainLabel(parent, pointSize, weight, colour);
    // plainLabel() returns an empty label, so the text is set here.
    label->setText(text);
    return label;
}

QColor white(double alpha) { return QColor::fromRgbF(1, 1, 1, float(alpha)); }

// A title above its card.
QWidget* group(const QString& title, QWidget* card, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // The title gets a widget of its own so that the 14 unit indent moves only the title and the
    // card below keeps the full width.
    auto* header = new QWidget(box);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(14, 0, 0, 0);
    headerRow->addWidget(textLabel(title, 12, QFont::Medium, white(0.6), header));
    column->addWidget(header);
    // The cards are built without a parent; from here the box owns the card and deletes it with
    // itself.
    card->setParent(box);
    column->addWidget(card);
    return box;
}

// The slider's place for a stored scale: clamped, and the default for a non-number.
double sliderScale(double scale) {
    // NaN compares false with both limits and would come through the clamp unchanged. Either
    // infinity takes the default too, so negative infinity gives 1.0 and not 0.5.
    if (!std::isfinite(scale)) return kMaximumScale;
    return std::clamp(scale, kMinimumScale, kMaximumScale);
}

int sliderWebcamSize(std::int64_t size) {
    // Clamped while still 64 bits wide, then narrowed: a stored 5000000000 becomes the maximum
    // instead of losing its high bits in the conversion to int.
    return int(std::clamp<std::int64_t>(size, RecordingConfigSidebar::minimumWebcamSize,
                                        RecordingConfigSidebar::maximumWebcamSize));
}

// Keeps the order of the devices; the reconcile steps need only the ids, not the names.
std::vector<std::string> ids(const std::vector<AudioDevice>& devices) {
    std::vector<std::string> out;
    for (const auto& device : devices) out.push_back(device.id);
    return out;
}

std::vector<std::string> ids(const std::vector<CameraChoice>& cameras) {
    std::vector<std::string> out;
    for (const auto& camera : cameras) out.push_back(camera.id);
    return out;
}

} // namespace

// m_frameStyle is read from m_options, not from the moved-from setup, so m_options has to be
// initialised first; members are initialised in the order the class declares them. In the body,
// reconciling comes before buildView(), because the switches and popups take their first state
// from the options. The refresh calls come last, as they reach into the cards that buildView()
// creates.
RecordingConfigSidebar::RecordingConfigSidebar(Setup setup, QWidget* parent)
    : QWidget(parent), m_options(std::move(setup.options)),
      m_frameStyle(m_options.frameStyle.value_or(FrameStyle::enabledDefault())),
      m_audioDevices(std::move(setup.microphones)), m_cameras(std::move(setup.cameras)), m_prompts(setup.prompts),
      m_backgroundSources(std::move(setup.backgrounds)), m_presentingWindow(setup.presentingWindow) {
    assertMainThread();
    setFixedWidth(width);
    reconcileMicrophoneSelection();
    reconcileWebcamSelection();
    buildView(setup.appIcon, setup.appName);
    refreshMicrophoneControls();
    refreshWebcamControls();
}

void RecordingConfigSidebar::report() {
    // The callback gets a temporary copy, so its argument stays the same even if the callback
    // leads back into a method here that changes m_options. Without a callback the change is kept
    // and nobody is told.
    if (onOptionsChanged) onOptionsChanged(RecordingOptions(m_options));
}

// ---- building -------------------------------------------------------------------------------

void RecordingConfigSidebar::buildView(const QImage& appIcon, const QString& appName) {
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The document follows the viewport's width, which the column needs since the horizontal
    // scroll bar is off.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto* document = new QWidget;
    document->setAutoFillBackground(false);
    auto* stack = new QVBoxLayout(document);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(24);
    stack->addWidget(group(QStringLiteral("Source"), buildSourceCard(appIcon, appName), document));
    stack->addWidget(group(QStringLiteral("Audio"), buildAudioCard(), document));
    stack->addWidget(group(QStringLiteral("Camera"), buildCameraCard(), document));
    stack->addWidget(group(QStringLiteral("Background"), buildBackgroundCard(), document));
    stack->addWidget(group(QStringLiteral("Layout"), buildLayoutCard(), document));
    stack->addStretch(1);  // the content starts at the top
    // The scroll area takes ownership of the document, which was made without a parent. Its layout
    // has to be in place before this call, or the document would not show.
    m_scroll->setWidget(document);
    // The dark look first: it leaves a widget's style alone once it has given it one.
    applyDarkSurfaceLook(m_scroll);
    ThinScroller::apply(m_scroll);
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(m_scroll);
}

void RecordingConfigSidebar::showSourceIcon(const QImage& appIcon) {
    // A null image clears the label, so the icon of an earlier source does not stay beside a new
    // name. Others shrink or grow in proportion: 512 × 256 becomes 26 × 13, centred by the label.
    m_sourceIcon->setPixmap(appIcon.isNull() ? QPixmap()
                                             : QPixmap::fromImage(appIcon.scaled(26, 26, Qt::KeepAspectRatio,
                                                                                 Qt::SmoothTransformation)));
}

QWidget* RecordingConfigSidebar::buildSourceCard(const QImage& appIcon, const QString& appName) {
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    m_sourceIcon = new QLabel(content);
    m_sourceIcon->setFixedSize(26, 26);
    m_sourceIcon->setAlignment(Qt::AlignCenter);
    showSourceIcon(appIcon);
    m_sourceName = textLabel(appName, 13, QFont::DemiBold, Qt::white, content);
    m_sourceName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);  // long names are cut, never widen
    m_changeWindow = new QToolButton(content);
    m_changeWindow->setAutoRaise(true);
    m_changeWindow->setIcon(QIcon(symbolPixmap(QStringLiteral("arrow.triangle.2.circlepath"), QSize(16, 16), white(0.7), 2.0)));
    m_changeWindow->setToolTip(QStringLiteral("Change window"));
    m_changeWindow->setAccessibleName(QStringLiteral("Change window"));
    // The callback is looked up at the click, so the host can set or replace it after
    // construction.
    connect(m_changeWindow, &QToolButton::clicked, this, [this] {
        if (onChangeWindow) onChangeWindow();
    });
    row->addWidget(m_sourceIcon);
    row->addWidget(m_sourceName, 1);
    row->addWidget(m_changeWindow);
    content->setFixedHeight(40);
    return new SettingsCard({SettingsRow::custom(content, 0)});
}

QWidget* RecordingConfigSidebar::buildAudioCard() {
    m_micSwitch = new BrimlarkToggle;
    // The state is set before the handler is attached. micToggled() refreshes rows of m_audioCard,
    // which does not exist until the end of this method, so it must not run from here.
    m_micSwitch->setOn(m_options.microphoneEnabled);
    m_micSwitch->setOnToggle([this](Qt::CheckState state) { micToggled(state == Qt::Checked); });
    m_micPopup = new QComboBox;
    populateMicDevicePopup();
    // QComboBox sends activated only for a choice by the user, so refilling the popup in
    // updateMicrophones() does not come back as a device change.
    connect(m_micPopup, &QComboBox::activated, this, [this] { micDeviceChanged(); });
    m_sysAudioSwitch = new BrimlarkToggle;
    m_sysAudioSwitch->setOn(m_options.systemAudioEnabled);
    m_sysAudioSwitch->setOnToggle([this](Qt::CheckState state) { sysAudioToggled(state == Qt::Checked); });
    auto* help = textLabel(QStringLiteral("Connect a microphone to include your voice."), 12, QFont::Normal, white(0.55), nullptr);
    help->setWordWrap(true);
    // The order of the rows is fixed by the row constants in refreshMicrophoneControls(): the
    // device row is second and the help row last. Moving a row here means changing those
    // constants, or the wrong row is hidden.
    m_audioCard = new SettingsCard({
        SettingsRow::standard(QStringLiteral("mic.fill"), QStringLiteral("Microphone"), m_micSwitch, false),
        SettingsRow::standard({}, QStringLiteral("Device"), m_micPopup, true),
        SettingsRow::standard(QStringLiteral("speaker.wave.2.fill"), QStringLiteral("System audio"), m_sysAudioSwitch, false),
        SettingsRow::custom(help, 10),
    });
    return m_audioCard;
}

QWidget* RecordingConfigSidebar::buildCameraCard() {
    m_webcamSwitch = new BrimlarkToggle;
    // As with the microphone, the state goes in before the handler, since webcamToggled() needs
    // m_cameraCard.
    m_webcamSwitch->setOn(m_options.webcamEnabled);
    m_webcamSwitch->setOnToggle([this](Qt::CheckState state) { webcamToggled(state == Qt::Checked); });
    m_webcamPopup = new QComboBox;
    populateWebcamDevicePopup();
    connect(m_webcamPopup, &QComboBox::activated, this, [this] { webcamDeviceChanged(); });
    m_positionPicker = new WebcamPositionPicker(m_options.webcamPosition);
    // Neither position nor shape affects which rows are shown, so these handlers store and report
    // without a refresh.
    m_positionPicker->onChange = [this](const std::string& position) {
        m_options.webcamPosition = position;
        report();
    };
    // An unknown shape text shows the circle and stays as it is until a shape is picked.
    m_shapePicker = new WebcamShapeIconPicker(webcamShapeOrCircle(m_options.webcamShape));
    m_shapePicker->onChange = [this](WebcamShapePreset shape) {
        // The options keep the shape as text, so the picked preset is turned back into its name.
        m_options.webcamShape = json::enumToString(shape);
        report();
    };
    m_sizeSlider = new BrimlarkSlider;
    m_sizeSlider->setDoubleRange(minimumWebcamSize, maximumWebcamSize);
    // The stored size stays as it is until the slider moves.
    m_sizeSlider->setDoubleValue(sliderWebcamSize(m_options.webcamSize));
    // Connected after the value is set. The other way round, a stored size outside the range would
    // be overwritten by its clamped value just by opening the sidebar.
    connect(m_sizeSlider, &BrimlarkSlider::doubleValueChanged, this, [this](double value) { webcamSizeChanged(value); });
    auto* help = textLabel(QStringLiteral("Connect a camera to include webcam video."), 12, QFont::Normal, white(0.55), nullptr);
    help->setWordWrap(true);
    // refreshWebcamControls() addresses these rows by position: the second to the fifth appear and
    // vanish together, and the last is the help text. Keep the order in step with its row
    // constants.
    m_cameraCard = new SettingsCard({
        SettingsRow::standard(QStringLiteral("video.fill"), QStringLiteral("Webcam"), m_webcamSwitch, false),
        SettingsRow::standard({}, QStringLiteral("Camera"), m_webcamPopup, true),
        SettingsRow::standard({}, QStringLiteral("Position"), m_positionPicker, false),
        SettingsRow::standard({}, QStringLiteral("Shape"), m_shapePicker, false),
        SettingsRow::standard({}, QStringLiteral("Size"), m_sizeSlider, true),
        SettingsRow::custom(help, 10),
    });
    return m_cameraCard;
}

QWidget* RecordingConfigSidebar::buildBackgroundCard() {
    // The prompts pointer is dereferenced without a check, so the setup must supply one.
    m_backgroundPicker = new BackgroundPickerView(m_frameStyle, *m_prompts, m_backgroundSources);
    m_backgroundPicker->presentingWindow = m_presentingWindow;
    m_backgroundPicker->onStyleChanged = [this](const FrameStyle& style) {
        m_frameStyle = style;
        // A style that is off is stored as no style at all. m_frameStyle still holds it, so a
        // later layout or scale change switches framing on again with the other values as they
        // were.
        m_options.frameStyle = style.enabled ? std::optional(style) : std::nullopt;
        report();
    };
    return new SettingsCard({SettingsRow::custom(m_backgroundPicker, 12)});
}

QWidget* RecordingConfigSidebar::buildLayoutCard() {
    auto* tiles = new QWidget;
    auto* row = new QHBoxLayout(tiles);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // The custom layout gets no tile. If the stored style uses it, no tile starts out selected.
    for (FrameLayout layout : {FrameLayout::centered, FrameLayout::large, FrameLayout::padded}) {
        auto* column = new QVBoxLayout;
        column->setSpacing(5);
        auto* tile = new LayoutPresetButton(layout, tiles);
        tile->setSelected(layout == m_frameStyle.layout);
        tile->onSelect = [this](FrameLayout picked) { layoutPicked(picked); };
        column->addWidget(tile, 0, Qt::AlignHCenter);
        auto* caption = textLabel(LayoutPresetButton::title(layout), 10, QFont::Medium, white(0.7), tiles);
        caption->setAlignment(Qt::AlignHCenter);
        column->addWidget(caption);
        row->addLayout(column, 1);
        // Remembered so that layoutPicked() can update the whole row; the tiles themselves belong
        // to their parent widget.
        m_layoutCards.push_back(tile);
    }
    m_scaleSlider = new BrimlarkSlider;
    m_scaleSlider->setDoubleRange(kMinimumScale, kMaximumScale);
    m_scaleSlider->setDoubleValue(sliderScale(m_frameStyle.scale));
    // Connected after the value is set, because scaleChanged() also turns the frame style on.
    // Reporting the starting value would enable framing the user had left off.
    connect(m_scaleSlider, &BrimlarkSlider::doubleValueChanged, this, [this](double value) { scaleChanged(value); });
    return new SettingsCard({SettingsRow::custom(tiles, 12),
                             SettingsRow::standard({}, QStringLiteral("Scale"), m_scaleSlider, true)});
}

// ---- devices --------------------------------------------------------------------------------

void RecordingConfigSidebar::reconcileMicrophoneSelection() {
    // The stored choice is checked against the devices now present, and the outcome replaces both
    // id and switch state. It reads m_audioDevices, so a new list must be stored before this runs,
    // and the popup filled after it.
    const RecordingInputSelection selection(m_options.microphoneDeviceId, m_options.microphoneEnabled, ids(m_audioDevices));
    m_options.microphoneDeviceId = selection.deviceID;
    m_options.microphoneEnabled = selection.enabled;
}

void RecordingConfigSidebar::reconcileWebcamSelection() {
    // The same rule for the camera, with its own id and switch, so losing one kind of device
    // leaves the other's settings alone.
    const RecordingInputSelection selection(m_options.webcamDeviceId, m_options.webcamEnabled, ids(m_cameras));
    m_options.webcamDeviceId = selection.deviceID;
    m_options.webcamEnabled = selection.enabled;
}

void RecordingConfigSidebar::populateMicDevicePopup() {
    // The first entry's wording depends on the list: without devices it says so, otherwise it
    // offers the default.
    const QString first = m_audioDevices.empty() ? QStringLiteral("No microphone available") : QStringLiteral("Default");
    fillDevicePopup(*m_micPopup, microphoneEntries(m_audioDevices, first), m_options.microphoneDeviceId, Qt::white);
}

void RecordingConfigSidebar::populateWebcamDevicePopup() {
    const QString first = m_cameras.empty() ? QStringLiteral("No camera available") : QStringLiteral("Default");
    fillDevicePopup(*m_webcamPopup, cameraEntries(m_cameras, first), m_options.webcamDeviceId, Qt::white);
}

void RecordingConfigSidebar::refreshMicrophoneControls() {
    const bool any = !m_audioDevices.empty();
    // The device row and the help row are never shown together. With a microphone present but
    // switched off, both are hidden; with none present, only the help shows.
    m_audioCard->setRowVisible(microphoneDeviceRow, m_options.microphoneEnabled && any);
    m_audioCard->setRowVisible(audioHelpRow, !any);
    // Set from the options, not from the last click, so a switch turned on while no microphone is
    // present goes back to off.
    m_micSwitch->setOn(m_options.microphoneEnabled);
    m_micSwitch->setEnabled(any);
    m_micSwitch->setToolTip(any ? QString() : QStringLiteral("Connect a microphone to enable microphone recording."));
    m_micPopup->setEnabled(any && m_options.microphoneEnabled);
}

void RecordingConfigSidebar::refreshWebcamControls() {
    const bool any = !m_cameras.empty();
    // One condition governs the four detail rows and the popup: a camera must be present and
    // switched on. With none present the help row takes their place and the tool tip explains the
    // disabled switch.
    const bool shown = m_options.webcamEnabled && any;
    for (int row : {cameraRow, positionRow, shapeRow, sizeRow}) m_cameraCard->setRowVisible(row, shown);
    m_cameraCard->setRowVisible(cameraHelpRow, !any);
    m_webcamSwitch->setOn(m_options.webcamEnabled);
    m_webcamSwitch->setEnabled(any);
    m_webcamSwitch->setToolTip(any ? QString() : QStringLiteral("Connect a camera to enable webcam recording."));
    m_webcamPopup->setEnabled(shown);
}

void RecordingConfigSidebar::updateMicrophones(std::vector<AudioDevice> devices) {
    assertMainThread();
    // Copied before reconciling, to tell whether the new list altered the options. Plugging in a
    // second microphone that leaves the selection as it was refills the popup but reports nothing.
    const RecordingOptions before = m_options;
    m_audioDevices = std::move(devices);
    // Reconcile first, then refill, then refresh: the popup is filled with the reconciled id, and
    // the rows follow the reconciled switch state.
    reconcileMicrophoneSelection();
    populateMicDevicePopup();
    refreshMicrophoneControls();
    if (m_options != before) report();
}

void RecordingConfigSidebar::updateCameras(std::vector<CameraChoice> cameras) {
    assertMainThread();
    // Same sequence as for microphones: compare against the options as they were, so the host
    // hears only of a selection that really changed.
    const RecordingOptions before = m_options;
    m_cameras = std::move(cameras);
    reconcileWebcamSelection();
    populateWebcamDevicePopup();
    refreshWebcamControls();
    if (m_options != before) report();
}

// ---- the controls ---------------------------------------------------------------------------

void RecordingConfigSidebar::setSource(std::uint32_t windowID, const QString& appName, const QImage& appIcon) {
    assertMainThread();
    // The kind is set along with the id, so options that described another kind of source become a
    // window recording. Audio, camera and style settings stay as they are.
    m_options.sourceKind = RecordingSourceKind::window;
    m_options.windowID = windowID;
    showSourceIcon(appIcon);
    m_sourceName->setText(appName);
    report();
}

void RecordingConfigSidebar::micToggled(bool on) {
    assertMainThread();
    // Cannot become true without a device. The chosen device id is left untouched, so switching
    // off and on again returns to the same microphone.
    m_options.microphoneEnabled = !m_audioDevices.empty() && on;
    // Refreshed before reporting, so the rows already match the options when the host's callback
    // runs.
    refreshMicrophoneControls();
    report();
}

void RecordingConfigSidebar::micDeviceChanged() {
    assertMainThread();
    m_options.microphoneDeviceId = selectedDeviceID(*m_micPopup);
    report();
}

void RecordingConfigSidebar::sysAudioToggled(bool on) {
    assertMainThread();
    // System audio depends on no device list, so there is nothing to check or refresh.
    m_options.systemAudioEnabled = on;
    report();
}

void RecordingConfigSidebar::webcamToggled(bool on) {
    assertMainThread();
    // Same guard as for the microphone: with an empty camera list the result is off whatever the
    // switch says.
    m_options.webcamEnabled = !m_cameras.empty() && on;
    refreshWebcamControls();
    report();
}

void RecordingConfigSidebar::webcamDeviceChanged() {
    assertMainThread();
    m_options.webcamDeviceId = selectedDeviceID(*m_webcamPopup);
    report();
}

void RecordingConfigSidebar::webcamSizeChanged(double value) {
    assertMainThread();
    // The slider works in fractions and the options in whole numbers; halves round away from zero,
    // so 180.5 is stored as 181.
    m_options.webcamSize = std::llround(value);
    report();
}

void RecordingConfigSidebar::layoutPicked(FrameLayout layout) {
    assertMainThread();
    m_frameStyle.layout = layout;
    // Picking a layout switches framing on, even if it was off, since a disabled style would not
    // be stored with the pick visible.
    m_frameStyle.enabled = true;
    // Each tile compares itself with the pick, so the earlier one loses its mark in the same pass.
    for (LayoutPresetButton* tile : m_layoutCards) tile->setSelected(tile->layout() == layout);
    m_options.frameStyle = m_frameStyle;
    report();
}

void RecordingConfigSidebar::scaleChanged(double value) {
    assertMainThread();
    // Passed through the same clamp as a stored scale, so 0.3 would be kept as 0.5 and a
    // non-number as 1.0. As with a layout pick, moving the slider switches framing on.
    m_frameStyle.scale = sliderScale(value);
    m_frameStyle.enabled = true;
    m_options.frameStyle = m_frameStyle;
    report();
}

} // namespace brimlark
