/*
 * Leads from picking a window to recording it. The pick is resolved to a window on screen, the
 * configuration window opens with the merged options, and its callbacks lead on to starting,
 * changing the window or saving a preset. If the window cannot be resolved, the picked rectangle
 * is recorded at once. The steps are joined by callbacks that may arrive after this object is
 * gone, so those that need it hold a QPointer and test it first.
 */
#include "app/shell/WindowRecordingFlow.h"

#include "app/controls/Theme.h"
#include "app/core/FrameStyle.h"
#include "app/core/MainThread.h"
#include "app/shell/RecordingFlow.h"

#include <QPointer>

#include <algorithm>

namespace brimlark {

namespace {
constexpr const char* kWindowSource = "window";
}

WindowRecordingFlow::WindowRecordingFlow(WindowFlowHost& host, QObject* parent) : QObject(parent), m_host(host) {}

void WindowRecordingFlow::begin(const RecordingOptions& initial) {
    assertMainThread();
    const QPointer<WindowRecordingFlow> self(this);
    // Nothing has been changed before the pick, so cancelling has nothing to undo.
    m_host.presentWindowPicker(
        [self, initial](const CaptureRect& rect, std::uint32_t windowID, const std::string&) {
            if (self) self->presentRecordingConfig(windowID, rect, initial);
        },
        [] {});
}

// A stored preset replaces the initial options as a whole; the two are not mixed field by field.
// Without a preset, the initial options are used with the stored webcam geometry.
RecordingOptions WindowRecordingFlow::configOptions(const AppSettings& settings, const RecordingOptions& initial,
                                                    std::uint32_t windowID) {
    RecordingOptions options;
    if (settings.windowRecordingPreset) {
        options = settings.windowRecordingPreset->options;
        // An offset kept in the preset would otherwise carry over into a new recording; savePreset
        // clears it on the way in as well.
        options.webcamStartOffset.reset();
    } else {
        options = withStoredWebcamGeometry(initial, settings);
    }
    // Set after either branch, so the current pick wins over whatever source or window the copied
    // options name.
    options.sourceKind = RecordingSourceKind::window;
    options.windowID = windowID;
    if (!options.frameStyle) options.frameStyle = FrameStyle::enabledDefault();
    return options;
}

void WindowRecordingFlow::presentRecordingConfig(std::uint32_t windowID, const CaptureRect& pickedRect,
                                                 const RecordingOptions& initial) {
    // Built before the lookup and captured by value, so settings saved while the worker searches
    // do not alter these options.
    const RecordingOptions options = configOptions(m_host.settings(), initial, windowID);
    const QPointer<WindowRecordingFlow> self(this);
    m_host.resolveWindow(windowID, [self, options, pickedRect](std::optional<ResolvedWindow> window) {
        if (!self) return;
        WindowFlowHost& host = self->m_host;
        if (!window) {
            // Gone, or not to be captured: record what was picked, without asking.
            host.startAreaRecording(pickedRect, kWindowSource, options);
            return;
        }
        RecordingConfigCallbacks callbacks;
        // The picked rectangle travels along so that start has something to record if the
        // configuration window offers no rectangle.
        callbacks.onStart = [self, pickedRect](const RecordingOptions& handedOver) {
            if (self) self->start(handedOver, pickedRect);
        };
        callbacks.onChangeWindow = [self] {
            if (self) self->changeWindow();
        };
        callbacks.onBack = [] {};
        callbacks.onSavePreset = [self](const RecordingOptions& handedOver) {
            if (self) self->savePreset(handedOver);
        };
        // Without a settings window the configuration window disables its gear.
        callbacks.onOpenSettings = host.settingsWindowOpener();
        host.configWindow().present(*window, options, std::move(callbacks));
    });
}

void WindowRecordingFlow::start(const RecordingOptions& handedOver, const CaptureRect& pickedRect) {
    // The style is stored first, and a failed save is swallowed there, so it cannot keep the
    // recording from starting.
    persistFrameStyle(handedOver);
    const CaptureRect rect = m_host.configWindow().selectedCaptureRect().value_or(pickedRect);
    RecordingOptions options = handedOver;
    options.sourceKind = RecordingSourceKind::window;
    m_host.startAreaRecording(rect, kWindowSource, std::move(options));
}

void WindowRecordingFlow::changeWindow() {
    const QPointer<WindowRecordingFlow> self(this);
    m_host.presentWindowPicker(
        [self](const CaptureRect&, std::uint32_t windowID, const std::string&) {
            if (!self) return;
            self->m_host.resolveWindow(windowID, [self](std::optional<ResolvedWindow> window) {
                if (!self || !window) return;
                RecordingConfigPresenter& config = self->m_host.configWindow();
                // The configuration window may have been closed while the picker was up or the
                // lookup ran. A window that could not be resolved leaves the shown one in place.
                if (config.isOpen()) config.updateWindow(*window);
            });
        },
        [] {});
}

void WindowRecordingFlow::persistFrameStyle(const RecordingOptions& options) {
    // Works on a copy, so the store sees the new style only through saveSettings.
    AppSettings settings = m_host.settings();
    if (const auto& style = options.frameStyle) {
        settings.recordingFrameEnabledRaw = style->enabled;
        settings.recordingFrameBackground = style->background;
        // Zero or negative padding is stored as 0.0, a value above maximumFramePadding as that
        // maximum, and one in between unchanged.
        settings.recordingFramePaddingRaw = style->padding > 0 ? std::min(style->padding, maximumFramePadding) : 0.0;
    } else {
        // Only the switch is turned off; the stored background and padding stay for when the frame
        // is enabled again.
        settings.recordingFrameEnabledRaw = false;
    }
    try {
        m_host.saveSettings(settings);
    } catch (const std::exception&) {
        // The recording starts regardless; the next save writes the style.
    }
}

void WindowRecordingFlow::savePreset(const RecordingOptions& options) {
    AppSettings settings = m_host.settings();
    RecordingOptions presetOptions = options;
    // A preset applies to whichever window is picked next.
    presetOptions.windowID.reset();
    presetOptions.webcamStartOffset.reset();
    // There is one preset slot, so saving replaces the earlier preset, and configOptions picks up
    // the new one at the next window pick.
    settings.windowRecordingPreset = WindowRecordingPreset{presetOptions};
    m_host.saveSettings(settings);
}

} // namespace brimlark
