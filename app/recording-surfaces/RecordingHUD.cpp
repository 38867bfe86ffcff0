/*
 * Connects the floating bar to the shell in both directions. Taps travel from the bar's controls
 * through the closures set in wireControls() to the callbacks, while the shell's setters write
 * state straight into the same controls. The mode decides where the microphone meter gets its
 * values: the pre-flight monitor while idle, applyLevels() while recording, and each path drops
 * what arrives in the other mode. Construction only prepares the window; show() or a switch to
 * recording starts the clock-driven timer, whose ticks write the elapsed time and clear meters
 * that have gone quiet. tearDown() stops the activity but leaves the object alive, so the
 * destructor still has to cut off reports under way.
 */
#include "RecordingHUD.h"

#include "FloatingSurface.h"
#include "SurfaceClock.h"
#include "SurfaceGeometry.h"

#include "RecordingCore/RecorderProtocol.h"
#include "app/controls/HUDPopover.h"
#include "app/controls/Theme.h"
#include "app/controls/WindowShape.h"
#include "app/core/MainThread.h"

#include <QGuiApplication>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace brimlark {

namespace {

// Indexed by the enum's numeric value, so the order must match HUDSourcePreset: youtube has the
// value 3 and finds the fourth text. A preset added to the enum needs its text at the same
// position here.
constexpr std::array<std::string_view, 6> presetTexts{"area", "window", "system", "youtube", "tiktok", "instagram"};

} // namespace

// The index is not range-checked, so the value must be one of the declared presets. The returned
// view points at a string literal and stays valid for the whole run.
std::string_view hudSourcePresetText(HUDSourcePreset preset) { return presetTexts[static_cast<std::size_t>(preset)]; }

// Searches through hudSourcePresetText() instead of a second table, so the two directions cannot
// disagree. Empty text matches nothing and gives none.
std::optional<HUDSourcePreset> parseHUDSourcePreset(std::string_view text) {
    for (HUDSourcePreset preset : allHUDSourcePresets)
        if (hudSourcePresetText(preset) == text) return preset;
    return std::nullopt;
}

// Fractions of a second are cut off, not rounded: 425,999 ms is 7 whole minutes and 425 % 60 = 5
// seconds, so "07:05". Hours are not wrapped, so 100 hours reads "100:00:00".
QString elapsedTimeText(std::int64_t milliseconds) {
    const std::int64_t t = std::max<std::int64_t>(0, milliseconds);
    const auto minutes = static_cast<int>((t / 60000) % 60);
    const auto seconds = static_cast<int>((t / 1000) % 60);
    if (t < 3'600'000) return QString::asprintf("%02d:%02d", minutes, seconds);
    return QString::asprintf("%lld:%02d:%02d", static_cast<long long>(t / 3'600'000), minutes, seconds);
}

std::unique_ptr<RecordingHUD> RecordingHUD::shared;

