/*
 * Carries a recording from the request through the selection overlay and the idle HUD to the host
 * that does the capturing, then keeps the HUD in step while it runs. An entry either hands over to
 * the host's window flow or puts up an idle HUD, with the overlay opened first for the area and
 * social presets. The HUD's callbacks share one options cell: idle toggles edit it, and the record
 * button reads it and passes the result to fireCaptureFromHUD(). For overlay presets that only
 * commits the overlay, and completeSelection() then starts the recording. Once capture runs,
 * recordingStarted() switches the same HUD to recording mode.
 */
#include "app/shell/RecordingFlow.h"

#include "app/core/MainThread.h"
#include "RecordingCore/RecorderProtocol.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace brimlark {

namespace {

using SelectionOutcome = SelectionOverlayController::Outcome;

// Borrowed pointer, null when no HUD is up. Callers fetch it again at each use and don't keep it,
// because discardHUD() can empty the slot between two events.
RecordingHUD* liveHUD() { return RecordingHUD::shared.get(); }

// Tears the HUD down and clears it. The object itself goes on the next turn of the event loop,
// because this often runs inside one of its own callbacks (its close button, its record button).
void discardHUD() {
    // Emptying the slot before the teardown means that anything tearDown() triggers already finds
    // no HUD, and a nested call to this function returns at the null check.
    std::unique_ptr<RecordingHUD> hud = std::move(RecordingHUD::shared);
    if (!hud) return;
    hud->tearDown();
    // The release matters: a unique_ptr still owning the HUD at the closing brace would delete it
    // on the spot, under the callback that may be running.
    hud.release()->deleteLater();
}

// Pairs a preset that selects its region in the overlay with the aspect ratio the overlay starts
// with.
struct PresetRoute {
    HUDSourcePreset preset;
    AspectRatioPreset aspect;
};
// Being listed here is what makes showRecordingHUDIdle() open the overlay. A preset added to the
// enum but not to this table gets an idle HUD without a selection.
constexpr PresetRoute kOverlayPresets[] = {
    {HUDSourcePreset::area, AspectRatioPreset::any},
    {HUDSourcePreset::youtube, AspectRatioPreset::r16x9},
    {HUDSourcePreset::tiktok, AspectRatioPreset::r9x16},
    {HUDSourcePreset::instagram, AspectRatioPreset::r1x1},
};

// An empty result means "no overlay", which differs from a result holding `any`: the area preset
// does open the overlay, just without a fixed ratio.
std::optional<AspectRatioPreset> overlayAspect(HUDSourcePreset preset) {
    for (const auto& route : kOverlayPresets) {
        if (route.preset == preset) return route.aspect;
    }
    return std::nullopt;
}

} // namespace

// The comparison is exact, so "Circle" with a capital is unknown and comes back as "circle". The
// test of `stored` comes first because the lambda dereferences it.
std::string normalizedWebcamShape(const std::optional<std::string>& stored) {
    static const char* const known[] = {"circle", "rounded-portrait-3x4", "screen-side-fade"};
    if (stored && std::any_of(std::begin(known), std::end(known), [&](const char* s) { return *stored == s; }))
        return *stored;
    return "circle";
}

// For example 130 becomes 100 and -5 becomes 0. A stored 0 stays 0, since the default of 40 stands
// in only for a missing value.
std::int64_t normalizedWebcamFade(const std::optional<std::int64_t>& stored) {
    return stored ? std::clamp<std::int64_t>(*stored, 0, 100) : 40;
}

// The host is kept by reference and not owned, so it has to outlive the flow.
RecordingFlow::RecordingFlow(RecordingFlowHost& host, QObject* parent) : QObject(parent), m_host(host) {}

RecordingFlow::~RecordingFlow() = default;

// ---- the entry -----------------------------------------------------------------

