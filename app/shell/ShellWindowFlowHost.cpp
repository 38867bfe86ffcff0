/*
 * Connects the window recording flow to the picker, the configuration window, the settings and the
 * capture manager. A window id is looked up on a worker, and the answer comes back as an optional,
 * empty when there is nothing to configure. The configuration window is fetched through its shared
 * pointer at each use, because it can be closed between two calls.
 */
#include "app/shell/ShellWindowFlowHost.h"

#include "app/capture-setup/RecordingConfigWindow.h"
#include "app/capture-setup/WindowPickerWindow.h"
#include "app/capture/CaptureManager.h"
#include "app/core/SettingsStore.h"
#include "app/core/WorkerPool.h"
#include "platform/display/ShareableContent.h"

namespace brimlark {

namespace {
// Used by both present and updateWindow, so a changed window is described by the same four values
// as the first one.
RecordingConfigSource configSource(const ResolvedWindow& window) {
    return {window.windowID, window.frame, window.appName, window.title};
}
} // namespace

void ShellRecordingConfig::present(const ResolvedWindow& window, const RecordingOptions& options,
                                   RecordingConfigCallbacks callbacks) {
    RecordingConfigWindow::present(configSource(window), options, std::move(callbacks));
}

bool ShellRecordingConfig::isOpen() const { return RecordingConfigWindow::shared() != nullptr; }

void ShellRecordingConfig::updateWindow(const ResolvedWindow& window) {
    if (RecordingConfigWindow* config = RecordingConfigWindow::shared()) config->updateWindow(configSource(window));
}

// An empty result means either that no configuration window is open or that it has no rectangle to
// give. The flow's start treats both alike and falls back to the picked rectangle.
std::optional<CaptureRect> ShellRecordingConfig::selectedCaptureRect() const {
    const RecordingConfigWindow* config = RecordingConfigWindow::shared();
    return config ? config->selectedCaptureRect() : std::nullopt;
}

ShellWindowFlowHost::ShellWindowFlowHost(SettingsStore& store, std::function<CaptureManager*()> captureManager,
                                         std::function<void()> showSettingsWindow)
    : m_store(store), m_captureManager(std::move(captureManager)), m_showSettingsWindow(std::move(showSettingsWindow)) {}

ShellWindowFlowHost::~ShellWindowFlowHost() = default;

void ShellWindowFlowHost::presentWindowPicker(WindowPickHandler onPick, std::function<void()> onCancel) {
    WindowPickerWindow::present(std::move(onPick), std::move(onCancel));
}

void ShellWindowFlowHost::resolveWindow(std::uint32_t windowID,
                                        std::function<void(std::optional<ResolvedWindow>)> done) {
    // The weak pointer expires with this host and fences the result. Neither lambda captures this,
    // so a search still running when the host goes touches none of its members.
    WorkerPool::shared().runThen(
        std::weak_ptr<int>(m_lifetime),
        [windowID]() -> std::optional<ResolvedWindow> {
            for (const auto& window : platform::currentShareableContent().windows) {
                // A matching id is not enough: a window that exists but is not on screen is
                // skipped, and the lookup ends with nullopt just as for a closed one.
                if (window.id != windowID || !window.onScreen) continue;
                // The owning application can be null, in which case the name stays empty and the
                // window is still found.
                return ResolvedWindow{window.id, window.frame,
                                      window.owningApplication ? window.owningApplication->name : std::string(),
                                      window.title};
            }
            return std::nullopt;
        },
        [done = std::move(done)](Outcome<std::optional<ResolvedWindow>> outcome) {
            // A display that cannot be asked is a window that cannot be found.
            done(outcome.succeeded() ? outcome.get() : std::nullopt);
        });
}

const AppSettings& ShellWindowFlowHost::settings() const { return m_store.settings(); }

// An exception from the store passes through here; persistFrameStyle in the flow relies on that to
// catch a failed save.
void ShellWindowFlowHost::saveSettings(const AppSettings& settings) { m_store.save(settings); }

void ShellWindowFlowHost::startAreaRecording(const CaptureRect& region, const std::string& source,
                                             RecordingOptions options) {
    // The manager is asked for at each call instead of being stored, and a null answer starts
    // nothing.
    if (CaptureManager* manager = m_captureManager()) manager->startAreaRecording(region, source, std::move(options));
}

} // namespace brimlark