// The clock is kept by reference and must outlive the HUD. The last-levels time starts at minus
// infinity, so until a first report arrives the meters count as stale. initialMicOn only sets how
// the toggle looks; m_microphoneOn stays false until show() or setMicrophone(), so choosing a
// device before then does not start the meter.
RecordingHUD::RecordingHUD(Mode mode, bool initialMicOn, bool initialSystemAudioOn, bool initialCamOn,
                           Callbacks callbacks, Services services)
    : m_callbacks(std::move(callbacks)),
      m_mode(mode),
      m_clock(services.clock ? *services.clock : SurfaceClock::system()),
      m_monitor(services.monitor ? std::move(services.monitor) : MicrophoneLevelMonitor::makeSystemMonitor()),
      m_box(std::make_shared<WeakHUDBox>(WeakHUDBox{this})),
      m_lastLevelsAt(-std::numeric_limits<double>::infinity()),
      m_startedAt(m_clock.now()) {
    assertMainThread();
    m_window = std::make_unique<FloatingSurface>(FloatingSurfaceOptions{.level = SurfaceLevel::popUpMenu,
                                                                        .excludedFromCapture = true,
                                                                        .clickThrough = false,
                                                                        .takesKeyboard = true,
                                                                        .cornerRadius = HUDBarView::cornerRadius});
    m_window->setWindowTitle(QStringLiteral("Brimlark Recording Controls"));

    // Created without a parent; adding it to the window's layout below makes it a child of the
    // window, which then deletes it. m_bar must therefore not be used once m_window is gone.
    m_bar = new HUDBarView;
    m_bar->callbacks = m_callbacks;
    m_bar->onMoreMenu = [hud = QPointer<RecordingHUD>(this)](QWidget* anchor) {
        if (hud) hud->showMoreMenu(anchor);
    };

    AudioLevelControl* mic = m_bar->micControl();
    mic->enabled = initialMicOn;
    mic->refreshIcon();
    if (!initialMicOn) mic->setLevel(0);
    AudioLevelControl* system = m_bar->sysAudioControl();
    system->enabled = initialSystemAudioOn;
    system->refreshIcon();
    if (!initialSystemAudioOn) system->setLevel(0);
    m_bar->cameraControl()->active = initialCamOn;
    m_bar->cameraControl()->refresh();

    wireControls();
    m_bar->setMode(mode);

    auto* content = new QVBoxLayout(m_window.get());
    content->setContentsMargins(0, 0, 0, 0);
    content->addWidget(m_bar);
    // Sized once to the bar's fitting size; later mode changes lay the bar out inside this frame.
    m_window->setFixedSize(m_bar->sizeHint().width(), HUDBarView::barHeight);
    // Has to follow the fixed size, because place() reads the window's width and height.
    place();
    // A screen that shrank under the HUD would leave its buttons out of reach: it goes back to its
    // place on the screen. One still wholly on a screen stays where it is, dragged or not.
    m_window->setScreensChangedHandler([this] {
        if (!m_window->isWhollyOnAScreen()) place();
    });
}

// The position is worked out in design space and converted to screen coordinates last. The size is
// already fixed, so just the top-left corner of the result is applied.
void RecordingHUD::place() {
    const Rect frame = surfaceFrame(QGuiApplication::primaryScreen(), ScreenArea::visible);
    const QRect placed = SurfaceSpace::current().toScreen(
        bottomCentred(frame, {static_cast<double>(m_window->width()), static_cast<double>(m_window->height())}, 32));
    m_window->move(placed.topLeft());
}

// Clearing the box comes first: a level report already posted to the main thread then finds null
// instead of a dead HUD. The timer goes next, since its callback holds a plain pointer to this
// object.
RecordingHUD::~RecordingHUD() {
    m_box->value = nullptr;
    m_timer.reset();
    if (m_monitor) m_monitor->stop();
}

void RecordingHUD::wireControls() {
    // Every closure holds the bar weakly and does nothing while the bar has no callbacks.
    const QPointer<HUDBarView> bar(m_bar);
    // The mode is read at the moment of the tap, so one closure serves both modes and needs no
    // rewiring in setMode(): idle starts the capture, recording stops it.
    m_bar->stopButton()->onTap = [bar] {
        if (!bar || !bar->callbacks) return;
        const auto& handler =
            bar->mode() == Mode::recording ? bar->callbacks->onStopTapped : bar->callbacks->onStartCapture;
        if (handler) handler();
    };
    m_bar->micControl()->onTap = [bar](bool on) {
        if (bar && bar->callbacks && bar->callbacks->onMicToggled) bar->callbacks->onMicToggled(on);
    };
    m_bar->micControl()->onChevronTap = [bar](QWidget* anchor) {
        if (bar && bar->callbacks && bar->callbacks->onMicDeviceMenu) bar->callbacks->onMicDeviceMenu(anchor);
    };
    m_bar->sysAudioControl()->onTap = [bar](bool on) {
        if (bar && bar->callbacks && bar->callbacks->onSystemAudioToggled) bar->callbacks->onSystemAudioToggled(on);
    };
    m_bar->cameraControl()->onTap = [bar](bool on) {
        if (bar && bar->callbacks && bar->callbacks->onCameraToggled) bar->callbacks->onCameraToggled(on);
    };
    m_bar->cameraControl()->onChevronTap = [bar](QWidget* anchor) {
        if (bar && bar->callbacks && bar->callbacks->onCameraMenu) bar->callbacks->onCameraMenu(anchor);
    };
    // Unlike its neighbours this does not end in a shell callback: onMoreMenu leads back to the
    // HUD, which builds the menu from its own flags.
    m_bar->moreButton()->onTap = [bar] {
        if (bar && bar->callbacks && bar->onMoreMenu) bar->onMoreMenu(bar->moreButton());
    };
    m_bar->closeButton()->onTap = [bar] {
        if (bar && bar->callbacks && bar->callbacks->onCancelIdle) bar->callbacks->onCancelIdle();
    };
}