void RecordingFlow::showRecordingHUDIdle(HUDSourcePreset preset) {
    assertMainThread();
    if (m_host.roadState().busy()) {
        // A second entry while recording brings the existing HUD back and nothing else.
        if (RecordingHUD* hud = liveHUD()) hud->bringToFront();
        return;
    }
    // A refused permission ends the entry before anything changes: an existing HUD and a pending
    // window pick stay as they were.
    if (!m_host.ensureCapturePermission()) return;
    // One copy of the options serves the whole entry: it seeds the overlay, the HUD's toggles and
    // the HUD's options cell. Later edits go to the cell, not to this copy.
    const RecordingOptions options = RecordingOptions::from(m_host.settings(), RecordingSourceKind::screen);
    pendingWindowSelection.reset();

    // The host's window flow takes over completely here, so neither the overlay nor a HUD is
    // created below.
    if (preset == HUDSourcePreset::window) {
        m_host.beginWindowRecordingFlow(options);
        return;
    }
    // The overlay opens without its own buttons because the HUD's record button commits it, by way
    // of fireCaptureFromHUD().
    if (const auto aspect = overlayAspect(preset)) {
        SelectionOverlayController::BeginOptions begin;
        begin.mode = SelectionMode::recording;
        begin.showButtons = false;
        begin.initialOptions = options;
        begin.style = RecordingOverlayStyle::hudControlled;
        begin.initialAspectPreset = *aspect;
        // Only a fixed ratio gets a pre-placed rectangle. For `any`, defaultPlacedRect() would
        // give a zero rectangle, so the field is left unset.
        if (*aspect != AspectRatioPreset::any) begin.initialRect = defaultPlacedRect(*aspect, m_host.mainVisibleFrame());
        begin.onBack = [] {};
        // The completion can arrive long after this call, so it holds the flow weakly and carries
        // its own copies of the preset and the options.
        m_host.openOverlay(std::move(begin), [self = QPointer<RecordingFlow>(this), preset,
                                              options](std::optional<SelectionOutcome> outcome) {
            if (self) self->completeSelection(preset, options, outcome);
        });
    }

    RecordingHUDCallbacks callbacks = makeRecordingHUDCallbacks(preset, options);
    // The old HUD has to go through discardHUD() first. Assigning over the shared pointer would
    // delete it immediately and without tearDown().
    discardHUD();
    RecordingHUD::shared = m_host.makeHUD(RecordingHUDMode::idle, options.microphoneEnabled, options.systemAudioEnabled,
                                          options.webcamEnabled, std::move(callbacks));
    RecordingHUD& hud = *RecordingHUD::shared;
    hud.show(options.microphoneEnabled);
    // The idle HUD shows a live level of the chosen microphone.
    hud.setMicrophoneDevice(options.microphoneDeviceId);
}

void RecordingFlow::completeSelection(HUDSourcePreset preset, const RecordingOptions& entryOptions,
                                      const std::optional<SelectionOutcome>& outcome) {
    // Both sides must reach minimumSide: 8 x 8 starts a recording, while 200 x 7 counts as no
    // selection and takes the HUD down, just like a missing outcome.
    if (outcome && outcome->rect.width >= minimumSide && outcome->rect.height >= minimumSide) {
        // Options carried by the outcome win over those captured at the entry. The webcam fields
        // are then overwritten from the settings as they are now.
        RecordingOptions options = optionsWithStoredWebcamGeometry(outcome->recordingOptions.value_or(entryOptions));
        // Area and social recordings are never framed.
        options.frameStyle.reset();
        // The HUD is deliberately still up after this. presentRecordingHUD() finds it once the
        // recording starts and changes its mode.
        m_host.startAreaRecording(outcome->rect, std::string(hudSourcePresetText(preset)), std::move(options));
        return;
    }
    discardHUD();
}

// Fits the ratio, which is height divided by width, into 45% of the frame and centres it. In the
// fallback frame the limits are 576 x 360. A ratio of 0.5625 gives 576 x 324 at (352, 238); a
// ratio of 1 would need 576 of height, so it is cut to 360 x 360 at (460, 220).
Rect RecordingFlow::defaultPlacedRect(AspectRatioPreset preset, std::optional<Rect> frame) {
    const auto ratio = aspectRatio(preset);
    if (!ratio) return {};
    const Rect reference = frame.value_or(Rect{0, 0, 1280, 800});
    const double maxWidth = 0.45 * reference.width, maxHeight = 0.45 * reference.height;
    double width = 0, height = 0;
    // Tall shapes start from the height limit and fall back to the width limit. With 16/9 in a 400
    // x 1000 frame the limits are 180 x 450; a height of 450 needs a width of about 253, so the
    // result is 180 x 320.
    if (*ratio > 1) {
        height = maxHeight;
        width = maxHeight / *ratio;
        if (maxWidth < width) {
            width = maxWidth;
            height = *ratio * maxWidth;
        }
    } else {
        width = maxWidth;
        height = *ratio * maxWidth;
        if (maxHeight < height) {
            height = maxHeight;
            width = maxHeight / *ratio;
        }
    }
    // The frame's own origin is added in, so the rectangle stays centred on a screen that does not
    // start at 0, 0.
    return {reference.x + reference.width / 2 - width / 2, reference.y + reference.height / 2 - height / 2, width,
            height};
}