// A HUD constructed in recording mode has no timer yet, so it is started here. m_microphoneOn must
// be set before the meter refresh, which reads it to decide whether to listen.
void RecordingHUD::show(bool microphoneOn) {
    assertMainThread();
    m_window->orderFront();
    if (m_mode == Mode::recording) startTimer();
    m_microphoneOn = microphoneOn;
    refreshPreflightMeter();
    m_bar->sysAudioControl()->setLevel(0);
}

// The mode changes first, so pre-flight reports still queued are dropped from here on. Each switch
// to recording starts the elapsed time again from zero. Going back to idle does not restart the
// pre-flight meter; that takes refreshPreflightMeter() or one of the microphone setters.
void RecordingHUD::setMode(Mode mode) {
    assertMainThread();
    m_mode = mode;
    m_bar->setMode(mode);
    if (mode == Mode::recording) {
        m_monitor->stop();
        m_bar->micControl()->setLevel(0);
        m_bar->sysAudioControl()->setLevel(0);
        startTimer();
    } else {
        stopTimer();
        m_bar->timerLabel()->setText(QStringLiteral("00:00"));
    }
}

void RecordingHUD::setStopping() {
    assertMainThread();
    // The timer must stop before the label is written, otherwise the next tick would replace
    // "Saving" with the elapsed time.
    stopTimer();
    m_bar->setCaptureControls(false, false);
    m_bar->stopButton()->isStopping = true;
    m_bar->stopButton()->refresh();
    m_bar->timerLabel()->setText(QStringLiteral("Saving"));
}

// Borrows the stop button's stopping state to lock it. m_microphoneOn keeps its value, so calling
// setMicrophone(true) or setMicrophoneDevice() afterwards, while still idle with the microphone
// on, starts the meter again.
void RecordingHUD::lockForPreparation() {
    assertMainThread();
    m_monitor->stop();
    m_bar->stopButton()->isStopping = true;
    m_bar->stopButton()->refresh();
    m_bar->micControl()->isInteractive = false;
    m_bar->micControl()->menuEnabled = false;
    m_bar->sysAudioControl()->isInteractive = false;
    m_bar->cameraControl()->isInteractive = false;
}

// Updates the control and the meter without calling onMicToggled, so the shell can use it to
// answer that callback without a loop.
void RecordingHUD::setMicrophone(bool on) {
    assertMainThread();
    m_microphoneOn = on;
    AudioLevelControl* mic = m_bar->micControl();
    mic->enabled = on;
    mic->refreshIcon();
    if (!on) mic->setLevel(0);
    refreshPreflightMeter();
}

// While idle with the microphone on, the meter moves to the new device at once. Otherwise the ID
// is just remembered for the next start.
void RecordingHUD::setMicrophoneDevice(const std::string& deviceID) {
    assertMainThread();
    m_microphoneDeviceID = deviceID;
    refreshPreflightMeter();
}