RecordingOptions RecordingFlow::optionsWithStoredWebcamGeometry(RecordingOptions options) const {
    return withStoredWebcamGeometry(std::move(options), m_host.settings());
}

// Replaces whatever webcam device, size, shape and fade the options held. The webcamEnabled flag
// and the audio choices pass through untouched, so a toggle made in the HUD survives.
RecordingOptions withStoredWebcamGeometry(RecordingOptions options, const AppSettings& settings) {
    options.webcamDeviceId = settings.recordingWebcamDeviceId.empty() ? "default" : settings.recordingWebcamDeviceId;
    options.webcamSize = settings.recordingWebcamSize;
    options.webcamShape = normalizedWebcamShape(settings.recordingWebcamShape);
    options.webcamFadeIntensityRaw = normalizedWebcamFade(settings.recordingWebcamFadeIntensityRaw);
    return options;
}

// ---- the HUD's callbacks ------------------------------------------------------------

RecordingHUDCallbacks RecordingFlow::makeRecordingHUDCallbacks(HUDSourcePreset preset,
                                                               const RecordingOptions& options) {
    // The options cell: one per HUD, edited by the idle toggles and read by the record button.
    const auto cell = std::make_shared<RecordingOptions>(options);
    const QPointer<RecordingFlow> self(this);
    // Runs `body` with the flow while it lives.
    const auto with = [self](auto body) {
        // The check runs at each call, not when the callback is made. A HUD that outlives the flow
        // can therefore still fire its buttons without effect.
        return [self, body](auto... arguments) {
            if (self) body(*self, arguments...);
        };
    };
    RecordingHUDCallbacks callbacks;
    // The cell is read when the button is pressed, so toggles made since the HUD appeared are
    // included. The callbacks share ownership of the cell and keep it alive.
    callbacks.onStartCapture = with([cell, preset](RecordingFlow& flow) {
        flow.fireCaptureFromHUD(preset, flow.optionsWithStoredWebcamGeometry(*cell));
    });
    callbacks.onCancelIdle = with([](RecordingFlow& flow) { flow.cancelIdle(); });
    callbacks.onStopTapped = with([](RecordingFlow& flow) { flow.m_host.stopRecording(); });
    callbacks.onHideTapped = [] {};
    // While busy, the switch goes to the recorder, and neither the cell nor the HUD changes here;
    // audioState() is what updates the HUD. When idle, it changes this HUD's options and leaves
    // the saved settings alone.
    callbacks.onMicToggled = with([cell](RecordingFlow& flow, bool on) {
        if (flow.m_host.roadState().busy()) return flow.m_host.setRecordedAudio(RecordedAudioSource::microphone, on);
        cell->microphoneEnabled = on;
        if (RecordingHUD* hud = liveHUD()) hud->setMicrophone(on);
    });
    callbacks.onMicDeviceMenu = with([cell](RecordingFlow& flow, QWidget* anchor) {
        if (flow.m_host.roadState().busy()) return;
        // The pick comes after this callback has returned, so `flow` cannot be captured by
        // reference. The weak pointer and the shared cell stay valid to test and use until then.
        const QPointer<RecordingFlow> weak(&flow);
        flow.showMicDeviceMenu(anchor, cell->microphoneDeviceId, cell->microphoneEnabled,
                               [weak, cell](bool enabled, std::string deviceID) {
                                   if (weak) weak->pickMicrophone(*cell, enabled, deviceID);
                               });
    });
    callbacks.onSystemAudioToggled = with([cell](RecordingFlow& flow, bool on) {
        if (flow.m_host.roadState().busy()) return flow.m_host.setRecordedAudio(RecordedAudioSource::system, on);
        cell->systemAudioEnabled = on;
        if (RecordingHUD* hud = liveHUD()) hud->setSystemAudio(on);
    });
    // Ignored while busy: unlike the audio switches, the camera has no path to a running recording
    // here.
    callbacks.onCameraToggled = with([cell](RecordingFlow& flow, bool on) {
        if (!flow.m_host.roadState().busy()) flow.toggleCamera(*cell, on);
    });
    callbacks.onCameraMenu = with([](RecordingFlow& flow, QWidget* anchor) {
        if (!flow.m_host.roadState().busy()) flow.m_host.showCameraPositionMenu(anchor);
    });
    // From here down the callbacks have no busy check, so these surfaces can be switched whatever
    // the recording state.
    callbacks.onCursorHighlightToggled = with([](RecordingFlow& flow, bool on) { flow.setCursorHighlight(on); });
    callbacks.onDrawModeToggled = with([](RecordingFlow& flow, bool on) { flow.setAnnotationMode(AnnotationMode::pen, on); });
    callbacks.onTextModeToggled = with([](RecordingFlow& flow, bool on) { flow.setAnnotationMode(AnnotationMode::text, on); });
    callbacks.onMarkerTapped = with([](RecordingFlow& flow) { flow.m_host.addMarker(); });
    callbacks.onFinishTapped = with([](RecordingFlow& flow) { flow.m_host.stopRecording(); });
    callbacks.onKeyComboIndicatorToggled = with([](RecordingFlow& flow, bool on) { flow.setKeyComboIndicator(on); });
    return callbacks;
}

void RecordingFlow::fireCaptureFromHUD(HUDSourcePreset preset, const RecordingOptions& options) {
    switch (preset) {
    case HUDSourcePreset::system:
        m_host.startFullScreenRecording(options);
        return;
    case HUDSourcePreset::window:
        // The window picked by the HUD's window capture, recorded without the configuration window;
        // without one the picker asks first and its pick comes back here.
        if (pendingWindowSelection) {
            // The source kind and window ID must be set on a copy, because the options from the
            // HUD describe a screen source.
            RecordingOptions windowOptions = options;
            windowOptions.sourceKind = RecordingSourceKind::window;
            windowOptions.windowID = pendingWindowSelection->windowID;
            m_host.startAreaRecording(pendingWindowSelection->rect, "window", std::move(windowOptions));
        } else {
            // A pick is stored and this method called again, which then takes the branch above,
            // with the options as they were at the button press. Cancelling the picker does
            // nothing, so the idle HUD stays for another try.
            m_host.presentWindowPicker(
                [self = QPointer<RecordingFlow>(this), preset, options](const CaptureRect& rect,
                                                                        std::uint32_t windowID, const std::string&) {
                    if (!self) return;
                    self->pendingWindowSelection = PendingWindow{rect, windowID};
                    self->fireCaptureFromHUD(preset, options);
                },
                [] {});
        }
        return;
    // Covers the presets that use the overlay. Without a usable selection the press has no effect
    // and the HUD stays up.
    default:
        // The overlay ends, and its completion starts the recording.
        if (m_host.overlayHasUsableSelection()) m_host.commitOverlay(options);
        return;
    }
}

void RecordingFlow::cancelIdle() {
    // With a recording this stops it; during the countdown it abandons the preparation.
    m_host.stopRecording();
    pendingWindowSelection.reset();
    m_host.cancelOverlay();
    m_host.closeWebcamBubble();
    m_host.setCursorRing(false);
    m_host.dismissAnnotations();
    m_host.setKeyChips(false);
    // If ending the overlay has already run completeSelection() without an outcome, the HUD is
    // gone by now and this returns at its null check.
    discardHUD();
}

void RecordingFlow::pickMicrophone(RecordingOptions& cell, bool enabled, const std::string& deviceID) {
    cell.microphoneEnabled = enabled;
    cell.microphoneDeviceId = deviceID;
    // Unlike the toggle, a pick from the menu is the user's lasting choice.
    AppSettings settings = m_host.settings();
    settings.recordingMicrophoneEnabled = enabled;
    settings.recordingMicrophoneDeviceId = deviceID;
    m_host.saveSettings(settings);
    if (RecordingHUD* hud = liveHUD()) {
        hud->setMicrophoneDevice(deviceID);
        hud->setMicrophone(enabled);
    }
}