void RecordingHUD::setSystemAudio(bool on) {
    assertMainThread();
    AudioLevelControl* system = m_bar->sysAudioControl();
    system->enabled = on;
    system->refreshIcon();
    if (!on) system->setLevel(0);
}

void RecordingHUD::setCamera(bool on) {
    assertMainThread();
    m_bar->cameraControl()->active = on;
    m_bar->cameraControl()->refresh();
}

void RecordingHUD::applyLevels(float microphone, float system) {
    assertMainThread();
    if (m_mode != Mode::recording) return;
    // The arrival of a report counts, not its content: silence reported as 0 still keeps the
    // meters from being treated as stale.
    m_lastLevelsAt = m_clock.now();
    m_bar->micControl()->setLevel(microphone);
    m_bar->sysAudioControl()->setLevel(system);
}

// Shows the recorder's own state. A muted source that is available keeps a usable toggle, so it
// can be unmuted, while a pending command locks both toggles whichever source it concerns.
// m_microphoneOn, which belongs to the pre-flight meter, is left alone.
void RecordingHUD::applyAudioState(const RecordingAudioState& state, bool commandPending) {
    assertMainThread();
    const auto apply = [](AudioLevelControl* control, bool on) {
        control->enabled = on;
        control->refreshIcon();
        if (!on) control->setLevel(0);
    };
    apply(m_bar->micControl(), state.microphoneEnabled);
    apply(m_bar->sysAudioControl(), state.systemEnabled);
    m_bar->setCaptureControls(state.microphoneAvailable() && !commandPending, state.systemAvailable() && !commandPending);
}

// Also undoes "Hide controls": the opacity has to be restored, as raising a fully transparent
// window would show nothing.
void RecordingHUD::bringToFront() {
    assertMainThread();
    setWindowAlpha(1.0);
    m_window->orderFront();
}

// Stops before it decides anything, so repeated calls restart the meter instead of stacking up,
// and the old reading does not linger when the microphone is off or a recording runs.
void RecordingHUD::refreshPreflightMeter() {
    assertMainThread();
    m_monitor->stop();
    m_bar->micControl()->setLevel(0);
    if (m_mode != Mode::idle || !m_microphoneOn) return;
    // The monitor's callback gets a weak reference to the box, never the HUD itself. The box is
    // opened only after the hop to the main thread, where the destructor clears it, so the check
    // and the use cannot be split by a deletion.
    const std::weak_ptr<WeakHUDBox> box = m_box;
    m_monitor->start(m_microphoneDeviceID, [box](float level) {
        postToMain(box, [box, level] {
            const auto held = box.lock();
            if (held && held->value) held->value->preflightLevel(level);
        });
    });
}

void RecordingHUD::preflightLevel(float level) {
    if (m_mode != Mode::idle) return;  // a late pre-flight report after the recording started
    m_bar->micControl()->setLevel(level);
}

void RecordingHUD::tearDown() {
    assertMainThread();
    stopTimer();
    m_monitor->stop();
    m_window->orderOut();
    m_window->close();
}