void RecordingFlow::toggleCamera(RecordingOptions& cell, bool on) {
    cell.webcamEnabled = on;
    // The device tested is the one in the cell, while size, shape and fade are read afresh below,
    // so the bubble opens with the current settings.
    if (on && m_host.cameraAvailable(cell.webcamDeviceId)) {
        const AppSettings& settings = m_host.settings();
        cell.webcamSize = settings.recordingWebcamSize;
        cell.webcamShape = normalizedWebcamShape(settings.recordingWebcamShape);
        cell.webcamFadeIntensityRaw = normalizedWebcamFade(settings.recordingWebcamFadeIntensityRaw);
        m_host.showWebcamBubble(cell);
        // A zero timer runs on a later turn of the event loop, after this handler has returned.
        // Passing `this` as context drops the call if the flow is destroyed first.
        QTimer::singleShot(0, this, [this] { m_host.repositionWebcamWithinCaptureArea(); });
    } else {
        // Without the camera the options still say on, and so does the HUD; only the bubble is missing.
        m_host.closeWebcamBubble();
    }
    if (RecordingHUD* hud = liveHUD()) hud->setCamera(on);
}

// ---- the microphone menu --------------------------------------------------------------

std::vector<HUDPopoverEntry> microphoneMenuEntries(const std::vector<AudioDevice>& devices,
                                                   const std::string& selectedDeviceId, bool microphoneEnabled,
                                                   platform::PermissionState access,
                                                   const std::function<void(bool, std::string)>& onPick,
                                                   const std::function<void()>& openSettings) {
    const auto row = [](QString title, QString symbol, std::optional<QString> subtitle, bool selected, bool enabled,
                        std::function<void()> action) {
        return HUDPopoverEntry::action(HUDPopoverAction{.title = std::move(title),
                                                        .symbol = std::move(symbol),
                                                        .subtitle = std::move(subtitle),
                                                        .isSelected = selected,
                                                        .isEnabled = enabled,
                                                        .action = std::move(action)});
    };
    std::vector<HUDPopoverEntry> entries{HUDPopoverEntry::header("Microphone", "Input")};
    // An empty ID and "default" mean the same thing. If the stored device is no longer in the
    // list, no device row is marked, and System Default isn't either.
    const bool systemDefault = selectedDeviceId == "default" || selectedDeviceId.empty();
    entries.push_back(row("System Default", "mic.fill", "Automatic", microphoneEnabled && systemDefault, true,
                          [onPick] { onPick(true, "default"); }));
    // Each action owns copies of the callback and the device ID, because the menu is used after
    // this function and its device list are gone.
    for (const auto& device : devices) {
        // Device names come from the sound server and are drawn as plain text by the menu.
        entries.push_back(row(QString::fromStdString(device.name), "mic.fill", std::nullopt,
                              microphoneEnabled && selectedDeviceId == device.id, true,
                              [onPick, id = device.id] { onPick(true, id); }));
    }
    // This row is information only: disabled and without an action. System Default above can still
    // be picked.
    if (devices.empty()) entries.push_back(row("No microphones found", "mic.slash", std::nullopt, false, false, nullptr));
    entries.push_back(HUDPopoverEntry::separator());
    // Picking this also passes "default", so pickMicrophone() replaces the stored device;
    // switching the microphone on later does not bring the earlier device back.
    entries.push_back(row("No microphone", "mic.slash.fill", "Off", !microphoneEnabled, true,
                          [onPick] { onPick(false, "default"); }));
    if (access == platform::PermissionState::restricted || access == platform::PermissionState::denied) {
        entries.push_back(HUDPopoverEntry::section("Permission"));
        entries.push_back(row("Open Microphone Settings", "gearshape.fill", std::nullopt, false, true, openSettings));
    }
    return entries;
}

void RecordingFlow::showMicDeviceMenu(QWidget* anchor, const std::string& selectedDeviceId, bool microphoneEnabled,
                                      std::function<void(bool, std::string)> onPick) {
    const QPointer<RecordingFlow> self(this);
    const QPointer<QWidget> weakAnchor(anchor);
    // The answer may come later, so the selection and the enabled state are copied as of the
    // click. Both weak pointers are tested when it arrives, since either the flow or the anchor
    // may be gone.
    m_host.listMicrophones([self, weakAnchor, selectedDeviceId, microphoneEnabled,
                            onPick = std::move(onPick)](std::vector<AudioDevice> devices, platform::PermissionState access) {
        // The HUD may have gone while the devices were listed.
        if (!self || !weakAnchor) return;
        auto entries = microphoneMenuEntries(devices, selectedDeviceId, microphoneEnabled, access, onPick, [self] {
            if (self) self->m_host.openMicrophoneSettings();
        });
        self->m_host.showPopover(std::move(entries), weakAnchor, microphoneMenuWidth);
    });
}

// ---- recording-time surfaces and the capture manager's handlers ---------------------------

void RecordingFlow::setCursorHighlight(bool on) {
    m_host.setCursorRing(on);
    if (RecordingHUD* hud = liveHUD()) hud->cursorHighlightOn = on;
}

void RecordingFlow::setAnnotationMode(AnnotationMode mode, bool on) {
    // The overlay has to be shown before the mode is switched, because the host's switch acts on
    // the shown overlay.
    if (!m_host.annotationsShown()) {
        // Looks the HUD up when the annotations end, as it may have been replaced or discarded
        // since they were shown.
        m_host.presentAnnotations([] {
            if (RecordingHUD* hud = liveHUD()) hud->drawModeOn = false;
        });
    }
    m_host.setAnnotationMode(mode, on);
    RecordingHUD* hud = liveHUD();
    if (!hud) return;
    if (mode == AnnotationMode::pen) hud->drawModeOn = on;
    else if (on) hud->drawModeOn = false;  // text mode replaces the pen; turning text off leaves the flag
}

void RecordingFlow::setKeyComboIndicator(bool on) { m_host.setKeyChips(on); }

void RecordingFlow::recordingStarted(const std::string& outputPath) {
    const RecordingRoadState road = m_host.roadState();
    // The start time falls back to the present moment when the capture manager reports none, so
    // markers still get a reference point.
    m_host.startMarkers(outputPath, road.activeStartedAt.value_or(std::chrono::system_clock::now()));
    presentRecordingHUD();
    m_host.repositionWebcamWithinCaptureArea();
}

void RecordingFlow::presentRecordingHUD() {
    // The idle HUD is reused together with its callbacks and options cell. From now on roadState()
    // decides whether its switches go to the recorder or to the cell.
    if (RecordingHUD* hud = liveHUD()) {
        hud->setMode(RecordingHUDMode::recording);
        // The toggles show the recorder's audio state at once.
        if (const auto state = m_host.recordingAudioState()) audioState(state->first, state->second);
        return;
    }
    // A recording that did not start from the HUD still gets one.
    const RecordingRoadState road = m_host.roadState();
    const RecordingOptions options =
        road.activeOptions.value_or(RecordingOptions::from(m_host.settings(), RecordingSourceKind::screen));
    RecordingHUDCallbacks callbacks = makeRecordingHUDCallbacks(HUDSourcePreset::area, options);
    // Without active options the switches all start off, although the cell is still filled from
    // the settings.
    const bool active = road.activeOptions.has_value();
    RecordingHUD::shared = m_host.makeHUD(RecordingHUDMode::recording, active && options.microphoneEnabled,
                                          active && options.systemAudioEnabled, active && options.webcamEnabled,
                                          std::move(callbacks));
    RecordingHUD::shared->show(active && options.microphoneEnabled);
}

void RecordingFlow::audioLevels(float microphone, float system) {
    RecordingHUD* hud = liveHUD();
    // An idle HUD shows the level of its own microphone preview, so the recorder's levels are let
    // through only in recording mode.
    if (hud && hud->mode() == RecordingHUDMode::recording) hud->applyLevels(microphone, system);
}

void RecordingFlow::audioState(const RecordingAudioState& state, bool pending) {
    // A state that arrives while there is no HUD is dropped. presentRecordingHUD() asks for the
    // current state when it switches an existing HUD over.
    if (RecordingHUD* hud = liveHUD()) hud->applyAudioState(state, pending);
}

// Narrower than cancelIdle(): it does not stop the recorder, and it leaves the overlay, the webcam
// bubble and the pending window pick alone. With no HUD up, the first call does nothing.
void RecordingFlow::dismissRecordingSurfaces() {
    discardHUD();
    m_host.setCursorRing(false);
    m_host.dismissAnnotations();
    m_host.setKeyChips(false);
}

} // namespace brimlark