// Built anew for each opening, so the check marks show the flags as they are now. The rows hold
// the HUD weakly because an open menu may outlast it.
std::vector<HUDPopoverEntry> RecordingHUD::moreMenuEntries() {
    const QPointer<RecordingHUD> hud(this);
    const auto row = [](QString title, QString symbol, bool selected, std::function<void()> action,
                        HUDPopoverActionRole role = HUDPopoverActionRole::normal) {
        HUDPopoverAction entry;
        entry.title = std::move(title);
        entry.symbol = std::move(symbol);
        entry.isSelected = selected;
        entry.role = role;
        entry.action = std::move(action);
        return HUDPopoverEntry::action(std::move(entry));
    };
    // A flag row flips its flag, then tells the shell the new value.
    const auto flip = [hud](bool RecordingHUD::*flag, std::function<void(bool)> Callbacks::*handler) {
        // The flag and its callback are passed as member pointers, so one closure fits the three
        // switches. With drawModeOn false, a click sets it to true and calls
        // onDrawModeToggled(true); the flag flips even when no handler is set.
        return [hud, flag, handler] {
            if (!hud) return;
            hud->*flag = !(hud->*flag);
            if (hud->m_callbacks.*handler) (hud->m_callbacks.*handler)(hud->*flag);
        };
    };
    return {
        HUDPopoverEntry::section(QStringLiteral("Recording")),
        row(QStringLiteral("Mouse clicks"), QStringLiteral("cursorarrow.rays"), cursorHighlightOn,
            flip(&RecordingHUD::cursorHighlightOn, &Callbacks::onCursorHighlightToggled)),
        row(QStringLiteral("Drawing"), QStringLiteral("scribble"), drawModeOn,
            flip(&RecordingHUD::drawModeOn, &Callbacks::onDrawModeToggled)),
        row(QStringLiteral("Show key combos"), QStringLiteral("command"), showKeyCombosOn,
            flip(&RecordingHUD::showKeyCombosOn, &Callbacks::onKeyComboIndicatorToggled)),
        HUDPopoverEntry::section(QStringLiteral("HUD")),
        row(QStringLiteral("Hide controls"), QStringLiteral("eye.slash.fill"), false,
            [hud] {
                if (!hud) return;
                // Hiding only changes visibility: the timer and the recording state carry on, and
                // bringToFront() brings the bar back.
                hud->setWindowAlpha(0.0);
                if (hud->m_callbacks.onHideTapped) hud->m_callbacks.onHideTapped();
            }),
        row(QStringLiteral("Stop recording"), QStringLiteral("stop.fill"), false,
            [hud] {
                if (hud && hud->m_callbacks.onStopTapped) hud->m_callbacks.onStopTapped();
            },
            HUDPopoverActionRole::destructive),
    };
}

void RecordingHUD::showMoreMenu(QWidget* anchor) {
    assertMainThread();
    HUDPopoverPresenter::show(moreMenuEntries(), anchor, moreMenuWidth);
}

// Assigning a new handle drops any earlier timer, so calling this twice leaves one running,
// counted from the later call.
void RecordingHUD::startTimer() {
    m_startedAt = m_clock.now();
    m_timer = m_clock.start(timerInterval, true, [this] { tick(); });  // the handle dies with the HUD
}

void RecordingHUD::stopTimer() { m_timer.reset(); }

// The elapsed time is computed from the start time at each tick instead of being summed up, so
// late or skipped ticks cause no drift.
void RecordingHUD::tick() {
    const double now = m_clock.now();
    const double elapsed = std::max(0.0, now - m_startedAt) * 1000;
    // The tiny addition makes up for floating-point error before rounding down: a full second that
    // comes out as 999.9999999 ms would otherwise still read "00:00".
    m_bar->timerLabel()->setText(elapsedTimeText(static_cast<std::int64_t>(std::floor(elapsed + 1e-6))));
    // With the last report at 10.0 s, a tick at 11.05 s finds a gap of 1.05 s, above the limit of
    // 1.0, and both meters drop to zero.
    if (now - m_lastLevelsAt > staleLevelsAfter) {
        m_bar->micControl()->setLevel(0);
        m_bar->sysAudioControl()->setLevel(0);
    }
}

// The alpha is recorded before the platform check, so windowAlpha() gives the same answer whether
// the window was made transparent or unmapped.
void RecordingHUD::setWindowAlpha(double alpha) {
    m_windowAlpha = alpha;
    m_window->setWindowOpacity(alpha);
    // Window opacity needs a compositor; without one a hidden HUD is unmapped instead, in place.
    if (QGuiApplication::platformName() == QLatin1String("xcb") && !compositorRunning()) {
        if (alpha <= 0)
            m_window->hide();
        else if (!m_window->isVisible())
            m_window->orderFront();
    }
}

} // namespace brimlark
